/*
 * Carries each movement of minutes or kilobytes to the place the host reads back, choosing by
 * `Host.Kind` in every call. For the drop files the work is handed on to the writeback functions;
 * for the other two kinds that are read back, running totals of the visit are kept and a whole
 * file is rebuilt from them after a movement. `StartHostSide` must come first, since it sets the
 * kind and the opening balances. Callers then ask for a refusal and the room before they move
 * anything, because `MoveCallMinutes` and `MoveCallKBytes` check neither.
 */
#include "door/host_side.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "door/door_exit.h"
#include "door/door_startup.h"
#include "door/door_sys.h"
#include "door/drop_files.h"
#include "door/moduser.h"
#include "door/status_line.h"
#include "platform/files.h"

namespace {

// The one state behind every function here; after the start only `WriteHostTotals` changes it, so
// the totals and the file on disk advance together.
HostSideState Host;

constexpr int64_t kCreditsPerKByte = 1024;
constexpr int64_t kMost = INT32_MAX;

const char kNothingBack[] = "The BBS cannot take minutes or kilobytes back from the bank";
const char kNoKBytesBack[] = "The BBS cannot take kilobytes back from the bank";
const char kNoMinuteBank[] =
    "The BBS did not tell the bank your minute bank: time deposits are not offered";
const char kNoCredits[] =
    "The BBS did not tell the bank your credits: K-byte deposits are not offered";
const char kCappedBank[] =
    "The BBS tells no minute bank above 32767 minutes: time movements are not offered";

// No separator is added, so `DropPath` has to end with its own.
std::string DropName(std::string_view name) { return CallerInfo().DropPath.str() + std::string(name); }

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// The minute bank as the visit has left it so far.
int64_t BankNow() { return Host.MinuteBank.value_or(0) + Host.MovedMinutes; }

// MODUSER.DAT with the visit's net change so far, whole, in one step (a temporary
// file synced and renamed over it), so that a door killed at any moment leaves the
// host a file that agrees with VORN.DAT but for the one movement in flight.
int WriteModUser(int64_t minutes, int64_t credits) {
  // The encoder takes the credits first and the minutes second, the reverse of this function's
  // parameters.
  const std::string bytes = EncodeModUser(credits, static_cast<int32_t>(minutes));
  return platform::WriteWholeFile(DropName("MODUSER.DAT"), bytes.data(), bytes.size());
}

// The host's DOOR.SYS with the minute bank bank on line 42 and line 30 as 0.
int WriteDoorSys(int64_t bank) {
  // Each rewrite starts from the bytes kept at the start, not from the last rewrite, so bank must
  // be the absolute figure and not a change.
  const DoorSysRewrite rewrite =
      DoorSysForSynchronet(Host.DoorSysBytes, static_cast<int32_t>(Clamp(bank, 0, kDoorSysTimeCreditsMax)));
  // The file was read and checked at the start: a rewrite refused now is the door's
  // own fault, not the host's.
  if (!rewrite.Ok) return platform::kDiskWrite;
  return platform::WriteWholeFile(DropName("DOOR.SYS"), rewrite.Bytes.data(), rewrite.Bytes.size());
}

// Writes the host's side as the visit would leave it with these totals; on failure
// the totals stay as they were and the program ends as a run-time error.
void WriteHostTotals(int64_t minutes, int64_t credits) {
  int err = platform::kOk;
  if (Host.Kind == ReadBack::kModUser) err = WriteModUser(minutes, credits);
  if (Host.Kind == ReadBack::kDoorSys) err = WriteDoorSys(Host.MinuteBank.value_or(0) + minutes);
  // A failed write ends the program here, before the totals below could claim a movement the file
  // does not hold.
  CheckIo(err);
  Host.MovedMinutes = minutes;
  Host.MovedCredits = credits;
}

}  // namespace

const HostSideState& HostSide() { return Host; }

void StartHostSide(const HostStart& start) {
  Host = HostSideState{};
  Host.Kind = start.Kind;
  Host.MinuteBank = start.MinuteBank;
  Host.MinuteBankCapped = start.MinuteBankCapped;
  Host.Credits = start.Credits;
  Host.UseKnown = start.UseKnown;
  Host.EventKnown = start.EventKnown;
  Host.NextEvent = start.NextEvent;
  Host.DoorSysBytes = start.DoorSysBytes;
  if (Host.Kind == ReadBack::kModUser) {
    if (DirectorySearchFinds(DropName("MODUSER.DAT"))) {
      WriteDebugLog("Replacing the MODUSER.DAT an earlier program left in " +
                    CallerInfo().DropPath.str());
    }
    WriteHostTotals(0, 0);
  }
  if (Host.Kind == ReadBack::kDoorSys) WriteHostTotals(0, 0);
}

std::string HostRefusesMinutes(CallWay way) {
  switch (Host.Kind) {
    case ReadBack::kDropFiles:
      return {};
    case ReadBack::kModUser:
      // A withdrawal needs no known bank, as the file carries a net change; a deposit does, as
      // nothing else would limit it.
      return way == CallWay::kOff && !Host.MinuteBank ? kNoMinuteBank : "";
    case ReadBack::kDoorSys:
      // Tested before the bank itself, because a capped bank has a value too and would otherwise
      // pass as usable.
      if (Host.MinuteBankCapped) return kCappedBank;
      return Host.MinuteBank ? "" : kNoMinuteBank;
    case ReadBack::kNothing:
      break;
  }
  return kNothingBack;
}

std::string HostRefusesKBytes(CallWay way) {
  switch (Host.Kind) {
    case ReadBack::kDropFiles:
      return {};
    case ReadBack::kModUser:
      return way == CallWay::kOff && !Host.Credits ? kNoCredits : "";
    case ReadBack::kDoorSys:
      return kNoKBytesBack;
    case ReadBack::kNothing:
      break;
  }
  return kNothingBack;
}

int64_t HostMinutesRoom(CallWay way) {
  switch (Host.Kind) {
    case ReadBack::kDropFiles:
      return kMost;
    case ReadBack::kModUser:
      // With a bank of 120 at the start and 30 minutes already deposited, `BankNow` is 90: a
      // further deposit can take 90, and a withdrawal can add the maximum less 90.
      return way == CallWay::kOff ? Clamp(BankNow(), 0, kMost) : Clamp(kMost - BankNow(), 0, kMost);
    case ReadBack::kDoorSys:
      return way == CallWay::kOff ? Clamp(BankNow(), 0, kDoorSysTimeCreditsMax)
                                  : Clamp(kDoorSysTimeCreditsMax - BankNow(), 0, kDoorSysTimeCreditsMax);
    case ReadBack::kNothing:
      break;
  }
  return 0;
}

int64_t HostKBytesRoom(CallWay way) {
  switch (Host.Kind) {
    case ReadBack::kDropFiles:
      // A deposit raises the kilobytes downloaded today, a withdrawal lowers them.
      return DownloadedKRoom(way == CallWay::kOff ? DownloadedKChange::kPlus
                                                  : DownloadedKChange::kMinus);
    case ReadBack::kModUser: {
      const int64_t credits = Host.Credits.value_or(0) + Host.MovedCredits;
      // Division drops the part of a kilobyte: 5000 credits allow a deposit of 4 K, and the 904
      // left over stay with the caller.
      return way == CallWay::kOff ? Clamp(credits / kCreditsPerKByte, 0, kMost)
                                  : Clamp((kMost * kCreditsPerKByte - credits) / kCreditsPerKByte, 0, kMost);
    }
    case ReadBack::kDoorSys:
    case ReadBack::kNothing:
      break;
  }
  return 0;
}

std::optional<int16_t> HostMinutesUsed() {
  if (Host.Kind == ReadBack::kDropFiles) return MinutesUsedThisCall();
  return std::nullopt;
}

std::optional<int16_t> HostMinutesToEvent() {
  if (Host.Kind == ReadBack::kDropFiles) return MinutesToNextEvent();
  if (!Host.EventKnown) return std::nullopt;
  // A known event with no time, whether unset or empty, counts as none and gives a full day of
  // 1440 minutes.
  const int16_t minutes = Host.NextEvent && !Host.NextEvent->empty()
                              ? MinutesToEventAt(*Host.NextEvent)
                              : static_cast<int16_t>(1440);
  RefreshStatusLine();
  return minutes;
}

void RequireHostSide(int missingCode) {
  if (Host.Kind == ReadBack::kDropFiles) RequireExitInfo(missingCode);
}

CallMinutesMoved MoveCallMinutes(int n) {
  switch (Host.Kind) {
    case ReadBack::kDropFiles:
      // Returns at once because `MoveCallerMinutes` changes `MinutesLeft` itself; going on to the
      // lines below would count n twice.
      return MoveCallerMinutes(n);
    case ReadBack::kModUser:
    case ReadBack::kDoorSys:
      WriteHostTotals(Host.MovedMinutes + n, Host.MovedCredits);
      break;
    case ReadBack::kNothing:
      break;
  }
  // Reached only after the host's file is written. The sum is held to 16 bits, so 32760 minutes
  // and 20 more give 32767 instead of wrapping to a negative time.
  SetCallerMinutesLeft(static_cast<int16_t>(Clamp(CallerInfo().MinutesLeft + n, INT16_MIN, INT16_MAX)));
  RefreshStatusLine();
  return CallMinutesMoved::kBothFiles;
}

CallMinutesMoved MoveSysopMinutes(int n) {
  if (Host.Kind != ReadBack::kModUser && Host.Kind != ReadBack::kDoorSys) return MoveCallMinutes(n);
  const int64_t room = HostMinutesRoom(n < 0 ? CallWay::kOff : CallWay::kOnto);
  // With n at -10 and 4 minutes in the bank, onHost is -4, while the door's clock below still
  // falls by 10. Widening n before negating it keeps the lowest int from overflowing.
  const int64_t onHost = n < 0 ? -std::min<int64_t>(-int64_t{n}, room) : std::min<int64_t>(n, room);
  if (onHost != 0) WriteHostTotals(Host.MovedMinutes + onHost, Host.MovedCredits);
  SetCallerMinutesLeft(static_cast<int16_t>(Clamp(CallerInfo().MinutesLeft + n, INT16_MIN, INT16_MAX)));
  RefreshStatusLine();
  return CallMinutesMoved::kBothFiles;
}

void MoveCallKBytes(int n) {
  switch (Host.Kind) {
    case ReadBack::kDropFiles:
      // The sign turns round here: n of 50 lowers the downloaded-today count by 50, which gives
      // the caller allowance. The amount is passed as a positive 16-bit number, so n has to fit
      // that range.
      AdjustDownloadedK(n > 0 ? DownloadedKChange::kMinus : DownloadedKChange::kPlus,
                        static_cast<int16_t>(n > 0 ? n : -n));
      return;
    case ReadBack::kModUser:
      // Credits rise with n, unlike the downloaded count: a withdrawal of 3 K adds 3072, and the
      // minutes total is written again unchanged.
      WriteHostTotals(Host.MovedMinutes, Host.MovedCredits + int64_t{n} * kCreditsPerKByte);
      RefreshStatusLine();
      return;
    case ReadBack::kDoorSys:
    case ReadBack::kNothing:
      return;
  }
}
