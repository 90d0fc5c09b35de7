// File calls that fail on demand, for tests.
//
// Every call that files.cc makes to the operating system for a file is counted by
// its kind. A test can make the Nth call of a kind fail (and, with AndAfter, every
// call of that kind from the Nth on, as a disk that has filled up does) with the
// errno the system would give; the call then reports that error exactly as a real
// failure would, turned into the DOS number by the one translation of errno.
//
// A short write is the other way a write fails on a full disk: the call puts only
// half of its bytes down and reports that, and the next write of the same kind (the
// one that finishes the rest) fails with the errno.
//
// In-process tests arm faults with SetFileFaults. The real programs arm the faults
// named by the environment variable VORN_FAULT, which only tests set:
//
//   VORN_FAULT="write:3:ENOSPC"          the third write(2) fails with ENOSPC
//   VORN_FAULT="pwrite:2+:EIO"           every pwrite(2) from the second on fails
//   VORN_FAULT="rename:1:EACCES,fsync:1:EIO"
//   VORN_FAULT="write:1:short"           the first write puts half down, the next
//                                        write fails with ENOSPC
//
// A program armed from the environment says on standard error each time a fault
// fires ("VORN_FAULT: write 3 failed: ENOSPC"), so that a test walking the failure
// point knows when it has gone past the last call.
//
// Nothing is armed unless a test arms it; an unarmed call costs one counter
// increment and one test of a flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileCall : int {
  kOpen,      // open(2), files and directories
  kRead,      // pread(2)
  kWrite,     // write(2): appends
  kPwrite,    // pwrite(2): records and whole files
  kFsync,     // fsync(2), files and directories
  kRename,    // rename(2)
  kUnlink,    // unlink(2)
  kTruncate,  // ftruncate(2)
  kLock,      // a region lock taken (fcntl F_OFD_SETLK); unlocks are not counted
  kCount
};

// "open", "read", "write", "pwrite", "fsync", "rename", "unlink", "truncate", "lock".
const char* FileCallName(FileCall call);

struct FileFault {
  FileCall Call = FileCall::kWrite;
  int64_t Nth = 1;        // 1: the first call of the kind after arming
  bool AndAfter = false;  // every call of the kind from the Nth on
  int Errno = 0;          // what the call reports (ENOSPC, EIO, EACCES, EAGAIN ...)
  bool Short = false;     // a write that puts half down (Errno then goes to the next)
};

// Replaces the armed faults and starts every count again at 0. An empty list arms
// nothing (the counts still run, so that a test can measure a path first).
void SetFileFaults(const std::vector<FileFault>& faults);
void ClearFileFaults();
// Calls of the kind since the faults were last set.
int64_t FileCallsMade(FileCall call);
// Calls that failed by a fault since the faults were last set.
int64_t FileFaultsFired();

// The faults of a VORN_FAULT text: comma-separated "call:N:ERR", "call:N+:ERR" or
// "call:N:short" (the short form of write and pwrite). ERR is an errno name (ENOSPC,
// EIO, EACCES, EAGAIN, ENOENT, EROFS, EDQUOT, EMFILE, EXDEV, EPERM, ENOMEM, EBUSY,
// EFBIG) or a number. False, with the reason in *error, for a text that is not one.
bool ParseFileFaults(std::string_view text, std::vector<FileFault>* faults, std::string* error);
// Arms the faults of VORN_FAULT when it is set. False (the reason on standard error)
// when it cannot be read: a test that means to walk a failure must never pass
// because its faults were not armed.
bool ArmFileFaultsFromEnvironment();

// The seam itself, for files.cc: counts one call of the kind that is about to be made,
// and returns 0 to make it or the errno it fails with. For a short write *len is
// halved and 0 returned; the next write of the kind then fails.
int CountFileCall(FileCall call, std::size_t* len = nullptr);

}  // namespace platform
