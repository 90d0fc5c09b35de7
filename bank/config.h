// The command line of `vorn` and its configuration record, VORN.CFG or VORNnn.CFG
// (config.cc), as the visit uses them.
#pragma once

#include "base/text.h"
#include "bank/records.h"

extern BankConfigRecord BankConfig;  // as `ReadConfiguration` read it
extern Text<255> ExtFilePath;        // DEDIDIV.EXT in the configured directory
extern int MessageDelay;             // ms of the pause after most closing messages
extern bool ListingEnabled;          // not /NOLIST
extern bool InquiryMode;             // /I
extern bool IgnoreEvents;            // /E: time withdrawals ignore the BBS's event
extern bool NodeGiven;               // /Nnn: the node's own configuration file

// The switches of `vorn` (argv[1] on): /NOLIST, /Nnn (the node, one digit given a
// leading 0, into `ConfigNode`), /I and /E, each in capitals or lower case. Anything
// else is said on the local screen ("Invalid Commandline Parameter: " and the text)
// and ends the program with exit code 7.
void ParseCommandLine(int argc, char** argv);
// Reads VORN.CFG, or VORNnn.CFG for a node given, from the current directory into
// `BankConfig`, and sets what follows from it (the inactivity limit, `ExtFilePath`,
// the program's title, `MessageDelay`). A missing file or one shorter than the record
// is said on the local screen and ends the program with exit code 7; a file that
// cannot be opened or read is a run-time error.
void ReadConfiguration();
