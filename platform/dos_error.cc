// The one translation of errno into the program's DOS error numbers.
#include "platform/dos_error.h"

#include <cerrno>

namespace platform {

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return kAccessDenied;
    case EBADF:
      return kBadHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case EINVAL:
      return kBadAccessCode;
    case ENXIO:
    case ENODEV:
      return kBadDrive;
    case EXDEV:
      return kNotSameDevice;
    case EAGAIN:
    case EDEADLK:
      return kLockViolation;
    case EEXIST:
      return kFileExists;
    // A full disk shows itself to a DOS program as a write that did not finish.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWrite;
    case EIO:
      return kHardwareFailure;
    default:
      // Anything else is a refusal by the system; never report it as success.
      return kAccessDenied;
  }
}

}  // namespace platform
