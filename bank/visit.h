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
// The bank's state of one visit, owned by the program's entry (vorn.cc) and handed
// to every part of the visit that reads or changes it: retrieval fills the account's
// figures, the banking operations change the working figures (through
// `ApplyMovement`), each movement writes them into VORN.DAT as it is made
// (`StoreWorkingAccount`), and the exit hook writes what is left.
struct Visit {
  // The caller's figures for the whole visit.
  WorkingFigures WorkingAccount;
  // The balances of the caller's record as this visit last left them: as retrieval
  // loaded them (before any ceiling cut), then as each write of the working figures
  // made them. A write adds the visit's change since (working less loaded) to the
  // record's balances as they stand then, so that credits from other nodes survive.
  int32_t LoadedTimeBalance = 0;
  int32_t LoadedKBytesBalance = 0;
  // The working figures as retrieval left them, then as last written: each movement
  // writes them at once, and an end that does not close the visit (a refusal code, a
  // lock refused, a run-time error) still writes whatever differs from them, so that
  // nothing the visit moved on the drop files and in the journal is lost.
  WorkingFigures RetrievedFigures;
  // Where retrieval found the caller's record in VORN.DAT (-1: not yet), the first
  // place the writes of the working figures look.
  int32_t CallerRecordIndex = -1;

  bool CallerGreeted = false;      // the banner was shown: the closing lines are due
  bool AccountLoaded = false;      // `WorkingAccount` holds the caller's account
  bool StatementOnScreen = false;  // an ANSI statement is on the caller's screen
};
