// Files with DOS names.
//
// The BBS world writes names like DORINFO1.DEF or ExitInfo.Bbs and matches them
// without regard to case. Every function here takes a name in its DOS form (a
// backslash is a path separator, "C:" is mapped through LT_DRIVE_C when that is set)
// and resolves each component of it in its directory, exact spelling first, then
// without regard to case. A file that is created gets the spelling it was given.
//
// Errors are values: DOS error numbers of dos_error.h. Every descriptor is opened
// with O_CLOEXEC; EINTR is retried and short reads and writes are finished here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file_names.h"

namespace platform {

enum class OpenMode {
  kRead,         // existing file, reading only
  kReadWrite,    // existing file, reading and writing (deny none)
  kCreate,       // create or truncate, reading and writing
  kAppend,       // create when missing; every write lands at the end (O_APPEND)
  kCreateNew,    // create; kFileExists when it exists already
};

// An open file. Moves, closes on destruction (which also releases its locks).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int Open(std::string_view dosName, OpenMode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Reads up to n bytes at the position; *got tells how many (0 at the end).
  int ReadAt(int64_t offset, void* buf, std::size_t n, std::size_t* got);
  // Reads exactly n bytes or returns kDiskRead (a short record).
  int ReadExactAt(int64_t offset, void* buf, std::size_t n);
  int WriteAt(int64_t offset, const void* buf, std::size_t n);
  // Writes buf over the n bytes at the offset, which hold old now. A write that fails
  // (or is cut short) writes old back, so that the region never holds part of each;
  // the write's error is returned either way.
  int ReplaceAt(int64_t offset, const void* buf, const void* old, std::size_t n);
  // Writes at the end of an append-mode file in one call.
  int Append(const void* buf, std::size_t n);
  int Size(int64_t* size);
  int Truncate(int64_t size);
  int Sync();

  // Region locks between processes (open-file-description locks, which other
  // processes see and which closing another descriptor of the file does not drop).
  // TryLock does not wait: kOk, or kLockViolation while another holder has it.
  int TryLock(int64_t offset, int64_t length, bool exclusive = true);
  void Unlock(int64_t offset, int64_t length);

  // Whether this descriptor still names the file that dosName names now (same device
  // and inode, not unlinked): false after another process renamed a new file over it.
  bool StillNames(std::string_view dosName);

 private:
  int fd_ = -1;
};

// Size of the file, 0 when there is none.
int64_t FileSizeOf(std::string_view dosName);
int RenameFile(std::string_view fromDos, std::string_view toDos);
int DeleteFile(std::string_view dosName);
// Syncs the directory that holds the file, after a rename over it.
int SyncDirectoryOf(std::string_view dosName);
int ChangeDirectory(std::string_view dosDir);
int CurrentDirectory(std::string* dir);

// Writes a whole file anew: data to a temporary beside it, synced, renamed over it.
int WriteWholeFile(std::string_view dosName, const void* data, std::size_t n);
// Reads a whole file (for small files: drop files, text screens are streamed).
int ReadWholeFile(std::string_view dosName, std::string* data);

// Reads a text file line by line through a 4096-byte buffer. Lines end in CR LF or
// in LF alone; a line longer than maxLen is cut and the rest of it skipped.
class TextReader {
 public:
  int Open(std::string_view dosName);
  // False at the end of the file. *error is set on a read error.
  bool ReadLine(std::string* line, std::size_t maxLen = 255, int* error = nullptr);
  bool AtEnd();
  void Close() { file_.Close(); }
  // The offset in the file of the first byte no line has taken yet.
  int64_t Offset() const { return bufStart_ + static_cast<int64_t>(next_); }

 private:
  bool Fill(int* error);
  bool ReadLineInto(std::string* line, std::size_t maxLen, int* error);
  File file_;
  int64_t pos_ = 0;
  int64_t bufStart_ = 0;
  char buf_[4096];
  std::size_t have_ = 0, next_ = 0;
  bool eof_ = false;
};

}  // namespace platform
