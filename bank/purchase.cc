// The K-byte purchase: download kilobytes for today, paid with minutes from the
// account at the sysop's price.
//
// The minutes come off `TimeBalance`, and off the caller's record at once; the
// kilobytes go straight into today's download allowance by lowering the
// downloaded-today field of EXITINFO.BBS. The drop file is found before anything
// changes, so that minutes are never taken for kilobytes that cannot be given.

#include <algorithm>
#include <cstdint>
#include <string>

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
#include "door/host_side.h"
#include "door/drop_writeback.h"

namespace {

void Pause() { Delay(MessageDelay()); }

// The journal's minute figure is 16 bits wide. A purchase whose cost is wider is
// journalled as several purchases, each of as many kilobytes as 32767 minutes pay,
// applied one after the other, so that every entry holds its exact figures and the
// balances after it, and the entries add up to the whole purchase. The entries are
// returned, to be appended together in one write.
std::string ApplyPurchase(Visit& visit, int32_t amount, int32_t price) {
  int32_t perEntry = price > 0 ? INT16_MAX / price : amount;
  if (perEntry < 1) perEntry = 1;
  std::string entries;
  int32_t left = amount;
  do {
    int32_t part = std::min(left, perEntry);
    int32_t cost = part * price;
    ApplyMovement(visit, &WorkingFigures::TimeBalance, -cost, &DailyFigures::KBytesPurchasedToday, part);
    entries += JournalEntryBytes(visit, "Purchase KBytes", static_cast<int16_t>(-cost),
                                 static_cast<int16_t>(part));
    left -= part;
  } while (left > 0);
  return entries;
}

}  // namespace

void PurchaseKBytes(Visit& visit) {
  // The kilobytes bought go into today's allowance on the host's side: a host that
  // reads nothing back would let the caller keep the minutes paid and lose the K.
  ClearWorkArea();
  if (!HostTakes(true, CallWay::kOnto)) return;
  if (BankConfig().MaxKBytesPurchase < 1) {
    WriteLine(0, 15, false, "This function is disabled");
    Pause();
    return;
  }
  // A price below 0 would pay the caller minutes for taking kilobytes; it is taken
  // as 0, free kilobytes, which is the most such a setting can sensibly mean.
  int32_t price = std::max<int32_t>(BankConfig().MinutesPerKByte, 0);
  if (visit.WorkingAccount.KBytesPurchasedToday >= BankConfig().MaxKBytesPurchase ||
      price > visit.WorkingAccount.TimeBalance) {
    WriteLine(0, 15, false, "You may not purchase any more download K today");
    Pause();
    return;
  }
  // Exit code 7 here when the drop file is gone; the field must not wrap either.
  const int32_t room = static_cast<int32_t>(std::min<int64_t>(HostKBytesRoom(CallWay::kOnto), INT32_MAX));

  WriteText(0, 15, false, " The defined daily purchaseable download K is: ");
  WriteText(0, 12, false, std::to_string(BankConfig().MaxKBytesPurchase));
  WriteLine(0, 15, false, "K ");
  WriteText(0, 15, false, " Each download K costs ");
  WriteText(0, 12, false, std::to_string(price));
  WriteLine(0, 15, false, " minutes");

  // The most kilobytes, up to what is left of today's limit, whose cost the balance
  // can pay.
  int32_t offer = BankConfig().MaxKBytesPurchase - visit.WorkingAccount.KBytesPurchasedToday;
  if (price > 0) offer = std::min(offer, visit.WorkingAccount.TimeBalance / price);
  offer = std::min(offer, room);

  WriteText(0, 15, false, " There are ");
  WriteText(0, 12, false, std::to_string(offer));
  WriteLine(0, 15, false, " download kilobytes available for purchase.");
  WriteText(0, 14, false, " Purchase how much: ");
  std::string answer = InputLine("", 0, 4);
  if (answer.empty()) return;
  int64_t amount = 0;
  if (!AmountFromText(answer, &amount) || amount < 0 || amount > offer) {
    ClearWorkArea();
    WriteLine(0, 15, false, " Illegal value!");
    Pause();
    return;
  }

  // The caller's record, the drop file and the journal, in that order, before the
  // caller is written to (a movement, movements.h): a write to the caller may end the
  // visit.
  RequireHostSide(7);
  Movement movement(visit);
  const std::string entries = ApplyPurchase(visit, static_cast<int32_t>(amount), price);
  if (!movement.PostToAccount()) {
    ClearWorkArea();
    WriteLine(0, 15, false, " Illegal value!");
    Pause();
    return;
  }
  const int16_t kbytes = static_cast<int16_t>(amount);
  MoveCallKBytes(kbytes);
  movement.MadeOtherSide([kbytes] { MoveCallKBytes(-kbytes); });
  movement.Journal(entries);
  if (CallerInfo().AnsiEnabled) ClearWorkArea();
  WriteLine(0, 15, false, " Recording transaction...");
  if (CallerInfo().AnsiEnabled) {
    UpdateStatementFigure(5, 26, visit.WorkingAccount.TimeBalance);
    UpdateStatementFigure(9, 67, visit.WorkingAccount.KBytesPurchasedToday);
  }
}
