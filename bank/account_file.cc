// VORN.DAT as the door uses it (account_file.h): the operations of the bank on the
// protocol of account_store.h, ending the program on what it gives.
//
// One VORN.DAT is open at a time, held by `OpenAccounts`: the outermost operation
// opens it and closes it when it ends, and an operation run from inside a scan's
// visitor (an update, a creation) uses it as it stands. A replacement seen by any of
// them opens the new file in its place; the scan around goes on in the new file.
#include "bank/account_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "bank/account_store.h"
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

// The door's one open VORN.DAT, and the nesting of the operations on it.
struct DoorAccountFile {
  AccountStore Store;
  int Depth = 0;
} OpenAccounts;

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

const LockWait& DoorWait() {
  static const LockWait wait{1000, 2, 60000, WatchWhileWaiting};
  return wait;
}

// Opens VORN.DAT, creating it when missing.
void OpenOrCreate() {
  AccountStore& store = OpenAccounts.Store;
  int err = store.Open(platform::OpenMode::kReadWrite);
  if (err == platform::kFileNotFound) {
    WriteLocalLine(0, 7, false, "\xFE Creating New Data File - VORN.DAT");
    err = store.Create();
  }
  if (err != platform::kOk) {
    WriteLocalLine(0, 7, false, "Unable to open VORN.DAT - ABORTING!");
    std::string here;
    platform::CurrentDirectory(&here);
    SetupFailure("VORN.DAT cannot be opened or created in " + here + " (" + FileErrorWords(err) +
                 "): the door needs to read and write it there");
  }
}

// What a call of the protocol gave: true when done; false when the file was replaced
// (it is open anew: the caller starts its work again). A lock not had ends the
// program with exit code 9, any other failure as a run-time error.
bool Went(int err, CallSite where = CallSite::current()) {
  if (err == platform::kOk) return true;
  if (err == kAccountFileReplaced) {
    OpenOrCreate();
    return false;
  }
  if (err == platform::kLockViolation) Halt(9);
  RunError(err, where);
}

// Opens the file for the outermost operation and closes it when that one ends,
// however it ends. Counted only once the file is open: an open that ends the program
// leaves no session behind.
struct FileSession {
  FileSession() {
    if (OpenAccounts.Depth == 0) OpenOrCreate();
    ++OpenAccounts.Depth;
  }
  ~FileSession() {
    if (--OpenAccounts.Depth == 0) OpenAccounts.Store.Close();
  }
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;
};

int32_t WholeRecords() {
  int32_t whole = 0;
  CheckIo(OpenAccounts.Store.WholeRecords(&whole));
  return whole;
}

// The record's AccountName equals name, compared in place (no decoding).
bool NameIs(const uint8_t* rec, std::string_view name) {
  std::size_t len = rec[0] > kAccountNameRoom ? kAccountNameRoom : rec[0];
  return len == name.size() && std::memcmp(rec + 1, name.data(), len) == 0;
}

// The index of the first record named exactly name in the open file, or -1.
int32_t FindIndex(std::string_view name) {
  for (;;) {
    int32_t found = -1, next = 0;
    const int err = ScanAccountRecords(OpenAccounts.Store, 0, DoorWait(),
                                       [&](int32_t index, const uint8_t* rec) {
                                         if (!NameIs(rec, name)) return true;
                                         found = index;
                                         return false;
                                       },
                                       &next);
    // A file replaced under the look is looked at again from its start.
    if (Went(err)) return found;
  }
}

void Today(int* year, int* month, int* day) {
  platform::DateTime now = platform::CurrentClock().Now();
  *year = now.year;
  *month = now.month;
  *day = now.day;
}

}  // namespace

void CreateAccount(std::string_view name, int32_t openingMinutes) {
  AppendAccount(name, openingMinutes);
}

bool AppendAccount(std::string_view name, int32_t openingMinutes, const AutoDepositStamp& stamp) {
  FileSession session;
  AccountStore& store = OpenAccounts.Store;
  for (;;) {
    HeldLock append(store, kAccountAppendLock, 1);
    if (!Went(append.Take(true, DoorWait()))) continue;
    // Another node may have created the account since our scan found none.
    if (FindIndex(name) >= 0) return false;
    if (!append.Valid()) continue;  // the file was replaced during the look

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
    int32_t index = 0;
    if (Went(store.AppendRecord(buf.data(), DoorWait(), &index))) return true;
  }
}

void ScanAccounts(const std::function<bool(int32_t index, const AccountRecord& rec)>& visit) {
  FileSession session;
  AccountRecord rec;
  int32_t index = 0;
  bool more = true;
  // A replaced file is read on from the same position in the new one: a read-only
  // walk may then see a record twice or miss one around a purge, nothing worse.
  while (!Went(ScanAccountRecords(OpenAccounts.Store, index, DoorWait(),
                                  [&](int32_t at, const uint8_t* bytes) {
                                    DecodeAccountInto(bytes, &rec);
                                    more = visit(at, rec);
                                    return more;
                                  },
                                  &index)) &&
         more) {
  }
}

bool UpdateAccountByName(std::string_view name,
                         const std::function<bool(AccountRecord& rec)>& change,
                         int32_t* where) {
  FileSession session;
  AccountStore& store = OpenAccounts.Store;
  // A record never moves but by the purge, which keeps the order of the others: a
  // record found at an index before is still the first of its name when it is still
  // there, and otherwise the search finds where the purge put it.
  bool hinted = where != nullptr && *where >= 0;
  for (;;) {
    int32_t index = hinted ? *where : FindIndex(name);
    if (index < 0) return false;
    HeldLock lock(store, int64_t{index} * kAccountRecordSize, kAccountRecordSize);
    if (!Went(lock.Take(true, DoorWait()))) continue;
    if (index >= WholeRecords()) {
      hinted = false;
      continue;
    }
    AccountBytes old;
    CheckIo(store.ReadRecord(index, old.data()));
    AccountRecord rec = DecodeAccount(old.data());
    // Only the purge moves records, and it replaces the file; still, the record is
    // the one of that name or the search starts again.
    if (!(rec.AccountName == name)) {
      hinted = false;
      continue;
    }
    if (change(rec)) {
      AccountBytes now;
      EncodeAccount(rec, now.data());
      CheckIo(store.ReplaceRecord(index, now.data(), old.data()));
    }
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
  AccountStore& store = OpenAccounts.Store;
  for (;;) {
    int32_t index = FindIndex(name);
    if (index < 0) return false;
    if (!rec) return true;
    // The record itself is read again under its own lock.
    HeldLock lock(store, int64_t{index} * kAccountRecordSize, kAccountRecordSize);
    if (!Went(lock.Take(false, DoorWait()))) continue;
    if (index >= WholeRecords()) continue;
    AccountBytes bytes;
    CheckIo(store.ReadRecord(index, bytes.data()));
    *rec = DecodeAccount(bytes.data());
    if (rec->AccountName == name) return true;
  }
}

bool WhilePostingAutoDeposits(const std::function<void()>& post) {
  FileSession session;
  // Tried, not waited for: a node that holds it is posting what there is to post.
  // Taken on a file a purge has just replaced, the new one's is the lock that counts.
  HeldLock posting(OpenAccounts.Store, kAccountAutoDepositLock, 1);
  for (;;) {
    const int err = posting.TryTake(true);
    if (err == platform::kLockViolation) return false;
    if (Went(err)) break;
  }
  post();
  return true;
}

int32_t PurgeDeletedAccounts() {
  FileSession session;
  AccountStore& store = OpenAccounts.Store;
  for (;;) {
    // Everything, the append lock included: no node reads, writes or appends until
    // the new file is in place.
    HeldLock all(store, 0, kAccountWholeFileLength);
    if (!Went(all.Take(true, DoorWait()))) continue;
    int32_t removed = 0;
    CheckIo(store.Replace([](int32_t, uint8_t* rec) { return rec[kAccountDeletedOffset] == 0; },
                          &removed));
    CheckIo(platform::SyncDirectoryOf(kAccountFileName));
    return removed;
  }
}
