// DORINFO1.DEF, the drop file of twelve text lines about the caller and the BBS:
// its lines as the door reads them, and what they say (dorinfo.cc).
//
// Lines end in CR LF or in LF alone; a CR that no LF follows is a character of its
// line; the text ends at a Ctrl-Z, as every DOS text does. Each line is taken up to
// 255 characters (the rest of a longer one is skipped); lines missing at the end are
// empty, lines after the twelfth are not read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

constexpr int kDorinfoLines = 12;

// The first twelve lines as the file holds them, not stripped.
std::array<std::string, kDorinfoLines> DorinfoLines(std::string_view bytes);

// What the lines say, each line stripped of its trailing and then its leading spaces.
struct DorinfoCaller {
  Text<255> BbsName;    // line 1, upper-cased
  Text<35> SysopName;   // `ProperCase` of lines 2 and 3
  Text<35> UserName;    // `ProperCase` of lines 7 and 8
  Text<255> Location;   // line 9
  Text<35> BaudText;    // line 5
  uint16_t SecurityLevel = 0;  // line 11, a number kept in 16 bits (0 when not one)
  int16_t MinutesLeft = 0;     // line 12, the same
  bool AnsiEnabled = true;     // line 10 is not exactly "0"
  // Line 4 names the port: the first of "COM0" to "COM4" found in it decides (COM0:
  // local); neither is given when it names none, and the caller's record keeps what it
  // had.
  std::optional<bool> LocalMode;
  std::optional<uint8_t> ComPort;  // from 0 for COM1; only for COM1 to COM4
};
DorinfoCaller ParseDorinfo(std::string_view bytes);
