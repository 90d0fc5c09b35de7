// Withdrawals: minutes from the account onto the current call, kilobytes from the
// account into today's download allowance.
//
// The time withdrawal gives its minutes through `AddCallerMinutes` and keeps clear of
// the BBS's next event; the K-byte withdrawal lowers the downloaded-today field of
// EXITINFO.BBS through `AdjustDownloadedK`. The drop file is found before the account
// changes, so that a vanished drop file can never take minutes or kilobytes from the
// account without giving them to the call; and the account, the journal and the drop
// file all change before the caller is written to again, since any write may find
// the carrier gone and end the visit.

#include <algorithm>
#include <cstdint>
#include <string>

#include "bank/bank.h"
#include "door/door.h"

namespace {

// Minutes kept clear before the next event, and the room when events are ignored.
constexpr int32_t kEventMargin = 5;
constexpr int32_t kNoEventRoom = 32000;

void Pause() { Delay(MessageDelay); }

void WriteNumber(uint8_t fg, int64_t value) {
  WriteText(0, fg, false, std::to_string(value));
}

// The amount typed for an offer: false (after "Illegal value!") when it is not a
// number from 0 to available, false without a word for an empty answer.
bool ReadAmount(int64_t available, int64_t* amount) {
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

void WithdrawTime() {
  ClearWorkArea();
  if (BankConfig.MaxTimeWithdraw < 1) {
    WriteLine(0, 15, false, "This function is disabled");
    Pause();
    return;
  }
  if (WorkingAccount.TimeWithdrawnToday >= BankConfig.MaxTimeWithdraw) {
    WriteText(0, 15, false, "You have already withdrawn ");
    WriteNumber(12, WorkingAccount.TimeWithdrawnToday);
    WriteLine(0, 15, false, " minutes today");
    Pause();
    return;
  }

  // Room: how far the caller's time may still grow before it would reach the event.
  int64_t room = (IgnoreEvents ? kNoEventRoom : MinutesToNextEvent() - kEventMargin) -
                 CallerInfo.MinutesLeft;
  int64_t available = std::min<int64_t>(
      BankConfig.MaxTimeWithdraw - WorkingAccount.TimeWithdrawnToday, WorkingAccount.TimeBalance);
  if (room < available) available = room - 1;
  if (available < 1) available = 0;
  if (available == 0) {
    WriteLine(0, 15, false, "Sorry but there are 0 minutes available for withdrawal");
    if (room < 1) {
      WriteText(0, 15, false, "A System Even is scheduled in ");
      WriteNumber(12, MinutesToNextEvent());
      WriteLine(0, 15, false, " minutes");
    }
    NewLine();
    Pause();
    return;
  }

  WriteText(0, 15, false, "There are ");
  WriteNumber(12, available);
  WriteLine(0, 15, false, " minutes available for withdrawal");
  WriteText(0, 14, false, "Withdraw how much: ");
  int64_t amount = 0;
  if (!ReadAmount(available, &amount)) return;

  RequireExitInfo(5);
  WorkingAccount.TimeWithdrawnToday = static_cast<int16_t>(WorkingAccount.TimeWithdrawnToday + amount);
  WorkingAccount.TimeBalance -= static_cast<int32_t>(amount);
  JournalDescription = "Withdraw Time";
  RecordTransaction(static_cast<int16_t>(-amount), 0);
  AddCallerMinutes(static_cast<int16_t>(amount));
  NewLine();
  WriteLine(0, 15, false, "Recording transaction...");
  if (CallerInfo.AnsiEnabled) {
    UpdateStatementFigure(5, 26, WorkingAccount.TimeBalance);
    UpdateStatementFigure(7, 26, WorkingAccount.TimeWithdrawnToday);
  }
}

void WithdrawKBytes() {
  ClearWorkArea();
  if (BankConfig.MaxKBytesWithdraw < 1) {
    WriteLine(0, 15, false, "This function is disabled");
    Pause();
    return;
  }
  if (WorkingAccount.KBytesWithdrawnToday >= BankConfig.MaxKBytesWithdraw) {
    WriteText(0, 15, false, "You have already withdrawn ");
    WriteNumber(12, WorkingAccount.KBytesWithdrawnToday);
    WriteLine(0, 15, false, " kilobytes today");
    Pause();
    return;
  }

  int64_t available = BankConfig.MaxKBytesWithdraw - WorkingAccount.KBytesWithdrawnToday;
  if (WorkingAccount.KBytesBalance < available) available = WorkingAccount.KBytesBalance;
  // The downloaded-today field must not wrap below its range (exit code 7 here when
  // the drop file is gone, before the account changes).
  int32_t room = DownloadedKRoom(false);
  if (available > room) available = room;

  WriteText(0, 15, false, "There are ");
  WriteNumber(12, available);
  WriteLine(0, 15, false, " kilobytes available for withdrawal");
  WriteText(0, 14, false, "Withdraw how much: ");
  int64_t amount = 0;
  if (!ReadAmount(available, &amount)) return;

  RequireExitInfo(7);
  WorkingAccount.KBytesWithdrawnToday =
      static_cast<int16_t>(WorkingAccount.KBytesWithdrawnToday + amount);
  WorkingAccount.KBytesBalance -= static_cast<int32_t>(amount);
  JournalDescription = "Withdraw KBytes";
  AdjustDownloadedK("MINUS", static_cast<int16_t>(amount));
  NewLine();
  WriteLine(0, 15, false, "Recording transaction...");
  if (CallerInfo.AnsiEnabled) {
    UpdateStatementFigure(5, 67, WorkingAccount.KBytesBalance);
    UpdateStatementFigure(7, 67, WorkingAccount.KBytesWithdrawnToday);
  }
}
