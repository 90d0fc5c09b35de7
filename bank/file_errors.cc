// The error values of the bank's files in words (file_errors.h).
#include "bank/file_errors.h"

// Turns an error value into a lower-case phrase without a full stop, ready to stand behind a
// caller's own text and a colon; it keeps no state and builds a new string at each call.
std::string FileErrorWords(int err) {
  switch (err) {
    // Negative, so it cannot meet a number of the file layer; two equal case labels would not
    // compile.
    case kAccountFileReplaced: return "the file was replaced while it was read";
    // Success has words too, so a caller must test the value itself rather than look for an empty
    // text.
    case platform::kOk: return "no error";
    case platform::kFileNotFound: return "no such file";
    case platform::kPathNotFound: return "no such directory";
    case platform::kTooManyOpenFiles: return "too many open files";
    case platform::kAccessDenied: return "access denied";
    case platform::kBadHandle: return "bad file handle";
    case platform::kNotEnoughMemory: return "not enough memory";
    case platform::kBadAccessCode: return "invalid argument";
    case platform::kBadDrive: return "no such device";
    case platform::kNotSameDevice: return "not on the same file system";
    case platform::kSharingViolation: return "sharing violation";
    case platform::kLockViolation: return "locked by another program";
    case platform::kDiskFull: return "the disk is full";
    case platform::kFileExists: return "the file exists already";
    case platform::kDiskRead: return "read error (the file ends early)";
    case platform::kDiskWrite: return "write error (the disk may be full)";
    case platform::kFileNotOpen: return "the file is not open";
    case platform::kDeviceWriteFault: return "device write fault";
    case platform::kDeviceReadFault: return "device read fault";
    case platform::kHardwareFailure: return "input/output error";
    // Reached by a value without a case above: -2 gives "error -2".
    default: return "error " + std::to_string(err);
  }
}
