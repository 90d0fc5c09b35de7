// The one course of a deposit or a withdrawal, and the one step by which every
// banking operation changes the caller's working figures.
//
// The four operations of the deposit and withdrawal menus differ only in the fields
// and texts of a `MovementKind` and in how each works out its offer;
// deposits.cc and withdrawals.cc describe their two kinds each and run them through
// `RunMovement`, as transfers.cc runs its two kinds from one description. A rule of
// the course (the day limit, the amount typed, the order in which the account, the
// journal and the drop files change) is written once here and holds for all four.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "bank/bank.h"

struct MovementKind {
  int16_t BankConfigRecord::*DayLimit;  // less than 1: the function is disabled
  int16_t DailyFigures::*MovedToday;
  int32_t WorkingFigures::*Balance;
  int Sign;         // +1 into the account (a deposit), -1 out of it (a withdrawal)
  bool Kilobytes;   // kilobytes of today's download allowance, else the call's minutes
  bool MinimumUse;  // the caller must have used the BBS long enough on this call first
  // The drop file is read before the day's figure is looked at, and what its
  // kilobytes-downloaded-today field can still move bounds the offer (the kilobyte
  // deposit: exit code 7 without EXITINFO.BBS, before anything else is said).
  bool RoomFirst;
  const char* AlreadyText;    // "You have already deposited "
  const char* TodayText;      // " minutes today"
  const char* OfferText;      // " minutes available for deposit"
  const char* HowMuchPrompt;  // "Deposit how much: "
  const char* JournalText;    // the journal description, "Deposit Time"
  int StatementRow;           // of the day's figure on the statement (the balance: row 5)
  // The most that may be moved now, after the day limit and the minimum use have
  // been checked: dayLimit and movedToday are the kind's figures, room what the drop
  // file allowed when RoomFirst is set (else 0). False when the caller has been told
  // that nothing is available.
  bool (*Offer)(int16_t dayLimit, int16_t movedToday, int32_t room, int64_t* available);
};

// Runs one operation of the kind from the cleared work area to the rewritten
// statement: the day limit, the offer, the amount typed (at most 4 characters; empty
// returns at once), then the movement, which changes `WorkingAccount`, the call's
// drop files and the journal, whole or not at all (below), before the caller is
// written to again. Ends the
// program with exit code 5 (minutes) or 7 (kilobytes) when EXITINFO.BBS has gone
// while the caller typed, before anything changes.
void RunMovement(const MovementKind& kind);

// The caller's working figures changed by one movement: the balance by change, the
// day's counter by counted. Every operation that moves minutes or kilobytes
// (deposits, withdrawals, transfers, the purchase) changes `WorkingAccount` here and
// nowhere else.
void ApplyMovement(int32_t WorkingFigures::*balance, int32_t change,
                   int16_t DailyFigures::*counter, int32_t counted);

// A movement is whole or not at all. It has two sides, the caller's account
// (`WorkingAccount`, stored at the end of the visit) and the other side (the call in
// the drop files, or the receiver's record), and its journal entry. The sides are
// made first, the entry last, so that a failure anywhere ends the visit with the
// books agreeing:
//   - while a `MovementGuard` lives, an end of the program unwinding through it puts
//     `WorkingAccount` back as the guard found it: a movement whose other side could
//     not be made leaves the account as it was (but one whose minutes are already on
//     the call, `MinutesLeft` moved, stays);
//   - `JournalMovement` appends the entry once both sides are made, and from then on
//     the movement stands, whatever ends the program after it; when the entry
//     cannot be written it takes the other side back through undo, the guard the
//     account, and the journal's error ends the program. When the undo fails as well
//     (a disk that stays full), the movement stands on both sides and only its entry
//     is missing; the error log says why.
class MovementGuard {
 public:
  MovementGuard();
  ~MovementGuard();
  MovementGuard(const MovementGuard&) = delete;
  MovementGuard& operator=(const MovementGuard&) = delete;
  // The movement stands even if the program now ends: `WorkingAccount` is kept.
  void Stand() { stands_ = true; }

 private:
  WorkingFigures before_;
  int16_t minutesLeft_;
  MovementGuard* outer_;
  int unwinding_;
  bool stands_ = false;
};
void JournalMovement(std::string_view entries, const std::function<void()>& undo);
void JournalMovement(int16_t timeAmount, int16_t kbytesAmount, const std::function<void()>& undo);
