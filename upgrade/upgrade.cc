// The course of vornupg: the account file first, then the configuration files.

#include <iostream>
#include <string>

#include "base/version.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/text_utils.h"
#include "upgrade/upgrade.h"

namespace {

// Digits are filled from the right, the low four bits first, so leading zeros stay: 0x00C4 gives
// "00C4".
std::string Hex4(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v = static_cast<uint16_t>(v >> 4)) s[i] = kDigits[v & 0xF];
  return s;
}

void Usage(std::ostream& out) {
  out << "usage: vornupg\n"
         "       vornupg --help | --version\n"
         "Run once in the bank directory, with no door running: converts VORN.DAT and\n"
         "every 235-byte VORN*.CFG of release 1.0x to release 1.20. The 1.0x files are\n"
         "kept first: VORN.DAT as VORN.10X, VORN.CFG as VORNCFG.10X, VORNn.CFG as\n"
         "VORNn.10X. Any argument converts nothing. See vornupg(1).\n";
}

}  // namespace

int AnswerCommandLine(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  // The count must be exactly 2: "--help" with a second argument falls through to the error and
  // returns 2.
  if (argc == 2 && (first == "--help" || first == "-h")) {
    Usage(std::cout);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::cout << VersionLine("vornupg") << "\n";
    return 0;
  }
  std::cerr << "vornupg: takes no arguments; nothing was converted\n";
  Usage(std::cerr);
  return 2;
}

void UpgradeExitHook() {
  if (!ProgramExit().RunErrorOccurred) return;
  StdOutLine("Runtime error " + LongToStr(ProgramExit().ExitCode) + " at " +
             Hex4(ProgramExit().ErrorSegment) + ":" + Hex4(ProgramExit().ErrorOffset) + ".");
}

void UpgradeMain(int, char**) {
  DoorStartup();
  // Set before either conversion, so that a run-time error in them reaches UpgradeExitHook.
  SetExitHook(UpgradeExitHook);
  ClearScreen();
  StdOutLine("\xFE VORN Upgrade from V1.0x to V1.20");
  // May end the program here, leaving the configuration files untouched; when it only warns and
  // returns, they are still converted.
  UpgradeAccountFile();
  UpgradeConfigFiles();
  StdOutLine("");
  // Reached whenever both steps return, so it also follows a warning that VORN.DAT was left
  // unchanged.
  StdOutLine("\xFE VORN Upgrade Complete");
}
