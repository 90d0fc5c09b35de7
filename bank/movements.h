// The one course of a deposit or a withdrawal, the one step by which every banking
// operation changes the caller's working figures, and the one by which a movement
// reaches the caller's record (`Movement::PostToAccount`, with the order of the
// parts of a movement below).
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
#include <optional>
#include <string>
#include <string_view>

#include "bank/records.h"
#include "bank/visit.h"
#include "door/host_side.h"

// listing.cc, sysop_admin.cc)

// The movements of the menu: deposits, withdrawals, transfers and the purchase. Each
// runs in the work area (after `ClearWorkArea`), tells the caller when it is disabled
// (a day limit below 1), refused or given an illegal value, and changes nothing then.
// A movement changes `WorkingAccount` and the caller's record in VORN.DAT, then the
// drop files (minutes and kilobytes of this call) or the receiver's record, then the
// journal, all before the caller is written to again (bank/movements.h). No offer
// and no credit takes a balance past the top of its signed 32-bit range. Each ends
// the program as `GetKey` does, with the exit codes of the drop files when one has
// gone (5 or 4 for minutes, 7 for kilobytes), with 9 when a VORN.DAT lock is
// refused; any other file failure is a run-time error.
//
// Minutes from the call into the account, within the day limit, the minutes left less
// 5, the balance ceiling and the minimum use of the BBS on this call; and kilobytes of
// today's download allowance (raising EXITINFO.BBS's kilobytes downloaded today).
void DepositTime(Visit& visit);
void DepositKBytes(Visit& visit);
// Minutes from the account onto the call, within the day limit, the balance and the
// room before the BBS's next event (unless /E); and kilobytes into today's download
// allowance (lowering EXITINFO.BBS's kilobytes downloaded today).
void WithdrawTime(Visit& visit);
void WithdrawKBytes(Visit& visit);
// Minutes or kilobytes from the caller's account to another user's, found in VORN.DAT
// by any part of the name and confirmed by the caller: the receiver is credited at
// once under its record's lock, with a notice for its next visit. A receiver whose
// balance cannot take the amount is refused with "Unable to complete transfer to ".
void TransferTime(Visit& visit);
void TransferKBytes(Visit& visit);
// Download kilobytes for today bought with minutes of the account at the sysop's
// price, within the day's purchase limit; the kilobytes go into EXITINFO.BBS, not the
// account.
void PurchaseKBytes(Visit& visit);

// Small pieces the operations share (movements.cc).
//
// A typed amount as a decimal number: optional leading spaces, an optional sign and
// digits only ("010" is 10); false for anything else or for more than 18 digits.
bool AmountFromText(std::string_view text, int64_t* value);
// Upper-cased keys from `GetKey` until one of keys; Enter (13) counts as enterAs when
// that is not 0. Returns the key (enterAs for Enter).
unsigned char ReadChoiceKey(std::string_view keys, unsigned char enterAs = 0);

// The openings every movement of the menu shares (the transfers' too, with their own
// texts). The host's side can take a movement of minutes, or kilobytes, this way:
// otherwise the host's reason is said, in one plain line, and the answer is false
// after a pause (host_side.h).
bool HostTakes(bool kilobytes, CallWay way);
// The movement is switched on: a day limit below 1 says "This function is
// disabled", pauses and answers false.
bool MovementSwitchedOn(int16_t dayLimit);
// Some of the day limit is left: otherwise alreadyText, the figure moved today in
// light red and todayText are said, and the answer is false after a pause.
bool DayLimitLeft(int16_t dayLimit, int16_t movedToday, std::string_view alreadyText,
                  std::string_view todayText);
// The amount the caller types after prompt (yellow), at most four characters: nothing
// when only Enter was typed; else the text as typed and whether it is a number of 0
// or more (`AmountFromText`).
struct TypedAmount {
  std::string Text;
  bool Number = false;
  int64_t Amount = 0;
};
std::optional<TypedAmount> ReadAmount(std::string_view prompt);
// A line end, then text in white, then a pause: the refusal of an amount.
void RefuseAmount(std::string_view text);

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
  bool (*Offer)(const Visit& visit, int16_t dayLimit, int16_t movedToday, int64_t room,
                int64_t* available);
};

// Runs one operation of the kind from the cleared work area to the rewritten
// statement: the day limit, the offer, the amount typed (at most 4 characters; empty
// returns at once), then the movement, which changes the caller's record, the call's
// drop files and the journal, whole or not at all (below), before the caller is
// written to again. Ends the program with exit code 5 (minutes) or 7 (kilobytes)
// when EXITINFO.BBS has gone while the caller typed, before anything changes.
void RunMovement(Visit& visit, const MovementKind& kind);

// The caller's working figures changed by one movement: the balance by change, the
// day's counter by counted. Every operation that moves minutes or kilobytes
// (deposits, withdrawals, transfers, the purchase) changes `WorkingAccount` here and
// nowhere else, inside a `Movement`, and then writes it into the caller's record
// with `Movement::PostToAccount`. The offers keep every balance within its
// signed 32-bit range.
void ApplyMovement(Visit& visit, int32_t WorkingFigures::*balance, int32_t change,
                   int16_t DailyFigures::*counter, int32_t counted);

// A movement is whole or not at all, and it is in every file it changes as soon as it
// is made. It has three parts, made in this order, with nothing written to the caller
// between them (any write to the caller may find the carrier gone and end the
// visit):
//
//   1. the caller's account: `WorkingAccount` changed (`ApplyMovement`) and written
//      into the caller's record at once (`PostToAccount`), merged as the exit
//      write-back merges (`StoreWorkingAccount`: the record's balances as they stand,
//      plus the visit's change since the last write; the visit's own daily counters);
//   2. the other side: the call in the drop files (minutes in EXITINFO.BBS, then
//      DORINFO1.DEF; kilobytes in EXITINFO.BBS's downloaded-today field), or the
//      receiver's record;
//   3. its journal entry (`Journal`).
//
// The account comes first because it is the one part that another node can keep
// from us, by holding the caller's record: a lock refused there (exit code 9) leaves
// nothing moved and nothing to take back, and no part of the movement is written
// while the node waits for that lock. The journal comes last, so that it never holds
// the entry of a movement that is not whole. The end of the visit writes only what
// is left (the ceiling cut of retrieval when nothing moved); a movement is never
// written twice.
//
// A `Movement` records which of its parts it has made, and a failure that ends the
// program before the entry is written (a file call, a drop file gone, a lock refused,
// the carrier or the time lost while waiting for a receiver's lock) takes back
// exactly those as the end unwinds through it, whatever else changed meanwhile (the
// call's clock may have counted down a minute): the other side through the undo given
// with `MadeOtherSide`, then the account by writing the record again without the
// movement, `WorkingAccount` as the movement found it. A movement whose other side was
// made and must stay (`Stand`: EXITINFO.BBS rewritten, then DORINFO1.DEF found
// missing, so that the BBS takes the call's time as moved) is not taken back, and
// neither is one whose other side cannot be undone; its entry is then all that is
// missing. A take-back that fails is noted as a failure of its own during the end
// (`NoteFailureDuringEnd`), which the error log shows after the end's own entry; the
// exit code stays that of the end under way. When the record itself cannot be written
// back (a disk that stays full), the movement stays in the record with the other side
// taken back; `WorkingAccount` is put back all the same, so that the exit write-back,
// which writes what differs from the figures last written, tries once more.
//
// A visit killed in the middle of a movement (SIGKILL, a power loss) leaves at most
// that one movement part made:
//   - killed before the record is written: nothing of it;
//   - after the record, before the other side: the account has it and the call or
//     the receiver has not. A deposit is then in the account and still on the call
//     (created, to the caller's good); a withdrawal, a purchase or a transfer has
//     left the account and reached nobody (lost to the caller);
//   - after the other side (or between EXITINFO.BBS and DORINFO1.DEF, of which the BBS
//     takes the call's time from the first), before the entry: the movement is whole
//     and only its journal entry is missing.
// So for every visit, the change of the caller's record is the sum of the visit's
// journal entries plus at most one movement's account part, and the change of the
// call and of the receivers is that sum plus at most the other part of that same
// movement; the ceiling cut of retrieval, when there is one, reaches the record with
// the first movement.
class Movement {
 public:
  explicit Movement(Visit& visit);
  ~Movement();
  Movement(const Movement&) = delete;
  Movement& operator=(const Movement&) = delete;
  // The account part: `WorkingAccount`, as `ApplyMovement` left it, into the caller's
  // record. False, with `WorkingAccount` put back and nothing written, when the
  // record cannot hold the result (another node has raised it near the top of its
  // range meanwhile) or is no longer there; the caller is then told the amount cannot
  // be moved. Exit code 9 when the record's lock cannot be had.
  bool PostToAccount();
  // Takes the movement back before its other side was made (a receiver that cannot
  // take it): `WorkingAccount` put back and, once posted, the record written again.
  void TakeBack();
  // The other side is made; undo takes it back. Undo runs while the program's end
  // unwinds through the movement, so it may use what the movement's own function
  // holds, and may itself end the program (the movement then stands).
  void MadeOtherSide(std::function<void()> undo);
  // The other side was made and stays whatever ends the program now.
  void Stand() { stands_ = true; }
  // The last part: the movement's entries appended to the journal in one write;
  // from then on it stands. A journal that cannot be written ends the program with
  // its error, and the movement is taken back on the way out.
  void Journal(std::string_view entries);

 private:
  void TakeBackOnTheWayOut();

  Visit& visit_;
  WorkingFigures before_;
  int unwinding_;
  bool posted_ = false;
  bool otherSide_ = false;
  std::function<void()> undoOtherSide_;
  bool stands_ = false;
};
