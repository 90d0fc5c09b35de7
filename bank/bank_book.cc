// BankBook.Dat, the journal: one 100-byte entry per movement, appended and never
// rewritten. `AppendJournalEntries` writes a movement's entries; `ViewBankBook` shows
// them.
//
// Entries are appended as journal_store.h says, one node at a time; a fragment of an
// entry at the end of the file (a crash in mid-write) is skipped by the viewer.
// The viewer streams the file a block of entries at a time.
#include "bank/bank_book.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bank/config.h"
#include "bank/visit.h"
#include "bank/vorn.h"
#include "bank/dates.h"
#include "bank/journal_store.h"
#include "bank/records.h"
#include "bank/statement.h"
#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "door/local_screen.h"
#include "platform/files.h"

namespace {

constexpr const char* kBankBookName = kBankBookFileName;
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

void AppendJournalEntries(std::string_view entries) { CheckIo(AppendBankBook(entries)); }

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
