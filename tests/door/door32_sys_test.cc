// DOOR32.SYS read from the bytes each Linux BBS host writes, and from garbled ones.

#include "door/door32_sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/host_fixtures.h"

namespace {

// Every field in one line, so that one comparison shows all that differs.
std::string Describe(const Door32Sys& f) {
  // The seconds mark appears only when the flag is set, so a wrong flag alone is enough to make
  // two descriptions differ.
  return "type " + std::to_string(f.CommType) + " handle " + std::to_string(f.Handle) +
         " baud \"" + f.BaudText.str() + "\" software \"" + f.BbsSoftware.str() +
         "\" record " + std::to_string(f.UserRecord) + " real \"" + f.RealName.str() +
         "\" alias \"" + f.Alias.str() + "\" level " + std::to_string(f.SecurityLevel) +
         " minutes " + std::to_string(f.MinutesLeft) + (f.MinutesWereSeconds ? " (seconds)" : "") +
         " emulation " + std::to_string(f.Emulation) + " node " + std::to_string(f.Node);
}

// Only what differs between the hosts is a parameter. User record 2, the real name, emulation 1
// and node 1 are the same in every expected result, so a fixture with other values there would
// fail.
Door32Sys Caller(uint8_t type, int32_t handle, const char* baud, const char* software,
                 const char* alias, uint16_t level, int16_t minutes, bool seconds = false) {
  Door32Sys f;
  f.CommType = type;
  f.Handle = handle;
  f.BaudText = baud;
  f.BbsSoftware = software;
  f.UserRecord = 2;
  f.RealName = "Test Caller";
  f.Alias = alias;
  f.SecurityLevel = level;
  f.MinutesLeft = minutes;
  f.MinutesWereSeconds = seconds;
  f.Emulation = 1;
  f.Node = 1;
  return f;
}

struct HostCase {
  const char* File;
  Door32Sys Expected;
};

// The sample caller as each host writes it: its own comm type and handle, the BBS's
// name on line 4 for ENiGMA½ and ViSiON/3, ENiGMA½'s fixed level 30 and 546 minutes,
// WWIV's upper-case handle and its seconds (14580, one minute short of the caller's
// 244), Synchronet's 338 minutes under Standard I/O.
const std::vector<HostCase>& HostCases() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for the callers.
  static const std::vector<HostCase> cases = {
      {"mystic/door32.sys", Caller(2, 0, "38400", "Mystic 1.10 A38", "Tester", 50, 244)},
      {"enigma/door32.sys", Caller(2, -1, "115200", "Test BBS", "Tester", 30, 546)},
      {"wwiv/door32.sys", Caller(0, 5, "38400", "WWIV 5.9.0", "TESTER", 50, 243, true)},
      {"envy/door32.sys", Caller(0, 5, "38400", "Envy 0.1-6c10b02", "Tester", 50, 244)},
      {"vision3/DOOR32.SYS", Caller(0, 0, "38400", "Test BBS", "Tester", 50, 244)},
      {"synchronet/DOOR32.SYS.stdio",
       Caller(0, -1, "38400", "Synchronet BBS for Linux  Version 3.22a", "Tester", 50, 338)},
      {"synchronet/DOOR32.SYS.socket",
       Caller(2, 12, "38400", "Synchronet BBS for Linux  Version 3.22a", "Tester", 50, 244)},
  };
  return cases;
}

TEST(Door32SysTest, EveryHostsFileGivesTheSampleCallerWhateverItsLineEnds) {
  for (const HostCase& c : HostCases()) {
    const std::string bytes = host_fixtures::Read(c.File);
    // The bytes go in as the host wrote them, then with every line end turned into LF, then into
    // CRLF. The fields must come out equal each time, so the parser may not depend on one form.
    for (const std::string& form :
         {bytes, host_fixtures::WithLf(bytes), host_fixtures::WithCrLf(bytes)}) {
      const Door32SysResult r = ParseDoor32Sys(form);
      // Stops the test at the first refusal, because the fields of a refused file are only
      // defaults and comparing them would bury the error message.
      ASSERT_TRUE(r.Ok) << c.File << ": " << r.Error;
      EXPECT_EQ(Describe(c.Expected), Describe(r.Fields)) << c.File;
      EXPECT_EQ("", r.Error) << c.File;
    }
  }
}

// The Mystic file (LF) with line `line` (from 1) replaced; a line past the end adds
// lines.
std::string MysticWith(int line, const std::string& value) {
  // Eleven good lines, so a test that replaces one of them knows that any error comes from its own
  // value.
  std::vector<std::string> lines = {"2",      "0",   "38400", "Mystic 1.10 A38", "2", "Test Caller",
                                    "Tester", "50", "244",   "1",               "1"};
  if (line > static_cast<int>(lines.size())) lines.resize(static_cast<std::size_t>(line));
  lines[static_cast<std::size_t>(line - 1)] = value;
  std::string out;
  // Every line gets an LF, the last one too, which is why the case without a last line end has to
  // cut off one character.
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The same with WWIV's name on line 4 and line9 for its seconds.
std::string WwivWith(const std::string& line9) {
  std::string bytes = MysticWith(4, "WWIV 5.9.0");
  // The line feeds on both sides make the match a whole line, not digits inside another value. The
  // five characters replaced are LF, 244 and LF, so both line ends have to be put back. Were the
  // pattern absent, replace would throw std::out_of_range.
  return bytes.replace(bytes.find("\n244\n"), 5, "\n" + line9 + "\n");
}

TEST(Door32SysTest, ValuesAreReadWithoutTheirBlanksAndTheLinesAfterTheEleventhAreLeft) {
  struct Case {
    const char* What;
    std::string Bytes;
    int16_t Minutes;
    std::string RealName;
  };
  const std::vector<Case> cases = {
      {"blanks and tabs around values", MysticWith(6, " \tTest Caller  ") , 244, "Test Caller"},
      {"a sign", MysticWith(9, "+30"), 30, "Test Caller"},
      {"negative minutes", MysticWith(9, "-5"), -5, "Test Caller"},
      {"leading zeros", MysticWith(9, "0007"), 7, "Test Caller"},
      {"no last line end", MysticWith(11, "1").substr(0, MysticWith(11, "1").size() - 1), 244,
       "Test Caller"},
      {"mixed line ends", "2\r\n0\n38400\r\nMystic\n2\r\nTest Caller\nTester\r\n50\n244\r\n1\n1",
       244, "Test Caller"},
      {"a twelfth line of anything", MysticWith(12, std::string(10000, '\x01')), 244,
       "Test Caller"},
      {"a Ctrl-Z after the last line", MysticWith(12, "\x1a garbage"), 244, "Test Caller"},
      {"a 35-character name", MysticWith(6, std::string(35, 'N')), 244, std::string(35, 'N')},
      {"the highest minutes", MysticWith(9, "32767"), 32767, "Test Caller"},
      {"a host with 250 nodes", MysticWith(11, "250"), 244, "Test Caller"},
  };
  for (const Case& c : cases) {
    const Door32SysResult r = ParseDoor32Sys(c.Bytes);
    ASSERT_TRUE(r.Ok) << c.What << ": " << r.Error;
    // Minutes and real name stand for the whole result here. The case with node 250 therefore
    // shows only that the file is accepted, not which node was stored.
    EXPECT_EQ(c.Minutes, r.Fields.MinutesLeft) << c.What;
    EXPECT_EQ(c.RealName, r.Fields.RealName.str()) << c.What;
  }
}

TEST(Door32SysTest, WwivSecondsAreWholeMinutesAndOnlyWwivsLineFourMakesThemSeconds) {
  struct Case {
    const char* Software;
    const char* Line9;
    int16_t Minutes;
    bool Seconds;
  };
  // Seconds are divided by 60 and rounded down, also below zero: 14639 is 243 * 60 + 59 and gives
  // 243, while -30 gives -1 and not 0. The highest value is 32767 * 60 + 59 = 1966079. The name
  // must be WWIV in capitals, alone or followed by a space, so "WWIVille BBS" keeps its 244 as
  // minutes.
  const Case cases[] = {
      {"WWIV 5.9.0", "14580", 243, true},
      {"WWIV 5.9.0", "14639", 243, true},  // a part of a minute is no minute
      {"WWIV", "59", 0, true},
      {"WWIV 5.9.0", "-30", -1, true},
      {"WWIV 5.9.0", "1966079", 32767, true},
      {"WWIVille BBS", "244", 244, false},  // a BBS's name on line 4, not the software
      {"wwiv 5.9.0", "244", 244, false},
      {"Mystic 1.10 A38", "244", 244, false},
  };
  for (const Case& c : cases) {
    std::string bytes = MysticWith(4, c.Software);
    bytes.replace(bytes.find("\n244\n"), 5, "\n" + std::string(c.Line9) + "\n");
    const Door32SysResult r = ParseDoor32Sys(bytes);
    ASSERT_TRUE(r.Ok) << c.Software << " " << c.Line9 << ": " << r.Error;
    EXPECT_EQ(c.Minutes, r.Fields.MinutesLeft) << c.Software << " " << c.Line9;
    // The flag is checked apart from the minutes, because a caller of the parser could not tell
    // from 243 alone which unit the file used.
    EXPECT_EQ(c.Seconds, r.Fields.MinutesWereSeconds) << c.Software << " " << c.Line9;
  }
}

TEST(Door32SysTest, AGarbledFileGivesOneSentenceNamingItsLine) {
  struct Case {
    std::string Bytes;
    std::string Error;
  };
  // Far above the 255 characters a line may hold. The message for it gives only the length and
  // quotes nothing of the value.
  const std::string longName(10000, 'x');
  const std::vector<Case> cases = {
      {"", "DOOR32.SYS is empty; it should have 11"},
      {"2\r\n0\r\n38400\r\nMystic\r\n2\r\nTest Caller\r\nTester\r\n50\r\n244\r\n",
       "DOOR32.SYS has 9 lines; it should have 11"},
      {"1\n", "DOOR32.SYS has 1 line; it should have 11"},
      {MysticWith(6, "Test\x1a"), "DOOR32.SYS has 6 lines; it should have 11"},
      {MysticWith(9, "abc"), "DOOR32.SYS line 9 (minutes left) is not a number: \"abc\""},
      {MysticWith(9, "24 4"), "DOOR32.SYS line 9 (minutes left) is not a number: \"24 4\""},
      {MysticWith(9, "-"), "DOOR32.SYS line 9 (minutes left) is not a number: \"-\""},
      {MysticWith(9, "40000"), "DOOR32.SYS line 9 (minutes left) is 40000, outside -32768 to 32767"},
      {MysticWith(9, std::string(60, '9')),
       "DOOR32.SYS line 9 (minutes left) is " + std::string(40, '9') +
           "..., outside -32768 to 32767"},
      {MysticWith(9, std::string(60, 'a')),
       "DOOR32.SYS line 9 (minutes left) is not a number: \"" + std::string(40, 'a') + "...\""},
      {MysticWith(8, ""), "DOOR32.SYS line 8 (security level) is empty; it should hold a number"},
      {MysticWith(8, "70000"), "DOOR32.SYS line 8 (security level) is 70000, outside 0 to 65535"},
      {MysticWith(8, "-1"), "DOOR32.SYS line 8 (security level) is -1, outside 0 to 65535"},
      {MysticWith(1, "3"), "DOOR32.SYS line 1 (comm type) is 3, outside 0 to 2"},
      {MysticWith(2, "-2"), "DOOR32.SYS line 2 (comm handle) is -2, outside -1 to 2147483647"},
      {MysticWith(5, "two"), "DOOR32.SYS line 5 (user record number) is not a number: \"two\""},
      {MysticWith(10, "5"), "DOOR32.SYS line 10 (emulation) is 5, outside 0 to 4"},
      {MysticWith(11, "0"), "DOOR32.SYS line 11 (node number) is 0, outside 1 to 65535"},
      {MysticWith(11, "65536"), "DOOR32.SYS line 11 (node number) is 65536, outside 1 to 65535"},
      {MysticWith(6, longName),
       "DOOR32.SYS line 6 (real name) is 10000 characters long, more than 255"},
      {MysticWith(3, longName), "DOOR32.SYS line 3 (baud rate) is 10000 characters long, more than 255"},
      {MysticWith(6, ""), "DOOR32.SYS line 6 (real name) is empty; it should hold the caller's name"},
      {MysticWith(7, " \t "), "DOOR32.SYS line 7 (alias) is empty; it should hold the caller's name"},
      {MysticWith(6, std::string(36, 'N')),
       "DOOR32.SYS line 6 (real name) is 36 characters long, more than the 35 of a name: \"" +
           std::string(36, 'N').substr(0, 40) + "\""},
      {MysticWith(6, std::string(50, 'N')),
       "DOOR32.SYS line 6 (real name) is 50 characters long, more than the 35 of a name: \"" +
           std::string(40, 'N') + "...\""},
      {MysticWith(7, "\x1b[2JTester"),
       "DOOR32.SYS line 7 (alias) holds a control character (byte 27): \"?[2JTester\""},
      {MysticWith(6, "Test\rCaller"),
       "DOOR32.SYS line 6 (real name) holds a control character (byte 13): \"Test?Caller\""},
      {WwivWith("9999999"),
       "DOOR32.SYS line 9 (minutes left, written in seconds by WWIV) is 9999999, outside "
       "-1966080 to 1966079"},
  };
  for (const Case& c : cases) {
    const Door32SysResult r = ParseDoor32Sys(c.Bytes);
    EXPECT_FALSE(r.Ok) << c.Error;
    // The whole sentence is compared, so any change to the parser's wording, line names or limits
    // has to be made here as well.
    EXPECT_EQ(c.Error, r.Error);
    // A refused file leaves nothing of itself in the fields.
    EXPECT_EQ(Describe(Door32Sys()), Describe(r.Fields)) << c.Error;
  }
}

}  // namespace
