// The course of vornupg: the account file first, then the configuration files.

#include <string>

#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/text_utils.h"
#include "upgrade/upgrade.h"

namespace {

std::string Hex4(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v = static_cast<uint16_t>(v >> 4)) s[i] = kDigits[v & 0xF];
  return s;
}

}  // namespace

void UpgradeExitHook() {
  if (!ProgramExit().RunErrorOccurred) return;
  StdOutLine("Runtime error " + LongToStr(ProgramExit().ExitCode) + " at " +
             Hex4(ProgramExit().ErrorSegment) + ":" + Hex4(ProgramExit().ErrorOffset) + ".");
}

void UpgradeMain(int, char**) {
  DoorStartup();
  SetExitHook(UpgradeExitHook);
  ClearScreen();
  StdOutLine("\xFE VORN Upgrade from V1.0x to V1.20");
  UpgradeAccountFile();
  UpgradeConfigFiles();
  StdOutLine("");
  StdOutLine("\xFE VORN Upgrade Complete");
}
