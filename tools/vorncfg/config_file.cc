// The configuration file on disk (config_file.h).
#include "tools/vorncfg/config_file.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "bank/file_errors.h"
#include "bank/records.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace vorncfg {
namespace {

// Anything longer is no configuration file: a wrong name was given.
constexpr int64_t kLongestConfigFile = 4096;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool NodeFileName(std::string_view node, std::string* name, std::string* error) {
  // The length test comes first and the loop can then only turn the answer to false: "5" and "05"
  // pass, while "", "123" and "5a" do not. *name is left alone on refusal.
  bool digits = !node.empty() && node.size() <= 2;
  for (char c : node) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    *error = "a node is one or two digits (5 or 05 names VORN05.CFG), not \"" + std::string(node) + "\"";
    return false;
  }
  *name = "VORN" + std::string(node.size() == 1 ? "0" : "") + std::string(node) + ".CFG";
  return true;
}

bool PlainlyText(std::string_view bytes) {
  if (bytes.empty()) return false;
  // The bytes are taken as unsigned: as signed chars those from 0x80 up would be negative, count
  // as below 0x20, and turn every UTF-8 text away.
  for (unsigned char c : bytes.substr(0, kConfigRecordSize)) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

ReadResult ReadConfigFile(const std::string& name, std::string* bytes, std::string* error) {
  bytes->clear();
  platform::File file;
  int err = file.Open(name, platform::OpenMode::kRead);
  // A missing file is an outcome of its own and leaves *error untouched; the caller words it.
  if (err == platform::kFileNotFound || err == platform::kPathNotFound) return ReadResult::kMissing;
  int64_t size = 0;
  if (err == platform::kOk) err = file.Size(&size);
  if (err != platform::kOk) {
    *error = "cannot read " + name + ": " + FileErrorWords(err);
    return ReadResult::kFailed;
  }
  // A long file is read only as far as a record and its trailing bytes go: enough to
  // tell a text given by mistake.
  bytes->resize(static_cast<std::size_t>(std::min<int64_t>(size, kLongestConfigFile)));
  std::size_t got = 0;
  err = file.ReadAt(0, bytes->data(), bytes->size(), &got);
  if (err != platform::kOk) {
    *error = "cannot read " + name + ": " + FileErrorWords(err);
    return ReadResult::kFailed;
  }
  // Cut down to what the read really gave, which the length checks below rely on.
  bytes->resize(got);
  // The text check stands before both length checks, so that a text of 300 or of 5000 bytes is
  // named as a text and not as a short or overlong record.
  if (PlainlyText(*bytes)) {
    *error = name + " is a text, not a configuration record (vorncfg write " + name +
             " builds VORN.CFG from it)";
    return ReadResult::kText;
  }
  // This has to look at the size on disk: got stops at 4096 however long the file is.
  if (size > kLongestConfigFile) {
    *error = name + " is " + std::to_string(size) +
             " bytes long: no configuration file (a record is 1000 bytes)";
    bytes->clear();
    return ReadResult::kFailed;
  }
  if (got < static_cast<std::size_t>(kConfigRecordSize)) {
    *error = name + " is " + std::to_string(got) + " bytes long, not a 1000-byte configuration record";
    // 235 bytes and the 765 zero bytes that the conversion appends make up the 1000 of a record.
    if (got == 235) *error += " (a file of release 1.0x: vornupg converts it)";
    return ReadResult::kShort;
  }
  return ReadResult::kOk;
}

bool ReplaceConfigFile(const std::string& name, const std::string& bytes, std::string* error) {
  const int err = platform::WriteWholeFile(name, bytes.data(), bytes.size());
  if (err == platform::kOk) return true;
  *error = "cannot write " + name + ": " + FileErrorWords(err);
  return false;
}

EditLock::EditLock(const std::string& name) {
  const std::string dir = DirectoryOf(name);
  std::string path;
  if (platform::ResolveDosName(dir, &path) != platform::kOk) path = dir;
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A signal that interrupts the wait starts it again.
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

EditLock::~EditLock() {
  // Closing the descriptor lets go of the lock; -1 means that the constructor could not open the
  // directory.
  if (fd_ >= 0) close(fd_);
}

bool DirectoryExists(const std::string& dir, const std::string& bankDir, std::string* why) {
  // An empty entry stands for the bank directory itself, so there is nothing to look up.
  if (dir.empty()) return true;
  std::string dosName = dir;
  const bool drive = dir.size() >= 2 && dir[1] == ':' && IsDriveLetter(dir[0]);
  if (drive) {
    // Clearing bit 0x20 makes the letter a capital: 'c' (0x63) becomes 'C' (0x43), and "c:\bbs"
    // asks for LT_DRIVE_C.
    const char letter = static_cast<char>(dir[0] & ~0x20);
    const std::string variable = std::string("LT_DRIVE_") + letter;
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || *root == '\0') {
      *why = "drive " + std::string(1, letter) + ": has no mapping here (" + variable +
             " tells the door where it is)";
      return false;
    }
  } else if (dir[0] != '/' && dir[0] != '\\') {
    dosName = bankDir + "/" + dir;  // the door runs in the bank directory
  }
  std::string path;
  // With an error_code the filesystem calls report a failure as false and do not throw.
  std::error_code ec;
  if (platform::ResolveDosName(dosName, &path) != platform::kOk ||
      !std::filesystem::is_directory(path, ec)) {
    std::error_code existsError;
    *why = std::filesystem::exists(path, existsError) ? "it is not a directory" : "it does not exist (yet)";
    return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // "/VORN.CFG" has its slash at 0, where the substr below would give an empty name and not the
  // root.
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

}  // namespace vorncfg
