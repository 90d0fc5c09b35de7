// The course of a deposit or a withdrawal (movements.h), a movement whole or not at
// all, and the small pieces every banking operation shares: the amount typed, the
// choice keys, the drop file that must still be there and the room of its
// downloaded-today field.
#include "bank/movements.h"

#include <cstdint>
#include <exception>
#include <string>

#include "bank/account_file.h"
#include "bank/bank.h"
#include "door/door.h"
#include "door/exit_info.h"

namespace {

void Pause() { Delay(MessageDelay); }

void WriteNumber(uint8_t fg, int64_t value) {
  WriteText(0, fg, false, std::to_string(value));
}

std::string ExitInfoName() { return CallerInfo.DropPath.str() + "exitinfo.bbs"; }

// The movement on the call's side, then its journal entry: minutes through the call's
// time in the drop files, kilobytes through the downloaded-today field of
// EXITINFO.BBS (`AdjustDownloadedK` journals them itself). An entry that cannot be
// written gives the call its minutes back.
void MoveOnTheCall(const MovementKind& kind, int16_t amount) {
  JournalDescription = kind.JournalText;
  if (kind.Kilobytes) {
    AdjustDownloadedK(kind.Sign > 0 ? "PLUS" : "MINUS", amount);
    return;
  }
  const auto toCall = [&kind](int16_t n) {
    if (kind.Sign > 0) {
      SubtractCallerMinutes(n);
    } else {
      AddCallerMinutes(n);
    }
  };
  const auto back = [&kind](int16_t n) {
    if (kind.Sign > 0) {
      AddCallerMinutes(n);
    } else {
      SubtractCallerMinutes(n);
    }
  };
  toCall(amount);
  JournalMovement(static_cast<int16_t>(kind.Sign * amount), 0, [&] { back(amount); });
}

}  // namespace

void ApplyMovement(int32_t WorkingFigures::*balance, int32_t change,
                   int16_t DailyFigures::*counter, int32_t counted) {
  WorkingAccount.*balance += change;
  int16_t& today = WorkingAccount.*counter;
  today = static_cast<int16_t>(today + counted);
}

void RunMovement(const MovementKind& kind) {
  ClearWorkArea();
  const int16_t dayLimit = BankConfig.*kind.DayLimit;
  if (dayLimit < 1) {
    WriteLine(0, 15, false, "This function is disabled");
    Pause();
    return;
  }
  const int32_t room = kind.RoomFirst ? DownloadedKRoom(kind.Sign > 0) : 0;
  const int16_t& movedToday = WorkingAccount.*kind.MovedToday;
  if (movedToday >= dayLimit) {
    WriteText(0, 15, false, kind.AlreadyText);
    WriteNumber(12, movedToday);
    WriteLine(0, 15, false, kind.TodayText);
    Pause();
    return;
  }
  if (kind.MinimumUse && MinutesUsedThisCall() < BankConfig.MinMinutesBeforeDeposit) {
    ShowMinimumUseNotice();
    return;
  }

  int64_t available = 0;
  if (!kind.Offer(dayLimit, movedToday, room, &available)) return;
  WriteText(0, 15, false, "There are ");
  WriteNumber(12, available);
  WriteLine(0, 15, false, kind.OfferText);
  WriteText(0, 14, false, kind.HowMuchPrompt);
  const std::string answer = InputLine("", 0, 4);
  if (answer.empty()) return;
  int64_t amount = 0;
  if (!AmountFromText(answer, &amount) || amount < 0 || amount > available) {
    NewLine();
    WriteLine(0, 15, false, "Illegal value!");
    Pause();
    return;
  }

  // The caller's record, the call and the journal change together, in that order,
  // before the caller sees another byte: every write to the caller may find the
  // carrier gone and end the visit, which must not leave the amount in the account
  // and on the call at once, or in neither; a failure among them takes back what was
  // made (a movement, movements.h). The drop file found when the offer was made may
  // have gone while the caller typed: it is looked for again before anything changes.
  RequireExitInfo(kind.Kilobytes ? 7 : 5);
  MovementGuard movement;
  const int32_t moved = static_cast<int32_t>(amount);
  ApplyMovement(kind.Balance, kind.Sign * moved, kind.MovedToday, moved);
  if (!movement.PostToAccount()) {
    // The record cannot take what was offered (another node raised it meanwhile):
    // as for an amount above the offer, nothing has moved.
    NewLine();
    WriteLine(0, 15, false, "Illegal value!");
    Pause();
    return;
  }
  MoveOnTheCall(kind, static_cast<int16_t>(moved));
  NewLine();
  WriteLine(0, 15, false, "Recording transaction...");
  if (CallerInfo.AnsiEnabled) {
    const int column = kind.Kilobytes ? 67 : 26;
    UpdateStatementFigure(5, column, WorkingAccount.*kind.Balance);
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

void RequireExitInfo(int missingCode) {
  if (!DirectorySearchFinds(ExitInfoName())) Halt(missingCode);
}

int32_t DownloadedKRoom(bool plus) {
  const int32_t downloaded = ReadExitInfo(ExitInfoName(), 7).KBytesDownloadedToday;
  return plus ? INT16_MAX - downloaded : downloaded - INT16_MIN;
}

namespace {

// The innermost guard alive, whose movement `JournalMovement` journals.
MovementGuard* CurrentMovement = nullptr;

}  // namespace

MovementGuard::MovementGuard()
    : before_(WorkingAccount),
      minutesLeft_(CallerInfo.MinutesLeft),
      outer_(CurrentMovement),
      unwinding_(std::uncaught_exceptions()) {
  CurrentMovement = this;
}

MovementGuard::~MovementGuard() {
  CurrentMovement = outer_;
  // Only an end of the program unwinding through the movement takes it back; a
  // movement that returns normally has been made. The call's minutes follow the
  // drop files: when they have moved and stay moved (a DORINFO1.DEF found missing
  // after EXITINFO.BBS was rewritten), so has the movement.
  if (std::uncaught_exceptions() <= unwinding_ || stands_ ||
      CallerInfo.MinutesLeft != minutesLeft_) {
    return;
  }
  WorkingAccount = before_;
  if (!posted_) return;
  // The record without the movement. The end already under way is the one reported,
  // whatever this meets; a record that cannot be written now keeps the movement, and
  // the exit write-back tries again (the working figures differ from those written).
  const ExitStatus failure = ProgramExit;
  try {
    StoreWorkingAccount(BalanceOverflow::kSaturate);
  } catch (...) {
  }
  ProgramExit = failure;
}

bool MovementGuard::PostToAccount() {
  if (!StoreWorkingAccount(BalanceOverflow::kRefuse)) {
    WorkingAccount = before_;
    return false;
  }
  posted_ = true;
  return true;
}

void MovementGuard::TakeBack() {
  WorkingAccount = before_;
  if (!posted_) return;
  posted_ = false;
  // Ends the program when the record cannot be written; the exit write-back then
  // tries again.
  StoreWorkingAccount(BalanceOverflow::kSaturate);
}

void JournalMovement(std::string_view entries, const std::function<void()>& undo) {
  try {
    AppendJournalEntries(entries);
    // Made and journalled: whatever ends the program from here on, the movement is
    // kept.
    if (CurrentMovement) CurrentMovement->Stand();
  } catch (const ProgramHalt&) {
    // The journal's failure is the one reported, whatever the undo meets.
    const ExitStatus failure = ProgramExit;
    bool undone = false;
    try {
      undo();
      undone = true;
    } catch (const ProgramHalt&) {
    }
    ProgramExit = failure;
    if (!undone && CurrentMovement) CurrentMovement->Stand();
    throw;
  }
}

void JournalMovement(int16_t timeAmount, int16_t kbytesAmount, const std::function<void()>& undo) {
  JournalMovement(JournalEntryBytes(timeAmount, kbytesAmount), undo);
}
