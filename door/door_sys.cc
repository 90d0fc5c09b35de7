// DOOR.SYS read from its bytes, and rewritten for Synchronet's read-back.
#include "door/door_sys.h"

#include "door/drop_lines.h"

namespace {

// The lines read, as the errors name them. Line 14 (the password) is not among them
// on purpose: nothing ever asks for it.
constexpr int kComPort = 1;
constexpr int kRealName = 10;
constexpr int kSecurity = 15;
constexpr int kSecondsLeft = 18;
constexpr int kMinutesLeft = 19;
constexpr int kGraphics = 20;
constexpr int kFilesDown = 29;
constexpr int kKBytesToday = 30;
constexpr int kDailyLimitK = 31;
constexpr int kSysopName = 35;
constexpr int kAlias = 36;
constexpr int kNextEvent = 37;
constexpr int kTimeCredits = 42;

constexpr int64_t kInt32Max = 2147483647;
// The range of the 16-bit MinutesLeft field, so a value accepted within it passes the cast in
// ParseDoorSys unchanged.
constexpr int64_t kMinutesMin = -32768;
constexpr int64_t kMinutesMax = 32767;

// Folds only a to z, so a byte above 127 has to match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A time of day as "h:mm" or "hh:mm", 00:00 to 23:59, written back as "hh:mm".
bool TimeOfDay(std::string_view s, Text<5>* out) {
  if (s.size() == 4) {
    if (!IsDigit(s[0]) || s[1] != ':') return false;
  } else if (s.size() == 5) {
    if (!IsDigit(s[0]) || !IsDigit(s[1]) || s[2] != ':') return false;
  } else {
    return false;
  }
  // The colon is third from the end in both forms: index 1 in "9:05", index 2 in "19:05". The size
  // check above keeps this subtraction from wrapping.
  const std::size_t colon = s.size() - 3;
  if (!IsDigit(s[colon + 1]) || !IsDigit(s[colon + 2])) return false;
  const int hours = colon == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
  const int minutes = (s[colon + 1] - '0') * 10 + (s[colon + 2] - '0');
  if (hours > 23 || minutes > 59) return false;
  std::string hhmm;
  // The hour is always written with two digits, so "9:05" comes out as "09:05" and callers can
  // compare times as plain text.
  hhmm += static_cast<char>('0' + hours / 10);
  hhmm += static_cast<char>('0' + hours % 10);
  hhmm += ':';
  hhmm += s.substr(colon + 1, 2);
  *out = hhmm;
  return true;
}

// Lines 18 and 19: see the header. Keeps line 19's error when neither will do.
bool ReadMinutesLeft(drop_lines::LineReader& in, int64_t* minutes) {
  int64_t seconds = 0, written = 0;
  const bool secondsSound = in.TryNumber(kSecondsLeft, 0, kMinutesMax * 60 + 59, &seconds);
  const bool minutesSound = in.TryNumber(kMinutesLeft, kMinutesMin, kMinutesMax, &written);
  if (secondsSound && minutesSound) {
    *minutes = seconds / 60 < written ? seconds / 60 : written;
  } else if (secondsSound) {
    *minutes = seconds / 60;
  } else if (minutesSound) {
    *minutes = written;
  } else {
    return in.Number(kMinutesLeft, "minutes left, with no sound seconds on line 18",
                     kMinutesMin, kMinutesMax, minutes);
  }
  return true;
}

// Returns true and leaves *event absent when there is no event; false means that an error was
// recorded.
bool ReadNextEvent(drop_lines::LineReader& in, std::optional<Text<5>>* event) {
  Text<255> value;
  if (!in.Value(kNextEvent, "next event time", &value)) return false;
  if (value.empty() || EqualsIgnoringCase(value.view(), "none")) return true;
  Text<5> time;
  if (!TimeOfDay(value.view(), &time)) {
    return in.Fail(kNextEvent, "next event time",
                   "should be a time of day as hh:mm, or none: " +
                       drop_lines::Shown(value.view()));
  }
  // Compared after TimeOfDay has padded the hour, so "0:00" counts as no event too.
  if (time.view() == "00:00") return true;
  *event = time;
  return true;
}

}  // namespace

DoorSysResult ParseDoorSys(std::string_view bytes) {
  drop_lines::LineReader in("DOOR.SYS", bytes);
  DoorSysResult result;
  DoorSys& f = result.Fields;
  int64_t level = 0, minutes = 0, files = 0, kbToday = 0, limitK = 0, credits = 0;
  Text<255> graphics;
  // The chain stops at the first line that fails, which keeps that line's error. The closing count
  // test is not a failure: a file of 31 to 51 lines just skips the block and stays kGap31.
  if (in.HasLines(kDoorSysGapLines, "31 (the GAP layout) or 52") &&
      in.Value(kComPort, "COM port", &f.ComPort) &&
      in.Name(kRealName, "real name", &f.RealName) &&
      in.Number(kSecurity, "security level", 0, 65535, &level) &&
      ReadMinutesLeft(in, &minutes) &&
      in.Value(kGraphics, "graphics mode", &graphics) &&
      in.Number(kFilesDown, "files downloaded", 0, kInt32Max, &files) &&
      in.Number(kKBytesToday, "kilobytes downloaded today", 0, kInt32Max, &kbToday) &&
      in.Number(kDailyLimitK, "daily download limit in K", 0, kInt32Max, &limitK) &&
      in.Count() >= static_cast<std::size_t>(kDoorSysFullLines)) {
    f.Layout = DoorSysLayout::kFull52;
    in.TryName(kSysopName, &f.SysopName);
    // The value of this expression is dropped; the && only stops the reading after an error, and
    // Failed below picks that up.
    in.Name(kAlias, "alias", &f.Alias) && ReadNextEvent(in, &f.NextEventTime) &&
        in.Number(kTimeCredits, "time credits", 0, kDoorSysTimeCreditsMax, &credits);
  }
  // The fields are put back to their defaults, so a refused file never hands out the values read
  // before the bad line.
  if (in.Failed()) {
    result.Error = in.Error();
    result.Fields = DoorSys();
    return result;
  }
  // The ranges given to Number above fit these types, so none of the casts loses anything.
  f.SecurityLevel = static_cast<uint16_t>(level);
  f.MinutesLeft = static_cast<int16_t>(minutes);
  f.AnsiGraphics = EqualsIgnoringCase(graphics.view(), "GR");
  f.FilesDownloaded = static_cast<int32_t>(files);
  f.KBytesDownloadedToday = static_cast<int32_t>(kbToday);
  f.DailyDownloadLimitK = static_cast<int32_t>(limitK);
  // Left absent for the GAP layout, where the 0 in credits was never read and would pass for an
  // empty bank.
  if (f.Layout == DoorSysLayout::kFull52) f.TimeCredits = static_cast<int32_t>(credits);
  result.Ok = true;
  return result;
}

// Splices two new values into a copy of the host's bytes instead of writing the lines anew, which
// is how the rest stays as it was. The checks come first because the line lookups below need all
// 52 lines.
DoorSysRewrite DoorSysForSynchronet(std::string_view original, int32_t minuteBank) {
  DoorSysRewrite rewrite;
  const DoorSysResult parsed = ParseDoorSys(original);
  if (!parsed.Ok) {
    rewrite.Error = parsed.Error;
    return rewrite;
  }
  if (parsed.Fields.Layout != DoorSysLayout::kFull52) {
    rewrite.Error = "DOOR.SYS is in the 31-line GAP layout, which has no line 42 for the minute bank";
    return rewrite;
  }
  if (minuteBank < 0 || minuteBank > kDoorSysTimeCreditsMax) {
    rewrite.Error = "A minute bank of " + std::to_string(minuteBank) +
                    " does not fit DOOR.SYS line 42, which holds 0 to " +
                    std::to_string(kDoorSysTimeCreditsMax);
    return rewrite;
  }
  const std::vector<drop_lines::LineSpan> lines = drop_lines::SplitLines(original);
  // Line numbers count from 1 and the vector from 0.
  const drop_lines::LineSpan& kb = lines[kKBytesToday - 1];
  const drop_lines::LineSpan& bank = lines[kTimeCredits - 1];
  std::string& out = rewrite.Bytes;
  // The new values add at most six characters, "0" and up to five digits, so the string does not
  // have to grow again.
  out.reserve(original.size() + 8);
  out.append(original.substr(0, kb.Begin));
  out += '0';
  out.append(original.substr(kb.End, bank.Begin - kb.End));
  out += std::to_string(minuteBank);
  out.append(original.substr(bank.End));
  rewrite.Ok = true;
  return rewrite;
}
