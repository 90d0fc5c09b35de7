// Files with DOS names on a POSIX file system.
#include "door/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/platform/file_faults.h"
#include "door/platform/process.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------
// The table of file calls that tests can make fail (file_faults.h). Counts are atomic
// because a test's helper threads may use files too; the faults themselves are only
// set while no program code runs.

constexpr int kCallKinds = static_cast<int>(FileCall::kCount);
std::atomic<int64_t> CallsMade[kCallKinds];
std::atomic<bool> FaultsArmed{false};
std::vector<FileFault> ArmedFaults;
bool ReportFaults = false;
int64_t FaultsFired = 0;
// A short write has put half down: the next write of its kind fails with this errno.
int ShortWriteErrno[kCallKinds];

struct ErrnoNameEntry {
  const char* name;
  int value;
};
constexpr ErrnoNameEntry kErrnoNames[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EAGAIN", EAGAIN},
    {"ENOENT", ENOENT}, {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EMFILE", EMFILE},
    {"EXDEV", EXDEV},   {"EPERM", EPERM},   {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY},
    {"EFBIG", EFBIG},
};

std::string ErrnoName(int err) {
  for (const ErrnoNameEntry& e : kErrnoNames) {
    if (e.value == err) return e.name;
  }
  return std::to_string(err);
}

void Report(FileCall call, int64_t nth, const std::string& what) {
  if (!ReportFaults) return;
  std::fprintf(stderr, "VORN_FAULT: %s %lld %s\n", FileCallName(call),
               static_cast<long long>(nth), what.c_str());
}

// The fate of the nth call of a kind while faults are armed: 0 to make it (a write's
// *len may have been halved), or the errno it fails with.
int DecideFault(FileCall call, int64_t nth, std::size_t* len) {
  const int kind = static_cast<int>(call);
  if (ShortWriteErrno[kind] != 0) {
    const int err = ShortWriteErrno[kind];
    ShortWriteErrno[kind] = 0;
    ++FaultsFired;
    Report(call, nth, "failed: " + ErrnoName(err));
    return err;
  }
  for (const FileFault& f : ArmedFaults) {
    if (f.Call != call || !(nth == f.Nth || (f.AndAfter && nth > f.Nth))) continue;
    const int err = f.Errno != 0 ? f.Errno : ENOSPC;
    ++FaultsFired;
    if (f.Short && len != nullptr && *len > 1) {
      *len /= 2;
      ShortWriteErrno[kind] = err;
      Report(call, nth, "put half down");
      return 0;
    }
    Report(call, nth, "failed: " + ErrnoName(err));
    return err;
  }
  return 0;
}

// Counts the call; 0 to make it, or the errno of an armed fault.
inline int Inject(FileCall call, std::size_t* len = nullptr) {
  const int64_t nth = CallsMade[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed) + 1;
  if (!FaultsArmed.load(std::memory_order_relaxed)) return 0;
  return DecideFault(call, nth, len);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Case is folded for ASCII letters only: bytes above 127 are code page 437 in a DOS
// name but usually UTF-8 on the disk, and no fold would agree with both.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// DOS wildcards: '*' any run of characters, '?' any one character, without regard to
// case. As in a DOS directory search, "NAME.*" also finds NAME without an extension.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  return pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

std::string ListingDir(const std::string& dir) { return dir.empty() ? "." : dir; }

// Finds name in dir: the exact spelling when it exists, else the first entry (in byte
// order, so that the choice is the same on every run) that differs only in case.
// Returns 0 with *found set, ENOENT when there is no such entry, or the errno of a
// directory that cannot be listed.
int FindEntry(const std::string& dir, std::string_view name, std::string* found) {
  struct stat st;
  std::string exact = Join(dir, name);
  if (lstat(exact.c_str(), &st) == 0) {
    *found = std::string(name);
    return 0;
  }
  DIR* d = opendir(ListingDir(dir).c_str());
  if (d == nullptr) return errno;
  bool any = false;
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameIgnoringCase(entry, name) && (!any || entry < best)) {
      best = std::string(entry);
      any = true;
    }
  }
  closedir(d);
  if (!any) return ENOENT;
  *found = best;
  return 0;
}

// A DOS name taken apart: the POSIX directory that holds the last component (found
// component by component), and the last component as it was written.
struct SplitName {
  std::string dir;   // "" for the current directory
  std::string last;  // "" when the name ends in a separator or is a root
};

int SplitDosName(std::string_view dos, SplitName* out) {
  *out = SplitName{};
  if (dos.empty()) return kPathNotFound;
  std::string base;
  if (dos.size() >= 2 && dos[1] == ':') {
    char drive = FoldCase(dos[0]);
    if (drive < 'A' || drive > 'Z') return kPathNotFound;
    std::string root = GetEnv((std::string("LT_DRIVE_") + drive).c_str());
    if (root.empty()) return kPathNotFound;
    base = root;
    dos.remove_prefix(2);
  } else if (IsSeparator(dos[0])) {
    base = "/";
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= dos.size(); ++i) {
    if (i == dos.size() || IsSeparator(dos[i])) {
      if (i > start) parts.push_back(dos.substr(start, i - start));
      start = i + 1;
    }
  }

  std::string dir = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == "." || part == "..") {
      dir = Join(dir, part);
      continue;
    }
    std::string found;
    if (HasWildcard(part) || FindEntry(dir, part, &found) != 0) return kPathNotFound;
    dir = Join(dir, found);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  }
  if (parts.empty()) {
    // A root ("\" or "C:\"), or a drive letter alone.
    out->dir = dir;
    return kOk;
  }
  // The directory itself must exist even when the last component does not.
  struct stat st;
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kPathNotFound;
  out->dir = dir;
  out->last = std::string(parts.back());
  return kOk;
}

int ErrorOfRead(int err) { return err == EIO ? kDiskRead : DosErrorFromErrno(err); }
int ErrorOfWrite(int err) { return err == EIO ? kDiskWrite : DosErrorFromErrno(err); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    if (int fault = Inject(FileCall::kOpen)) {
      errno = fault;
      return -1;
    }
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of buf, at the offset or (offset < 0) at the descriptor's position.
int WriteAll(int fd, int64_t offset, const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    std::size_t want = n;
    ssize_t put;
    if (int fault = Inject(offset < 0 ? FileCall::kWrite : FileCall::kPwrite, &want)) {
      errno = fault;
      put = -1;
    } else {
      put = offset < 0 ? write(fd, p, want) : pwrite(fd, p, want, offset);
    }
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrorOfWrite(errno);
    }
    if (put == 0) return kDiskWrite;
    p += put;
    n -= static_cast<std::size_t>(put);
    if (offset >= 0) offset += put;
  }
  return kOk;
}

int Fsync(int fd) {
  if (int fault = Inject(FileCall::kFsync)) {
    errno = fault;
    return -1;
  }
  return fsync(fd);
}

int Rename(const char* from, const char* to) {
  if (int fault = Inject(FileCall::kRename)) {
    errno = fault;
    return -1;
  }
  return rename(from, to);
}

int Unlink(const char* path) {
  if (int fault = Inject(FileCall::kUnlink)) {
    errno = fault;
    return -1;
  }
  return unlink(path);
}

int FsyncRetrying(int fd) {
  while (Fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot sync (a pipe, some special files) has nothing to lose.
    if (errno == EINVAL || errno == EROFS) return kOk;
    return ErrorOfWrite(errno);
  }
  return kOk;
}

int SyncDirectory(const std::string& dir) {
  int fd = OpenRetrying(ListingDir(dir).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return DosErrorFromErrno(errno);
  int result = FsyncRetrying(fd);
  close(fd);
  return result;
}

}  // namespace

int ResolveDosName(std::string_view dosName, std::string* posixPath) {
  SplitName split;
  int err = SplitDosName(dosName, &split);
  if (err != kOk) return err;
  if (split.last.empty()) {
    *posixPath = split.dir.empty() ? "." : split.dir;
    return kOk;
  }
  std::string name = split.last;
  if (name != "." && name != "..") {
    std::string found;
    int e = FindEntry(split.dir, name, &found);
    if (e == 0) {
      name = found;
    } else {
      // The directory must still be there (it may have gone since it was found).
      struct stat st;
      if (stat(ListingDir(split.dir).c_str(), &st) != 0) return kPathNotFound;
    }
    // Otherwise the name is new (or its directory cannot be listed) and keeps its
    // spelling; opening it tells the rest.
  }
  *posixPath = Join(split.dir, name);
  return kOk;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int File::Open(std::string_view dosName, OpenMode mode) {
  Close();
  std::string path;
  int err = ResolveDosName(dosName, &path);
  if (err != kOk) return err;
  int flags = 0;
  switch (mode) {
    case OpenMode::kRead: flags = O_RDONLY; break;
    case OpenMode::kReadWrite: flags = O_RDWR; break;
    case OpenMode::kCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::kAppend: flags = O_RDWR | O_CREAT | O_APPEND; break;
    case OpenMode::kCreateNew: flags = O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = OpenRetrying(path.c_str(), flags, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  // A directory opens for reading on Linux; to a DOS program it is no file.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  fd_ = fd;
  return kOk;
}

void File::Close() {
  if (fd_ >= 0) {
    // Not retried on EINTR: Linux has released the descriptor either way.
    close(fd_);
    fd_ = -1;
  }
}

int File::ReadAt(int64_t offset, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return kFileNotOpen;
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    ssize_t r;
    if (int fault = Inject(FileCall::kRead)) {
      errno = fault;
      r = -1;
    } else {
      r = pread(fd_, p + *got, n - *got, offset + static_cast<int64_t>(*got));
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return ErrorOfRead(errno);
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return kOk;
}

int File::ReadExactAt(int64_t offset, void* buf, std::size_t n) {
  std::size_t got = 0;
  int err = ReadAt(offset, buf, n, &got);
  if (err != kOk) return err;
  return got == n ? kOk : kDiskRead;
}

int File::WriteAt(int64_t offset, const void* buf, std::size_t n) {
  if (fd_ < 0) return kFileNotOpen;
  if (offset < 0) return kBadAccessCode;
  return WriteAll(fd_, offset, buf, n);
}

int File::ReplaceAt(int64_t offset, const void* buf, const void* old, std::size_t n) {
  const int err = WriteAt(offset, buf, n);
  if (err != kOk && fd_ >= 0 && offset >= 0) WriteAll(fd_, offset, old, n);
  return err;
}

int File::Append(const void* buf, std::size_t n) {
  if (fd_ < 0) return kFileNotOpen;
  return WriteAll(fd_, -1, buf, n);
}

int File::Size(int64_t* size) {
  *size = 0;
  if (fd_ < 0) return kFileNotOpen;
  struct stat st;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  *size = st.st_size;
  return kOk;
}

int File::Truncate(int64_t size) {
  if (fd_ < 0) return kFileNotOpen;
  for (;;) {
    if (int fault = Inject(FileCall::kTruncate)) {
      errno = fault;
    } else if (ftruncate(fd_, size) == 0) {
      break;
    }
    if (errno != EINTR) return ErrorOfWrite(errno);
  }
  return kOk;
}

int File::Sync() {
  if (fd_ < 0) return kFileNotOpen;
  return FsyncRetrying(fd_);
}

int File::TryLock(int64_t offset, int64_t length, bool exclusive) {
  if (fd_ < 0) return kFileNotOpen;
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (int fault = Inject(FileCall::kLock)) {
      errno = fault;
    } else if (fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return kLockViolation;
    return DosErrorFromErrno(errno);
  }
  return kOk;
}

void File::Unlock(int64_t offset, int64_t length) {
  if (fd_ < 0) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  while (fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

bool File::StillNames(std::string_view dosName) {
  if (fd_ < 0) return false;
  struct stat mine, named;
  if (fstat(fd_, &mine) != 0 || mine.st_nlink == 0) return false;
  std::string path;
  if (ResolveDosName(dosName, &path) != kOk || stat(path.c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool FileExists(std::string_view dosName) {
  SplitName split;
  if (SplitDosName(dosName, &split) != kOk) return false;
  struct stat st;
  if (split.last.empty()) return stat(ListingDir(split.dir).c_str(), &st) == 0;
  if (!HasWildcard(split.last)) {
    std::string path;
    if (ResolveDosName(dosName, &path) != kOk) return false;
    return stat(path.c_str(), &st) == 0;
  }
  DIR* d = opendir(ListingDir(split.dir).c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (WildcardMatch(split.last, entry)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

std::vector<std::string> MatchingNames(std::string_view dosPattern) {
  std::vector<std::string> names;
  SplitName split;
  if (SplitDosName(dosPattern, &split) != kOk || split.last.empty()) return names;
  DIR* d = opendir(ListingDir(split.dir).c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (WildcardMatch(split.last, entry)) names.emplace_back(entry);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int64_t FileSizeOf(std::string_view dosName) {
  std::string path;
  struct stat st;
  if (ResolveDosName(dosName, &path) != kOk || stat(path.c_str(), &st) != 0) return 0;
  return S_ISREG(st.st_mode) ? st.st_size : 0;
}

int RenameFile(std::string_view fromDos, std::string_view toDos) {
  std::string from, to;
  int err = ResolveDosName(fromDos, &from);
  if (err != kOk) return err;
  err = ResolveDosName(toDos, &to);
  if (err != kOk) return err;
  if (Rename(from.c_str(), to.c_str()) != 0) return DosErrorFromErrno(errno);
  return kOk;
}

int DeleteFile(std::string_view dosName) {
  std::string path;
  int err = ResolveDosName(dosName, &path);
  if (err != kOk) return err;
  if (Unlink(path.c_str()) != 0) return DosErrorFromErrno(errno);
  return kOk;
}

int SyncDirectoryOf(std::string_view dosName) {
  SplitName split;
  int err = SplitDosName(dosName, &split);
  if (err != kOk) return err;
  return SyncDirectory(split.dir);
}

int ChangeDirectory(std::string_view dosDir) {
  std::string path;
  int err = ResolveDosName(dosDir, &path);
  if (err != kOk) return err;
  if (chdir(path.c_str()) != 0) {
    err = DosErrorFromErrno(errno);
    return err == kFileNotFound ? kPathNotFound : err;
  }
  return kOk;
}

int CurrentDirectory(std::string* dir) {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return DosErrorFromErrno(errno);
    buf.resize(buf.size() * 2);
  }
  *dir = buf.data();
  return kOk;
}

int WriteWholeFile(std::string_view dosName, const void* data, std::size_t n) {
  std::string path;
  int err = ResolveDosName(dosName, &path);
  if (err != kOk) return err;
  SplitName split;
  SplitDosName(dosName, &split);

  // The temporary lies beside the file, so that the rename stays on one file system,
  // under a hidden name of this process that no directory search of the BBS matches.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = Join(split.dir, "." + std::to_string(getpid()) + "-" + std::to_string(++counter) +
                               ".vtmp");
    fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) return DosErrorFromErrno(errno);
  }
  if (fd < 0) return kFileExists;

  // A file that is replaced keeps its permission bits.
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

  err = WriteAll(fd, 0, data, n);
  if (err == kOk) err = FsyncRetrying(fd);
  if (close(fd) != 0 && err == kOk && errno != EINTR) err = ErrorOfWrite(errno);
  if (err == kOk && Rename(temp.c_str(), path.c_str()) != 0) err = DosErrorFromErrno(errno);
  if (err != kOk) {
    Unlink(temp.c_str());
    return err;
  }
  return SyncDirectory(split.dir);
}

int ReadWholeFile(std::string_view dosName, std::string* data) {
  data->clear();
  File f;
  int err = f.Open(dosName, OpenMode::kRead);
  if (err != kOk) return err;
  char buf[8192];
  int64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    err = f.ReadAt(offset, buf, sizeof buf, &got);
    if (err != kOk) return err;
    if (got == 0) return kOk;
    data->append(buf, got);
    offset += static_cast<int64_t>(got);
  }
}

int TextReader::Open(std::string_view dosName) {
  pos_ = bufStart_ = 0;
  have_ = next_ = 0;
  eof_ = false;
  return file_.Open(dosName, OpenMode::kRead);
}

bool TextReader::Fill(int* error) {
  if (eof_) return false;
  std::size_t got = 0;
  int err = file_.ReadAt(pos_, buf_, sizeof buf_, &got);
  if (err != kOk) {
    if (error != nullptr) *error = err;
    eof_ = true;
    bufStart_ = pos_;
    have_ = next_ = 0;
    return false;
  }
  bufStart_ = pos_;
  pos_ += static_cast<int64_t>(got);
  have_ = got;
  next_ = 0;
  // A Ctrl-Z marks the end of a DOS text file: nothing after it is text (screens
  // often carry a description block there).
  if (void* z = std::memchr(buf_, 0x1A, got)) {
    have_ = static_cast<std::size_t>(static_cast<char*>(z) - buf_);
    eof_ = true;
  }
  if (got == 0) eof_ = true;
  return have_ > 0;
}

bool TextReader::AtEnd() {
  if (next_ < have_) return false;
  return !Fill(nullptr);
}

bool TextReader::ReadLine(std::string* line, std::size_t maxLen, int* error) {
  line->clear();
  int err = kOk;
  bool result = ReadLineInto(line, maxLen, &err);
  if (error != nullptr) *error = err;
  return result && err == kOk;
}

bool TextReader::ReadLineInto(std::string* line, std::size_t maxLen, int* err) {
  if (next_ == have_ && !Fill(err)) return false;
  for (;;) {
    if (next_ == have_ && !Fill(err)) return true;  // a last line without a line end
    // A run of ordinary characters is taken at once.
    const char* start = buf_ + next_;
    const char* end = buf_ + have_;
    const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(end - start));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(stop - start));
    const char* p = cr ? static_cast<const char*>(cr) : stop;
    if (p != start) {
      const std::size_t run = static_cast<std::size_t>(p - start);
      if (line->size() < maxLen) line->append(start, std::min(run, maxLen - line->size()));
      next_ += run;
      continue;
    }
    char c = buf_[next_++];
    if (c == '\n') return true;
    if (c == '\r') {
      if (next_ == have_ && !Fill(err)) {
        if (line->size() < maxLen) line->push_back(c);
        return true;
      }
      if (buf_[next_] == '\n') {
        ++next_;
        return true;
      }
      // A CR alone is a character of the line (screens use it to overprint).
    }
    if (line->size() < maxLen) line->push_back(c);
  }
}

}  // namespace platform

// ---------------------------------------------------------------------------------
// Failing file calls on demand (file_faults.h).

namespace platform {

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpen: return "open";
    case FileCall::kRead: return "read";
    case FileCall::kWrite: return "write";
    case FileCall::kPwrite: return "pwrite";
    case FileCall::kFsync: return "fsync";
    case FileCall::kRename: return "rename";
    case FileCall::kUnlink: return "unlink";
    case FileCall::kTruncate: return "truncate";
    case FileCall::kLock: return "lock";
    case FileCall::kCount: break;
  }
  return "?";
}

void SetFileFaults(const std::vector<FileFault>& faults) {
  FaultsArmed.store(false, std::memory_order_relaxed);
  ArmedFaults = faults;
  FaultsFired = 0;
  for (int i = 0; i < kCallKinds; ++i) {
    CallsMade[i].store(0, std::memory_order_relaxed);
    ShortWriteErrno[i] = 0;
  }
  FaultsArmed.store(!faults.empty(), std::memory_order_relaxed);
}

void ClearFileFaults() {
  SetFileFaults({});
  ReportFaults = false;
}

int64_t FileCallsMade(FileCall call) {
  return CallsMade[static_cast<int>(call)].load(std::memory_order_relaxed);
}

int64_t FileFaultsFired() { return FaultsFired; }

bool ParseFileFaults(std::string_view text, std::vector<FileFault>* faults, std::string* error) {
  faults->clear();
  auto fail = [&](std::string_view part, const char* why) {
    *error = "\"" + std::string(part) + "\": " + why;
    faults->clear();
    return false;
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end == text.size()) break;
      return fail(part, "empty fault");
    }
    const std::size_t c1 = part.find(':');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : part.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return fail(part, "not call:N:ERR");
    const std::string_view callName = part.substr(0, c1);
    std::string_view count = part.substr(c1 + 1, c2 - c1 - 1);
    const std::string_view what = part.substr(c2 + 1);

    FileFault f;
    bool known = false;
    for (int i = 0; i < kCallKinds; ++i) {
      if (callName == FileCallName(static_cast<FileCall>(i))) {
        f.Call = static_cast<FileCall>(i);
        known = true;
      }
    }
    if (!known) return fail(part, "unknown call");
    if (!count.empty() && count.back() == '+') {
      f.AndAfter = true;
      count.remove_suffix(1);
    }
    if (count.empty() || count.size() > 12) return fail(part, "bad count");
    f.Nth = 0;
    for (char ch : count) {
      if (ch < '0' || ch > '9') return fail(part, "bad count");
      f.Nth = f.Nth * 10 + (ch - '0');
    }
    if (f.Nth < 1) return fail(part, "counts start at 1");
    if (what == "short") {
      if (f.Call != FileCall::kWrite && f.Call != FileCall::kPwrite) {
        return fail(part, "only write and pwrite can be short");
      }
      f.Short = true;
      f.Errno = ENOSPC;
    } else {
      for (const ErrnoNameEntry& e : kErrnoNames) {
        if (what == e.name) f.Errno = e.value;
      }
      if (f.Errno == 0 && !what.empty() && what.size() < 5 &&
          what.find_first_not_of("0123456789") == std::string_view::npos) {
        f.Errno = std::atoi(std::string(what).c_str());
      }
      if (f.Errno <= 0) return fail(part, "unknown error");
    }
    faults->push_back(f);
  }
  return true;
}

bool ArmFileFaultsFromEnvironment() {
  const std::string text = GetEnv("VORN_FAULT");
  if (text.empty()) return true;
  std::vector<FileFault> faults;
  std::string error;
  if (!ParseFileFaults(text, &faults, &error)) {
    std::fprintf(stderr, "VORN_FAULT cannot be read: %s\n", error.c_str());
    return false;
  }
  SetFileFaults(faults);
  ReportFaults = true;
  return true;
}

}  // namespace platform
