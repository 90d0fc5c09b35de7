// VORN.DAT, the account file every node shares, its locks, and the date arithmetic
// of the daily counters.
//
// Locks. Every read and write of a record happens under a region lock that covers
// it. A record lock is tried 1000 times, 2 ms apart (about two seconds in all), so
// that a lock another node holds for a moment never ends a visit; only a lock held
// past that ends it with exit code 9. A lock of the whole file (a purge, or another
// program) is waited for longer, up to a minute in all. While it waits the visit is
// still watched as everywhere else: a hang-up, an ending signal or the caller's time
// used up end it at once. Scans read many records at once under one
// shared lock of their range. A read-modify-write holds the record's exclusive lock
// from before the read to after the write. New records are appended under an
// exclusive lock of a fixed byte far beyond any record (the append lock), after a
// second look for the name under that lock. The sysop's purge holds an exclusive
// lock of everything, records and append lock alike.
//
// Replacement. The purge renames a new file over VORN.DAT. After every lock the
// descriptor is checked to still name VORN.DAT; when it does not, the file is
// reopened and the work starts again by name, never by a record number of the old
// file.
//
// A damaged length. A file whose length is not a whole number of records ends in a
// partial record (the remains of a write that failed). Scans ignore it. An append
// puts its record at the last whole record boundary, after copying the partial bytes
// to VORN.BAD so that nothing the file held is lost.
#include "bank/account_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bank/config.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/time_keeping.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr const char* kAccountFileName = "VORN.DAT";
constexpr const char* kPurgeFileName = "VORN.$$$";
constexpr const char* kDamagedTailName = "VORN.BAD";
constexpr int kLockTries = 1000;
constexpr int kLockPauseMs = 2;
// The append lock: one byte far beyond any record (2^40: a billion records).
constexpr int64_t kAppendLockOffset = kAccountAppendLock;
// Records read ahead under one lock in a scan (256 KB): a scan then costs about
// what reading the file costs.
constexpr int32_t kReadAhead = kAccountScanBlock;

platform::File AccountFile;
// Counts the opens of VORN.DAT, so that a lock taken on a descriptor that has since
// been replaced is never "released" on the new one.
uint64_t FileGeneration = 0;
// Nesting of the helpers below (a scan's visitor may update or create an account):
// the file is opened by the outermost one and closed when it ends.
int SessionDepth = 0;
int32_t Position = 0;
int64_t LockStart = 0;
int64_t LockLength = 0;

// Opens VORN.DAT, creating it when missing. Two nodes may both find it missing: the
// creation is exclusive, and the one that loses it opens the other's file, so a file
// that already holds records is never truncated.
void OpenOrCreate() {
  AccountFile.Close();
  ++FileGeneration;
  int err = AccountFile.Open(kAccountFileName, platform::OpenMode::kReadWrite);
  if (err == platform::kFileNotFound) {
    WriteLocalLine(0, 7, false, "\xFE Creating New Data File - VORN.DAT");
    err = AccountFile.Open(kAccountFileName, platform::OpenMode::kCreateNew);
    if (err == platform::kFileExists) {
      err = AccountFile.Open(kAccountFileName, platform::OpenMode::kReadWrite);
    }
  }
  if (err != platform::kOk) {
    WriteLocalLine(0, 7, false, "Unable to open VORN.DAT - ABORTING!");
    std::string here;
    platform::CurrentDirectory(&here);
    SetupFailure("VORN.DAT cannot be opened or created in " + here + " (DOS error " +
                 std::to_string(err) + "): the door needs to read and write it there");
  }
}

int64_t FileSize() {
  int64_t size = 0;
  CheckIo(AccountFile.Size(&size));
  return size;
}

int32_t WholeRecords() { return static_cast<int32_t>(FileSize() / kAccountRecordSize); }

// A byte inside the purge's lock of the whole file but outside every record and the
// append lock: it can be locked for reading unless a purge holds the file.
constexpr int64_t kPurgeProbeOffset = kAccountPurgeProbe;
constexpr int64_t kPurgeWaitMs = 60000;

bool PurgeRunning() {
  if (AccountFile.TryLock(kPurgeProbeOffset, 1, false) != platform::kOk) return true;
  AccountFile.Unlock(kPurgeProbeOffset, 1);
  return false;
}

// Between two tries of a refused lock: the caller's line, the time and the signals
// are looked at as in every other wait, so that a hang-up, the time used up or a
// request to stop ends the visit now rather than when the lock is had or given up.
// An inquiry has no caller: only a signal ends its wait. The program's own end
// (the exit write-back) is not ended again here.
void WatchWhileWaiting() {
  if (ExitInProgress()) return;
  if (Settings().InquiryMode) {
    if (platform::PendingSignal() != 0) Halt(1);
    return;
  }
  CheckTimeAndCarrier();
}

// Takes a lock of the region with the retries of the account file; exit code 9 when
// it cannot be had. Returns false when, once locked, the descriptor no longer names
// VORN.DAT (the lock is released again and the file reopened).
bool LockRegionChecked(int64_t offset, int64_t length, bool exclusive) {
  platform::Clock& clock = platform::CurrentClock();
  const int64_t began = clock.MonotonicMs();
  for (int attempt = 0;; ++attempt) {
    int err = AccountFile.TryLock(offset, length, exclusive);
    if (err == platform::kOk) break;
    if (err != platform::kLockViolation) RunError(err);
    WatchWhileWaiting();
    if (attempt + 1 >= kLockTries) {
      // A purge holds the whole file while it rewrites it, which can take longer than
      // a record's retries; the node waits for it instead of ending the visit with
      // exit code 9, but a minute at most from the first try: a node that stopped in
      // the middle of its purge, or another program holding the whole file, must not
      // keep the caller waiting for ever.
      if (!PurgeRunning() || clock.MonotonicMs() - began >= kPurgeWaitMs) Halt(9);
      attempt = 0;
    }
    clock.Delay(kLockPauseMs);
  }
  if (AccountFile.StillNames(kAccountFileName)) return true;
  AccountFile.Unlock(offset, length);
  OpenOrCreate();
  return false;
}

// A region lock that is released when it goes out of scope, also when a halt unwinds
// through it.
class RegionLock {
 public:
  RegionLock(int64_t offset, int64_t length) : offset_(offset), length_(length) {}
  ~RegionLock() {
    if (held_ && generation_ == FileGeneration) AccountFile.Unlock(offset_, length_);
  }
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;
  // False when the file was replaced (and reopened) before the lock could count.
  bool Take(bool exclusive) {
    held_ = LockRegionChecked(offset_, length_, exclusive);
    generation_ = FileGeneration;
    return held_;
  }
  // Still held on the open file (a replacement seen meanwhile drops it).
  bool Valid() const { return held_ && generation_ == FileGeneration; }

 private:
  int64_t offset_, length_;
  bool held_ = false;
  uint64_t generation_ = 0;
};

// Closes the file on leaving a helper, however it is left.
struct FileSession {
  // Counted only once the file is open: an open that ends the program leaves no
  // session behind.
  FileSession() {
    if (SessionDepth == 0) OpenOrCreate();
    ++SessionDepth;
  }
  ~FileSession() {
    if (--SessionDepth == 0) AccountFile.Close();
  }
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;
};

// A scan's read-ahead buffer, one per scan (a visitor may start a scan of its own).
struct Block {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<std::size_t>(kReadAhead) * kAccountRecordSize);
  int32_t first = 0;
  int32_t count = 0;  // whole records in bytes
  const uint8_t* Record(int32_t i) const {
    return bytes.data() + static_cast<std::size_t>(i) * kAccountRecordSize;
  }
};

// Reads the records from first on that exist, up to a block, under a shared lock of
// their range. False (and nothing read) when the file was replaced.
bool ReadBlock(int32_t first, int32_t whole, Block* block) {
  const int32_t want = std::min(kReadAhead, whole - first);
  block->first = first;
  block->count = 0;
  RegionLock lock(int64_t{first} * kAccountRecordSize, int64_t{want} * kAccountRecordSize);
  if (!lock.Take(false)) return false;
  std::size_t got = 0;
  CheckIo(AccountFile.ReadAt(int64_t{first} * kAccountRecordSize, block->bytes.data(),
                             static_cast<std::size_t>(want) * kAccountRecordSize, &got));
  block->count = static_cast<int32_t>(got / kAccountRecordSize);
  return true;
}

// The record's AccountName equals name, compared in place (no decoding).
bool NameIs(const uint8_t* rec, std::string_view name) {
  std::size_t len = rec[0] > 35 ? 35 : rec[0];
  return len == name.size() && std::memcmp(rec + 1, name.data(), len) == 0;
}

// The index of the first record named exactly name in the open file, or -1.
int32_t FindIndex(std::string_view name) {
  Block block;
  int32_t index = 0;
  for (;;) {
    int32_t whole = WholeRecords();
    if (index >= whole) return -1;
    if (!ReadBlock(index, whole, &block)) {
      // The file was replaced under the scan: look again from the start of the new one.
      index = 0;
      continue;
    }
    if (block.count == 0) return -1;
    for (int32_t i = 0; i < block.count; ++i) {
      if (NameIs(block.Record(i), name)) return index + i;
    }
    index += block.count;
  }
}

AccountBytes ReadBytesAt(int32_t index) {
  AccountBytes buf;
  CheckIo(AccountFile.ReadExactAt(int64_t{index} * kAccountRecordSize, buf.data(), buf.size()));
  return buf;
}

AccountRecord ReadAt(int32_t index) { return DecodeAccount(ReadBytesAt(index).data()); }

void WriteAt(int32_t index, const AccountRecord& rec) {
  AccountBytes buf;
  EncodeAccount(rec, buf.data());
  CheckIo(AccountFile.WriteAt(int64_t{index} * kAccountRecordSize, buf.data(), buf.size()));
}

// Writes rec over the record that holds old now; a write that fails puts old back, so
// that a record is never left part new and part old.
void ReplaceAt(int32_t index, const AccountRecord& rec, const AccountBytes& old) {
  AccountBytes buf;
  EncodeAccount(rec, buf.data());
  CheckIo(AccountFile.ReplaceAt(int64_t{index} * kAccountRecordSize, buf.data(), old.data(),
                                buf.size()));
}

// Copies a partial record at the end of the file to VORN.BAD before an append or a
// purge writes over or drops it.
void SaveDamagedTail(int64_t size) {
  int64_t whole = size / kAccountRecordSize * kAccountRecordSize;
  if (whole == size) return;
  std::vector<uint8_t> tail(static_cast<std::size_t>(size - whole));
  std::size_t got = 0;
  CheckIo(AccountFile.ReadAt(whole, tail.data(), tail.size(), &got));
  platform::File bad;
  CheckIo(bad.Open(kDamagedTailName, platform::OpenMode::kAppend));
  CheckIo(bad.Append(tail.data(), got));
  CheckIo(bad.Sync());
}

void Today(int* year, int* month, int* day) {
  platform::DateTime now = platform::CurrentClock().Now();
  *year = now.year;
  *month = now.month;
  *day = now.day;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The primitive operations.

void OpenAccountFile() {
  OpenOrCreate();
  Position = 0;
}

void CloseAccountFile() {
  AccountFile.Close();
  Position = 0;
}

bool AccountFileAtEnd() { return Position >= WholeRecords(); }

int32_t AccountFilePosition() { return Position; }

void SeekAccountRecord(int32_t record) { Position = record < 0 ? 0 : record; }

void LockAccountRecord() {
  LockStart = int64_t{Position} * kAccountRecordSize;
  LockLength = kAccountRecordSize;
  // A file replaced by the purge is reopened; the position stays, and the caller's
  // scan goes on in the new file.
  while (!LockRegionChecked(LockStart, LockLength, true)) {
  }
}

void UnlockAccountRecord() {
  if (LockLength > 0) AccountFile.Unlock(LockStart, LockLength);
  LockLength = 0;
}

AccountRecord ReadAccountRecord() {
  AccountRecord rec = ReadAt(Position);
  ++Position;
  return rec;
}

void WriteAccountRecord(const AccountRecord& rec) {
  WriteAt(Position, rec);
  ++Position;
}

// ---------------------------------------------------------------------------------
// The patterns the other files of the bank use.

void CreateAccount(std::string_view name, int32_t openingMinutes) {
  AppendAccount(name, openingMinutes);
}

bool AppendAccount(std::string_view name, int32_t openingMinutes, const AutoDepositStamp& stamp) {
  FileSession session;
  for (;;) {
    RegionLock append(kAppendLockOffset, 1);
    if (!append.Take(true)) continue;
    // Another node may have created the account since our scan found none.
    if (FindIndex(name) >= 0) return false;
    if (!append.Valid()) continue;  // the file was replaced during the look
    int64_t size = FileSize();
    SaveDamagedTail(size);
    int32_t index = static_cast<int32_t>(size / kAccountRecordSize);
    RegionLock record(int64_t{index} * kAccountRecordSize, kAccountRecordSize);
    if (!record.Take(true)) continue;

    AccountRecord rec;
    rec.AccountName = name;
    rec.TimeBalance = openingMinutes;
    int year, month, day;
    Today(&year, &month, &day);
    rec.LastYear = static_cast<int16_t>(year);
    rec.LastMonth = static_cast<int16_t>(month);
    rec.LastDay = static_cast<int16_t>(day);
    rec.LastAutoDeposit = stamp;
    AccountBytes buf;
    EncodeAccount(rec, buf.data());
    const int64_t at = int64_t{index} * kAccountRecordSize;
    int err = AccountFile.WriteAt(at, buf.data(), buf.size());
    if (err != platform::kOk) {
      // A record cut short by a full disk is taken off again: the file keeps whole
      // records, and VORN.BAD only ever holds what earlier failures left.
      int64_t now = 0;
      if (AccountFile.Size(&now) == platform::kOk && now > at) AccountFile.Truncate(at);
      RunError(err);
    }
    return true;
  }
}

void ScanAccounts(const std::function<bool(int32_t index, const AccountRecord& rec)>& visit) {
  FileSession session;
  Block block;
  AccountRecord rec;
  int32_t index = 0;
  for (;;) {
    int32_t whole = WholeRecords();
    if (index >= whole) return;
    // A replaced file is read on from the same position in the new one: a read-only
    // walk may then see a record twice or miss one around a purge, nothing worse.
    if (!ReadBlock(index, whole, &block)) continue;
    if (block.count == 0) return;
    for (int32_t i = 0; i < block.count; ++i) {
      DecodeAccountInto(block.Record(i), &rec);
      if (!visit(index, rec)) return;
      ++index;
    }
  }
}

bool UpdateAccountByName(std::string_view name,
                         const std::function<bool(AccountRecord& rec)>& change,
                         int32_t* where) {
  FileSession session;
  // A record never moves but by the purge, which keeps the order of the others: a
  // record found at an index before is still the first of its name when it is still
  // there, and otherwise the search finds where the purge put it.
  bool hinted = where != nullptr && *where >= 0;
  for (;;) {
    int32_t index = hinted ? *where : FindIndex(name);
    if (index < 0) return false;
    RegionLock lock(int64_t{index} * kAccountRecordSize, kAccountRecordSize);
    if (!lock.Take(true)) continue;
    if (index >= WholeRecords()) {
      hinted = false;
      continue;
    }
    const AccountBytes old = ReadBytesAt(index);
    AccountRecord rec = DecodeAccount(old.data());
    // Only the purge moves records, and it replaces the file; still, the record is
    // the one of that name or the search starts again.
    if (!(rec.AccountName == name)) {
      hinted = false;
      continue;
    }
    if (change(rec)) ReplaceAt(index, rec, old);
    if (where) *where = index;
    return true;
  }
}

namespace {

// The record's balance plus the visit's change, in 64 bits; false when it leaves the
// balance's range and overflow refuses, else the result stops at the range's end.
bool MergedBalance(int32_t stored, int32_t working, int32_t loaded, BalanceOverflow overflow,
                   int32_t* out) {
  const int64_t sum = int64_t{stored} + int64_t{working} - int64_t{loaded};
  constexpr int64_t kLowest = INT32_MIN, kHighest = INT32_MAX;
  if (sum < kLowest || sum > kHighest) {
    if (overflow == BalanceOverflow::kRefuse) return false;
    *out = static_cast<int32_t>(sum < kLowest ? kLowest : kHighest);
    return true;
  }
  *out = static_cast<int32_t>(sum);
  return true;
}

}  // namespace

bool StoreWorkingAccount(Visit& visit, BalanceOverflow overflow) {
  const WorkingFigures w = visit.WorkingAccount;
  // Nothing left to write: the record is not even locked, so that a node holding it
  // cannot end a visit that has nothing to store.
  if (w.TimeBalance == visit.LoadedTimeBalance && w.KBytesBalance == visit.LoadedKBytesBalance &&
      static_cast<const DailyFigures&>(w) == static_cast<const DailyFigures&>(visit.RetrievedFigures)) {
    return true;
  }
  bool fits = true;
  const bool found = UpdateAccountByName(
      CallerInfo().UserName.view(),
      [&](AccountRecord& rec) {
        int32_t time = 0, kbytes = 0;
        fits = MergedBalance(rec.TimeBalance, w.TimeBalance, visit.LoadedTimeBalance, overflow, &time) &&
               MergedBalance(rec.KBytesBalance, w.KBytesBalance, visit.LoadedKBytesBalance, overflow,
                             &kbytes);
        if (!fits) return false;
        rec.TimeBalance = time;
        rec.KBytesBalance = kbytes;
        static_cast<DailyFigures&>(rec) = w;
        return true;
      },
      &visit.CallerRecordIndex);
  if (!found || !fits) return false;
  // Written: a later write adds only what changes from here on.
  visit.LoadedTimeBalance = w.TimeBalance;
  visit.LoadedKBytesBalance = w.KBytesBalance;
  visit.RetrievedFigures = w;
  return true;
}

bool FindAccount(std::string_view name, AccountRecord* rec) {
  FileSession session;
  for (;;) {
    int32_t index = FindIndex(name);
    if (index < 0) return false;
    if (!rec) return true;
    // The record itself is read again under its own lock.
    RegionLock lock(int64_t{index} * kAccountRecordSize, kAccountRecordSize);
    if (!lock.Take(false)) continue;
    if (index >= WholeRecords()) continue;
    *rec = ReadAt(index);
    if (rec->AccountName == name) return true;
  }
}

bool WhilePostingAutoDeposits(const std::function<void()>& post) {
  FileSession session;
  // Tried, not waited for: a node that holds it is posting what there is to post.
  for (;;) {
    const int err = AccountFile.TryLock(kAccountAutoDepositLock, 1, true);
    if (err == platform::kLockViolation) return false;
    if (err != platform::kOk) RunError(err);
    if (AccountFile.StillNames(kAccountFileName)) break;
    // Taken on a file a purge has just replaced: the new one's is the lock that counts.
    AccountFile.Unlock(kAccountAutoDepositLock, 1);
    OpenOrCreate();
  }
  struct Release {
    uint64_t generation = FileGeneration;
    ~Release() {
      if (generation == FileGeneration) AccountFile.Unlock(kAccountAutoDepositLock, 1);
    }
  } release;
  post();
  return true;
}

int32_t PurgeDeletedAccounts() {
  FileSession session;
  for (;;) {
    // Everything, the append lock included: no node reads, writes or appends until
    // the new file is in place.
    RegionLock all(0, kAppendLockOffset + 1);
    if (!all.Take(true)) continue;

    int64_t size = FileSize();
    SaveDamagedTail(size);
    platform::File out;
    CheckIo(out.Open(kPurgeFileName, platform::OpenMode::kCreate));
    int32_t removed = 0;
    int64_t written = 0;
    int32_t whole = static_cast<int32_t>(size / kAccountRecordSize);
    std::vector<uint8_t> buf(static_cast<std::size_t>(kReadAhead) * kAccountRecordSize);
    for (int32_t index = 0; index < whole; index += kReadAhead) {
      int32_t n = std::min(kReadAhead, whole - index);
      std::size_t bytes = static_cast<std::size_t>(n) * kAccountRecordSize;
      int err = AccountFile.ReadExactAt(int64_t{index} * kAccountRecordSize, buf.data(), bytes);
      if (err != platform::kOk) {
        out.Close();
        platform::DeleteFile(kPurgeFileName);
        RunError(err);
      }
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* rec = buf.data() + static_cast<std::size_t>(i) * kAccountRecordSize;
        if (DecodeAccount(rec).Deleted) {
          ++removed;
          continue;
        }
        err = out.WriteAt(written, rec, kAccountRecordSize);
        if (err != platform::kOk) {
          out.Close();
          platform::DeleteFile(kPurgeFileName);
          RunError(err);
        }
        written += kAccountRecordSize;
      }
    }
    int err = out.Sync();
    out.Close();
    if (err == platform::kOk) err = platform::RenameFile(kPurgeFileName, kAccountFileName);
    if (err != platform::kOk) {
      platform::DeleteFile(kPurgeFileName);
      RunError(err);
    }
    CheckIo(platform::SyncDirectoryOf(kAccountFileName));
    return removed;
  }
}

// ---------------------------------------------------------------------------------
// Dates.
