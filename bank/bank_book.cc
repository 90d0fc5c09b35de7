// BankBook.Dat, the journal: one 100-byte entry per movement, appended and never
// rewritten. `AppendJournalEntries` writes a movement's entries; `ViewBankBook` shows
// them.
//
// Entries are appended with O_APPEND, the entries of one movement in one write, by one
// node at a time: an append holds the lock of a fixed byte far beyond any entry, so
// that the length it reads is never that of another node's write in progress. A
// fragment of an entry at the end of the file (a crash in mid-write) is written over
// by the next entry and skipped by the viewer.
// The viewer streams the file a block of entries at a time.
#include "bank/bank_book.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bank/config.h"
#include "bank/visit.h"
#include "bank/vorn.h"
#include "bank/dates.h"
#include "bank/records.h"
#include "bank/statement.h"
#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "door/local_screen.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr const char* kBankBookName = "BankBook.Dat";
constexpr int kEntriesPerRead = 64;

enum class Filter { kAll, kOwn, kPartOfName };

bool Shown(Filter filter, const std::string& upperName, const BankBookEntry& e) {
  switch (filter) {
    case Filter::kAll:
      return true;
    case Filter::kOwn:
      return UpperCase(e.EntryName.view()) == upperName;
    case Filter::kPartOfName:
      return UpperCase(e.EntryName.view()).find(upperName) != std::string::npos;
  }
  return false;
}

std::string EntryLine(const BankBookEntry& e) {
  return PadRight(e.EntryDate.view(), 9) + PadRight(e.EntryTime.view(), 7) +
         PadLeft(LongToStr(e.TimeAmount), 10) + "  " + PadLeft(LongToStr(e.KBytesAmount), 11) +
         "  " + PadRight(e.Description.view(), 20) + PadLeft(LongToStr(e.TimeBalanceAfter), 8) +
         "  " + PadLeft(LongToStr(e.KBytesBalanceAfter), 6);
}

// "More? [Y,n]": true to go on, false when the caller answered N.
bool AskForMore() {
  WriteText(0, 11, false, "More? [Y,n]");
  unsigned char c;
  for (;;) {
    c = GetKey();
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c == 13) c = 'Y';
    if (c == 'Y' || c == 'N') break;
  }
  WriteText(0, 15, false, std::string(1, static_cast<char>(c)));
  if (c == 'N') return false;
  // The next line overwrites the prompt on the caller's screen; the local screen
  // has its rest of the row cleared.
  WriteText(0, 15, false, "\r");
  LocalClearEndOfLine();
  return true;
}

constexpr int64_t kJournalLockOffset = kJournalAppendLock;
constexpr int kJournalLockTries = 1000;

}  // namespace

std::string JournalEntryBytes(const Visit& visit, std::string_view description, int16_t timeAmount,
                              int16_t kbytesAmount) {
  BankBookEntry e;
  e.EntryName = CallerInfo().UserName.view();
  e.EntryDate = DateText();
  e.EntryTime = TimeText().substr(0, 5);
  e.TimeAmount = timeAmount;
  e.KBytesAmount = kbytesAmount;
  e.Description = description;
  e.KBytesBalanceAfter = visit.WorkingAccount.KBytesBalance;
  e.TimeBalanceAfter = visit.WorkingAccount.TimeBalance;
  e.EntryDayNumber = TodayNumber();

  uint8_t bytes[kBankBookEntrySize];
  EncodeBankBookEntry(e, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void AppendJournalEntries(std::string_view entries) {
  platform::File journal;
  CheckIo(journal.Open(kBankBookName, platform::OpenMode::kAppend));
  // Nodes append one at a time, under a lock of a fixed region far beyond any entry:
  // while another node's entry is being written the file's length can read as part
  // of an entry, and the repair below must never take that for a cut-off entry. A
  // lock that cannot be had leaves a plain append, which overwrites nothing.
  bool locked = false;
  for (int tries = 0; tries < kJournalLockTries && !locked; ++tries) {
    locked = journal.TryLock(kJournalLockOffset, 1) == platform::kOk;
    if (!locked) platform::CurrentClock().Delay(2);
  }
  int64_t size = 0;
  CheckIo(journal.Size(&size));
  const int64_t fragment = locked ? size % kBankBookEntrySize : 0;
  int err;
  if (fragment == 0) {
    err = journal.Append(entries.data(), entries.size());
  } else {
    // The file ends in part of an entry (a write cut short by a crash). The entry
    // goes over that part, at the entry boundary, as a record write at the record
    // count would: appending behind it would shift every later entry.
    journal.Close();
    CheckIo(journal.Open(kBankBookName, platform::OpenMode::kReadWrite));
    locked = false;  // the lock went with the descriptor that held it
    err = journal.WriteAt(size - fragment, entries.data(), entries.size());
  }
  if (err != platform::kOk) {
    // A write that put part of the entries down (a disk that filled up under it)
    // takes that part away again, so that the journal ends in whole entries and holds
    // nothing of a movement that is not there. Only while this node alone appends.
    int64_t now = 0;
    if (locked && journal.Size(&now) == platform::kOk && now > size) journal.Truncate(size);
    RunError(err);
  }
  journal.Close();
}

void ViewBankBook(Visit& visit, std::string_view name) {
  platform::File journal;
  if (journal.Open(kBankBookName, platform::OpenMode::kRead) != platform::kOk) {
    ClearWorkArea();
    WriteLine(0, 15, false, "No Previous Transactions Recorded");
    Delay(MessageDelay());
    visit.StatementOnScreen = true;  // only the work area was touched
    return;
  }

  ClearScreen();
  std::string shownName = name.empty() ? std::string("ALL") : std::string(name);
  const bool own = !name.empty() && name == CallerInfo().UserName.view();
  Filter filter = name.empty() || shownName == "ALL" ? Filter::kAll
                  : own                              ? Filter::kOwn
                                                     : Filter::kPartOfName;
  const std::string upperName = UpperCase(shownName);

  WriteLine(0, 15, false, "                 Bank Book Transaction Records for " + shownName);
  NewLine();
  WriteLine(0, 14, false,
            "Date     Time   Time Trans  KByte Trans  Description         Time Bal  KB Bal");
  WriteLine(0, 14, false,
            "-------- ------ ----------  -----------  -----------         --------  ------");

  const int pageLines = static_cast<int>(CallerInfo().ScreenLines) - 5;
  int lineCounter = 1;
  uint8_t block[kEntriesPerRead * kBankBookEntrySize];
  int64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    CheckIo(journal.ReadAt(offset, block, sizeof block, &got));
    // A fragment shorter than an entry at the very end (a write cut short by a crash)
    // is not an entry.
    std::size_t entries = got / kBankBookEntrySize;
    if (entries == 0) break;
    offset += static_cast<int64_t>(entries * kBankBookEntrySize);
    for (std::size_t i = 0; i < entries; ++i) {
      BankBookEntry e = DecodeBankBookEntry(block + i * kBankBookEntrySize);
      if (Shown(filter, upperName, e)) {
        if (!own) {
          WriteLine(0, 14, false, e.EntryName.view());
          ++lineCounter;
        }
        WriteLine(0, 15, false, EntryLine(e));
        ++lineCounter;
      }
      if (lineCounter > pageLines) {
        lineCounter = 1;
        if (!AskForMore()) return;
      }
    }
    if (got < sizeof block) break;
  }
  journal.Close();
  PressAnyKey("Press any key to continue", 13);
}
