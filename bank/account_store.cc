// VORN.DAT as every program that shares it with running nodes reads and writes it
// (account_store.h).
#include "bank/account_store.h"

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

namespace {

// The index is widened before the multiplication, so the byte offset is computed in 64 bits. Used
// with a count instead of an index, the same product is the length of that many records.
int64_t At(int32_t index) { return int64_t{index} * kAccountRecordSize; }

}  // namespace

int AccountStore::Open(platform::OpenMode mode) {
  file_.Close();
  // Counted whether or not the open that follows succeeds. A `HeldLock` taken at generation 1
  // stops being valid once this reaches 2, so its destructor does not unlock a region of the newly
  // opened file.
  ++generation_;
  return file_.Open(kAccountFileName, mode);
}

int AccountStore::Create() {
  file_.Close();
  ++generation_;
  int err = file_.Open(kAccountFileName, platform::OpenMode::kCreateNew);
  // Losing the creation to another node is not a failure: the result of this second open replaces
  // kFileExists.
  if (err == platform::kFileExists) err = file_.Open(kAccountFileName, platform::OpenMode::kReadWrite);
  return err;
}

void AccountStore::Close() { file_.Close(); }

int AccountStore::Size(int64_t* size) { return file_.Size(size); }

// The division drops a partial record at the end: a file of ten records and 5 more bytes gives 10.
int AccountStore::WholeRecords(int32_t* whole) {
  int64_t size = 0;
  const int err = file_.Size(&size);
  *whole = static_cast<int32_t>(size / kAccountRecordSize);
  return err;
}

bool AccountStore::PurgeRunning() {
  // The probe is shared, so nodes that look at the same moment do not take each other for a purge.
  // Any result but kOk counts as running; the time limit in `Lock` bounds the wait that follows
  // from it.
  if (file_.TryLock(kAccountPurgeProbe, 1, false) != platform::kOk) return true;
  file_.Unlock(kAccountPurgeProbe, 1);
  return false;
}

int AccountStore::TryLock(int64_t offset, int64_t length, bool exclusive) {
  const int err = file_.TryLock(offset, length, exclusive);
  if (err != platform::kOk) return err;
  // Checked only once the lock is had: a purge may rename its file into place between the open and
  // the lock, and the lock would then guard a file that no other node opens any more.
  if (file_.StillNames(kAccountFileName)) return platform::kOk;
  file_.Unlock(offset, length);
  return kAccountFileReplaced;
}

int AccountStore::Lock(int64_t offset, int64_t length, bool exclusive, const LockWait& wait) {
  platform::Clock& clock = platform::CurrentClock();
  // Taken once for the whole call. Starting the tries over below does not move it, so LimitMs
  // covers all rounds together.
  const int64_t began = clock.MonotonicMs();
  for (int attempt = 0;; ++attempt) {
    const int err = TryLock(offset, length, exclusive);
    if (err != platform::kLockViolation) return err;
    // Nothing is held here, as the try has just failed, so a callback that ends the program leaves
    // no lock of this call behind.
    if (wait.BetweenTries) wait.BetweenTries();
    if (clock.MonotonicMs() - began >= wait.LimitMs) return platform::kLockViolation;
    // With the defaults this is first true at attempt 999, the 1000th try, after 999 pauses of 2
    // ms: about two seconds.
    if (attempt + 1 >= wait.Tries) {
      // A node that stopped in the middle of its purge, or another program holding
      // the whole file, keeps nobody waiting past the limit.
      if (!PurgeRunning()) return platform::kLockViolation;
      // The purge gets a fresh round of tries rather than a single look, so the records it
      // releases can still be contended for in the usual way.
      attempt = 0;
    }
    clock.Delay(wait.PauseMs);
  }
}

void AccountStore::Unlock(int64_t offset, int64_t length) { file_.Unlock(offset, length); }

int AccountStore::ReadRecord(int32_t index, uint8_t* rec) {
  return file_.ReadExactAt(At(index), rec, kAccountRecordSize);
}

int AccountStore::ReadRecords(int32_t first, int32_t count, uint8_t* out, int32_t* got) {
  std::size_t bytes = 0;
  const int err = file_.ReadAt(At(first), out, static_cast<std::size_t>(count) * kAccountRecordSize, &bytes);
  *got = static_cast<int32_t>(bytes / kAccountRecordSize);
  return err;
}

int AccountStore::ReplaceRecord(int32_t index, const uint8_t* rec, const uint8_t* old) {
  return file_.ReplaceAt(At(index), rec, old, kAccountRecordSize);
}

int AccountStore::SaveDamagedTail() {
  int64_t size = 0;
  int err = file_.Size(&size);
  if (err != platform::kOk) return err;
  // Rounded down to a record boundary: with ten whole records and 5 bytes more, whole is the
  // offset of record 10 and the tail is those 5 bytes.
  const int64_t whole = size / kAccountRecordSize * kAccountRecordSize;
  if (whole == size) return platform::kOk;
  std::vector<uint8_t> tail(static_cast<std::size_t>(size - whole));
  std::size_t got = 0;
  if ((err = file_.ReadAt(whole, tail.data(), tail.size(), &got)) != platform::kOk) return err;
  platform::File bad;
  if ((err = bad.Open(kDamagedTailFileName, platform::OpenMode::kAppend)) != platform::kOk) return err;
  if ((err = bad.Append(tail.data(), got)) != platform::kOk) return err;
  // The sync's result is passed on because both callers go on to discard the tail, by writing over
  // it or by replacing the file. They must stop unless the copy is known to be written.
  return bad.Sync();
}

int AccountStore::AppendRecord(const uint8_t* rec, const LockWait& wait, int32_t* index) {
  int64_t size = 0;
  int err = file_.Size(&size);
  // Under the append lock no other node can be in the middle of an append, so a partial record
  // found here is what a failed write left.
  if (err == platform::kOk) err = SaveDamagedTail();
  if (err != platform::kOk) return err;
  *index = static_cast<int32_t>(size / kAccountRecordSize);
  // A scan that meets a half-written record waits on this very region in `ScanAccountRecords`, so
  // the lock must be had before the first byte is written.
  HeldLock record(*this, At(*index), kAccountRecordSize);
  if ((err = record.Take(true, wait)) != platform::kOk) return err;
  err = file_.WriteAt(At(*index), rec, kAccountRecordSize);
  if (err != platform::kOk) {
    int64_t now = 0;
    // Cuts back to the boundary, not to the old size. An older tail goes with it, already copied
    // to VORN.BAD.
    if (file_.Size(&now) == platform::kOk && now > At(*index)) file_.Truncate(At(*index));
  }
  return err;
}

int AccountStore::Replace(const std::function<bool(int32_t index, uint8_t* rec)>& edit,
                          int32_t* dropped) {
  *dropped = 0;
  int err = SaveDamagedTail();
  int32_t whole = 0;
  if (err == platform::kOk) err = WholeRecords(&whole);
  if (err != platform::kOk) return err;
  platform::File out;
  if ((err = out.Open(kAccountWorkFileName, platform::OpenMode::kCreate)) != platform::kOk) return err;
  std::vector<uint8_t> buf(std::size_t{kAccountScanBlock} * kAccountRecordSize);
  std::vector<uint8_t> kept(buf.size());
  int64_t written = 0;
  for (int32_t index = 0; index < whole && err == platform::kOk; index += kAccountScanBlock) {
    const int32_t n = std::min(kAccountScanBlock, whole - index);
    err = file_.ReadExactAt(At(index), buf.data(), static_cast<std::size_t>(n) * kAccountRecordSize);
    std::size_t keep = 0;
    for (int32_t i = 0; i < n && err == platform::kOk; ++i) {
      uint8_t* rec = buf.data() + static_cast<std::size_t>(i) * kAccountRecordSize;
      if (!edit(index + i, rec)) {
        ++*dropped;
        continue;
      }
      // Kept records are packed together, so the new file has no gaps: if 3 of 256 are dropped,
      // 253 are written and the next block follows directly after them.
      std::copy(rec, rec + kAccountRecordSize, kept.data() + keep);
      keep += kAccountRecordSize;
    }
    if (err == platform::kOk && keep > 0) err = out.WriteAt(written, kept.data(), keep);
    written += static_cast<int64_t>(keep);
  }
  // The sync must come before the rename, or a crash could leave VORN.DAT naming a file whose
  // contents never reached the disk.
  if (err == platform::kOk) err = out.Sync();
  out.Close();
  if (err == platform::kOk) err = platform::RenameFile(kAccountWorkFileName, kAccountFileName);
  if (err != platform::kOk) platform::DeleteFile(kAccountWorkFileName);
  return err;
}

uint8_t* AccountBlock::PlaceFor(int64_t offset) {
  const auto at = reinterpret_cast<std::uintptr_t>(bytes_.data());
  // If the buffer starts 16 bytes into a page, toPage is 4080; a file offset 100 bytes into its
  // page then puts the records at 4180, again 100 bytes into a page. Each part is at most 4095,
  // which the two spare pages of the buffer cover.
  const std::size_t toPage = (kPage - at % kPage) % kPage;
  records_ = bytes_.data() + toPage + static_cast<std::size_t>(offset % static_cast<int64_t>(kPage));
  return records_;
}

int HeldLock::Take(bool exclusive, const LockWait& wait) {
  Release();
  const int err = store_.Lock(offset_, length_, exclusive, wait);
  held_ = err == platform::kOk;
  // Read after the wait, so that the lock is tied to the descriptor that is open when it is had.
  generation_ = store_.Generation();
  return err;
}

int HeldLock::TryTake(bool exclusive) {
  Release();
  const int err = store_.TryLock(offset_, length_, exclusive);
  held_ = err == platform::kOk;
  generation_ = store_.Generation();
  return err;
}

void HeldLock::Release() {
  // After a reopening there is nothing to unlock here: the same region of the new file may by now
  // belong to another `HeldLock`.
  if (Valid()) store_.Unlock(offset_, length_);
  held_ = false;
}

namespace {

// The records from first on, up to a block and below whole (the file's whole records
// when last looked at), under a shared lock of their range.
int ReadBlockBelow(AccountStore& store, int32_t first, int32_t whole, const LockWait& wait,
                   AccountBlock* block) {
  block->First = first;
  block->Count = 0;
  if (first >= whole) return platform::kOk;
  // A file of 600 records is read as 256, 256 and 88.
  const int32_t want = std::min(kAccountScanBlock, whole - first);
  HeldLock lock(store, At(first), At(want));
  const int err = lock.Take(false, wait);
  if (err != platform::kOk) return err;
  // The lock ends with this return, before any record is visited. A visitor can therefore lock and
  // update the record it is shown, but the bytes it sees may already be out of date.
  return store.ReadRecords(first, want, block->PlaceFor(At(first)), &block->Count);
}

}  // namespace

int ReadAccountBlock(AccountStore& store, int32_t first, const LockWait& wait, AccountBlock* block) {
  int32_t whole = 0;
  const int err = store.WholeRecords(&whole);
  if (err != platform::kOk) return err;
  return ReadBlockBelow(store, first, whole, wait, block);
}

int ScanAccountRecords(AccountStore& store, int32_t first, const LockWait& wait,
                       const std::function<bool(int32_t index, const uint8_t* rec)>& visit,
                       int32_t* next, int64_t* partialBytes) {
  if (partialBytes) *partialBytes = 0;
  AccountBlock block;
  *next = first;
  // The file's length is asked again only when the records known to be there are
  // read: records are taken off only by a replacement, which every lock sees.
  int32_t whole = 0;
  for (;;) {
    int err = platform::kOk;
    if (*next >= whole && (err = store.WholeRecords(&whole)) != platform::kOk) return err;
    if ((err = ReadBlockBelow(store, *next, whole, wait, &block)) != platform::kOk) return err;
    if (block.Count > 0) {
      for (int32_t i = 0; i < block.Count; ++i) {
        if (!visit(*next, block.Record(i))) return platform::kOk;
        // Counted only after visit returned true: a visitor that stops at record 3 leaves *next at
        // 3.
        ++*next;
      }
      continue;
    }
    if (!partialBytes) return platform::kOk;
    int64_t size = 0;
    if ((err = store.Size(&size)) != platform::kOk) return err;
    if (size / kAccountRecordSize > *next) continue;  // appended since the look
    if (size % kAccountRecordSize == 0) return platform::kOk;
    // Part of a record: an append in progress holds that record's lock until the
    // whole record is written.
    {
      // The inner braces release this lock before the loop goes round and locks the same record
      // again to read it.
      HeldLock tail(store, At(*next), kAccountRecordSize);
      if ((err = tail.Take(false, wait)) != platform::kOk) return err;
      if ((err = store.Size(&size)) != platform::kOk) return err;
    }
    if (size / kAccountRecordSize > *next) continue;  // the append is done: read it
    *partialBytes = size % kAccountRecordSize;
    return platform::kOk;
  }
}

PurgeWork LookForPurgeWork(const LockWait& wait) {
  for (;;) {
    if (!platform::FileExists(kAccountWorkFileName)) return PurgeWork::kNone;
    AccountStore accounts;
    if (accounts.Open(platform::OpenMode::kRead) != platform::kOk) return PurgeWork::kLeftOver;
    // Declared after the store it refers to, so it is released before the file closes; each pass
    // of the loop starts with a new pair.
    HeldLock probe(accounts, kAccountPurgeProbe, 1);
    const int err = probe.Take(false, wait);
    // A replacement that ended meanwhile renamed a new file: look again at that one.
    if (err == kAccountFileReplaced) continue;
    if (err != platform::kOk) return PurgeWork::kRunning;
    // No replacement runs while the probe is held: a VORN.$$$ now is a left-over.
    return platform::FileExists(kAccountWorkFileName) ? PurgeWork::kLeftOver : PurgeWork::kNone;
  }
}
