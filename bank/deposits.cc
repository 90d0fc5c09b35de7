// Deposits: minutes off the current call, kilobytes off today's download allowance,
// into the caller's account.
//
// The two deposits are kinds of movements.h: what they differ in, and how each works
// out its offer, is described here; the course they run is `RunMovement`'s. The time
// deposit takes its minutes from the call's time in the drop files, the K-byte
// deposit raises the kilobytes-downloaded-today field of EXITINFO.BBS
// (`AdjustDownloadedK`, the one routine that changes that field). Each is a movement
// (movements.h): the caller's record first, then the call, the journal entry last,
// and a failure between them leaves none of them changed. An offer never goes beyond
// the room left in the balance it goes into, so that no balance can wrap past the top
// of its signed 32-bit range.

#include <algorithm>
#include <cstdint>
#include <string>

#include "bank/config.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "bank/movements.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/host_side.h"

namespace {

// Minutes that stay with the caller and the most one deposit can move.
constexpr int32_t kTimeReserve = 5;
constexpr int32_t kTimeDepositCap = 32000;

// An offer cut to what the balance can still take below the top of its range; like
// the balance ceiling, it may leave 0, which is offered as it is.
int64_t WithinRoom(int64_t offer, int32_t balance) {
  const int64_t room = int64_t{INT32_MAX} - balance;
  return offer > room ? room : offer;
}

// The minutes left on the call less the reserve, at most the day limit, the cap and
// what the host can take back (a minute bank), then what is left of the day limit,
// then what the balance ceiling leaves (which may be 0 or less, and is offered as it
// is), at most what the balance can take.
bool OfferTimeDeposit(const Visit& visit, int16_t dayLimit, int16_t movedToday, int64_t,
                      int64_t* available) {
  int64_t offer = std::min<int64_t>({CallerInfo().MinutesLeft - kTimeReserve, dayLimit,
                                     kTimeDepositCap, HostMinutesRoom(CallWay::kOff)});
  if (offer < 1) offer = 0;
  if (offer == 0) {
    WriteLine(0, 15, false, "Sorry but there are 0 minutes available for deposit");
    Delay(MessageDelay());
    NewLine();
    return false;
  }
  if (movedToday + offer > dayLimit) offer = dayLimit - movedToday;
  if (BankConfig().MaxTimeBalance != 0 &&
      static_cast<int64_t>(visit.WorkingAccount.TimeBalance) + offer > BankConfig().MaxTimeBalance) {
    offer = static_cast<int64_t>(BankConfig().MaxTimeBalance) - visit.WorkingAccount.TimeBalance;
  }
  *available = WithinRoom(offer, visit.WorkingAccount.TimeBalance);
  return true;
}

// What is left of the day limit, then what the balance ceiling leaves, at most what
// the balance can take; an offer of 0 is made like any other. The host's room bounds
// it: the credits the host said the caller has, or, for EXITINFO.BBS, only so far as
// the downloaded-today field must not wrap (the record carries no daily download
// limit that would tell how much of today's allowance is left).
bool OfferKBytesDeposit(const Visit& visit, int16_t dayLimit, int16_t movedToday, int64_t room,
                        int64_t* available) {
  int64_t offer = dayLimit - movedToday;
  if (BankConfig().MaxKBytesBalance != 0 &&
      static_cast<int64_t>(visit.WorkingAccount.KBytesBalance) + offer >= BankConfig().MaxKBytesBalance) {
    offer = static_cast<int64_t>(BankConfig().MaxKBytesBalance) - visit.WorkingAccount.KBytesBalance;
  }
  if (offer > room) offer = room;
  *available = WithinRoom(offer, visit.WorkingAccount.KBytesBalance);
  return true;
}

constexpr MovementKind kTimeDeposit = {
    .DayLimit = &BankConfigRecord::MaxTimeDeposit,
    .MovedToday = &DailyFigures::TimeDepositedToday,
    .Balance = &WorkingFigures::TimeBalance,
    .Sign = +1,
    .Kilobytes = false,
    .MinimumUse = true,
    .RoomFirst = false,
    .AlreadyText = "You have already deposited ",
    .TodayText = " minutes today",
    .OfferText = " minutes available for deposit",
    .HowMuchPrompt = "Deposit how much: ",
    .JournalText = "Deposit Time",
    .StatementRow = 6,
    .Offer = OfferTimeDeposit,
};

constexpr MovementKind kKBytesDeposit = {
    .DayLimit = &BankConfigRecord::MaxKBytesDeposit,
    .MovedToday = &DailyFigures::KBytesDepositedToday,
    .Balance = &WorkingFigures::KBytesBalance,
    .Sign = +1,
    .Kilobytes = true,
    .MinimumUse = true,
    .RoomFirst = true,
    .AlreadyText = "You have already deposited ",
    .TodayText = " kilobytes today",
    .OfferText = " kilobytes available for deposit",
    .HowMuchPrompt = "Deposit how much: ",
    .JournalText = "Deposit KBytes",
    .StatementRow = 6,
    .Offer = OfferKBytesDeposit,
};

}  // namespace

void DepositTime(Visit& visit) { RunMovement(visit, kTimeDeposit); }

void DepositKBytes(Visit& visit) { RunMovement(visit, kKBytesDeposit); }
