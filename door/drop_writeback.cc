// Minutes given to or taken from the current call reach the BBS through its drop
// files at once: EXITINFO.BBS (the minutes used today and the call's time limit,
// rewritten in place with every other byte kept) and line 12 of DORINFO1.DEF.

#include <cstdint>
#include <string>

#include "door/door.h"
#include "door/exit_info.h"
#include "door/platform/clock.h"
#include "door/platform/files.h"

namespace {

std::string ExitInfoName() { return CallerInfo.DropPath.str() + "exitinfo.bbs"; }
std::string DorinfoName() { return CallerInfo.DropPath.str() + "dorinfo1.def"; }

// Rewrites DORINFO1.DEF with its first twelve lines as read (not stripped) and line
// 12 holding the call's time limit; anything after line 12 is dropped.
void RewriteDorinfo(uint16_t timeLimit) {
  if (!DirectorySearchFinds(DorinfoName())) Halt(4);
  platform::TextReader reader;
  CheckIo(reader.Open(DorinfoName()));
  std::string lines[12];
  for (int i = 0; i < 12; ++i) {
    int err = 0;
    if (!reader.ReadLine(&lines[i], 255, &err)) {
      CheckIo(err);
      break;
    }
  }
  reader.Close();
  int16_t limit = static_cast<int16_t>(timeLimit);
  lines[11] = limit > 0 ? std::to_string(limit) : "0";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  CheckIo(platform::WriteWholeFile(DorinfoName(), text.data(), text.size()));
}

// Moves n minutes into (n > 0) or out of (n < 0) the current call.
void MoveCallerMinutes(int n, bool updateStatusFirst) {
  // Nothing changes, not even in memory, unless the record could be read.
  uint16_t limit = 0;
  UpdateExitInfo(ExitInfoName(), 5, [&](ExitInfoFields& exit) {
    CallerInfo.MinutesLeft = static_cast<int16_t>(CallerInfo.MinutesLeft + n);
    if (updateStatusFirst && StatusLineOn) UpdateStatusLine();
    exit.MinutesUsedToday = static_cast<int16_t>(exit.MinutesUsedToday - n);
    // The call's time limit never wraps below 0 to a huge unsigned time: taking more
    // minutes than it holds leaves 0, which is also what line 12 says.
    int32_t wanted = static_cast<int32_t>(exit.TimeLimit) + n;
    if (wanted < 0) wanted = 0;
    if (wanted > 0xFFFF) wanted = 0xFFFF;
    exit.TimeLimit = static_cast<uint16_t>(wanted);
    limit = exit.TimeLimit;
  });

  RewriteDorinfo(limit);
  if (!updateStatusFirst && StatusLineOn) UpdateStatusLine();
}

// Two characters of a text from position at, as far as the text has them, read as a
// decimal number after any leading spaces; 0 when they are not a number.
int TwoDigitNumber(const std::string& text, std::size_t at) {
  if (at >= text.size()) return 0;
  const std::string part = text.substr(at, 2);
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  if (i == part.size()) return 0;
  int value = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return 0;
    value = value * 10 + (part[i] - '0');
  }
  return value;
}

}  // namespace

void AddCallerMinutes(int16_t n) { MoveCallerMinutes(n, false); }

void SubtractCallerMinutes(int16_t n) { MoveCallerMinutes(-static_cast<int>(n), true); }

int16_t MinutesToNextEvent() {
  const ExitInfoFields exit = ReadExitInfo(ExitInfoName(), 5);
  int result = 1440;
  if (exit.EventSwitch != 0) {
    const std::string& event = exit.EventStartTime.str();
    int e = TwoDigitNumber(event, 0) * 60 + TwoDigitNumber(event, 3);
    platform::DateTime now = platform::CurrentClock().Now();
    CurrentHour = now.hour;
    CurrentMinute = now.minute;
    int t = CurrentHour * 60 + CurrentMinute;
    if (t > e) {
      result = 1440 - t + e;
    } else if (t == e) {
      result = 1;
    } else {
      result = e - t;
    }
    if (result > 6) result -= 5;
  }
  if (StatusLineOn) UpdateStatusLine();
  return static_cast<int16_t>(result);
}
