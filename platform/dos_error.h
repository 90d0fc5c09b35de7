// Error numbers of the platform seam. They follow the DOS and run-time numbering that
// the exit handling logs (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 100 read past the end of a record, 101 write failed ...), so that
// a failed call can become a run-time error without translation.
#pragma once

namespace platform {

enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kBadHandle = 6,
  kNotEnoughMemory = 8,
  kBadAccessCode = 12,
  kBadDrive = 15,
  kNotSameDevice = 17,
  kSharingViolation = 32,
  kLockViolation = 33,
  kDiskFull = 39,
  kFileExists = 80,
  kDiskRead = 100,
  kDiskWrite = 101,
  kFileNotOpen = 103,
  kDeviceWriteFault = 160,
  kDeviceReadFault = 161,
  kHardwareFailure = 162,
};

// errno of a failed system call as a DOS error number.
int DosErrorFromErrno(int err);

}  // namespace platform
