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
//
// Before a file is converted, a copy of it as release 1.0x had it is kept under a name
// of its own (KeptCopyName), made whole and synced before the conversion starts, so
// that the sysop can go back to release 1.0x. A copy that is there already is never
// written over: a file whose copy's name holds other bytes is not converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bank/records.h"
#include "platform/files.h"

// The records of release 1.0x, and those of 1.20 as the codec has them.
constexpr std::size_t kOldAccountSize = 633;
constexpr std::size_t kNewAccountSize = kAccountRecordSize;
constexpr std::size_t kOldConfigSize = 235;
constexpr std::size_t kNewConfigSize = kConfigRecordSize;

// The program body, run through RunProgram: DoorStartup, the account file, the
// configuration files, exit code 0.
void UpgradeMain(int argc, char** argv);

// vornupg takes no arguments, and one given converts nothing: --help and -h print the
// usage on standard output (exit code 0), --version the release (0), anything else
// the usage on standard error (2). Returns that exit code; call it only with
// arguments.
int AnswerCommandLine(int argc, char** argv);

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

// The name of the copy kept of a 1.0x file, in capitals: VORN.DAT gives VORN.10X,
// VORN.CFG gives VORNCFG.10X, and VORNn.CFG VORNn.10X (VORN5.CFG VORN5.10X,
// VORN05.CFG VORN05.10X). The copy of VORN.CFG cannot be VORN.10X, which is the
// account file's; VORNCFG.CFG, the one other file whose copy that name would be, is
// read by no door (a node is at most two characters), and if one is there the upgrade
// finds its copy's name taken and leaves it alone.
std::string KeptCopyName(std::string_view name);

// Keeps a copy of the file under copyName: the bytes streamed into the work file
// VORNUPG.$$$, synced, renamed to copyName, the directory synced. A copyName that is
// there already is left as it is: it is the copy when it holds the file's bytes (an
// earlier run made it); *taken is true when it holds anything else, and the file must
// then not be converted. A file call that fails gives its error (the work file
// removed, copyName as it was); the caller decides the ending.
int KeepOldFile(const std::string& name, const std::string& copyName, bool* taken);

// The new file gets the permission bits of the old, as a rename would have kept
// them. A file system that cannot say or set them leaves the new file as made.
void CopyPermissions(const std::string& from, const std::string& to);
