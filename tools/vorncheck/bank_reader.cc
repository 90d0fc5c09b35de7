// Reading the bank's shared files beside running nodes (bank_reader.h).
#include "tools/vorncheck/bank_reader.h"

#include <algorithm>
#include <vector>

#include "bank/account_file.h"
#include "bank/records.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "tools/dos_error_words.h"

namespace vorncheck {
namespace {

// Reads the account file and the journal while other programs may be writing them, and tells
// whether a purge is running or was left unfinished. Locks are taken shared through SharedLock,
// which waits in LockShared and releases at the end of its scope, so each result has to be checked
// before the bytes are used. Both readers pass whole records to a callback and report a trailing
// fragment through partialBytes. The account reader locks block by block and follows a growing
// file; the journal reader fixes its end once, under the append lock.
constexpr int kLockPauseMs = 2;
constexpr int kEntriesPerRead = 256;

// A shared lock released when it goes out of scope.
class SharedLock {
 public:
  // The constructor may wait and may still fail, so callers must look at Result() before relying
  // on the lock.
  SharedLock(platform::File& file, int64_t offset, int64_t length)
      : file_(file), offset_(offset), length_(length) {
    result_ = LockShared(file_, offset_, length_);
  }
  ~SharedLock() {
    // Unlocks only a range that was really obtained.
    if (result_ == platform::kOk) file_.Unlock(offset_, length_);
  }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
  int Result() const { return result_; }

 private:
  // Held by reference: the File must outlive the lock, which in LookForPurgeWork follows from
  // declaring it first.
  platform::File& file_;
  int64_t offset_, length_;
  int result_;
};

// Expects a failed lock result, never kOk. Only a lock violation becomes kLockRefused.
ReadEnd LockFailure(int err, std::string* error) {
  if (err == platform::kLockViolation) {
    *error = "a lock was held by another program for over a minute";
    return ReadEnd::kLockRefused;
  }
  *error = "cannot lock: " + ErrorWords(err);
  return ReadEnd::kError;
}

}  // namespace

std::string ErrorWords(int err) { return tools::DosErrorWords(err); }

// Tries at least once and repeats only on a lock violation; any other result, success included,
// returns at once. On kOk the caller owns the unlock.
int LockShared(platform::File& file, int64_t offset, int64_t length) {
  platform::Clock& clock = platform::CurrentClock();
  const int64_t began = clock.MonotonicMs();
  for (;;) {
    const int err = file.TryLock(offset, length, false);
    if (err != platform::kLockViolation) return err;
    if (clock.MonotonicMs() - began >= kLockWaitMs) return err;
    clock.Delay(kLockPauseMs);
  }
}

// The size is measured anew each round, so records appended during the read are visited too. On
// kReplaced or an error, visit may already have received earlier records.
ReadEnd ReadAccountFile(platform::File& file, const std::string& name,
                        const std::function<void(int32_t index, const uint8_t* rec)>& visit,
                        int64_t* partialBytes, std::string* error) {
  *partialBytes = 0;
  std::vector<uint8_t> block(static_cast<std::size_t>(kAccountScanBlock) * kAccountRecordSize);
  int32_t index = 0;
  for (;;) {
    int64_t size = 0;
    int err = file.Size(&size);
    if (err != platform::kOk) {
      *error = "cannot read: " + ErrorWords(err);
      return ReadEnd::kError;
    }
    const int64_t whole = size / kAccountRecordSize;
    if (index >= whole) {
      if (size % kAccountRecordSize == 0) return ReadEnd::kDone;
      // Part of a record: an append in progress holds that record's lock until the
      // whole record is written.
      {
        SharedLock tail(file, whole * kAccountRecordSize, kAccountRecordSize);
        if (tail.Result() != platform::kOk) return LockFailure(tail.Result(), error);
        // Checked after the lock is granted, since the file may have been replaced during the wait
        // and the open handle would still reach the old one.
        if (!file.StillNames(name)) return ReadEnd::kReplaced;
        err = file.Size(&size);
      }
      if (err != platform::kOk) {
        *error = "cannot read: " + ErrorWords(err);
        return ReadEnd::kError;
      }
      // With index 2 and a size of two and a half records, the tail lock covers the third. If the
      // size is then three records, the loop reads it; if unchanged, the half record is reported.
      if (size / kAccountRecordSize > index) continue;  // the append is done: read it
      *partialBytes = size % kAccountRecordSize;
      return ReadEnd::kDone;
    }
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(kAccountScanBlock, whole - index));
    std::size_t got = 0;
    {
      SharedLock lock(file, int64_t{index} * kAccountRecordSize, int64_t{want} * kAccountRecordSize);
      if (lock.Result() != platform::kOk) return LockFailure(lock.Result(), error);
      if (!file.StillNames(name)) return ReadEnd::kReplaced;
      err = file.ReadAt(int64_t{index} * kAccountRecordSize, block.data(),
                        static_cast<std::size_t>(want) * kAccountRecordSize, &got);
    }
    if (err != platform::kOk) {
      *error = "cannot read: " + ErrorWords(err);
      return ReadEnd::kError;
    }
    const int32_t count = static_cast<int32_t>(got / kAccountRecordSize);
    if (count == 0) return ReadEnd::kDone;
    // The lock is already released here, so a slow callback holds up no writer. The block is
    // reused, so rec is valid only during the call.
    for (int32_t i = 0; i < count; ++i) {
      visit(index + i, block.data() + static_cast<std::size_t>(i) * kAccountRecordSize);
    }
    // Advances by whole records received: a read of 2.5 records counts 2, and the next round
    // starts at the third.
    index += count;
  }
}

ReadEnd ReadJournal(platform::File& file,
                    const std::function<void(int64_t index, const uint8_t* entry)>& visit,
                    int64_t* partialBytes, std::string* error) {
  *partialBytes = 0;
  int64_t size = 0;
  int err;
  {
    // Only the size needs this lock. Entries added after it is released lie beyond the measured
    // end and are not visited.
    SharedLock lock(file, kJournalAppendLock, 1);
    if (lock.Result() != platform::kOk) return LockFailure(lock.Result(), error);
    err = file.Size(&size);
  }
  if (err != platform::kOk) {
    *error = "cannot read: " + ErrorWords(err);
    return ReadEnd::kError;
  }
  *partialBytes = size % kBankBookEntrySize;
  const int64_t entries = size / kBankBookEntrySize;
  std::vector<uint8_t> block(static_cast<std::size_t>(kEntriesPerRead) * kBankBookEntrySize);
  for (int64_t index = 0; index < entries;) {
    const int64_t want = std::min<int64_t>(kEntriesPerRead, entries - index);
    std::size_t got = 0;
    err = file.ReadAt(index * kBankBookEntrySize, block.data(),
                      static_cast<std::size_t>(want) * kBankBookEntrySize, &got);
    // These entries lay within the measured size, so a short read is an error here, reported as
    // kDiskRead when the system gave none.
    if (err != platform::kOk || got < static_cast<std::size_t>(want) * kBankBookEntrySize) {
      *error = "cannot read: " + ErrorWords(err == platform::kOk ? platform::kDiskRead : err);
      return ReadEnd::kError;
    }
    for (int64_t i = 0; i < want; ++i) {
      visit(index + i, block.data() + static_cast<std::size_t>(i) * kBankBookEntrySize);
    }
    index += want;
  }
  return ReadEnd::kDone;
}

PurgeWork LookForPurgeWork(const std::string& accountName, const std::string& purgeName) {
  for (;;) {
    if (!platform::FileExists(purgeName)) return PurgeWork::kNone;
    platform::File accounts;
    if (accounts.Open(accountName, platform::OpenMode::kRead) != platform::kOk) {
      return PurgeWork::kLeftOver;
    }
    SharedLock probe(accounts, kAccountPurgeProbe, 1);
    // Any lock failure counts as a running purge, and a held probe is reported only after the full
    // wait.
    if (probe.Result() != platform::kOk) return PurgeWork::kRunning;
    // A purge that ended meanwhile replaced the file: look again at the new one.
    if (!accounts.StillNames(accountName)) continue;
    // No purge runs while the probe is held: a VORN.$$$ now is a left-over.
    return platform::FileExists(purgeName) ? PurgeWork::kLeftOver : PurgeWork::kNone;
  }
}

}  // namespace vorncheck
