// Files with DOS names on a POSIX file system: the open file, whole-file writes and
// reads, the text reader. Every call to the system for a file is counted by the fault
// seam (file_faults.h), which a test can make fail.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_faults.h"
#include "platform/file_names.h"

namespace platform {
namespace {

// The errno alone does not tell reading from writing, so EIO is given its direction here, and in
// ErrorOfWrite, before the general mapping.
int ErrorOfRead(int err) { return err == EIO ? kDiskRead : DosErrorFromErrno(err); }
int ErrorOfWrite(int err) { return err == EIO ? kDiskWrite : DosErrorFromErrno(err); }

// Returns a descriptor, or -1 with errno set, whether the system or the fault seam refused;
// callers handle both alike.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    if (int fault = CountFileCall(FileCall::kOpen)) {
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
    // The seam gets the address of want, so a changed length reaches the call below; the loop then
    // writes what is left.
    std::size_t want = n;
    ssize_t put;
    if (int fault = CountFileCall(offset < 0 ? FileCall::kWrite : FileCall::kPwrite, &want)) {
      errno = fault;
      put = -1;
    } else {
      put = offset < 0 ? write(fd, p, want) : pwrite(fd, p, want, offset);
    }
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrorOfWrite(errno);
    }
    // No progress without an errno would keep this loop running forever, so it counts as a disk
    // error.
    if (put == 0) return kDiskWrite;
    p += put;
    n -= static_cast<std::size_t>(put);
    // With 100 bytes for offset 10 and 60 written, 40 remain for offset 70. A negative offset must
    // stay as it is: write moves the position itself, and -1 plus 60 would turn the next round
    // into a pwrite at 59.
    if (offset >= 0) offset += put;
  }
  return kOk;
}

int Fsync(int fd) {
  if (int fault = CountFileCall(FileCall::kFsync)) {
    errno = fault;
    return -1;
  }
  return fsync(fd);
}

int Rename(const char* from, const char* to) {
  if (int fault = CountFileCall(FileCall::kRename)) {
    errno = fault;
    return -1;
  }
  return rename(from, to);
}

int Unlink(const char* path) {
  if (int fault = CountFileCall(FileCall::kUnlink)) {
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

// A rename is sure to survive a crash only once the directory holding the name is synced too,
// which fsync on the file does not promise.
int SyncDirectory(const std::string& dir) {
  int fd = OpenRetrying(ListingDir(dir).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return DosErrorFromErrno(errno);
  int result = FsyncRetrying(fd);
  close(fd);
  return result;
}

}  // namespace

File::~File() { Close(); }

// The source gives up its descriptor; otherwise both destructors would close the same number,
// which by then might belong to another file.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this test a move onto itself would close the file and lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The file held before is closed first, so after a failed Open the object is not open, whatever it
// held.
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
    // O_EXCL makes the test and the creation one step. As the name was resolved without regard to
    // case, an existing file in another spelling is refused too.
    case OpenMode::kCreateNew: flags = O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = OpenRetrying(path.c_str(), flags, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  // A directory opens for reading on Linux; to a DOS program it is no file.
  struct stat st;
  // The check uses the descriptor, not the path, so it concerns the very file that was opened; fd_
  // is set only once it has passed.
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

// Loops until n bytes are in or the file ends: for 100 bytes at 200, a read of 60 is followed by
// one for 40 at 260. The end is no error, so callers must look at *got, which also counts the
// bytes read before a failure.
int File::ReadAt(int64_t offset, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return kFileNotOpen;
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    ssize_t r;
    if (int fault = CountFileCall(FileCall::kRead)) {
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
  // WriteAll takes a negative offset to mean the descriptor's position, so one must not get
  // through from here.
  if (offset < 0) return kBadAccessCode;
  return WriteAll(fd_, offset, buf, n);
}

int File::ReplaceAt(int64_t offset, const void* buf, const void* old, std::size_t n) {
  const int err = WriteAt(offset, buf, n);
  // When the file is not open or the offset is negative, WriteAt has written nothing and there is
  // nothing to put back; a negative offset would also send old to the descriptor's position.
  if (err != kOk && fd_ >= 0 && offset >= 0) WriteAll(fd_, offset, old, n);
  return err;
}

int File::Append(const void* buf, std::size_t n) {
  if (fd_ < 0) return kFileNotOpen;
  // The -1 selects plain write. Only O_APPEND makes that the end of the file; in other modes the
  // bytes go to the descriptor's position, which ReadAt and WriteAt do not move.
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
    if (int fault = CountFileCall(FileCall::kTruncate)) {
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

// The lock belongs to this open of the file, so a second File opened on it conflicts even within
// one process. An exclusive lock needs a descriptor open for writing, a shared one a descriptor
// open for reading. A length of 0 reaches to the end of the file, however far it grows.
int File::TryLock(int64_t offset, int64_t length, bool exclusive) {
  if (fd_ < 0) return kFileNotOpen;
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (int fault = CountFileCall(FileCall::kLock)) {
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
  // The open descriptor keeps its inode in use, so the number cannot have passed to a new file and
  // equal numbers mean the same file.
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// A result of 0 can mean an empty file, a missing one, a directory or a name that does not
// resolve.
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
  // The target is resolved too: renaming to Users.bbs where only USERS.BBS exists replaces that
  // file and keeps its spelling.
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

// Only the directory part is resolved, so this also works when the file itself is already gone.
int SyncDirectoryOf(std::string_view dosName) {
  DosNameParts split;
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
    // ResolveDosName accepts a last component that does not exist, so a missing directory may show
    // up only at chdir; it is reported as a path, not as a file.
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

// Until the rename the old file is untouched, and a failure up to then removes the temporary. The
// data is synced before the rename, so that a crash cannot leave the name on a file whose data
// never reached the disk.
int WriteWholeFile(std::string_view dosName, const void* data, std::size_t n) {
  std::string path;
  int err = ResolveDosName(dosName, &path);
  if (err != kOk) return err;
  DosNameParts split;
  SplitDosName(dosName, &split);

  // The temporary lies beside the file, so that the rename stays on one file system,
  // under a hidden name of this process that no directory search of the BBS matches.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1;
  // The counter moves on with each try, so a leftover temporary of the same name costs one try and
  // is never written into.
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = JoinPath(split.dir, "." + std::to_string(getpid()) + "-" + std::to_string(++counter) +
                               ".vtmp");
    fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) return DosErrorFromErrno(errno);
  }
  if (fd < 0) return kFileExists;

  // A file that is replaced keeps its permission bits.
  struct stat old;
  // The mask drops the file type: 0100644 becomes 0644. Unlike the mode given to open, fchmod is
  // not cut by the umask.
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

  err = WriteAll(fd, 0, data, n);
  if (err == kOk) err = FsyncRetrying(fd);
  // The first error wins; a failing close counts only when the write and the sync went well.
  if (close(fd) != 0 && err == kOk && errno != EINTR) err = ErrorOfWrite(errno);
  if (err == kOk && Rename(temp.c_str(), path.c_str()) != 0) err = DosErrorFromErrno(errno);
  if (err != kOk) {
    Unlink(temp.c_str());
    return err;
  }
  // The new file is already in place here, so an error from this call does not mean that the old
  // contents remain.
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
    // Only an empty read ends the loop: a file of 10000 bytes arrives as 8192, 1808 and 0. After
    // an error, data keeps what came before it.
    if (got == 0) return kOk;
    data->append(buf, got);
    offset += static_cast<int64_t>(got);
  }
}

int TextReader::Open(std::string_view dosName) {
  // All state is reset so that a reader can be used again; an eof_ left from the last file would
  // make Fill refuse at once.
  pos_ = bufStart_ = 0;
  have_ = next_ = 0;
  eof_ = false;
  return file_.Open(dosName, OpenMode::kRead);
}

// Call only when next_ has reached have_, since the buffer is overwritten. True promises at least
// one byte at buf_[next_], which ReadLineInto relies on.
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
    // For "AB", Ctrl-Z and more, have_ becomes 2: the two letters are still delivered, and Offset
    // stops at the Ctrl-Z itself.
    have_ = static_cast<std::size_t>(static_cast<char*>(z) - buf_);
    eof_ = true;
  }
  if (got == 0) eof_ = true;
  return have_ > 0;
}

// May read from the file to find out; a read error counts as the end here.
bool TextReader::AtEnd() {
  if (next_ < have_) return false;
  return !Fill(nullptr);
}

bool TextReader::ReadLine(std::string* line, std::size_t maxLen, int* error) {
  line->clear();
  int err = kOk;
  bool result = ReadLineInto(line, maxLen, &err);
  if (error != nullptr) *error = err;
  // A read error in mid-line makes ReadLineInto return true with part of a line; the test of err
  // turns that into false.
  return result && err == kOk;
}

bool TextReader::ReadLineInto(std::string* line, std::size_t maxLen, int* err) {
  // Nothing left before the first character means no line at all, so "A\n" gives one line and no
  // empty one after it.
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
      // With maxLen 255 and 250 characters held, a run of 20 adds 5, yet next_ moves by all 20,
      // which skips the excess.
      if (line->size() < maxLen) line->append(start, std::min(run, maxLen - line->size()));
      next_ += run;
      continue;
    }
    char c = buf_[next_++];
    if (c == '\n') return true;
    if (c == '\r') {
      // A CR may be the buffer's last byte, so the next block is needed to see whether LF follows;
      // c keeps the CR, as Fill overwrites buf_.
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
    // Reached only by a CR without LF after it: "A\rB\n" gives the line "A\rB". The byte after the
    // CR is still unread.
    if (line->size() < maxLen) line->push_back(c);
  }
}

}  // namespace platform
