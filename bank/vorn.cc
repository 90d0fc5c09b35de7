// The course of one run of `vorn`: start the door layer, read the switches, the
// configuration and the drop files, then either answer an inquiry or admit the
// caller, bring the account up to date and hand over to the transaction menu.
// Every end, orderly or not, passes through `BankExitHook`.
#include "bank/vorn.h"

#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/auto_deposits.h"
#include "bank/config.h"
#include "bank/dates.h"
#include "bank/menu.h"
#include "bank/numbers.h"
#include "bank/records.h"
#include "bank/sysop_keys.h"
#include "bank/visit.h"
#include "bank/exit_hook.h"
#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/text_file.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// The visit of this run. It outlives `VornMain`'s own frame: the exit hook, which
// runs after a halt has unwound the body, and the sysop keys work on it.
Visit TheVisit;

const char kPressAnyKey[] = "Press any key to continue";

void InstallSysopKeys(Visit& visit) {
  const struct {
    char scan;
    KeyHandler handler;
  } keys[] = {
      {72, AddFiveMinutes}, {80, SubtractFiveMinutes}, {46, [&visit] { SysopChat(visit); }},
      {19, ReturnToBbs},    {36, [&visit] { DosShell(visit); }}, {35, SysopHangUp},
  };
  int entry = 1;
  for (const auto& key : keys) SetSysopKey(entry++, std::string(1, '\0') + key.scan, key.handler);
}

// How the node's BBS hands over the caller and takes the call back, as VORN.CFG and
// the switches say. Choices that do not go together are a set-up failure.
DropFileChoice DropFileChoiceOf(const BankSettings& settings) {
  const BankConfigRecord& config = settings.BankConfig;
  if (const std::string problem = ConfigProblem(config); !problem.empty()) {
    SetupFailure("VORN.CFG: " + problem + "; set them with vorncfg set");
  }
  DropFileChoice choice;
  choice.Kind = static_cast<DropFileKind>(config.DropFile);
  choice.Back = static_cast<ReadBack>(config.ReadBack);
  choice.AliasNames = config.AccountName == 1;
  choice.Utf8Caller = config.CallerCharset == 1 || settings.Utf8Caller;
  choice.MinuteBank = settings.MinuteBank;
  choice.Credits = settings.Credits;
  return choice;
}

void ShowBanner() {
  NewLine();
  WriteText(0, 15, false, "VORN ");
  WriteLine(0, 10, false, "V1.20");
  WriteText(0, 15, false, "Compiled On ");
  WriteLine(0, 10, false, "Nov 6, 1991");
  NewLine();
  WriteText(0, 15, false, "Vornex ");
  WriteLine(0, 15, false, " ");
  NewLine();
  Delay(MessageDelay());
}

void CheckSecurity() {
  if (CallerInfo().SecurityLevel >= BankConfig().MinSecurity) return;
  if (DirectorySearchFinds("VORNMIN.TXT")) {
    ShowTextFile("VORNMIN.TXT");
  } else {
    NewLine();
    WriteText(0, 15, false, "Your security level does not allow you to access the Vornex");
    NewLine();
    Delay(MessageDelay());
  }
  SetColour(0, 12, false);
  PressAnyKey(kPressAnyKey, 12);
  Halt(7);
}

void CheckMinutes() {
  if (CallerInfo().MinutesLeft >= static_cast<int16_t>(BankConfig().MinMinutesToEnter)) return;
  WriteText(0, 15, false, "Sorry, but you must have at least ");
  WriteText(0, 10, false, std::to_string(BankConfig().MinMinutesToEnter));
  WriteLine(0, 15, false, " minutes remaining to enter!");
  NewLine();
  PressAnyKey(kPressAnyKey, 13);
  Halt(7);
}

void AnnounceNotices(const std::vector<TransferNotice>& notices, const char* what) {
  for (const TransferNotice& n : notices) {
    WriteText(0, 12, false, n.FromName.view());
    WriteText(0, 15, false, " has transferred ");
    WriteText(0, 12, false, std::to_string(n.Amount));
    WriteLine(0, 15, false, what);
  }
}

// The working balance under the sysop's ceiling (0: none); the record keeps its own
// balance until the exit write-back.
int32_t Ceiling(int32_t balance, uint16_t limit, const char* exceeded, const char* unit) {
  if (limit == 0 || balance <= static_cast<int32_t>(limit)) return balance;
  NewLine();
  WriteLine(0, 14, false, exceeded);
  WriteText(0, 15, false, "The Sysop Has Set A Limit Of " + WordText(limit));
  WriteLine(0, 15, false, unit);
  Delay(MessageDelay());
  return limit;
}

}  // namespace

int BannedListEntries(std::string_view userName) {
  platform::TextReader list;
  CheckIo(list.Open("VORN.BUM"));
  const std::string caller = UpperCase(userName);
  int entries = 0;
  std::string line;
  int err = 0;
  while (list.ReadLine(&line, 255, &err)) {
    // The whole line must equal the name, apart from case; a part of a name does not count.
    if (UpperCase(line) == caller) ++entries;
  }
  // The loop's end alone does not tell a finished list from a failed read, so the error is checked
  // before the count is returned.
  CheckIo(err);
  return entries;
}

void BankReset() {
  TheVisit = Visit{};
  ResetSettings();
}

const Visit& VornVisit() { return TheVisit; }

void CheckBannedList() {
  WriteLine(0, 15, false, "The Teller is checking your credit history...");
  if (!DirectorySearchFinds("VORN.BUM")) return;
  // Each line that names the caller says so once.
  const int entries = BannedListEntries(CallerInfo().UserName.view());
  for (int i = 0; i < entries; ++i) {
    if (DirectorySearchFinds("VORNBUM.TXT")) {
      ShowTextFile("VORNBUM.TXT");
    } else {
      WriteLine(0, 7, false, "Sorry but you're not allowed to use the Vornex");
      NewLine();
    }
    PressAnyKey(kPressAnyKey, 13);
  }
  if (entries > 0) Halt(7);
}

void FindOrCreateAccount() {
  if (!FindAccount(CallerInfo().UserName.view(), nullptr)) {
    CreateAccount(CallerInfo().UserName.view(), 0);
  }
}

void RetrieveAccount(Visit& visit) {
  WriteLine(0, 15, false, "The Teller is retrieving your account information...");

  const platform::DateTime now = platform::CurrentClock().Now();
  const double today = JulianDay(static_cast<int16_t>(now.year), static_cast<int16_t>(now.month),
                                 static_cast<int16_t>(now.day));
  std::vector<TransferNotice> timeNotices, kbytesNotices;
  AccountRecord loaded;
  // One read-modify-write under the record's lock: the notices are taken out and the
  // new day starts in the same step, so that no credit written meanwhile by another
  // node is overwritten. The caller is told afterwards, with no lock held.
  const bool found = UpdateAccountByName(CallerInfo().UserName.view(), [&](AccountRecord& rec) {
    timeNotices.clear();
    kbytesNotices.clear();
    bool changed = false;
    for (TransferNotice& n : rec.TimeTransferNotices) {
      if (n.FromName.empty()) continue;
      timeNotices.push_back(n);
      n = TransferNotice{};
      changed = true;
    }
    for (TransferNotice& n : rec.KBytesTransferNotices) {
      if (n.FromName.empty()) continue;
      kbytesNotices.push_back(n);
      n = TransferNotice{};
      changed = true;
    }
    if (JulianDay(rec.LastYear, rec.LastMonth, rec.LastDay) != today) {
      rec.LastYear = static_cast<int16_t>(now.year);
      rec.LastMonth = static_cast<int16_t>(now.month);
      rec.LastDay = static_cast<int16_t>(now.day);
      static_cast<DailyFigures&>(rec) = DailyFigures{};
      changed = true;
    }
    loaded = rec;
    return changed;
  }, &visit.CallerRecordIndex);

  if (found) {
    AnnounceNotices(timeNotices, " minutes into your account");
    AnnounceNotices(kbytesNotices, " K-Bytes into your account");
    if (!timeNotices.empty() || !kbytesNotices.empty()) {
      NewLine();
      PressAnyKey(kPressAnyKey, 13);
    }
    visit.LoadedTimeBalance = loaded.TimeBalance;
    visit.LoadedKBytesBalance = loaded.KBytesBalance;
    visit.WorkingAccount.TimeBalance =
        Ceiling(loaded.TimeBalance, BankConfig().MaxTimeBalance,
                "Your Time Balance Exceeds the Authorized Limit!", " Minutes.");
    static_cast<DailyFigures&>(visit.WorkingAccount) = loaded;
    visit.WorkingAccount.KBytesBalance =
        Ceiling(loaded.KBytesBalance, BankConfig().MaxKBytesBalance,
                "Your K-Byte Balance Exceeds the Authorized Limit!", " K-Bytes.");
  }
  visit.RetrievedFigures = visit.WorkingAccount;
  visit.AccountLoaded = true;
}

void VornMain(int argc, char** argv) {
  DoorStartup();
  BankReset();
  Visit& visit = TheVisit;
  EnableSysopKeys(true);
  SetExitHook([] { BankExitHook(TheVisit); });
  InstallSysopKeys(visit);

  ParseCommandLine(argc, argv);
  ReadConfiguration();
  ReadDropFiles(BankConfig().DropFileDirectory.view(), DropFileChoiceOf(Settings()));
  SetCallerNode(StatusLine().ConfigNode.view());
  SetStatusTexts(9, " ALT    - [H]angup       [J]ump To Dos     [C]hat         [R]eturn To BBS",
                 " Arrows - [Up] Inc Time  [Down] Dec Time   [F1-F8] Other  [F10] No Stats ");

  if (Settings().InquiryMode) {
    if (AutoDepositsWaiting()) ProcessAutoDeposits();
    WriteInquiryFile();
    Halt(7);
  }

  SetColour(0, 15, false);
  if (!CallerInfo().LocalMode) {
    if (!FossilPresent()) {
      StdOutLine("\x07" "Fossil not installed");
      const std::string port = "COM" + std::to_string(CallerInfo().ComPort + 1);
      SetupFailure("the caller's line on " + port + " cannot be opened (" + ChannelFailure() +
                   "): set LT_COM" + std::to_string(CallerInfo().ComPort + 1) +
                   " to the way the BBS connects the door: stdio, telnet:N, socket:N, door32 "
                   "or a serial device");
    }
    StdOutLine("Fossil Active");
  }
  visit.CallerGreeted = true;
  ShowBanner();

  CheckSecurity();
  CheckMinutes();
  CheckBannedList();
  if (AutoDepositsWaiting()) ProcessAutoDeposits();
  FindOrCreateAccount();
  RetrieveAccount(visit);

  SetStatusLineOn(true);
  UpdateStatusLine();
  TransactionMenu(visit);
  ClearScreen();
}
