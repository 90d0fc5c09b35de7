/*
 * Turns the bytes of DORINFO1.DEF into a caller in two steps: DorinfoLines cuts out the raw lines,
 * and ParseDorinfo trims them and maps them to fields. Nothing here reports an error: a missing
 * line reads as empty and a bad number as 0. No state is kept and no file is opened;
 * ReadDorinfoCaller passes the bytes in and copies the result to the caller's record.
 */
#include "door/dorinfo.h"

#include <cstddef>

#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"

namespace {

constexpr std::size_t kMaxLine = 255;

// A number line: decimal after leading spaces, an optional sign; anything else makes
// it 0. The value is kept in 16 bits by the caller's field.
int32_t DropNumber(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i >= line.size()) return 0;
  int64_t value = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value cannot overflow however long the line is: 2147483647
    // passes, 2147483648 gives 0.
    if (value > 0x7FFFFFFF) return 0;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::array<std::string, kDorinfoLines> DorinfoLines(std::string_view bytes) {
  // Without a Ctrl-Z, find gives npos, the largest size_t, and min falls back to the full size.
  const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
  std::array<std::string, kDorinfoLines> lines;
  std::size_t at = 0;
  for (std::string& line : lines) {
    if (at >= end) break;
    std::size_t stop = at;
    // The line runs to its LF; a CR just before the LF belongs to the line end.
    while (stop < end && bytes[stop] != '\n') ++stop;
    std::size_t textEnd = stop;
    if (stop < end && textEnd > at && bytes[textEnd - 1] == '\r') --textEnd;
    line.assign(bytes.substr(at, std::min(textEnd - at, kMaxLine)));
    at = stop + 1;
  }
  return lines;
}

DorinfoCaller ParseDorinfo(std::string_view bytes) {
  std::array<std::string, kDorinfoLines> raw = DorinfoLines(bytes);
  std::string lines[kDorinfoLines + 1];
  // Shifted by one so that the indexes below are the line numbers of the file; lines[0] stays
  // empty.
  for (int i = 1; i <= kDorinfoLines; ++i) lines[i] = TrimLeft(TrimRight(raw[i - 1]));

  DorinfoCaller c;
  c.BbsName = UpperCase(lines[1]);
  c.SysopName = ProperCase(lines[3].empty() ? lines[2] : lines[2] + " " + lines[3]);
  static const char* const kPorts[] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
  for (int p = 0; p < 5; ++p) {
    if (lines[4].find(kPorts[p]) == std::string::npos) continue;
    c.LocalMode = p == 0;
    if (p > 0) c.ComPort = static_cast<uint8_t>(p - 1);
    break;
  }
  c.BaudText = lines[5];
  c.UserName = ProperCase(lines[8].empty() ? lines[7] : lines[7] + " " + lines[8]);
  c.Location = lines[9];
  c.AnsiEnabled = lines[10] != "0";
  c.SecurityLevel = static_cast<uint16_t>(DropNumber(lines[11]));
  c.MinutesLeft = static_cast<int16_t>(DropNumber(lines[12]));
  return c;
}
