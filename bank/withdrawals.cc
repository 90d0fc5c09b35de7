// Withdrawals: minutes from the account onto the current call, kilobytes from the
// account into today's download allowance.
//
// The two withdrawals are kinds of movements.h: what they differ in, and how each
// works out its offer, is described here; the course they run is `RunMovement`'s.
// The time withdrawal gives its minutes to the call's time in the drop files and keeps
// clear of the BBS's next event; the K-byte withdrawal lowers the downloaded-today
// field of EXITINFO.BBS (`AdjustDownloadedK`). The drop file is found before the account
// changes, so that a vanished drop file can never take minutes or kilobytes from the
// account without giving them to the call; and the account, the journal and the drop
// file all change before the caller is written to again, since any write may find
// the carrier gone and end the visit.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "bank/config.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "bank/movements.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/host_side.h"
#include "door/drop_writeback.h"

namespace {

// Minutes kept clear before the next event, and the room when events are ignored.
constexpr int32_t kEventMargin = 5;
constexpr int32_t kNoEventRoom = 32000;

// What is left of the day limit, at most the balance, and less than the room before
// the next event: the room is how far the caller's time may still grow before it
// would reach the event.
bool OfferTimeWithdrawal(const Visit& visit, int16_t dayLimit, int16_t movedToday, int64_t,
                         int64_t* available) {
  std::optional<int16_t> event;
  if (!Settings().IgnoreEvents) {
    event = HostMinutesToEvent();
    if (!event) {
      // Nothing tells when the BBS's event is: a withdrawal could give the caller time
      // the event then cuts off. The sysop can say to ignore events (/E).
      WriteLine(0, 15, false,
                "The BBS does not tell the bank when its next event is: time withdrawals "
                "are not offered");
      Delay(MessageDelay());
      return false;
    }
  }
  int64_t room = (Settings().IgnoreEvents ? kNoEventRoom : *event - kEventMargin) -
                 CallerInfo().MinutesLeft;
  int64_t offer = std::min<int64_t>({dayLimit - movedToday, visit.WorkingAccount.TimeBalance,
                                     HostMinutesRoom(CallWay::kOnto)});
  if (room < offer) offer = room - 1;
  if (offer < 1) offer = 0;
  if (offer == 0) {
    WriteLine(0, 15, false, "Sorry but there are 0 minutes available for withdrawal");
    if (room < 1) {
      WriteText(0, 15, false, "A System Even is scheduled in ");
      WriteText(0, 12, false, std::to_string(HostMinutesToEvent().value_or(*event)));
      WriteLine(0, 15, false, " minutes");
    }
    NewLine();
    Delay(MessageDelay());
    return false;
  }
  *available = offer;
  return true;
}

// What is left of the day limit, at most the balance; an offer of 0 is made like any
// other. The downloaded-today field must not wrap below its range (exit code 7 here
// when the drop file is gone, before the account changes).
bool OfferKBytesWithdrawal(const Visit& visit, int16_t dayLimit, int16_t movedToday, int64_t,
                           int64_t* available) {
  int64_t offer = dayLimit - movedToday;
  if (visit.WorkingAccount.KBytesBalance < offer) offer = visit.WorkingAccount.KBytesBalance;
  const int64_t room = HostKBytesRoom(CallWay::kOnto);
  if (offer > room) offer = room;
  *available = offer;
  return true;
}

constexpr MovementKind kTimeWithdrawal = {
    .DayLimit = &BankConfigRecord::MaxTimeWithdraw,
    .MovedToday = &DailyFigures::TimeWithdrawnToday,
    .Balance = &WorkingFigures::TimeBalance,
    .Sign = -1,
    .Kilobytes = false,
    .MinimumUse = false,
    .RoomFirst = false,
    .AlreadyText = "You have already withdrawn ",
    .TodayText = " minutes today",
    .OfferText = " minutes available for withdrawal",
    .HowMuchPrompt = "Withdraw how much: ",
    .JournalText = "Withdraw Time",
    .StatementRow = 7,
    .Offer = OfferTimeWithdrawal,
};

constexpr MovementKind kKBytesWithdrawal = {
    .DayLimit = &BankConfigRecord::MaxKBytesWithdraw,
    .MovedToday = &DailyFigures::KBytesWithdrawnToday,
    .Balance = &WorkingFigures::KBytesBalance,
    .Sign = -1,
    .Kilobytes = true,
    .MinimumUse = false,
    .RoomFirst = false,
    .AlreadyText = "You have already withdrawn ",
    .TodayText = " kilobytes today",
    .OfferText = " kilobytes available for withdrawal",
    .HowMuchPrompt = "Withdraw how much: ",
    .JournalText = "Withdraw KBytes",
    .StatementRow = 7,
    .Offer = OfferKBytesWithdrawal,
};

}  // namespace

void WithdrawTime(Visit& visit) { RunMovement(visit, kTimeWithdrawal); }

void WithdrawKBytes(Visit& visit) { RunMovement(visit, kKBytesWithdrawal); }
