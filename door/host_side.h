// The host's side of a movement between the call and the bank (host_side.cc): where
// the BBS takes back, when the door ends, the minutes and kilobytes the door has
// given to or taken from the call.
//
// A movement has two sides: the bank's (the caller's record, the journal) and the
// host's (what the call gains or gives up). The host's side goes where the host of
// this node reads it back (`ReadBack`, the sysop's choice in VORN.CFG):
//   kDropFiles  RemoteAccess and QuickBBS: EXITINFO.BBS and DORINFO1.DEF, rewritten at
//               once (drop_writeback.h);
//   kModUser    Synchronet: MODUSER.DAT in the drop-file directory, the visit's net
//               change of minutes (added to the caller's minute bank) and credits
//               (1 K = 1024), rewritten whole after every movement;
//   kDoorSys    Synchronet's 52-line DOOR.SYS: line 42, the absolute minute bank, and
//               line 30 written as 0; minutes only;
//   kNothing    every other host: nothing is read back, and no movement between the
//               call and the bank can be offered.
// The host never goes below 0 for a minute bank or credits: an adjustment larger than
// the caller holds is cut without a word, so a deposit here takes at most what the
// host said the caller holds (the minute bank and credits Synchronet passes on the
// door's command line, or DOOR.SYS lines 42 and 31). What nothing says is not
// offered: that would make minutes or kilobytes out of nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/drop_writeback.h"

enum class ReadBack : uint8_t { kDropFiles, kModUser, kDoorSys, kNothing };

// A movement's way: onto the call (a withdrawal, a purchase: the call gains) or off it
// (a deposit: the call gives up).
enum class CallWay { kOnto, kOff };

// What the host told the door and what the visit has moved, owned by host_side.cc.
struct HostSideState {
  ReadBack Kind = ReadBack::kDropFiles;
  // The caller's minute bank and available credits when the visit began, where the
  // host said them (the command line's /M and /C; DOOR.SYS lines 42 and 31).
  std::optional<int64_t> MinuteBank;
  std::optional<int64_t> Credits;
  // DOOR.SYS line 42 stood at its highest: the true minute bank may be more, and an
  // absolute bank written back could lose the rest.
  bool MinuteBankCapped = false;
  // What the visit has moved so far: minutes and credits given to the call (+) or
  // taken from it (-).
  int64_t MovedMinutes = 0;
  int64_t MovedCredits = 0;
  // The caller's time on this call: minutes used so far and the BBS's next event,
  // where a drop file says them (EXITINFO.BBS; DOOR.SYS line 37 for the event).
  bool UseKnown = true;
  bool EventKnown = true;
  std::optional<std::string> NextEvent;  // "hh:mm" of DOOR.SYS; empty: no event
  // The host's DOOR.SYS as it wrote it (kDoorSys), for its rewriting.
  std::string DoorSysBytes;
};
const HostSideState& HostSide();

// The start: the kind, with what the drop files and the command line told of the
// caller. For kModUser a MODUSER.DAT already in the drop directory (left by an earlier
// program) is not added to: the door writes its own, of no change, and says in the
// debug log that it replaced one; for kDoorSys DOOR.SYS is written back at once with
// line 30 as 0, so that no read-back charges the day's downloads a second time. A
// file that cannot be written is a run-time error.
struct HostStart {
  ReadBack Kind = ReadBack::kDropFiles;
  std::optional<int64_t> MinuteBank;
  bool MinuteBankCapped = false;
  std::optional<int64_t> Credits;
  bool UseKnown = true;
  bool EventKnown = true;
  std::optional<std::string> NextEvent;
  std::string DoorSysBytes;
};
void StartHostSide(const HostStart& start);

// Why the host cannot take a movement of the call's minutes, or kilobytes, this way,
// as one plain line for the caller; empty when it can. Nothing the caller types is
// asked for then.
std::string HostRefusesMinutes(CallWay way);
std::string HostRefusesKBytes(CallWay way);
// The most minutes, or kilobytes, a movement this way can move on the host's side
// (the minute bank or credits the host holds, a field's range); the other limits of
// the offer (the day limit, the minutes left) are the bank's.
int64_t HostMinutesRoom(CallWay way);
int64_t HostKBytesRoom(CallWay way);
// The minutes used on this call (EXITINFO.BBS), when a drop file says them; nullopt
// otherwise. Exit code 5 without EXITINFO.BBS.
std::optional<int16_t> HostMinutesUsed();
// The minutes until the BBS's next event, less its margin, 1440 with none
// (`MinutesToNextEvent`), when a drop file says it; nullopt otherwise.
std::optional<int16_t> HostMinutesToEvent();
// The host's side is still there to be written, just before a typed amount moves
// anything: missingCode without EXITINFO.BBS (the drop files); nothing to look for
// otherwise (the door writes its own MODUSER.DAT and DOOR.SYS).
void RequireHostSide(int missingCode);

// The host's side of a movement: n minutes onto the call (n above 0) or -n off it, and
// `MinutesLeft` with them. As `MoveCallerMinutes`: kExitInfoOnly when DORINFO1.DEF was
// found missing after EXITINFO.BBS was rewritten (the minutes have moved); a failure
// that leaves nothing moved ends the program. With nothing read back only the door's
// own clock changes (the sysop's extra minutes).
CallMinutesMoved MoveCallMinutes(int n);
// The sysop's minutes (the arrow keys): n onto the call or -n off it, as
// MoveCallMinutes, the door's clock by all of n. A host that reads back one figure for
// the whole visit (MODUSER.DAT's net adjustment, DOOR.SYS's absolute minute bank)
// gets only as much of n as its minute bank can take now: nothing below 0 (an unknown
// minute bank counts as 0) and nothing above the top of DOOR.SYS line 42. What the
// host would cut there would otherwise be cut from the visit's other movements,
// losing the caller minutes the bank paid out, or leaving the bank minutes the host
// never gave.
CallMinutesMoved MoveSysopMinutes(int n);
// n kilobytes more of today's download allowance (n above 0: a withdrawal, a
// purchase) or -n less (a deposit). Exit code 7 without EXITINFO.BBS (the drop files).
void MoveCallKBytes(int n);
