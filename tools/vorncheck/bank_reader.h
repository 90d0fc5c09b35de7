// Reading the bank's shared files beside running nodes, as the nodes' own scans read
// them, without ever creating or changing anything.
//
// Files are opened for reading only. VORN.DAT is read a block of up to
// kAccountScanBlock records at a time, each block under a shared lock of its range,
// which is released before the records are looked at: no lock is held longer than
// one scan's read. After each lock the descriptor is checked to still name
// VORN.DAT; when a purge has renamed a new file over it, the read ends with
// kReplaced and the caller starts again. A length that ends in part of a record is
// looked at again under a shared lock of that record, so that an append in progress
// (which holds the record's exclusive lock) is waited for and never taken for
// damage. BankBook.Dat's length is read under a shared lock of the journal's append
// lock for the same reason; its entries are never rewritten, so they are read
// without a lock.
//
// A lock that another program holds is waited for, 2 ms between tries, for up to
// kLockWaitMs (a purge of a large file holds everything that long at most).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace vorncheck {

constexpr int kLockWaitMs = 60000;

enum class ReadEnd {
  kDone,
  kReplaced,     // VORN.DAT was replaced by a purge during the read
  kLockRefused,  // a lock was not had within kLockWaitMs
  kError,        // a read failed; *error says what
};

// Waits for a shared lock of the region. kOk, kLockViolation when the wait ran out,
// or the error of the lock call.
int LockShared(platform::File& file, int64_t offset, int64_t length);

// Reads every whole record of the open VORN.DAT (named name) from the first on, and
// goes on with records appended meanwhile until the end. *partialBytes: the bytes of
// a partial record at the end that no append was writing (0 when the file is whole).
ReadEnd ReadAccountFile(platform::File& file, const std::string& name,
                        const std::function<void(int32_t index, const uint8_t* rec)>& visit,
                        int64_t* partialBytes, std::string* error);

// Reads every whole entry of the open BankBook.Dat, up to the length it had between
// two appends. *partialBytes as above.
ReadEnd ReadJournal(platform::File& file,
                    const std::function<void(int64_t index, const uint8_t* entry)>& visit,
                    int64_t* partialBytes, std::string* error);

enum class PurgeWork { kNone, kLeftOver, kRunning };
// Whether VORN.$$$ (purgeName) is the work of a purge running now or the remains of
// one that was cut off: looked at while holding the purge probe of VORN.DAT
// (accountName), beside which no purge can begin or run. kRunning when a purge held
// the file for all of kLockWaitMs. Without VORN.DAT, a VORN.$$$ is a left-over.
PurgeWork LookForPurgeWork(const std::string& accountName, const std::string& purgeName);

// Words for an error number of the platform seam.
std::string ErrorWords(int err);

}  // namespace vorncheck
