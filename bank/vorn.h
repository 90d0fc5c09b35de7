// The visit (vorn.cc): the body of `vorn` and the bank's flags of the visit.
#pragma once

#include <string_view>

#include "bank/visit.h"

// The body of `vorn`, run by `RunProgram`: the door layer started, the bank's exit
// hook and sysop keys installed, the switches, the configuration and the drop files
// read; then either the inquiry (automatic deposits posted, VORN.TYM written, exit
// code 7) or the visit: the caller admitted (security, minutes left, banned list;
// exit code 7 for a refusal), automatic deposits posted, the account found or
// created and retrieved (transfer notices announced, the balance ceilings applied to
// the working copy, a new day's counters zeroed), and the transaction menu until Q.
// Every end passes through the exit hook.
void VornMain(int argc, char** argv);
// The lines of VORN.BUM (in the current directory) that name the caller: each line
// as the list holds it, compared without regard to letter case. A file that cannot
// be read is a run-time error.
int BannedListEntries(std::string_view userName);
// The admission's last check: "The Teller is checking your credit history..." and, for
// each line of VORN.BUM that names the caller, VORNBUM.TXT (or the built-in sentence)
// and the key prompt; ends the program with exit code 7 when the caller is listed.
void CheckBannedList();
// Makes sure VORN.DAT holds a record named exactly as the caller (case counts),
// creating it with a balance of 0 when none does.
void FindOrCreateAccount();
// Announces the transfers received and takes them out of the record, fills the
// visit's figures with the balance ceilings applied to the working copy, starts a new
// day's counters, and sets `AccountLoaded` (even when no record matched).
void RetrieveAccount(Visit& visit);
// Puts the bank's state of the run (the visit, the configuration and the switches)
// to its start values.
void BankReset();
// The visit of `VornMain`'s run, as it stands (during the run: from a sysop key or
// a test's hook; after it: as the run left it).
const Visit& VornVisit();
