// Transfers: minutes or kilobytes from the caller's account to another user's.
//
// The receiver is found in VORN.DAT by any part of the name and confirmed by the
// caller; the scan reads each record under its lock and waits for the caller's answer
// with no lock held. The receiver is then credited, and the notice left in the first
// free slot, under the record's lock held from before the read to after the write
// (`UpdateAccountByName`), so that a credit made by another node at the same moment
// is never overwritten. A receiver who is on line elsewhere keeps the credit too: that
// visit's exit write-back adds its own change to the record as it stands then.
// A receiver whose balance cannot take the amount is refused ("Unable to complete
// transfer to " and the name typed), so that no balance wraps past the top of its
// signed 32-bit range. The sender's side is taken from the sender's record first,
// then the receiver credited, then the movement journalled; a part that cannot be
// made takes back the parts before it (a movement, movements.h).

#include <cstdint>
#include <optional>
#include <string>

#include "bank/account_file.h"
#include "bank/bank_book.h"
#include "bank/config.h"
#include "bank/records.h"
#include "bank/statement.h"
#include "bank/visit.h"
#include "bank/movements.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"

namespace {

// What the time and the K-byte transfer differ in.
struct TransferKind {
  int16_t BankConfigRecord::*DayLimit;
  int16_t DailyFigures::*TransferredToday;
  int32_t WorkingFigures::*SenderBalance;
  int32_t AccountRecord::*ReceiverBalance;
  bool Kilobytes;
  const char* TodayText;
  const char* OfferText;
  const char* HowMuchPrompt;
  const char* TooMuchText;
  const char* OwnAccountText;
  const char* DoneText;
  const char* JournalPrefix;
  int FigureColumn;
};

constexpr TransferKind kTimeTransfer = {
    &BankConfigRecord::MaxTimeTransfer,
    &DailyFigures::TimeTransferredToday,
    &WorkingFigures::TimeBalance,
    &AccountRecord::TimeBalance,
    false,
    " minutes today",
    " minutes from your account to another user's account",
    "Transfer how much: ",
    "You Cannot Transfer That Much!",
    "You cannot transfer time to your own account!",
    " minutes to the account for ",
    "T Xfer: ",
    26,
};

constexpr TransferKind kKBytesTransfer = {
    &BankConfigRecord::MaxKBytesTransfer,
    &DailyFigures::KBytesTransferredToday,
    &WorkingFigures::KBytesBalance,
    &AccountRecord::KBytesBalance,
    true,
    " K-Bytes today",
    " K-Bytes from your account to another user's account",
    "Transfer how many: ",
    "You Cannot Transfer That Many!",
    "You cannot transfer K-Bytes to your own account!",
    " K-Bytes to the account for ",
    "K Xfer: ",
    67,
};

void Pause() { Delay(MessageDelay()); }

void RefuseOwnAccount(const TransferKind& kind) { RefuseAmount(kind.OwnAccountText); }

// Whether the receiver's balance can take the amount without leaving its signed
// 32-bit range.
bool CanHold(const TransferKind& kind, const AccountRecord& rec, int64_t amount) {
  return int64_t{rec.*kind.ReceiverBalance} + amount <= INT32_MAX;
}

// Adds the amount to the receiver's balance (which `CanHold` it) and leaves the
// notice in the first free slot; with every slot taken the amount is credited
// without a notice.
void CreditReceiver(const TransferKind& kind, AccountRecord& rec, int16_t amount) {
  rec.*kind.ReceiverBalance += amount;
  TransferNotice* slots = kind.Kilobytes ? rec.KBytesTransferNotices : rec.TimeTransferNotices;
  int count = kind.Kilobytes ? kKBytesNoticeSlots : kTimeNoticeSlots;
  for (int i = 0; i < count; ++i) {
    if (slots[i].FromName.empty()) {
      slots[i].FromName = CallerInfo().UserName;
      slots[i].Amount = static_cast<uint16_t>(amount);
      return;
    }
  }
}

// Undoes `CreditReceiver`: the amount off the balance, and the notice of it (the
// last one from this caller of that amount) cleared.
void TakeBackCredit(const TransferKind& kind, AccountRecord& rec, int16_t amount) {
  // Another node may have lowered the balance meanwhile: it stops at its lowest.
  const int64_t back = int64_t{rec.*kind.ReceiverBalance} - amount;
  rec.*kind.ReceiverBalance = static_cast<int32_t>(back < INT32_MIN ? INT32_MIN : back);
  TransferNotice* slots = kind.Kilobytes ? rec.KBytesTransferNotices : rec.TimeTransferNotices;
  int count = kind.Kilobytes ? kKBytesNoticeSlots : kTimeNoticeSlots;
  for (int i = count - 1; i >= 0; --i) {
    if (slots[i].FromName == CallerInfo().UserName && slots[i].Amount == static_cast<uint16_t>(amount)) {
      slots[i] = TransferNotice{};
      return;
    }
  }
}

void Transfer(Visit& visit, const TransferKind& kind) {
  ClearWorkArea();
  const int16_t dayLimit = BankConfig().*kind.DayLimit;
  int16_t& transferredToday = visit.WorkingAccount.*kind.TransferredToday;
  int32_t& senderBalance = visit.WorkingAccount.*kind.SenderBalance;
  if (!MovementSwitchedOn(dayLimit)) return;
  if (transferredToday >= dayLimit) NewLine();  // the transfers' own spacing
  if (!DayLimitLeft(dayLimit, transferredToday, "You have already transferred ", kind.TodayText)) {
    return;
  }

  int64_t available = dayLimit - transferredToday;
  if (senderBalance < available) available = senderBalance;
  WriteText(0, 15, false, "Transfer up to ");
  WriteText(0, 12, false, std::to_string(available));
  WriteLine(0, 15, false, kind.OfferText);
  const std::optional<TypedAmount> answer = ReadAmount(kind.HowMuchPrompt);
  if (!answer) return;
  const std::string& typed = answer->Text;
  const int64_t amount = answer->Amount;
  if (!answer->Number) {
    RefuseAmount("Illegal value!");
    return;
  }
  if (amount > available) {
    RefuseAmount(kind.TooMuchText);
    return;
  }
  if (amount == 0) return;

  WriteText(0, 15, false, "Enter all or part of the user name to transfer to: ");
  std::string wanted = InputLine("", 1, 35);
  if (wanted.empty()) return;
  if (wanted == UpperCase(CallerInfo().UserName.str())) {
    if (CallerInfo().AnsiEnabled) ClearWorkArea();
    RefuseOwnAccount(kind);
    return;
  }

  // Find and confirm the receiver; no lock is held while the caller answers. A
  // receiver whose balance cannot take the amount is refused there, before anything
  // moves.
  std::string receiver;
  bool ownAccount = false;
  bool full = false;
  NewLine();
  ScanAccounts([&](int32_t, const AccountRecord& rec) {
    if (UpperCase(rec.AccountName.str()).find(wanted) == std::string::npos) return true;
    if (CallerInfo().AnsiEnabled) ClearWorkArea();
    WriteText(0, 15, false, "Transfer to ");
    WriteText(0, 12, false, rec.AccountName.str());
    WriteText(0, 15, false, "? [y,n]: ");
    unsigned char key = ReadChoiceKey("YN");
    WriteLine(0, 15, false, std::string(1, static_cast<char>(key)));
    if (key == 'N') return true;
    if (rec.AccountName == CallerInfo().UserName) {
      ownAccount = true;
    } else {
      receiver = rec.AccountName.str();
      full = !CanHold(kind, rec, amount);
    }
    return false;
  });
  if (ownAccount) {
    RefuseOwnAccount(kind);
    return;
  }
  const auto unable = [&] {
    if (CallerInfo().AnsiEnabled) ClearWorkArea();
    NewLine();
    WriteText(0, 15, false, "Unable to complete transfer to ");
    WriteLine(0, 12, false, wanted);
    Pause();
  };
  if (receiver.empty() || full) {
    unable();
    return;
  }

  // The sender's record first, then the receiver's, then the journal entry (a
  // movement, movements.h), before the caller is written to again: any write may find
  // the carrier gone and end the visit.
  const int16_t sent = static_cast<int16_t>(amount);
  Movement movement(visit);
  ApplyMovement(visit, kind.SenderBalance, -static_cast<int32_t>(amount), kind.TransferredToday,
                static_cast<int32_t>(amount));
  if (!movement.PostToAccount()) {
    RefuseAmount(kind.TooMuchText);
    return;
  }
  // The credit, read and written under one hold of the record's lock. A record that
  // was purged since the caller confirmed it, or credited meanwhile by another node
  // beyond what it can take, receives nothing, and the sender's record gets the
  // amount back.
  bool credited = false;
  UpdateAccountByName(receiver, [&](AccountRecord& rec) {
    if (!CanHold(kind, rec, amount)) return false;
    CreditReceiver(kind, rec, sent);
    credited = true;
    return true;
  });
  if (!credited) {
    movement.TakeBack();
    unable();
    return;
  }

  movement.MadeOtherSide([&] {
    // A receiver purged meanwhile took the credit away with the record.
    UpdateAccountByName(receiver, [&](AccountRecord& rec) {
      TakeBackCredit(kind, rec, sent);
      return true;
    });
  });
  movement.Journal(JournalEntryBytes(visit, std::string(kind.JournalPrefix) + receiver,
                                     kind.Kilobytes ? 0 : sent, kind.Kilobytes ? sent : 0));
  if (CallerInfo().AnsiEnabled) ClearWorkArea();
  NewLine();
  WriteText(0, 15, false, "Transferred ");
  WriteText(0, 12, false, typed);
  WriteText(0, 15, false, kind.DoneText);
  WriteLine(0, 12, false, receiver);
  if (CallerInfo().AnsiEnabled) {
    UpdateStatementFigure(5, kind.FigureColumn, senderBalance);
    UpdateStatementFigure(8, kind.FigureColumn, transferredToday);
  }
  Pause();
}

}  // namespace

void TransferTime(Visit& visit) { Transfer(visit, kTimeTransfer); }

void TransferKBytes(Visit& visit) { Transfer(visit, kKBytesTransfer); }
