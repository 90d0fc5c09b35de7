// BankBook.Dat as the programs that share it with running nodes write and read it
// (journal_store.h).
#include "bank/journal_store.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr int kAppendLockTries = 1000;
constexpr int kEntriesPerRead = 256;

}  // namespace

int AppendBankBook(std::string_view entries) {
  platform::File journal;
  int err = journal.Open(kBankBookFileName, platform::OpenMode::kAppend);
  if (err != platform::kOk) return err;
  // While another program's entry is being written the file's length can read as
  // part of an entry, and the repair below must never take that for a cut-off entry.
  bool locked = false;
  for (int tries = 0; tries < kAppendLockTries && !locked; ++tries) {
    locked = journal.TryLock(kJournalAppendLock, 1) == platform::kOk;
    if (!locked) platform::CurrentClock().Delay(2);
  }
  int64_t size = 0;
  if ((err = journal.Size(&size)) != platform::kOk) return err;
  const int64_t fragment = locked ? size % kBankBookEntrySize : 0;
  if (fragment == 0) {
    err = journal.Append(entries.data(), entries.size());
  } else {
    // The file ends in part of an entry (a write cut short by a crash). The entries
    // go over that part, at the entry boundary, as a record write at the record count
    // would: appending behind it would shift every later entry.
    journal.Close();
    if ((err = journal.Open(kBankBookFileName, platform::OpenMode::kReadWrite)) != platform::kOk) return err;
    locked = false;  // the lock went with the descriptor that held it
    err = journal.WriteAt(size - fragment, entries.data(), entries.size());
  }
  if (err != platform::kOk) {
    // A write that put part of the entries down (a disk that filled up under it)
    // takes that part away again, so that the journal holds nothing of a movement
    // that is not there. Only while this program alone appends.
    int64_t now = 0;
    if (locked && journal.Size(&now) == platform::kOk && now > size) journal.Truncate(size);
  }
  return err;
}

int ReadBankBook(platform::File& file, const LockWait& wait,
                 const std::function<void(int64_t index, const uint8_t* entry)>& visit,
                 int64_t* partialBytes) {
  *partialBytes = 0;
  int64_t size = 0;
  platform::Clock& clock = platform::CurrentClock();
  const int64_t began = clock.MonotonicMs();
  int err;
  for (;;) {
    err = file.TryLock(kJournalAppendLock, 1, false);
    if (err != platform::kLockViolation) break;
    if (wait.BetweenTries) wait.BetweenTries();
    if (clock.MonotonicMs() - began >= wait.LimitMs) return err;
    clock.Delay(wait.PauseMs);
  }
  if (err != platform::kOk) return err;
  err = file.Size(&size);
  file.Unlock(kJournalAppendLock, 1);
  if (err != platform::kOk) return err;
  *partialBytes = size % kBankBookEntrySize;
  const int64_t entries = size / kBankBookEntrySize;
  std::vector<uint8_t> block(static_cast<std::size_t>(kEntriesPerRead) * kBankBookEntrySize);
  for (int64_t index = 0; index < entries;) {
    const int64_t want = std::min<int64_t>(kEntriesPerRead, entries - index);
    err = file.ReadExactAt(index * kBankBookEntrySize, block.data(),
                           static_cast<std::size_t>(want) * kBankBookEntrySize);
    if (err != platform::kOk) return err;
    for (int64_t i = 0; i < want; ++i) {
      visit(index + i, block.data() + static_cast<std::size_t>(i) * kBankBookEntrySize);
    }
    index += want;
  }
  return platform::kOk;
}
