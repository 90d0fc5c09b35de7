// The course of a deposit or a withdrawal (movements.h), a movement whole or not at
// all, and the small pieces every banking operation shares: the amount typed and the
// choice keys.
#include "bank/movements.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "bank/account_file.h"
#include "bank/bank_book.h"
#include "bank/config.h"
#include "bank/records.h"
#include "bank/statement.h"
#include "bank/visit.h"
#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/drop_writeback.h"
#include "door/text_file.h"

namespace {

void Pause() { Delay(MessageDelay()); }

void WriteNumber(uint8_t fg, int64_t value) {
  WriteText(0, fg, false, std::to_string(value));
}

// The movement on the call's side: minutes through the call's time in the drop files,
// kilobytes through today's download allowance, on the host's side (host_side.h: the
// drop files, MODUSER.DAT, DOOR.SYS). Once the call has them, the undo that takes them
// back is the movement's.
void MoveOnTheCall(Movement& movement, const MovementKind& kind, int16_t amount) {
  // A deposit takes from the call, a withdrawal gives to it.
  const int onTheCall = kind.Sign > 0 ? -amount : amount;
  if (kind.Kilobytes) {
    MoveCallKBytes(onTheCall);
    movement.MadeOtherSide([onTheCall] { MoveCallKBytes(-onTheCall); });
    return;
  }
  const CallMinutesMoved moved = MoveCallMinutes(onTheCall);
  movement.MadeOtherSide([onTheCall] { MoveCallMinutes(-onTheCall); });
  if (moved == CallMinutesMoved::kExitInfoOnly) {
    // The BBS takes the call's time from EXITINFO.BBS, which has it: the movement is
    // made, and the missing DORINFO1.DEF ends the visit.
    movement.Stand();
    Halt(4);
  }
}

// Tells the caller that a deposit needs more use of the BBS: VORNUSE.TXT when there
// is one, else the built-in sentence; then waits for a key.
void ShowMinimumUseNotice() {
  NewLine();
  if (DirectorySearchFinds("VORNUSE.TXT")) {
    ShowTextFile("VORNUSE.TXT");
  } else {
    WriteText(0, 15, false, "You must use the BBS for at least ");
    WriteNumber(12, BankConfig().MinMinutesBeforeDeposit);
    WriteLine(0, 15, false, " minutes before making a deposit");
  }
  NewLine();
  PressAnyKey("Press any key to continue", 13);
}

}  // namespace

bool HostTakes(bool kilobytes, CallWay way) {
  const std::string refused = kilobytes ? HostRefusesKBytes(way) : HostRefusesMinutes(way);
  if (refused.empty()) return true;
  WriteLine(0, 15, false, refused);
  Pause();
  return false;
}

bool MovementSwitchedOn(int16_t dayLimit) {
  if (dayLimit >= 1) return true;
  WriteLine(0, 15, false, "This function is disabled");
  Pause();
  return false;
}

bool DayLimitLeft(int16_t dayLimit, int16_t movedToday, std::string_view alreadyText,
                  std::string_view todayText) {
  if (movedToday < dayLimit) return true;
  WriteText(0, 15, false, alreadyText);
  WriteNumber(12, movedToday);
  WriteLine(0, 15, false, todayText);
  Pause();
  return false;
}

std::optional<TypedAmount> ReadAmount(std::string_view prompt) {
  WriteText(0, 14, false, prompt);
  TypedAmount typed;
  typed.Text = InputLine("", 0, 4);
  if (typed.Text.empty()) return std::nullopt;
  typed.Number = AmountFromText(typed.Text, &typed.Amount) && typed.Amount >= 0;
  return typed;
}

void RefuseAmount(std::string_view text) {
  NewLine();
  WriteLine(0, 15, false, text);
  Pause();
}

void ApplyMovement(Visit& visit, int32_t WorkingFigures::*balance, int32_t change,
                   int16_t DailyFigures::*counter, int32_t counted) {
  visit.WorkingAccount.*balance += change;
  int16_t& today = visit.WorkingAccount.*counter;
  today = static_cast<int16_t>(today + counted);
}

void RunMovement(Visit& visit, const MovementKind& kind) {
  ClearWorkArea();
  // A host that cannot take the movement back makes it no offer: it would make
  // minutes or kilobytes out of nothing.
  const CallWay way = kind.Sign > 0 ? CallWay::kOff : CallWay::kOnto;
  if (!HostTakes(kind.Kilobytes, way)) return;
  const int16_t dayLimit = BankConfig().*kind.DayLimit;
  if (!MovementSwitchedOn(dayLimit)) return;
  const int64_t room = kind.RoomFirst ? HostKBytesRoom(way) : 0;
  const int16_t& movedToday = visit.WorkingAccount.*kind.MovedToday;
  if (!DayLimitLeft(dayLimit, movedToday, kind.AlreadyText, kind.TodayText)) return;
  if (kind.MinimumUse) {
    const std::optional<int16_t> used = HostMinutesUsed();
    if (!used && BankConfig().MinMinutesBeforeDeposit > 0) {
      WriteLine(0, 15, false,
                "The BBS does not tell the bank how long you have been on line: deposits are "
                "not offered");
      Pause();
      return;
    }
    if (used && *used < BankConfig().MinMinutesBeforeDeposit) {
      ShowMinimumUseNotice();
      return;
    }
  }

  int64_t available = 0;
  if (!kind.Offer(visit, dayLimit, movedToday, room, &available)) return;
  WriteText(0, 15, false, "There are ");
  WriteNumber(12, available);
  WriteLine(0, 15, false, kind.OfferText);
  const std::optional<TypedAmount> typed = ReadAmount(kind.HowMuchPrompt);
  if (!typed) return;
  const int64_t amount = typed->Amount;
  if (!typed->Number || amount > available) {
    RefuseAmount("Illegal value!");
    return;
  }

  // The caller's record, the call and the journal change together, in that order,
  // before the caller sees another byte: every write to the caller may find the
  // carrier gone and end the visit, which must not leave the amount in the account
  // and on the call at once, or in neither; a failure among them takes back what was
  // made (a movement, movements.h). The drop file found when the offer was made may
  // have gone while the caller typed: it is looked for again before anything changes.
  RequireHostSide(kind.Kilobytes ? 7 : 5);
  Movement movement(visit);
  const int32_t moved = static_cast<int32_t>(amount);
  ApplyMovement(visit, kind.Balance, kind.Sign * moved, kind.MovedToday, moved);
  if (!movement.PostToAccount()) {
    // The record cannot take what was offered (another node raised it meanwhile):
    // as for an amount above the offer, nothing has moved.
    RefuseAmount("Illegal value!");
    return;
  }
  MoveOnTheCall(movement, kind, static_cast<int16_t>(moved));
  const int16_t signedAmount = static_cast<int16_t>(kind.Sign * moved);
  movement.Journal(JournalEntryBytes(visit, kind.JournalText, kind.Kilobytes ? 0 : signedAmount,
                                     kind.Kilobytes ? signedAmount : 0));
  NewLine();
  WriteLine(0, 15, false, "Recording transaction...");
  if (CallerInfo().AnsiEnabled) {
    const int column = kind.Kilobytes ? 67 : 26;
    UpdateStatementFigure(5, column, visit.WorkingAccount.*kind.Balance);
    UpdateStatementFigure(kind.StatementRow, column, movedToday);
  }
}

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

Movement::Movement(Visit& visit)
    : visit_(visit), before_(visit.WorkingAccount), unwinding_(std::uncaught_exceptions()) {}

Movement::~Movement() {
  // Only an end of the program unwinding through the movement takes it back; a
  // movement that returns normally has been made or refused.
  if (std::uncaught_exceptions() > unwinding_) TakeBackOnTheWayOut();
}

void Movement::TakeBackOnTheWayOut() {
  if (stands_) return;
  if (otherSide_) {
    if (const auto failure = RecoverDuringEnd(undoOtherSide_)) {
      // The other side keeps the movement, and so does the account: it stands, and
      // only its journal entry is missing. The log tells why.
      NoteFailureDuringEnd(*failure);
      return;
    }
  }
  visit_.WorkingAccount = before_;
  if (!posted_) return;
  // The record without the movement. A record that cannot be written now keeps it, and
  // the exit write-back tries again (the working figures differ from those written).
  if (const auto failure = RecoverDuringEnd([this] { StoreWorkingAccount(visit_, BalanceOverflow::kSaturate); })) {
    NoteFailureDuringEnd(*failure);
  }
}

bool Movement::PostToAccount() {
  if (!StoreWorkingAccount(visit_, BalanceOverflow::kRefuse)) {
    visit_.WorkingAccount = before_;
    return false;
  }
  posted_ = true;
  return true;
}

void Movement::TakeBack() {
  visit_.WorkingAccount = before_;
  if (!posted_) return;
  posted_ = false;
  // Ends the program when the record cannot be written; the exit write-back then
  // tries again.
  StoreWorkingAccount(visit_, BalanceOverflow::kSaturate);
}

void Movement::MadeOtherSide(std::function<void()> undo) {
  otherSide_ = true;
  undoOtherSide_ = std::move(undo);
}

void Movement::Journal(std::string_view entries) {
  AppendJournalEntries(entries);
  // Made and journalled: whatever ends the program from here on, the movement is kept.
  stands_ = true;
}
