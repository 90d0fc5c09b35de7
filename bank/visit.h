// The caller's account during the visit: the working figures the banking operations
// change, and what was last written of them into the caller's record.
#pragma once

#include <cstdint>

#include "bank/records.h"

// The caller's figures for the visit: the two balances and the daily counters.
struct WorkingFigures : DailyFigures {
  int32_t TimeBalance = 0;
  int32_t KBytesBalance = 0;

  friend bool operator==(const WorkingFigures&, const WorkingFigures&) = default;
};
// The caller's figures for the whole visit (account_file.cc): loaded by the retrieval
// of `VornMain`, changed by the banking operations only (through `ApplyMovement`),
// written into VORN.DAT by each movement as it is made and, for what is left, by the
// exit hook.
extern WorkingFigures WorkingAccount;
// The balances of the caller's record as this visit last left them: as retrieval
// loaded them (before any ceiling cut), then as each write of the working figures
// made them. A write adds the visit's change since (working less loaded) to the
// record's balances as they stand then, so that credits from other nodes survive.
extern int32_t LoadedTimeBalance;
extern int32_t LoadedKBytesBalance;
// The working figures as retrieval left them, then as last written: each movement
// writes them at once, and an end that does not close the visit (a refusal code, a
// lock refused, a run-time error) still writes whatever differs from them, so that
// nothing the visit moved on the drop files and in the journal is lost.
extern WorkingFigures RetrievedFigures;
// Where retrieval found the caller's record in VORN.DAT (-1: not yet), the first
// place the writes of the working figures look.
extern int32_t CallerRecordIndex;
