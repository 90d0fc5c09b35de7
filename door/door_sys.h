// DOOR.SYS, the drop file of 52 lines (or the 31 lines of its GAP layout) that the
// Linux BBS hosts write, read from its bytes; and the file Synchronet reads back.
//
// Lines end in CR LF or LF (both give the same); the blanks around a value are not
// part of it. A file of 52 lines or more is the 52-line layout; one of 31 to 51 lines
// is the GAP layout, of which lines 1 to 31 are read. Only the lines below are read.
// Line 14 is the caller's password in the clear: it is never read, so no field and
// no error can hold it. The parse is a pure function of the bytes.
//
// What the hosts write that the layout does not say (each host's own file is in the
// tests' fixtures):
// - Minutes left: line 18 (seconds) is right on every host; line 19 (minutes) is a
//   fixed 255 on ViSiON/3 and a fixed 256 on ENiGMA½. `MinutesLeft` is the smaller
//   of line 18 in whole minutes and line 19, so that neither line can give the
//   caller a minute the other does not; a line that is no number in its range (line
//   18: 0 to 32767 minutes' worth of seconds, line 19: -32768 to 32767) has the other
//   stand in for it. Only when neither is one is the file refused (on line 19).
// - Line 37, the next event: "none" (Envy, ViSiON/3), an empty line and "00:00"
//   (what Mystic and Synchronet write when no event is set) are no event; any other
//   time of day hh:mm is an event, even the fixed "00:05" of ENiGMA½ and "00:01" of
//   WWIV and the minutes Mystic mangles a real event into: an event that is not there
//   only makes a time withdrawal offer less, one that is missed could offer time the
//   event then cuts off. Anything else on line 37 is an error.
// - Line 42, time credits: Synchronet's minute bank, written capped at
//   kDoorSysTimeCreditsMax; a value of exactly that may stand for more. The other
//   hosts write 0, a fixed 256 (ENiGMA½) or a time bank of their own (WWIV) that
//   they never read back.
// - Line 30, kilobytes downloaded today: Mystic writes the caller's total instead.
// - Line 31, the daily limit in K: Mystic writes 0 for no limit, WWIV 0 always.
// - Line 10 is the full name on most hosts and the alias on Synchronet.
// - Line 35, the sysop's name: ViSiON/3 writes the BBS's name there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

constexpr int kDoorSysGapLines = 31;
constexpr int kDoorSysFullLines = 52;
// The highest time credits line 42 holds (Synchronet caps its minute bank there).
constexpr int32_t kDoorSysTimeCreditsMax = 32767;

enum class DoorSysLayout { kGap31, kFull52 };

struct DoorSys {
  DoorSysLayout Layout = DoorSysLayout::kGap31;
  Text<255> ComPort;             // line 1: "COM0:" local or a socket, "COM1:" ...
  Text<35> RealName;             // line 10: 1 to 35 characters
  uint16_t SecurityLevel = 0;    // line 15
  int16_t MinutesLeft = 0;       // lines 18 and 19, as said above
  bool AnsiGraphics = false;     // line 20: "GR" (any case); "NG", "7E" and all else are not
  int32_t FilesDownloaded = 0;   // line 29: 0 and up
  int32_t KBytesDownloadedToday = 0;  // line 30: 0 and up
  int32_t DailyDownloadLimitK = 0;    // line 31: 0 and up
  // The 52-line layout only (empty or absent in the GAP layout):
  // Line 35: the sysop's name, empty when the line holds no name (it is never an
  // error: a caller of that name is the sysop, and no name makes no one the sysop).
  Text<35> SysopName;
  Text<35> Alias;                // line 36: 1 to 35 characters
  std::optional<Text<5>> NextEventTime;  // line 37: "hh:mm", absent when no event
  std::optional<int32_t> TimeCredits;    // line 42: 0 to kDoorSysTimeCreditsMax
};

// Either the fields (Ok) or one plain sentence for the sysop's log naming the line
// and what it should hold, e.g.
//   DOOR.SYS line 15 (security level) is not a number: "abc"
// An error shows at most 40 characters of a line, control characters as "?", and
// never anything of line 14.
struct DoorSysResult {
  bool Ok = false;
  DoorSys Fields;
  std::string Error;
};

// Errors: fewer than 31 lines; a line that is read and is longer than 255
// characters or holds a control character; a number line that is empty, not a
// whole number or out of its range (security level 0 to 65535, the counts of lines
// 29 to 31 0 to 2147483647, line 42 0 to 32767); neither line 18 nor 19 a sound
// time; a name line that is empty or longer than 35 characters; a line 37 that is
// neither a time of day nor no event.
DoorSysResult ParseDoorSys(std::string_view bytes);

// The DOOR.SYS to leave for Synchronet to read back when the door ends: the host's
// own file with line 42 set to minuteBank (Synchronet sets the minute bank to it)
// and line 30 set to 0 (Synchronet 3.21 adds line 30 to the day's downloads and
// charges it again in credits; newer releases charge only an increase, which 0
// never is). Every other byte is as the host wrote it: the line ends of each line,
// a last line without its end, the lines after the 52nd. Refused (Ok false) for a
// file ParseDoorSys refuses, one in the GAP layout, and a minuteBank outside 0 to
// kDoorSysTimeCreditsMax.
struct DoorSysRewrite {
  bool Ok = false;
  std::string Bytes;
  std::string Error;
};
DoorSysRewrite DoorSysForSynchronet(std::string_view original, int32_t minuteBank);
