// DOOR32.SYS, the eleven-line drop file of the Linux BBS hosts, read from its bytes.
//
// Lines, from 1: comm type, comm or socket handle, baud rate, BBS software, user
// record number, real name, alias, security level, minutes left, emulation, node.
// Lines end in CR LF or LF (both give the same); the blanks around a value are not
// part of it; lines after the eleventh are not read. The parse is a pure function
// of the bytes: the caller reads the file and decides what an error does.
//
// What the hosts write that the format does not say (each host's own file is in the
// tests' fixtures):
// - WWIV writes line 9 in seconds. A file whose line 4 begins with the word "WWIV"
//   has its line 9 divided by 60 (rounded down, so never a minute more than it
//   gave) and says so in `MinutesWereSeconds`.
// - ENiGMA½ writes a fixed 546 on line 9 (it keeps no time limits); the minutes are
//   taken as written, since nothing in the file tells the true figure.
// - The comm type and the handle do not always agree (a socket under type 0, a
//   handle of -1 under type 2); they are given as written, and only the descriptor
//   itself can tell whether it is a socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

constexpr int kDoor32SysLines = 11;

struct Door32Sys {
  uint8_t CommType = 0;        // line 1: 0 local, 1 serial, 2 telnet
  int32_t Handle = -1;         // line 2: a descriptor; -1 when the host passes none
  Text<255> BaudText;          // line 3
  Text<255> BbsSoftware;       // line 4: software and version, or on some hosts the BBS's name
  int32_t UserRecord = 0;      // line 5: 0 and up
  Text<35> RealName;           // line 6: 1 to 35 characters
  Text<35> Alias;              // line 7: 1 to 35 characters
  uint16_t SecurityLevel = 0;  // line 8
  int16_t MinutesLeft = 0;     // line 9, in minutes whatever the host wrote
  bool MinutesWereSeconds = false;  // line 9 was WWIV's seconds
  uint8_t Emulation = 0;       // line 10: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
  uint16_t Node = 1;           // line 11: the host's node; the door's own is /Nnn
};

// Either the fields (Ok) or, for a file the door cannot take, one plain sentence for
// the sysop's log that names the line and what it should hold, e.g.
//   DOOR32.SYS line 9 (minutes left) is not a number: "abc"
// An error shows at most 40 characters of a line, control characters as "?".
struct Door32SysResult {
  bool Ok = false;
  Door32Sys Fields;
  std::string Error;
};

// Errors: fewer than 11 lines; a line longer than 255 characters or holding a
// control character; a number line that is empty, not a whole number or outside its
// range (comm type 0 to 2, handle -1 and up, user record 0 and up, security level 0
// to 65535, minutes -32768 to 32767 once WWIV's seconds are minutes, emulation 0 to
// 4, node 1 to 65535: hosts with more than 99 nodes exist, and the door takes its
// own node number from /Nnn); a name line that is empty or longer than 35 characters.
Door32SysResult ParseDoor32Sys(std::string_view bytes);
