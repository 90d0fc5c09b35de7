// The configuration file on disk, for vorncfg: reading the record, replacing the file
// in one step, and looking whether a configured directory is there.
//
// Names are taken as the door takes them: each part found without regard to case, a
// backslash a separator, "C:" mapped through LT_DRIVE_C. Errors are returned as a
// message for the sysop; nothing here prints or ends the program.
#pragma once

#include <string>
#include <string_view>


namespace vorncfg {

// The file the door of that node reads: VORN.CFG without a node, VORNnn.CFG with one
// ("5" names VORN05.CFG, as /N5 does). False with *error for a node that is not one
// or two digits.
bool NodeFileName(std::string_view node, std::string* name, std::string* error);

// Whether bytes, the start of a file, are plainly a text: nothing but printable
// characters (UTF-8 included), tabs and line ends. A configuration record never is:
// its two background colours (bytes 220 and 223) are 0 to 7, control codes that no
// text holds, and its figures are words whose high bytes are mostly zero. Looked at
// are the first 1000 bytes, all of a shorter file; an empty file is no text.
bool PlainlyText(std::string_view bytes);

enum class ReadResult { kOk, kMissing, kShort, kText, kFailed };
// Reads the whole configuration file into *bytes. kMissing when there is no such
// file; kText with *error when it is plainly a text (a name given by mistake, the
// text that `write` takes); kShort with *error when it holds less than a record;
// kFailed with *error when it cannot be read (the reason in words) or is far too long
// to be one. A record of 1000 bytes or more is kOk (the door reads the first 1000
// bytes of a longer file).
ReadResult ReadConfigFile(const std::string& name, std::string* bytes, std::string* error);

// Replaces the file with bytes in one step: a temporary beside it, synced, renamed
// over it. A door that opens the file meanwhile reads the old or the new record,
// never a part of one. False with *error when it could not be done; the old file is
// then as it was.
bool ReplaceConfigFile(const std::string& name, const std::string& bytes, std::string* error);

// Held while vorncfg reads a record, changes it and writes it back, so that two
// vorncfg runs on one directory change its files one after the other and neither
// writes over what the other changed. It is a lock of the directory the file is in
// (an flock, which neither the door's reading of the file nor its record locks meet),
// waited for, and let go with the object. Where the directory cannot be opened no lock
// is held; reading the file then says why.
class EditLock {
 public:
  explicit EditLock(const std::string& name);
  ~EditLock();
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;

 private:
  int fd_ = -1;
};

// Whether the configured directory dir (as stored, with its separator) exists, seen
// from the bank directory bankDir (the directory of the configuration file, where the
// door runs). When it does not, *why says why it was not found.
bool DirectoryExists(const std::string& dir, const std::string& bankDir, std::string* why);

// The directory part of a file name ("." for a name without one).
std::string DirectoryOf(const std::string& name);

}  // namespace vorncfg
