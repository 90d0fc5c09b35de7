// The account listing: every account of VORN.DAT, or those whose name holds a text,
// one line each, paged by the caller's screen length; S stops it.
//
// Records are read under their locks by the account file's scan; no lock is held
// while the caller reads a page. The caller's own line shows `WorkingAccount`, which is current,
// rather than the record, which the visit's end writes.

#include "bank/listing.h"

#include <string>

#include "bank/account_file.h"
#include "bank/config.h"
#include "bank/visit.h"
#include "bank/movements.h"
#include "bank/numbers.h"
#include "bank/records.h"
#include "bank/statement.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"

namespace {

constexpr std::size_t kNameWidth = 35;

// "John Q Public" is listed as "Q Public, John"; a name without a space as it is.
std::string DisplayName(const std::string& name) {
  std::size_t space = name.find(' ');
  std::string shown = name;
  if (space != std::string::npos && space + 1 < name.size()) {
    shown = name.substr(space + 1) + ", " + name.substr(0, space);
  }
  return shown.substr(0, kNameWidth);
}

void WriteAccountLine(const Visit& visit, const AccountRecord& rec) {
  int32_t time = rec.TimeBalance;
  int32_t kbytes = rec.KBytesBalance;
  if (rec.AccountName == CallerInfo().UserName) {
    time = visit.WorkingAccount.TimeBalance;
    kbytes = visit.WorkingAccount.KBytesBalance;
  }
  std::string name = DisplayName(rec.AccountName.str());
  WriteText(0, 12, false, name);
  if (name.size() < kNameWidth) WriteText(0, 3, false, std::string(kNameWidth - name.size(), '.'));
  WriteText(0, 3, false, "   ");
  WriteText(0, 14, false, FormatNumber(time, 7));
  WriteText(0, Writers().ColourCache.Foreground, false, "   ");
  WriteText(0, 11, false, FormatNumber(kbytes, 7));
  WriteText(0, Writers().ColourCache.Foreground, false, "   ");
  WriteText(0, 13, false,
            TwoDigits(static_cast<uint16_t>(rec.LastMonth)) + "-" +
                TwoDigits(static_cast<uint16_t>(rec.LastDay)) + "-" + std::to_string(rec.LastYear));
  if (rec.Deleted) {
    WriteLine(0, 5, false, "  *DELETED*");
  } else {
    NewLine();
  }
}

void WriteHeader() {
  WriteText(7, 0, false, " Account Name                      ");
  for (const char* title : {"Time   ", "K-Bytes", "Last Date "}) {
    WriteText(0, 7, false, "   ");
    WriteText(7, 0, false, title);
  }
  WriteLine(0, 7, false, " ");
  WriteLine(0, 15, false, "-----------------------------------   -------   -------   ----------");
}

}  // namespace

void ListAccounts(const Visit& visit, ListingBy who) {
  if (who == ListingBy::kCaller && !Settings().ListingEnabled) {
    ClearWorkArea();
    WriteLine(0, 15, false, "This function is disabled");
    Delay(MessageDelay());
    return;
  }
  int rows = 1;
  ClearScreen();
  WriteText(0, 15, false, "Enter part of name to match on or <ENTER> for all: ");
  std::string filter = InputLine("", 1, 35);
  ClearScreen();
  SetHotKeys(false, "S");
  WriteHeader();

  bool stopped = false;  // by S
  bool declined = false;  // N at "More? [Y,n]"
  ScanAccounts([&](int32_t, const AccountRecord& rec) {
    if (!filter.empty() && UpperCase(rec.AccountName.str()).find(filter) == std::string::npos) {
      return true;
    }
    WriteAccountLine(visit, rec);
    ++rows;
    if (HotKeys().HotKeysActive && HotKeys().HotKeyPressed) {
      stopped = true;
      return false;
    }
    if (CallerInfo().ScreenLines > 0 && rows % CallerInfo().ScreenLines == 0) {
      WriteText(0, 11, false, "More? [Y,n]");
      unsigned char key = ReadChoiceKey("YN", 'Y');
      WriteLine(0, 15, false, std::string(1, static_cast<char>(key)));
      if (key == 'N') {
        declined = true;
        return false;
      }
    }
    return true;
  });
  if (declined) {
    ClearHotKeys();
    return;
  }
  if (!stopped) PressAnyKey("Press any key to continue", 13);
  ClearHotKeys();
}
