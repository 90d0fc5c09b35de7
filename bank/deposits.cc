// Deposits: minutes off the current call, kilobytes off today's download allowance,
// into the caller's account.
//
// The time deposit takes its minutes from the call through `SubtractCallerMinutes`,
// the K-byte deposit raises the kilobytes-downloaded-today field of EXITINFO.BBS
// through `AdjustDownloadedK`, the one routine that changes that field (the K-byte
// withdrawal and the purchase use it too). Both change `WorkingAccount` only; the exit
// write-back stores it in VORN.DAT.

#include <algorithm>
#include <cstdint>
#include <string>

#include "bank/bank.h"
#include "door/door.h"
#include "door/exit_info.h"

namespace {

// Minutes that stay with the caller and the most one deposit can move.
constexpr int32_t kTimeReserve = 5;
constexpr int32_t kTimeDepositCap = 32000;

std::string ExitInfoName() { return CallerInfo.DropPath.str() + "exitinfo.bbs"; }

// A number the way the drop file's time texts hold one; 0 when it is not a number.
int32_t NumberOrZero(std::string_view text) {
  int64_t value = 0;
  return AmountFromText(text, &value) && value >= 0 && value < 100000
             ? static_cast<int32_t>(value)
             : 0;
}

// HH:MM as minutes of the day: the text before the first ":" is the hour, the two
// characters after it the minutes.
int32_t MinutesOfDay(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return 0;
  return NumberOrZero(text.substr(0, colon)) * 60 + NumberOrZero(text.substr(colon + 1, 2));
}

void Pause() { Delay(MessageDelay); }

void WriteNumber(uint8_t fg, int64_t value) {
  WriteText(0, fg, false, std::to_string(value));
}

// Offers up to `available` of unit and reads the amount; false when the caller typed
// nothing or a value outside 0..available (which the caller is told).
bool AskDepositAmount(const char* unit, int64_t available, int64_t* amount) {
  WriteText(0, 15, false, "There are ");
  WriteNumber(12, available);
  WriteLine(0, 15, false, std::string(unit) + " available for deposit");
  WriteText(0, 14, false, "Deposit how much: ");
  std::string answer = InputLine("", 0, 4);
  if (answer.empty()) return false;
  if (!AmountFromText(answer, amount) || *amount < 0 || *amount > available) {
    NewLine();
    WriteLine(0, 15, false, "Illegal value!");
    Pause();
    return false;
  }
  return true;
}

}  // namespace

bool AmountFromText(std::string_view text, int64_t* value) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size() || text.size() - at > 18) return false;
  int64_t n = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    n = n * 10 + (text[at] - '0');
  }
  *value = negative ? -n : n;
  return true;
}

unsigned char ReadChoiceKey(std::string_view keys, unsigned char enterAs) {
  for (;;) {
    unsigned char key = GetKey();
    if (key == 13 && enterAs != 0) return enterAs;
    if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 'a' + 'A');
    if (key != 0 && keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

void RequireExitInfo(int missingCode) {
  if (!FileExists(ExitInfoName())) Halt(missingCode);
}

int32_t DownloadedKRoom(bool plus) {
  const int32_t downloaded = ReadExitInfo(ExitInfoName(), 7).KBytesDownloadedToday;
  return plus ? INT16_MAX - downloaded : downloaded - INT16_MIN;
}

int16_t MinutesUsedThisCall() {
  // The drop file of this call, where the door read it at start. A missing file ends
  // the visit as a missing drop file does anywhere else (exit code 5) before anything
  // is deposited: the minutes could not be taken from the call.
  const ExitInfoFields exit = ReadExitInfo(ExitInfoName(), 5);
  int32_t loggedOn = MinutesOfDay(exit.LoginTime.str());
  int32_t later = MinutesOfDay(exit.LaterTime.str());
  if (later < loggedOn) return static_cast<int16_t>(1440 - loggedOn + later);
  if (later > loggedOn) return static_cast<int16_t>(later - loggedOn);
  return 1;
}

void ShowMinimumUseNotice() {
  NewLine();
  if (FileExists("VORNUSE.TXT")) {
    ShowTextFile("VORNUSE.TXT");
  } else {
    WriteText(0, 15, false, "You must use the BBS for at least ");
    WriteNumber(12, BankConfig.MinMinutesBeforeDeposit);
    WriteLine(0, 15, false, " minutes before making a deposit");
  }
  NewLine();
  PressAnyKey("Press any key to continue", 13);
}

void AdjustDownloadedK(std::string_view direction, int16_t amount) {
  const bool plus = direction == "PLUS";
  UpdateExitInfo(ExitInfoName(), 7, [&](ExitInfoFields& exit) {
    exit.KBytesDownloadedToday = static_cast<int16_t>(plus ? exit.KBytesDownloadedToday + amount
                                                           : exit.KBytesDownloadedToday - amount);
    // Journalled before the record goes back: the movement is in the journal whenever
    // it is in the drop file.
    if (JournalDescription.view() != "Purchase KBytes") {
      RecordTransaction(0, static_cast<int16_t>(plus ? amount : -amount));
    }
  });
  if (StatusLineOn) UpdateStatusLine();
}

void DepositTime() {
  ClearWorkArea();
  if (BankConfig.MaxTimeDeposit < 1) {
    WriteLine(0, 15, false, "This function is disabled");
    Pause();
    return;
  }
  if (WorkingAccount.TimeDepositedToday >= BankConfig.MaxTimeDeposit) {
    WriteText(0, 15, false, "You have already deposited ");
    WriteNumber(12, WorkingAccount.TimeDepositedToday);
    WriteLine(0, 15, false, " minutes today");
    Pause();
    return;
  }
  if (MinutesUsedThisCall() < BankConfig.MinMinutesBeforeDeposit) {
    ShowMinimumUseNotice();
    return;
  }

  int64_t available = std::min<int64_t>({CallerInfo.MinutesLeft - kTimeReserve,
                                         BankConfig.MaxTimeDeposit, kTimeDepositCap});
  if (available < 1) available = 0;
  if (available == 0) {
    WriteLine(0, 15, false, "Sorry but there are 0 minutes available for deposit");
    Pause();
    NewLine();
    return;
  }
  if (WorkingAccount.TimeDepositedToday + available > BankConfig.MaxTimeDeposit) {
    available = BankConfig.MaxTimeDeposit - WorkingAccount.TimeDepositedToday;
  }
  if (BankConfig.MaxTimeBalance != 0 &&
      static_cast<int64_t>(WorkingAccount.TimeBalance) + available > BankConfig.MaxTimeBalance) {
    available = static_cast<int64_t>(BankConfig.MaxTimeBalance) - WorkingAccount.TimeBalance;
  }

  int64_t amount = 0;
  if (!AskDepositAmount(" minutes", available, &amount)) return;

  // The account, the journal and the call change together before the caller sees
  // another byte: every write to the caller may find the carrier gone and end the
  // visit, which must not leave the minutes in the account and on the call at once.
  RequireExitInfo(5);
  WorkingAccount.TimeDepositedToday = static_cast<int16_t>(WorkingAccount.TimeDepositedToday + amount);
  WorkingAccount.TimeBalance += static_cast<int32_t>(amount);
  JournalDescription = "Deposit Time";
  RecordTransaction(static_cast<int16_t>(amount), 0);
  SubtractCallerMinutes(static_cast<int16_t>(amount));
  NewLine();
  WriteLine(0, 15, false, "Recording transaction...");
  if (CallerInfo.AnsiEnabled) {
    UpdateStatementFigure(5, 26, WorkingAccount.TimeBalance);
    UpdateStatementFigure(6, 26, WorkingAccount.TimeDepositedToday);
  }
}

void DepositKBytes() {
  ClearWorkArea();
  if (BankConfig.MaxKBytesDeposit < 1) {
    WriteLine(0, 15, false, "This function is disabled");
    Pause();
    return;
  }
  // The drop file must be there before anything changes. Its downloaded-today field
  // bounds the offer only so far as the field must not wrap: the record carries no
  // daily download limit that would tell how much of today's allowance is left.
  int32_t room = DownloadedKRoom(true);
  if (WorkingAccount.KBytesDepositedToday >= BankConfig.MaxKBytesDeposit) {
    WriteText(0, 15, false, "You have already deposited ");
    WriteNumber(12, WorkingAccount.KBytesDepositedToday);
    WriteLine(0, 15, false, " kilobytes today");
    Pause();
    return;
  }
  if (MinutesUsedThisCall() < BankConfig.MinMinutesBeforeDeposit) {
    ShowMinimumUseNotice();
    return;
  }

  int64_t available = BankConfig.MaxKBytesDeposit - WorkingAccount.KBytesDepositedToday;
  if (BankConfig.MaxKBytesBalance != 0 &&
      static_cast<int64_t>(WorkingAccount.KBytesBalance) + available >= BankConfig.MaxKBytesBalance) {
    available = static_cast<int64_t>(BankConfig.MaxKBytesBalance) - WorkingAccount.KBytesBalance;
  }
  if (available > room) available = room;

  int64_t amount = 0;
  if (!AskDepositAmount(" kilobytes", available, &amount)) return;

  RequireExitInfo(7);
  WorkingAccount.KBytesDepositedToday =
      static_cast<int16_t>(WorkingAccount.KBytesDepositedToday + amount);
  WorkingAccount.KBytesBalance += static_cast<int32_t>(amount);
  JournalDescription = "Deposit KBytes";
  AdjustDownloadedK("PLUS", static_cast<int16_t>(amount));
  NewLine();
  WriteLine(0, 15, false, "Recording transaction...");
  if (CallerInfo.AnsiEnabled) {
    UpdateStatementFigure(5, 67, WorkingAccount.KBytesBalance);
    UpdateStatementFigure(6, 67, WorkingAccount.KBytesDepositedToday);
  }
}
