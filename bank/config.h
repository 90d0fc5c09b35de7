// The command line of `vorn` and its configuration record, VORN.CFG or VORNnn.CFG
// (config.cc), as the visit uses them.
#pragma once

#include <cstdint>
#include <optional>

#include "base/text.h"
#include "bank/records.h"

// The bank's settings for the run, owned by config.cc: the configuration record and
// what follows from it, and the switches of the command line. Set at the start
// (`ParseCommandLine`, `ReadConfiguration`) and read by the rest through
// `Settings()`, `BankConfig()` and `MessageDelay()`.
struct BankSettings {
  BankConfigRecord BankConfig;  // as `ReadConfiguration` read it
  Text<255> ExtFilePath;        // DEDIDIV.EXT in the configured directory
  int MessageDelay = 2000;      // ms of the pause after most closing messages
  bool ListingEnabled = true;   // not /NOLIST
  bool InquiryMode = false;     // /I
  bool IgnoreEvents = false;    // /E: time withdrawals ignore the BBS's event
  bool NodeGiven = false;       // /Nnn: the node's own configuration file
  // What Synchronet passes on the door's command line (%M, %$): the caller's minute
  // bank (/Mnnn) and available credits (/Cnnn), the most its MODUSER.DAT can take back.
  std::optional<int64_t> MinuteBank;
  std::optional<int64_t> Credits;
  bool Utf8Caller = false;      // /UTF8: the caller's terminal expects UTF-8
};
const BankSettings& Settings();
inline const BankConfigRecord& BankConfig() { return Settings().BankConfig; }
inline int MessageDelay() { return Settings().MessageDelay; }

// The start values (no record read, no switch given).
void ResetSettings();

// The switches of `vorn` (argv[1] on): /NOLIST, /Nnn (the node, one digit given a
// leading 0, into `ConfigNode`), /I, /E, /Mnnn and /Cnnn (a whole number from 0) and
// /UTF8, each in capitals or lower case. Anything else is said on the local screen
// ("Invalid Commandline Parameter: " and the text) and ends the program with exit code
// 7, a set-up failure.
void ParseCommandLine(int argc, char** argv);
// Reads VORN.CFG, or VORNnn.CFG for a node given, from the current directory, and
// takes it as the run's record (`ApplyConfiguration`). A missing file or one shorter
// than the record is said on the local screen and ends the program with exit code 7;
// a file that cannot be opened or read is a run-time error.
void ReadConfiguration();
// The record becomes `BankConfig`, with what follows from it: the inactivity limit,
// `ExtFilePath`, the program's title, `MessageDelay`.
void ApplyConfiguration(const BankConfigRecord& config);
