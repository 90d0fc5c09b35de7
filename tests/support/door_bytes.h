// What the door writers send, spelled out for tests that compare the caller's bytes.
#pragma once

#include <string>

namespace support {

// The colour sequence of the door writers for a colour that does not blink:
// "ESC [0;" then 1 (bright) or 0, ";3" and the foreground, ";4" and the background,
// "m" (ANSI colour numbers, which order the colours otherwise than the PC does).
inline std::string Sgr(int bg, int fg) {
  static const char kAnsi[] = "04261537";
  std::string s = "\x1b[0;";
  s += fg > 7 ? '1' : '0';
  s += ";3";
  s += kAnsi[fg & 7];
  s += ";4";
  s += kAnsi[bg & 7];
  s += 'm';
  return s;
}

}  // namespace support
