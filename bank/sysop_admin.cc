// Sysop administration: change the balances of another user's account, mark accounts
// for deletion, list the accounts, read anyone's bank book; leaving with Q purges the
// accounts when one was marked during this use of the menu.
//
// The searches read VORN.DAT through the account file's scan, which holds no lock
// while the sysop answers. Every change is made under the record's lock held
// from before the read to after the write (`UpdateAccountByName`), to the record as it
// stands then, so that what other nodes wrote meanwhile is kept. The purge runs under
// the lock of the whole file and renames the new file over VORN.DAT in one step.

#include "bank/sysop_admin.h"

#include <cstdint>
#include <functional>
#include <string>

#include "bank/account_file.h"
#include "bank/bank_book.h"
#include "bank/config.h"
#include "bank/vorn.h"
#include "bank/listing.h"
#include "bank/movements.h"
#include "bank/records.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"

namespace {

constexpr int64_t kHighestBalance = 2147000000;

void Pause() { Delay(MessageDelay()); }

void WriteMenuLine(char key, const char* rest) {
  WriteText(BankConfig().MenuBackColour, BankConfig().LabelColour, false, "<");
  WriteText(BankConfig().MenuBackColour, BankConfig().KeyColour, false, std::string(1, key));
  WriteLine(BankConfig().MenuBackColour, BankConfig().LabelColour, false, rest);
}

unsigned char AskYesNo(const char* question) {
  WriteText(0, 15, false, question);
  unsigned char key = ReadChoiceKey("YN");
  WriteLine(0, 15, false, std::string(1, static_cast<char>(key)));
  return key;
}

// Changes the record named name under its lock, from the record as it stands then;
// *after is the record as written. False when no record has that name any more.
bool UpdateRecord(const std::string& name, const std::function<void(AccountRecord&)>& change,
                  AccountRecord* after) {
  return UpdateAccountByName(name, [&](AccountRecord& rec) {
    change(rec);
    *after = rec;
    return true;
  });
}

// Asks for a new balance. Returns false for an empty answer or after "Illegal value!"
// for one that is not a whole number from 0 to the highest balance.
bool ReadNewBalance(int32_t* balance) {
  WriteText(0, 15, false, "Enter new balance (<ENTER> to abort): ");
  std::string answer = InputLine("", 0, 12);
  if (answer.empty()) return false;
  int64_t value = 0;
  if (!AmountFromText(answer, &value) || value < 0 || value > kHighestBalance) {
    NewLine();
    WriteLine(0, 15, false, "Illegal value!");
    Pause();
    return false;
  }
  *balance = static_cast<int32_t>(value);
  return true;
}

void ChangeAccount() {
  WriteText(0, 15, false, "Enter all or part of the user name to change: ");
  std::string wanted = InputLine("", 1, 35);
  if (wanted.empty()) return;

  NewLine();
  bool anyConfirmed = false;
  ScanAccounts([&](int32_t, const AccountRecord& found) {
    if (UpperCase(found.AccountName.str()).find(wanted) == std::string::npos) return true;
    AccountRecord rec = found;
    WriteText(0, 15, false, "Change account for ");
    WriteText(0, 12, false, rec.AccountName.str());
    if (AskYesNo("? [y,n]: ") == 'N') return true;
    if (rec.AccountName == CallerInfo().UserName) {
      WriteLine(0, 15, false, "You cannot edit your own account!");
      return false;
    }
    anyConfirmed = true;
    std::string name = rec.AccountName.str();

    NewLine();
    WriteText(0, 15, false, "Current Time Balance: ");
    WriteLine(0, 12, false, std::to_string(rec.TimeBalance));
    NewLine();
    int32_t balance = 0;
    if (AskYesNo("Change balance? [y,n]: ") == 'Y' && ReadNewBalance(&balance)) {
      if (UpdateRecord(name, [&](AccountRecord& r) { r.TimeBalance = balance; }, &rec)) {
        WriteLine(0, 15, false, "Balance has been changed");
      }
    }

    NewLine();
    WriteText(0, 15, false, "Current Kilobyte Balance: ");
    WriteLine(0, 12, false, std::to_string(rec.KBytesBalance));
    NewLine();
    if (AskYesNo("Change balance? [y,n]: ") == 'N') return false;
    if (!ReadNewBalance(&balance)) return true;
    if (UpdateRecord(name, [&](AccountRecord& r) { r.KBytesBalance = balance; }, &rec)) {
      WriteLine(0, 15, false, "Balance has been changed");
      Pause();
    }
    return false;
  });
  if (!anyConfirmed) {
    NewLine();
    WriteLine(0, 15, false, "No account changes made");
    Pause();
  }
}

// Returns whether an account was marked.
bool MarkForDeletion() {
  NewLine();
  WriteText(0, 15, false, "Enter user name to delete: ");
  std::string wanted = InputLine("", 1, 35);
  if (wanted.empty()) return false;

  bool marked = false;
  ScanAccounts([&](int32_t, const AccountRecord& rec) {
    if (UpperCase(rec.AccountName.str()).find(wanted) == std::string::npos) return true;
    NewLine();
    WriteText(0, 15, false, "Delete user: ...");
    WriteText(0, 12, false, rec.AccountName.str());
    WriteText(0, 15, false, "... [y,N,q]: ");
    unsigned char key = ReadChoiceKey("YNQ", 'N');
    WriteLine(0, 15, false, std::string(1, static_cast<char>(key)));
    AccountRecord after;
    if (key == 'Y' &&
        UpdateRecord(rec.AccountName.str(), [](AccountRecord& r) { r.Deleted = true; }, &after)) {
      marked = true;
      NewLine();
      WriteLine(0, 15, false, "Record marked for deletion");
    }
    return key != 'Q';
  });
  return marked;
}

// The sysop lists the accounts even where /NOLIST keeps the callers from it.
void ListForSysop(const Visit& visit) { ListAccounts(visit, ListingBy::kSysop); }

void ShowAnyBankBook(Visit& visit) {
  NewLine();
  WriteText(0, 15, false, "Enter user name to View <RETURN> For ALL: ");
  std::string name = InputLine("", 1, 35);
  ViewBankBook(visit, UpperCase(name));
  visit.StatementOnScreen = false;
}

}  // namespace

void SysopAdministration(Visit& visit) {
  bool purgePending = false;
  for (;;) {
    ClearScreen();
    NewLine();
    NewLine();
    WriteLine(0, 9, false, "Sysop Administration Menu");
    WriteLine(0, 15, false, "-------------------------");
    WriteMenuLine('C', ">hange Account");
    WriteMenuLine('D', ">elete Account");
    WriteMenuLine('L', ">ist Accounts");
    WriteMenuLine('B', ">ankBook Records");
    NewLine();
    WriteMenuLine('Q', ">uit");
    NewLine();
    WriteText(0, BankConfig().KeyColour, false, "Select: ");
    unsigned char key = ReadChoiceKey("BCDLQ");
    WriteLine(0, 15, false, std::string(1, static_cast<char>(key)));
    switch (key) {
      case 'C': ChangeAccount(); break;
      case 'D': if (MarkForDeletion()) purgePending = true; break;
      case 'L': ListForSysop(visit); break;
      case 'B': ShowAnyBankBook(visit); break;
      default: break;
    }
    if (key == 'Q') break;
  }
  if (!purgePending) return;
  WriteLine(0, 15, false, "Purging deleted accounts....");
  PurgeDeletedAccounts();
}
