// vornupg: the release 1.0x account file VORN.DAT (633-byte records) and the
// configuration files VORN*.CFG (235 bytes) rewritten in the layouts of release 1.20
// (1000 bytes each), with one-digit node names made two-digit (VORN5.CFG becomes
// VORN05.CFG).
//
// The program works in the current directory and talks only to the local screen, in
// plain lines on standard output. Every file it replaces is replaced in one step: the
// new contents are written beside the old, synced, and renamed over it, so that a
// crash leaves the old file or the new one, never part of either. Nothing is
// overwritten that the conversion cannot read as release 1.0x: an account file that
// already holds 1.20 records, or a configuration file whose new name is taken, stays
// as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

constexpr std::size_t kOldAccountSize = 633;
constexpr std::size_t kNewAccountSize = 1000;
constexpr std::size_t kOldConfigSize = 235;
constexpr std::size_t kNewConfigSize = 1000;

// The program body, run through RunProgram: DoorStartup, the account file, the
// configuration files, exit code 0.
void UpgradeMain(int argc, char** argv);

// The exit hook of vornupg, which has no error log: a run-time error (a configuration
// file or VORN.DAT that cannot be read, written or renamed) is reported on standard
// output with its number and address, "Runtime error 101 at 3F2A:00C4."; the number
// stays the exit code.
void UpgradeExitHook();

// VORN.DAT through the work file VORN120.DAT. Ends the program (exit code 0) when
// VORN.DAT cannot be opened or VORN120.DAT cannot be created; returns with a warning,
// VORN.DAT unchanged, when VORN.DAT is not a release 1.0x file.
void UpgradeAccountFile();
// Every VORN*.CFG of 235 bytes, converted and given its 1.20 name.
void UpgradeConfigFiles();

// One 633-byte account as a 1000-byte one: the first 633 bytes copied (so that bytes
// of no known meaning are kept), the holder's name proper-cased in place, the fields
// new in 1.20 (kilobytes transferred today, the nine kilobyte notices, the reserved
// tail) zero.
void ConvertAccountRecord(const uint8_t* old, uint8_t* converted);

// Whether a record of either layout (633 or 1000 bytes) reads as an account: a name
// of 1 to 35 characters with no control character, a date whose month and day are in
// range, a deleted mark of 0 or 1, and notice names no longer than 35.
bool SoundAccount(const uint8_t* rec, std::size_t size);

// How VORN.DAT reads, from its size and, where the size leaves it open, its contents.
enum class AccountFileForm {
  kRelease10x,      // convert it
  kNotRelease10x,   // leave it alone: 1.20 already, or corrupt
};
// A length that is not a whole number of 633-byte records is not 1.0x. A length that
// is a whole number of both 633- and 1000-byte records (a multiple of 633000, 633
// accounts of 1.20 for one) is read both ways: it is 1.0x only when a larger share of
// its records is sound as 633-byte accounts than as 1000-byte ones. A read error
// counts as not 1.0x.
AccountFileForm RecogniseAccountFile(platform::File& file, int64_t size);

// One 235-byte configuration as a 1000-byte one: bytes 0 to 234 copied, the rest 0
// (no balance limits, kilobyte transfers switched off).
void ConvertConfigRecord(const uint8_t* old, uint8_t* converted);

// The 1.20 name of a configuration file: "VORN5.CFG" gives "VORN05.CFG", "VORN12.CFG"
// itself.
std::string UpgradedConfigName(std::string_view name);
