// The transaction menu: one pass draws the statement (or only the menu, when an
// ANSI statement is still on screen), reads one menu key and runs its operation.
#include "bank/menu.h"

#include <string>
#include <string_view>

#include "bank/config.h"
#include "bank/vorn.h"
#include "bank/bank_book.h"
#include "bank/listing.h"
#include "bank/movements.h"
#include "bank/statement.h"
#include "bank/sysop_admin.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/text_file.h"
#include "door/text_utils.h"

namespace {

unsigned char UpperKey(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Waits for a key of the set, upper-cased; every other key is ignored without echo.
unsigned char ReadChoice(std::string_view accepted, bool starAllowed) {
  for (;;) {
    unsigned char c = UpperKey(GetKey());
    if (c == '*' && !starAllowed) c = 'Z';
    if (c != 0 && accepted.find(static_cast<char>(c)) != std::string_view::npos) return c;
  }
}

void EchoChoice(unsigned char c) { WriteText(0, 15, false, std::string(1, static_cast<char>(c))); }

// The hot keys while the statement and the menu are drawn: on a plain screen every
// menu key may answer early; on an ANSI screen only the keys whose operations draw
// over the whole screen anyway.
std::string_view MenuHotKeys(bool sysop) {
  if (CallerInfo().AnsiEnabled) return sysop ? "*HLQ" : "HLQ";
  return sysop ? "*DHLPQTVW" : "DHLPQTVW";
}

enum class SubMenu { kDeposit, kWithdraw, kTransfer };

void RunSubMenu(Visit& visit, SubMenu which) {
  uint8_t back = BankConfig().MenuBackColour;
  uint8_t key = BankConfig().KeyColour;
  uint8_t label = BankConfig().LabelColour;

  ClearWorkArea();
  std::string title = which == SubMenu::kDeposit    ? "* Deposit *"
                      : which == SubMenu::kWithdraw ? "* WithDraw *"
                                                    : "* Transfer *";
  WriteLine(0, 15, false, RepeatChar(32, ' ') + title);
  WriteText(back, key, false, "  <T>");
  WriteText(back, label, false, " Time             ");
  WriteText(back, key, false, "<K>");
  WriteText(back, label, false, " K-Bytes          ");
  WriteText(back, key, false, "<A>");
  WriteText(back, label, false, " Abort            ");
  NewLine();
  NewLine();
  WriteText(0, label, false, "  (");
  WriteText(0, key, false, LongToStr(CallerInfo().MinutesLeft));
  WriteText(0, label, false, " mins) ");
  WriteText(back, key, false, "Choice: ");

  unsigned char c = ReadChoice("AKT", false);
  EchoChoice(c);
  if (c == 'A') return;
  bool time = c == 'T';
  switch (which) {
    case SubMenu::kDeposit:
      time ? DepositTime(visit) : DepositKBytes(visit);
      break;
    case SubMenu::kWithdraw:
      time ? WithdrawTime(visit) : WithdrawKBytes(visit);
      break;
    case SubMenu::kTransfer:
      time ? TransferTime(visit) : TransferKBytes(visit);
      break;
  }
}

void ShowHelp(Visit& visit) {
  ClearScreen();
  visit.StatementOnScreen = false;
  SetHotKeys(true, "S");
  ShowTextFile("VORN.HLP");
  NewLine();
  PressAnyKey("Press any key to continue", 13);
  ClearHotKeys();
}

}  // namespace

void TransactionMenu(Visit& visit) {
  // The sysop is recognised by the exact name only: a caller whose name differs in
  // letter case is an ordinary caller.
  const bool sysop = CallerInfo().UserName == CallerInfo().SysopName;
  unsigned char choice = 0;
  do {
    SetHotKeys(true, MenuHotKeys(sysop));
    if (!CallerInfo().AnsiEnabled || !visit.StatementOnScreen) {
      ShowStatement(visit);
    } else {
      ShowSelections();
    }
    choice = ReadChoice("*DHLPQTVW", sysop);
    EchoChoice(choice);
    ClearHotKeys();

    switch (choice) {
      case '*':
        visit.StatementOnScreen = false;
        SysopAdministration(visit);
        break;
      case 'H':
        ShowHelp(visit);
        break;
      case 'L':
        visit.StatementOnScreen = false;
        ListAccounts(visit, ListingBy::kCaller);
        break;
      case 'P':
        PurchaseKBytes(visit);
        break;
      case 'V':
        visit.StatementOnScreen = false;
        ViewBankBook(visit, CallerInfo().UserName.view());
        break;
      case 'D':
        RunSubMenu(visit, SubMenu::kDeposit);
        break;
      case 'W':
        RunSubMenu(visit, SubMenu::kWithdraw);
        break;
      case 'T':
        RunSubMenu(visit, SubMenu::kTransfer);
        break;
      default:  // Q
        break;
    }
  } while (choice != 'Q');
}
