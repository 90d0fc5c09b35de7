// Reading DORINFO1.DEF and EXITINFO.BBS into CallerInfo, and writing minutes back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/coding.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/drop_writeback.h"
#include "door/status_line.h"
#include "door/local_screen.h"
#include "tests/fakes/fakes.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/caller.h"
#include "tests/door/host_fixtures.h"

namespace {

// Puts the end after each line, the last one included, so a file built here never stops in the
// middle of a line. The default is the DOS line end; a test that wants another passes its own.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

std::vector<std::string> StandardDorinfo() {
  return {"Brackwater BBS", "sam", "SYSOP", "COM1", "2400 BAUD,N,8,1", "0", "JOHN",
          "MC-DONALD", "Springfield", "1", "100", "45"};
}

// A zeroed record with just the fields these tests look at: four flag bytes from 361, 30 minutes
// used at 387, the screen length at 389 and a limit of 60 minutes at 435. The screen length is the
// first argument and the size the second, so a single argument never changes the size.
std::string ExitInfo(uint16_t screenLength = 24, int size = 1493) {
  std::string rec(static_cast<std::size_t>(size), '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  // A shorter record stays all zero: it stands for a file whose layout is not known, so the
  // offsets below have no meaning in it.
  if (size >= 1493) {
    p[361] = 0x01;
    p[362] = 0x05;
    p[363] = 0x80;
    p[364] = 0xFF;
    coding::PutU16(p, 389, screenLength);
    coding::PutU16(p, 387, 30);
    coding::PutU16(p, 435, 60);
  }
  return rec;
}

class DropFilesTest : public ::testing::Test {
 protected:
  // Tests here set RA and leave it set, so the variables are cleared before each test; otherwise
  // the result would depend on which test ran before, or on the shell that started the run.
  void SetUp() override {
    unsetenv("RA");
    unsetenv("QUICK");
    unsetenv("LT_DEBUG");
  }
  support::ScratchDir dir;
  fakes::FakePlatform fake;
};

// The program body most tests run: start-up comes first, then the drop files are read from the
// current directory, which is what the empty name means. RunAsProgram hands back the exit code, 0
// when the body reaches its end.
void ReadHere() {
  DoorStartup();
  ReadDropFiles("");
}

TEST_F(DropFilesTest, FillsTheCallerRecord) {
  setenv("RA", ".", 1);
  support::WriteFile("DORINFO1.DEF", Lines(StandardDorinfo()));
  support::WriteFile("EXITINFO.BBS", ExitInfo(300));
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_EQ("BRACKWATER BBS", CallerInfo().BbsName.str());
  EXPECT_EQ("Sam Sysop", CallerInfo().SysopName.str());
  EXPECT_EQ("John Mc-Donald", CallerInfo().UserName.str());
  EXPECT_EQ("Springfield", CallerInfo().Location.str());
  EXPECT_EQ("2400 BAUD,N,8,1", CallerInfo().BaudText.str());
  EXPECT_FALSE(CallerInfo().LocalMode);
  // Ports count from 0, so COM1 is 0 and COM3 is 2.
  EXPECT_EQ(0, CallerInfo().ComPort);
  EXPECT_TRUE(CallerInfo().AnsiEnabled);
  EXPECT_EQ(100, CallerInfo().SecurityLevel);
  EXPECT_EQ(45, CallerInfo().MinutesLeft);
  EXPECT_EQ(44, CallerInfo().ScreenLines);  // 300 keeps its low byte
  // The lowest bit is the leftmost position: 0x01 marks the first, 0x05 (bits 0 and 2) the first
  // and third, and 0x80 the last.
  EXPECT_EQ("X-------", CallerInfo().FlagsText[0].str());
  EXPECT_EQ("X-X-----", CallerInfo().FlagsText[1].str());
  EXPECT_EQ("-------X", CallerInfo().FlagsText[2].str());
  EXPECT_EQ("XXXXXXXX", CallerInfo().FlagsText[3].str());
  // RemoteAccess 1.0x without USERON.BBS: size 0 counts as 1.0x, node 0.
  EXPECT_EQ(".\\node00.ra", CallerInfo().OnlineMessageFile.str());
}

TEST_F(DropFilesTest, AcceptsLfLineEndsAndMatchesNamesWithoutRegardToCase) {
  support::WriteFile("dorinfo1.def", Lines(StandardDorinfo(), "\n"));
  support::WriteFile("ExitInfo.Bbs", ExitInfo());
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_EQ("John Mc-Donald", CallerInfo().UserName.str());
  EXPECT_EQ(45, CallerInfo().MinutesLeft);
}

struct LineCase {
  int line;            // 1-based line of DORINFO1.DEF to replace
  std::string value;
  bool localMode;
  int comPort;
  bool ansi;
};

TEST_F(DropFilesTest, PortAndGraphicsLines) {
  const LineCase cases[] = {
      {4, "COM0", true, 0, true},      {4, "COM5", true, 0, true},
      {4, "COM10", false, 0, true},    {4, "com1", true, 0, true},
      {4, "COM3", false, 2, true},     {10, " 0 ", false, 0, false},
      {10, "00", false, 0, true},      {10, "", false, 0, true},
  };
  for (const LineCase& c : cases) {
    auto lines = StandardDorinfo();
    lines[c.line - 1] = c.value;
    if (c.line == 10) lines[3] = "COM1";
    support::WriteFile("DORINFO1.DEF", Lines(lines));
    support::WriteFile("EXITINFO.BBS", ExitInfo());
    ASSERT_EQ(0, support::RunAsProgram(ReadHere)) << c.value;
    EXPECT_EQ(c.localMode, CallerInfo().LocalMode) << "line " << c.line << " '" << c.value << "'";
    EXPECT_EQ(c.comPort, CallerInfo().ComPort) << c.value;
    EXPECT_EQ(c.ansi, CallerInfo().AnsiEnabled) << c.value;
  }
}

TEST_F(DropFilesTest, ShortDorinfoAndOddNumbers) {
  support::WriteFile("DORINFO1.DEF",
                     Lines({"BBS", "Sam", "", "COM0", "9600", "0", "JANE", "", "Town"}));
  // The 0 is the screen length; the record still has its full 1493 bytes.
  support::WriteFile("EXITINFO.BBS", ExitInfo(0));
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_EQ("Jane", CallerInfo().UserName.str());  // no trailing space
  EXPECT_EQ("Sam", CallerInfo().SysopName.str());
  EXPECT_TRUE(CallerInfo().AnsiEnabled);
  EXPECT_EQ(0, CallerInfo().SecurityLevel);
  EXPECT_EQ(0, CallerInfo().MinutesLeft);
  EXPECT_EQ(24, CallerInfo().ScreenLines);  // screen length 0 keeps the default

  auto lines = StandardDorinfo();
  // A number with anything behind it counts as 0, not as its leading digits, so "12x" does not
  // become 12. Leading blanks and a minus sign are accepted.
  lines[10] = "12x";
  lines[11] = "  -7";
  support::WriteFile("DORINFO1.DEF", Lines(lines));
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_EQ(0, CallerInfo().SecurityLevel);
  EXPECT_EQ(-7, CallerInfo().MinutesLeft);
}

TEST_F(DropFilesTest, MissingFilesBadDirectoryAndShortRecord) {
  // With both files missing the code is 4, which shows that DORINFO1.DEF is looked for first. Once
  // it exists, the missing EXITINFO.BBS gives 5.
  EXPECT_EQ(4, support::RunAsProgram(ReadHere));
  support::WriteFile("DORINFO1.DEF", Lines(StandardDorinfo()));
  EXPECT_EQ(5, support::RunAsProgram(ReadHere));

  // A short EXITINFO.BBS that is no known older layout: a set-up failure that says so.
  support::WriteFile("EXITINFO.BBS", ExitInfo(24, 1000));
  EXPECT_EQ(7, support::RunAsProgram(ReadHere));
  EXPECT_FALSE(ProgramExit().RunErrorOccurred);
  EXPECT_NE(std::string::npos, SetupFailureReason().find("is 1000 bytes, a layout the door does not read"));

  // Both drop files still lie in the current directory, so code 6 can come from nothing but the
  // directory that is not there.
  EXPECT_EQ(6, support::RunAsProgram([] {
              DoorStartup();
              support::ChangeCaller([&](CallerRecord& caller) { caller.AnsiEnabled = false; });
              ReadDropFiles("NOWHERE\\");
            }));
  EXPECT_NE(std::string::npos, LocalScreen.RowText(LocalScreen.Image().cursorRow - 2)
                                   .find("A Directory Change error has occured"));
}

TEST_F(DropFilesTest, DropDirectoryInDosForm) {
  support::MakeDir("Drop/Node1");
  // The directory on disk has capitals and forward slashes, the request below small letters and
  // backslashes. Both must lead to the same place, while DropPath keeps the text as it was given.
  support::WriteFile("Drop/Node1/DORINFO1.DEF", Lines(StandardDorinfo()));
  support::WriteFile("Drop/Node1/EXITINFO.BBS", ExitInfo());
  ASSERT_EQ(0, support::RunAsProgram([] {
              DoorStartup();
              ReadDropFiles("drop\\node1\\");
            }));
  EXPECT_EQ("drop\\node1\\", CallerInfo().DropPath.str());
  EXPECT_EQ("John Mc-Donald", CallerInfo().UserName.str());
}

// The directory is named in a set-up failure as the sysop wrote it, in either form,
// without the separator the door adds to reach the files in it.
TEST_F(DropFilesTest, AFailureNamesTheDropDirectoryAsWritten) {
  support::MakeDir("drop/node1");
  const std::string linuxDir = dir.Path() + "/drop/node1/";
  for (const std::string& drop : {linuxDir, std::string("drop\\node1\\")}) {
    EXPECT_EQ(4, support::RunAsProgram([&] {
                DoorStartup();
                ReadDropFiles(drop);
              }));
    // The DOS form is expected without its closing backslash, as drop\node1, and the Linux form
    // with its closing slash, as it was passed in.
    const std::string shown = drop.back() == '\\' ? drop.substr(0, drop.size() - 1) : drop;
    EXPECT_NE(std::string::npos, SetupFailureReason().find("not found in " + shown + ": "))
        << SetupFailureReason();
    EXPECT_EQ(std::string::npos, SetupFailureReason().find("/\\")) << SetupFailureReason();
  }
}

TEST_F(DropFilesTest, NodeFromUseronAndMessageNames) {
  setenv("RA", ".", 1);
  // Builds USERON.BBS from records of the given size, with the name as a text of up to 35
  // characters at the start of each and zeros behind it.
  auto useron = [](const std::vector<std::string>& names, int size) {
    std::string out;
    for (const auto& n : names) {
      std::string rec(static_cast<std::size_t>(size), '\0');
      coding::PutText(reinterpret_cast<uint8_t*>(rec.data()), 0, 35, n);
      out += rec;
    }
    return out;
  };
  support::WriteFile("DORINFO1.DEF", Lines(StandardDorinfo()));
  support::WriteFile("EXITINFO.BBS", ExitInfo());

  // The node is the record's place counted from 1, written with two digits: the third name gives
  // node03. Records of 67 bytes do not mark the BBS as 1.10.
  support::WriteFile("USERON.BBS", useron({"A", "B", "JOHN MC-DONALD"}, 67));
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_EQ(".\\node03.ra", CallerInfo().OnlineMessageFile.str());
  EXPECT_FALSE(CallerInfo().BbsTypeRa110);

  std::vector<std::string> many(12, "X");
  // The twelfth record of 104 bytes: that size sets BbsTypeRa110, and the name must match without
  // regard to case.
  many[11] = "john mc-donald";
  support::WriteFile("USERON.BBS", useron(many, 104));
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_TRUE(CallerInfo().BbsTypeRa110);
  EXPECT_EQ(".\\node12.ra", CallerInfo().OnlineMessageFile.str());

  support::WriteFile("USERON.BBS", useron({"A"}, 67));
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  // A caller who is not in the list gets node -1, and the leading 0 put before a one-digit number
  // stays in front of it: 0-1.
  EXPECT_EQ(".\\node0-1.ra", CallerInfo().OnlineMessageFile.str());
}

TEST_F(DropFilesTest, WithoutBbsEnvironmentMultiNodeIsSwitchedOff) {
  support::WriteFile("DORINFO1.DEF", Lines(StandardDorinfo()));
  support::WriteFile("EXITINFO.BBS", ExitInfo());
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  EXPECT_FALSE(CallerInfo().BbsTypeRa1xx);
  EXPECT_EQ("", CallerInfo().OnlineMessageFile.str());
  // The wait is read from the fake clock, so the test does not have to sit through it.
  EXPECT_GE(fake.clock.DelayedMs(), 2000);  // the warning stays two seconds
}

TEST_F(DropFilesTest, DebugLogLines) {
  setenv("LT_DEBUG", "On", 1);
  setenv("RA", ".", 1);
  support::WriteFile("DORINFO1.DEF", Lines(StandardDorinfo()));
  support::WriteFile("EXITINFO.BBS", ExitInfo());
  ASSERT_EQ(0, support::RunAsProgram(ReadHere));
  unsetenv("LT_DEBUG");
  // The whole log is compared, so this fixes the order of the steps as well as their words; a log
  // line added to the reading code must be added here too.
  EXPECT_EQ(
      "Searching For dorinfo1.def\r\nReading Dorinfo\r\nSearching for exitinfo.bbs\r\n"
      "Reading EXITINFO.BBS\r\nAssigning Online Message Name for RA 1.xx\r\n"
      "Message name = .\\node00.ra\r\nGetDorinfo completed successfully!\r\n",
      support::ReadFile("LT_Debug.Log"));
}

// ---------------------------------------------------------------------------------
// Write-back of minutes.

uint16_t Field(const std::string& rec, int off) {
  return coding::GetU16(reinterpret_cast<const uint8_t*>(rec.data()), off);
}

// Starts each test with files that show damage: a record with a pattern in it, bytes behind its
// end, and a DORINFO1.DEF one line too long.
class WriteBackTest : public DropFilesTest {
 protected:
  void SetUp() override {
    DropFilesTest::SetUp();
    auto lines = StandardDorinfo();
    // The write-back produces twelve lines, so this one must be gone afterwards.
    lines.push_back("a thirteenth line");
    support::WriteFile("DORINFO1.DEF", Lines(lines));
    std::string rec = ExitInfo();
    for (int i = 0; i < 1493; ++i) {
      // The pattern makes neighbouring bytes differ, so a shifted or cleared block shows up. The
      // two minute fields are spared and keep their 30 and 60 for the sums in the tests.
      if (i != 387 && i != 388 && i != 435 && i != 436) rec[i] = static_cast<char>(i * 7);
    }
    rec += "tail the BBS keeps";
    support::WriteFile("EXITINFO.BBS", rec);
    original = rec;
  }
  std::string original;
};

TEST_F(WriteBackTest, AddAndSubtractKeepEveryOtherByte) {
  ASSERT_EQ(0, support::RunAsProgram([] {
              DoorStartup();
              support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = 45; });
              AddCallerMinutes(10);
            }));
  std::string rec = support::ReadFile("EXITINFO.BBS");
  EXPECT_EQ(20, Field(rec, 387));
  EXPECT_EQ(70, Field(rec, 435));
  EXPECT_EQ(55, CallerInfo().MinutesLeft);
  for (int i = 0; i < static_cast<int>(rec.size()); ++i) {
    if (i == 387 || i == 388 || i == 435 || i == 436) continue;
    ASSERT_EQ(original[i], rec[i]) << "byte " << i;
  }
  auto lines = StandardDorinfo();
  lines[11] = "70";
  EXPECT_EQ(Lines(lines), support::ReadFile("DORINFO1.DEF"));  // twelve lines, line 12 new

  // More than the time limit holds: line 12 and the limit say 0, never a huge time.
  ASSERT_EQ(0, support::RunAsProgram([] {
              DoorStartup();
              support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = 55; });
              // From the state above, used goes from 20 to 95 and the limit from 70 to -5, which
              // is stored as 0. MinutesLeft is not held at 0 and goes from 55 to -20.
              SubtractCallerMinutes(75);
            }));
  rec = support::ReadFile("EXITINFO.BBS");
  EXPECT_EQ(0, Field(rec, 435));
  EXPECT_EQ(95, Field(rec, 387));
  EXPECT_EQ(-20, CallerInfo().MinutesLeft);
  lines[11] = "0";
  EXPECT_EQ(Lines(lines), support::ReadFile("DORINFO1.DEF"));
}

// Pins the order of a write-back: EXITINFO.BBS, then the minutes in memory, then DORINFO1.DEF. A
// failure at the last step therefore leaves the first two done.
TEST_F(WriteBackTest, MissingFiles) {
  std::remove("DORINFO1.DEF");
  EXPECT_EQ(4, support::RunAsProgram([] { DoorStartup(); AddCallerMinutes(5); }));
  EXPECT_EQ(65, Field(support::ReadFile("EXITINFO.BBS"), 435));  // already rewritten
  EXPECT_EQ(10, CallerInfo().MinutesLeft);                       // and the call's time
  // Without a record to change, the call keeps its time, on the status line too.
  std::remove("EXITINFO.BBS");
  // DORINFO1.DEF is still missing here as well, yet the code is 5 and not 4, because EXITINFO.BBS
  // is needed first.
  EXPECT_EQ(5, support::RunAsProgram([] {
              DoorStartup();
              SetStatusLineOn(true);
              SubtractCallerMinutes(5);
            }));
  EXPECT_EQ(5, CallerInfo().MinutesLeft);
  EXPECT_NE(0x70, LocalScreen.AttrAt(25, 1));  // no grey status row was drawn
  support::WriteFile("EXITINFO.BBS", ExitInfo(24, 1000));
  EXPECT_NE(0, support::RunAsProgram([] { DoorStartup(); AddCallerMinutes(5); }));
  EXPECT_EQ(5, CallerInfo().MinutesLeft);
}

struct EventCase {
  const char* event;
  uint8_t on;
  int hour, minute;
  int expected;
};

// A gap of 7 minutes or more loses a margin of 5, a shorter one is kept, and 0 becomes 1. So 00:05
// seen from 23:58 is 7 and gives 2, while from 23:59 it is 6 and stays 6. An event earlier than
// the clock is taken as tomorrow's, and a switched-off event gives a full day, 1440.
TEST_F(DropFilesTest, MinutesToNextEvent) {
  const EventCase cases[] = {
      {"00:05", 1, 23, 50, 10}, {"00:05", 1, 0, 5, 1},   {"00:05", 1, 0, 1, 4},
      {"00:05", 1, 23, 58, 2},  {"00:05", 1, 23, 59, 6}, {"12:00", 0, 11, 0, 1440},
      {"xx:yy", 1, 0, 0, 1},
      // Hours and minutes are characters 1-2 and 4-5, as far as the text has them.
      {"1:30", 1, 0, 0, 1}, {"12:5", 1, 12, 0, 5}, {" 1: 5", 1, 0, 0, 60},
  };
  support::WriteFile("DORINFO1.DEF", Lines(StandardDorinfo()));
  // Text that is no number counts as 0. In "1:30" the hour characters are "1:" and the minute
  // character is "0", so the event is at 00:00; " 1: 5" reads as 01:05, 65 minutes from midnight
  // less the margin.
  for (const EventCase& c : cases) {
    std::string rec = ExitInfo();
    auto* p = reinterpret_cast<uint8_t*>(rec.data());
    coding::PutText(p, 400, 5, c.event);
    p[408] = c.on;
    support::WriteFile("EXITINFO.BBS", rec);
    fake.clock.Set({1991, 11, 6, c.hour, c.minute, 0, 0});
    // Static, so that the lambda below can set it without a capture.
    static int16_t result;
    ASSERT_EQ(0, support::RunAsProgram([] {
                DoorStartup();
                result = MinutesToNextEvent();
              }));
    EXPECT_EQ(c.expected, result) << c.event << " at " << c.hour << ":" << c.minute;
  }
}

}  // namespace

namespace {

// The sysop of a Linux host's call: the name on line 35 of a 52-line DOOR.SYS (the
// menu's `*` is then there for the caller of that name); DOOR32.SYS names none.
TEST_F(DropFilesTest, TheSysopOfALinuxHostsCall) {
  struct Case {
    const char* File;
    DropFileKind Kind;
    const char* Sysop;
  };
  const Case cases[] = {
      {"synchronet/DOOR.SYS.52", DropFileKind::kDoorSys, "Sysop"},
      {"mystic/DOOR.SYS", DropFileKind::kDoorSys, "Sys Op"},
      {"mystic/door32.sys", DropFileKind::kDoor32, ""},
  };
  for (const Case& c : cases) {
    // The fixture is stored under its host's name and has to be written under the one looked for
    // with this kind.
    const std::string name = c.Kind == DropFileKind::kDoorSys ? "DOOR.SYS" : "DOOR32.SYS";
    support::WriteFile(name, host_fixtures::Read(c.File));
    ASSERT_EQ(0, support::RunAsProgram([&] {
                DoorStartup();
                DropFileChoice choice;
                choice.Kind = c.Kind;
                // No EXITINFO.BBS is written in this test and the run must still end with 0: with
                // this choice the one file is enough.
                choice.Back = ReadBack::kNothing;
                ReadDropFiles("", choice);
              })) << c.File << ": " << SetupFailureReason();
    // The last case follows one that read "Sys Op", so the empty name also shows that nothing is
    // carried over from the call before.
    EXPECT_EQ(c.Sysop, CallerInfo().SysopName.str()) << c.File;
  }
}

}  // namespace
