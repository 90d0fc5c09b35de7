// The door layer's start: every value of the door state to its start value, the two
// environment switches, and the small services every part uses.

#include <cstdio>
#include <string>

#include "door/door_startup.h"

#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "door/windows.h"

namespace {

bool DebugLog = false;

bool SwitchIsOn(const char* variable) {
  std::string value = platform::GetEnv(variable).substr(0, 12);
  return UpperCase(value) == "ON";
}

}  // namespace

bool DebugLogOn() { return DebugLog; }

void SetDebugLog(bool on) { DebugLog = on; }

void WriteDebugLog(std::string_view text) {
  if (!DebugLog) return;
  platform::File log;
  CheckIo(log.Open("LT_Debug.Log", platform::OpenMode::kAppend));
  std::string line(text);
  line += "\r\n";
  CheckIo(log.Append(line.data(), line.size()));
}

std::string TimeText() {
  platform::DateTime t = platform::CurrentClock().Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string DateText() {
  platform::DateTime t = platform::CurrentClock().Now();
  std::string year = std::to_string(t.year);
  year = year.size() > 2 ? year.substr(2) : year;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-", t.month % 100, t.day % 100);
  return buf + year;
}

bool DirectorySearchFinds(std::string_view name) {
  name = name.substr(0, 79);
  if (name.empty()) return false;
  return platform::FileExists(name);
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void Delay(int ms) {
  // The sysop sees the screen as it stands while the door pauses.
  platform::CurrentConsole().Flush();
  platform::CurrentClock().Delay(ms);
}

void DoorStartup() {
  LocalScreen.Reset();
  SetLocalTextAttribute(0x07);

  SetOutBuff(SwitchIsOn("OUTBUFF"));

  ResetStatusLine();

  ResetCaller();

  // The writers' state (colour cache, local display, hot keys, the channel) and the
  // keyboard's (sysop keys, inactivity) to their start values.
  ResetDoorOutputState();
  ResetDoorInputState();

  ResetTimeKeeping();
  SetExitHook([] {});

  DebugLog = SwitchIsOn("LT_DEBUG");
  if (DebugLog) WriteLocalLine(0, 15, false, "Debugging Log enabled - LT_DEBUG.LOG");
}
