// VORN.DAT as every program that shares it with running nodes reads and writes it:
// the door (account_file.h, which ends the program on what this returns) and the
// sysop's vorncheck. Errors are values: the numbers of platform/dos_error.h and
// kAccountFileReplaced (file_errors.h). Nothing here ends the program or talks to
// anybody.
//
// The protocol. Every read and every write of a record happens under a region lock
// that covers it. A scan reads up to kAccountScanBlock records under one shared lock
// of their range, released before the records are looked at. A read-modify-write
// holds the record's exclusive lock from before the read to after the write. New
// records are appended under an exclusive lock of kAccountAppendLock, a byte far
// beyond any record. A purge (and a mend, which replaces the file the same way)
// holds an exclusive lock of everything from byte 0 to the append lock, so that a
// shared lock of kAccountPurgeProbe can be had exactly while none runs.
//
// Replacement. The purge renames a new file over VORN.DAT. After every lock the
// descriptor is checked to still name VORN.DAT; when it does not, the lock is
// released and the call gives kAccountFileReplaced: the caller opens the file anew
// and finds its record again by name, never by a record number of the old file.
//
// A partial record. A file whose length is not a whole number of records ends in
// part of one: an append in progress (which holds that record's exclusive lock), or
// the remains of a write that failed. Scans read whole records only; an append puts
// its record at the last whole record boundary, after copying the partial bytes to
// VORN.BAD, so that nothing the file held is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bank/file_errors.h"
#include "bank/records.h"
#include "platform/files.h"

constexpr const char* kAccountFileName = "VORN.DAT";
// The work file of a replacement of VORN.DAT (the purge, a mend): written whole and
// synced beside VORN.DAT, then renamed over it.
constexpr const char* kAccountWorkFileName = "VORN.$$$";
constexpr const char* kDamagedTailFileName = "VORN.BAD";

// The regions of VORN.DAT that the programs lock.
constexpr int32_t kAccountScanBlock = 256;
constexpr int64_t kAccountAppendLock = int64_t{1} << 40;
constexpr int64_t kAccountPurgeProbe = kAccountAppendLock - 1;
// The node that posts automatic deposits holds an exclusive lock of this byte for as
// long as it posts, so that the nodes post one after another (inside the purge's
// lock, so that no purge replaces the file meanwhile).
constexpr int64_t kAccountAutoDepositLock = kAccountPurgeProbe - 1;
// Everything a purge locks: the records, the probe and the append lock.
constexpr int64_t kAccountWholeFileLength = kAccountAppendLock + 1;

// How a lock that another program holds is waited for: Tries tries PauseMs apart;
// after them the wait goes on only while a purge holds the whole file (a purge of a
// large file can take longer than a record's tries), and never longer than LimitMs
// from the first try. BetweenTries, when set, runs between two tries: the door
// watches its caller there (a hang-up ends the visit at once), and may end the
// program from it.
struct LockWait {
  int Tries = 1000;
  int PauseMs = 2;
  int64_t LimitMs = 60000;
  std::function<void()> BetweenTries;
};

// The open VORN.DAT. Opening it again (after a replacement) counts a new generation,
// so that a lock taken on the old descriptor is never "released" on the new one.
class AccountStore {
 public:
  // An existing VORN.DAT of the current directory, for reading (kRead) or for
  // reading and writing (kReadWrite).
  int Open(platform::OpenMode mode);
  // Creates VORN.DAT empty and opens it for reading and writing. Two nodes may both
  // find it missing: the creation is exclusive, and the one that loses it opens the
  // other's file, so that a file that already holds records is never truncated.
  int Create();
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  uint64_t Generation() const { return generation_; }

  int Size(int64_t* size);
  int WholeRecords(int32_t* whole);

  // A lock of the region, waited for as wait says. kOk; kLockViolation when it was
  // not had; kAccountFileReplaced (the lock released again); or the lock call's
  // error.
  int Lock(int64_t offset, int64_t length, bool exclusive, const LockWait& wait);
  // One try, no wait: the same results.
  int TryLock(int64_t offset, int64_t length, bool exclusive);
  void Unlock(int64_t offset, int64_t length);
  // Whether a purge (or another program) holds the whole file now.
  bool PurgeRunning();

  // Reads and writes under a lock the caller holds. ReadRecord reads exactly one
  // record (kDiskRead when the file ends first); ReadRecords up to count from first,
  // *got the whole records read.
  int ReadRecord(int32_t index, uint8_t* rec);
  int ReadRecords(int32_t first, int32_t count, uint8_t* out, int32_t* got);
  // Writes rec over the record that holds old now; a write that fails puts old back,
  // so that a record is never left part new and part old.
  int ReplaceRecord(int32_t index, const uint8_t* rec, const uint8_t* old);

  // Appends rec, under the append lock that the caller holds: at the last whole
  // record boundary, after a partial record there is copied to VORN.BAD, holding the
  // new record's own lock while it is written. A write that fails takes off again
  // what it put down: the file keeps whole records, and VORN.BAD only ever holds what
  // earlier failures left. *index: the new record's number.
  int AppendRecord(const uint8_t* rec, const LockWait& wait, int32_t* index);

  // Copies a partial record at the end of the file to VORN.BAD (appended, synced).
  int SaveDamagedTail();

  // The work of a replacement, while the caller holds the whole file (a HeldLock of
  // 0 and kAccountWholeFileLength): every whole record, in order, goes through edit
  // (which may change it, or drop it by returning false) into VORN.$$$, which is
  // synced and renamed over VORN.DAT. A partial record at the end goes to VORN.BAD
  // first. An error removes VORN.$$$ (VORN.DAT is then the file it was). After it the
  // descriptor names the old file: close it, release the lock with it, and sync the
  // directory (platform::SyncDirectoryOf), so that the rename outlasts a crash.
  // *dropped: the records edit dropped.
  int Replace(const std::function<bool(int32_t index, uint8_t* rec)>& edit, int32_t* dropped);

 private:
  platform::File file_;
  uint64_t generation_ = 0;
};

// A region lock of the open VORN.DAT, released when it goes out of scope (also when
// the end of the program unwinds through it), unless the file was opened anew since.
class HeldLock {
 public:
  HeldLock(AccountStore& store, int64_t offset, int64_t length)
      : store_(store), offset_(offset), length_(length) {}
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // AccountStore::Lock and TryLock, remembering what was had.
  int Take(bool exclusive, const LockWait& wait);
  int TryTake(bool exclusive);
  // Still held on the open file (a replacement seen meanwhile drops it).
  bool Valid() const { return held_ && generation_ == store_.Generation(); }
  void Release();

 private:
  AccountStore& store_;
  int64_t offset_, length_;
  bool held_ = false;
  uint64_t generation_ = 0;
};

// A scan's read-ahead: up to kAccountScanBlock records, one buffer for the whole scan
// (a visitor may start a scan of its own, with its own block).
class AccountBlock {
 public:
  int32_t First = 0;
  int32_t Count = 0;
  // Where the records read from byte offset of the file go: at the same place within
  // a memory page as in the file's page, so that the copy from the page cache runs
  // at full speed (a copy to an address a little above its source's within a page
  // runs at half the speed or less on some processors).
  uint8_t* PlaceFor(int64_t offset);
  const uint8_t* Record(int32_t i) const {
    return records_ + static_cast<std::size_t>(i) * kAccountRecordSize;
  }

 private:
  static constexpr std::size_t kPage = 4096;
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(std::size_t{kAccountScanBlock} * kAccountRecordSize + 2 * kPage);
  uint8_t* records_ = nullptr;
};

// Reads the whole records from first on that there are, up to a block, under a
// shared lock of their range released before it returns. kOk (block->Count 0 when
// there is none from first on), or an error of the lock or the read.
int ReadAccountBlock(AccountStore& store, int32_t first, const LockWait& wait, AccountBlock* block);

// Calls visit(index, record bytes) for each whole record from first on, a block at a
// time, until visit returns false or the file ends; records appended meanwhile are
// read too. *next: the first index not visited. kOk, or an error of
// ReadAccountBlock (with kAccountFileReplaced the caller opens the file anew and
// decides where to go on).
//
// partialBytes, when given, is the size of a partial record at the end that no
// append was writing (0 when the file ends in a whole record): a partial record is
// looked at again under a shared lock of its record, so that an append in progress
// is waited for and read rather than taken for damage. Without it the partial record
// is passed over.
int ScanAccountRecords(AccountStore& store, int32_t first, const LockWait& wait,
                       const std::function<bool(int32_t index, const uint8_t* rec)>& visit,
                       int32_t* next, int64_t* partialBytes = nullptr);

// Whether VORN.$$$ is the work of a replacement running now or the remains of one
// that was cut off: looked at while holding the purge probe of VORN.DAT, beside which
// no replacement can begin or run. kRunning when one held the file for all of
// wait.LimitMs. Without VORN.DAT, a VORN.$$$ is a left-over.
enum class PurgeWork { kNone, kLeftOver, kRunning };
PurgeWork LookForPurgeWork(const LockWait& wait);
