// The bank's exit hook: the last thing every run of `vorn` does.
//
// `BankExitHook`, given the run's visit, is installed as the door layer's exit hook.
// It reads `ProgramExit`, logs every abnormal end in VORN_ERR.LOG (three lines for an
// exit code, seven for a run-time error, which it marks handled) and after it each
// failure met while that end was under way, tells the caller why the visit ends and,
// where the exit code allows, writes the visit's `WorkingAccount` back and says
// goodbye. It
// never changes the exit code. A failure of the write-back (VORN.DAT that cannot be
// opened, read or written, a lock refused) is logged as an end of its own and ends
// the program at once with that failure's code (the run-time error number, 7 or 9),
// without entering the hook again; a log that cannot be written is said on standard
// error, and the hook goes on.
#pragma once

#include <cstdint>
#include <string>

#include "bank/visit.h"

void BankExitHook(Visit& visit);
void ShowExitReason(Visit& visit, uint8_t reason);
// Writes the visit's changes into the caller's record, merged with what other nodes
// did to it meanwhile, and shows the closing lines.
void CloseVisit(Visit& visit);
std::string ExitReasonText(int16_t code);
std::string ErrorText(int16_t code);
std::string HexWord(uint16_t value);
