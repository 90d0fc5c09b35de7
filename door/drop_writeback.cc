// Minutes given to or taken from the current call reach the BBS through its drop
// files at once: EXITINFO.BBS (the minutes used today and the call's time limit,
// rewritten in place with every other byte kept) and line 12 of DORINFO1.DEF.

#include "door/drop_writeback.h"

#include <array>
#include <cstdint>
#include <string>

#include "door/door_exit.h"
#include "door/dorinfo.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "door/exit_info.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

std::string ExitInfoName() { return CallerInfo().DropPath.str() + "exitinfo.bbs"; }
std::string DorinfoName() { return CallerInfo().DropPath.str() + "dorinfo1.def"; }

// Rewrites DORINFO1.DEF with its first twelve lines as read (not stripped) and line
// 12 holding the call's time limit; anything after line 12 is dropped. *missing is set,
// and nothing done, when it is not there. Returns the first error of reading or
// writing it; *before gets the file as it was once it has been read (after a failed
// write the file may be old or new: a directory that cannot be synced is found after
// the rename).
int RewriteDorinfo(uint16_t timeLimit, std::string* before, bool* missing) {
  if (!DirectorySearchFinds(DorinfoName())) {
    *missing = true;
    return platform::kOk;
  }
  int err = platform::ReadWholeFile(DorinfoName(), before);
  if (err != platform::kOk) {
    before->clear();
    return err;
  }
  std::array<std::string, kDorinfoLines> lines = DorinfoLines(*before);
  int16_t limit = static_cast<int16_t>(timeLimit);
  lines[11] = limit > 0 ? std::to_string(limit) : "0";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return platform::WriteWholeFile(DorinfoName(), text.data(), text.size());
}

// Two minutes texts of EXITINFO.BBS, HH:MM, as minutes of the day: the text before
// the first ":" is the hour, the two characters after it the minutes; a part that is
// not a number counts 0.
int32_t MinutesOfDay(const std::string& text) {
  const auto number = [](std::string_view part) {
    std::size_t i = 0;
    while (i < part.size() && part[i] == ' ') ++i;
    if (i == part.size() || part.size() - i > 5) return 0;
    int32_t value = 0;
    for (; i < part.size(); ++i) {
      if (part[i] < '0' || part[i] > '9') return 0;
      value = value * 10 + (part[i] - '0');
    }
    return value;
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return 0;
  const std::string_view t(text);
  return number(t.substr(0, colon)) * 60 + number(t.substr(colon + 1, 2));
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

// The BBS takes the call's time from EXITINFO.BBS, so the write of its record is the
// moment the minutes move, and `MinutesLeft` follows it. A DORINFO1.DEF found missing
// after that leaves the record rewritten (the minutes have moved); one that cannot be
// read or written puts the record (and the file) back as they were, so that the two
// drop files never disagree, and ends the program as a run-time error.
CallMinutesMoved MoveCallerMinutes(int n) {
  // A deposit's minutes leave the status line first, as the caller's time goes down
  // at once; a withdrawal's show once both files have them.
  const bool updateStatusFirst = n < 0;
  // Nothing changes, not even in memory, unless the record could be read and written.
  const int16_t minutesBefore = CallerInfo().MinutesLeft;
  int16_t usedBefore = 0;
  uint16_t limitBefore = 0, limit = 0;
  bool changed = false;
  try {
    UpdateExitInfo(ExitInfoName(), 5, [&](ExitInfoFields& exit) {
      changed = true;
      SetCallerMinutesLeft(static_cast<int16_t>(CallerInfo().MinutesLeft + n));
      if (updateStatusFirst) RefreshStatusLine();
      usedBefore = exit.MinutesUsedToday;
      limitBefore = exit.TimeLimit;
      exit.MinutesUsedToday = static_cast<int16_t>(exit.MinutesUsedToday - n);
      // The call's time limit never wraps below 0 to a huge unsigned time: taking
      // more minutes than it holds leaves 0, which is also what line 12 says.
      int32_t wanted = static_cast<int32_t>(exit.TimeLimit) + n;
      if (wanted < 0) wanted = 0;
      if (wanted > 0xFFFF) wanted = 0xFFFF;
      exit.TimeLimit = static_cast<uint16_t>(wanted);
      limit = exit.TimeLimit;
    });
  } catch (const ProgramHalt&) {
    // The record could not be written: the call keeps its time, on the status line too.
    if (changed) {
      SetCallerMinutesLeft(minutesBefore);
      if (updateStatusFirst) RefreshStatusLine();
    }
    throw;
  }

  std::string dorinfoBefore;
  bool dorinfoMissing = false;
  const int err = RewriteDorinfo(limit, &dorinfoBefore, &dorinfoMissing);
  if (dorinfoMissing) {
    if (!updateStatusFirst) RefreshStatusLine();
    return CallMinutesMoved::kExitInfoOnly;
  }
  if (err != platform::kOk) {
    // The record back as it was; one that cannot be put back keeps the minutes moved,
    // and so does the call.
    RecoverDuringEnd([&] {
      UpdateExitInfo(ExitInfoName(), 5, [&](ExitInfoFields& exit) {
        exit.MinutesUsedToday = usedBefore;
        exit.TimeLimit = limitBefore;
      });
      SetCallerMinutesLeft(minutesBefore);
      if (!dorinfoBefore.empty()) {
        platform::WriteWholeFile(DorinfoName(), dorinfoBefore.data(), dorinfoBefore.size());
      }
    });
    RefreshStatusLine();
    RunError(err);
  }
  if (!updateStatusFirst) RefreshStatusLine();
  return CallMinutesMoved::kBothFiles;
}

void AddCallerMinutes(int16_t n) {
  if (MoveCallerMinutes(n) == CallMinutesMoved::kExitInfoOnly) Halt(4);
}

void SubtractCallerMinutes(int16_t n) {
  if (MoveCallerMinutes(-static_cast<int>(n)) == CallMinutesMoved::kExitInfoOnly) Halt(4);
}

void AdjustDownloadedK(DownloadedKChange change, int16_t amount) {
  UpdateExitInfo(ExitInfoName(), 7, [&](ExitInfoFields& exit) {
    exit.KBytesDownloadedToday =
        static_cast<int16_t>(change == DownloadedKChange::kPlus ? exit.KBytesDownloadedToday + amount
                                                                 : exit.KBytesDownloadedToday - amount);
  });
  RefreshStatusLine();
}

int32_t DownloadedKRoom(DownloadedKChange change) {
  const int32_t downloaded = ReadExitInfo(ExitInfoName(), 7).KBytesDownloadedToday;
  return change == DownloadedKChange::kPlus ? INT16_MAX - downloaded : downloaded - INT16_MIN;
}

void RequireExitInfo(int missingCode) {
  if (!DirectorySearchFinds(ExitInfoName())) Halt(missingCode);
}

int16_t MinutesUsedThisCall() {
  // The drop file of this call, where the door read it at start. A missing file ends
  // the visit as a missing drop file does anywhere else (exit code 5) before anything
  // is deposited: the minutes could not be taken from the call.
  const ExitInfoFields exit = ReadExitInfo(ExitInfoName(), 5);
  int32_t loggedOn = MinutesOfDay(exit.LoginTime.str());
  int32_t later = MinutesOfDay(exit.LaterTime.str());
  if (later < loggedOn) return static_cast<int16_t>(1440 - loggedOn + later);
  if (later > loggedOn) return static_cast<int16_t>(later - loggedOn);
  return 1;
}

int16_t MinutesToEventAt(std::string_view eventTime) {
  const std::string event(eventTime);
  const int e = TwoDigitNumber(event, 0) * 60 + TwoDigitNumber(event, 3);
  const platform::DateTime now = platform::CurrentClock().Now();
  NoteClockTime(now.hour, now.minute);
  const int t = now.hour * 60 + now.minute;
  int result;
  if (t > e) {
    result = 1440 - t + e;
  } else if (t == e) {
    result = 1;
  } else {
    result = e - t;
  }
  if (result > 6) result -= 5;
  return static_cast<int16_t>(result);
}

int16_t MinutesToNextEvent() {
  const ExitInfoFields exit = ReadExitInfo(ExitInfoName(), 5);
  const int16_t result = exit.EventSwitch != 0 ? MinutesToEventAt(exit.EventStartTime.view()) : 1440;
  RefreshStatusLine();
  return result;
}
