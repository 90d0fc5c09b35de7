// DOOR.SYS read from the bytes each Linux BBS host writes and from garbled ones, and
// rewritten for Synchronet's read-back.

#include "door/door_sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/host_fixtures.h"
#include "tests/support/bbs_hosts.h"
#include "tests/support/files.h"

namespace {

std::string Describe(const DoorSys& f) {
  std::string s = f.Layout == DoorSysLayout::kFull52 ? "52 lines" : "31 lines";
  s += " port \"" + f.ComPort.str() + "\" real \"" + f.RealName.str() + "\" level " +
       std::to_string(f.SecurityLevel) + " minutes " + std::to_string(f.MinutesLeft) +
       (f.AnsiGraphics ? " ansi" : " plain") + " files " + std::to_string(f.FilesDownloaded) +
       " kb today " + std::to_string(f.KBytesDownloadedToday) + " limit " +
       std::to_string(f.DailyDownloadLimitK) + " sysop \"" + f.SysopName.str() + "\" alias \"" +
       f.Alias.str() + "\" event " +
       (f.NextEventTime ? f.NextEventTime->str() : "none") + " credits " +
       (f.TimeCredits ? std::to_string(*f.TimeCredits) : "none");
  return s;
}

struct HostCase {
  const char* File;
  const char* Port;
  const char* RealName;
  uint16_t Level;
  int16_t Minutes;
  int32_t Files;
  int32_t KbToday;
  int32_t LimitK;
  const char* Sysop;
  const char* Alias;
  const char* Event;  // nullptr: none
  int32_t Credits;
};

// The sample caller as each host writes it. Minutes: line 18 in whole minutes where
// line 19 says more (ViSiON/3's fixed 255; Synchronet's 14755 seconds are 245);
// ENiGMA½'s fixed 15360 seconds and 256 minutes stand. Events: Mystic's and
// Synchronet's 00:00 and the others' "none" are none; ENiGMA½'s fixed 00:05 and
// WWIV's 00:01 cannot be told from real ones. Mystic's line 30 is its total.
const std::vector<HostCase>& HostCases() {
  static const std::vector<HostCase> cases = {
      {"mystic/DOOR.SYS", "COM1:", "Test Caller", 50, 244, 3, 450, 5120, "Sys Op", "Tester",
       nullptr, 0},
      {"enigma/DOOR.SYS", "COM1:", "Test Caller", 30, 256, 0, 0, 999999, "Sys Op", "Tester",
       "00:05", 256},
      {"wwiv/door.sys", "COM1", "Test Caller", 50, 243, 3, 0, 0, "Sys Op", "TESTER", "00:01",
       15},
      {"envy/door.sys", "COM1:", "Test Caller", 50, 244, 0, 0, 99999, "Sys Op", "Tester",
       nullptr, 0},
      {"vision3/DOOR.SYS", "COM1:", "Test Caller", 50, 244, 0, 0, 99999, "Test BBS", "Tester",
       nullptr, 0},
      {"synchronet/DOOR.SYS.52", "COM1:", "Tester", 50, 245, 0, 0, 20250, "Sysop", "Tester",
       nullptr, 6},
  };
  return cases;
}

DoorSys Expected(const HostCase& c, bool full) {
  DoorSys f;
  f.Layout = full ? DoorSysLayout::kFull52 : DoorSysLayout::kGap31;
  f.ComPort = c.Port;
  f.RealName = c.RealName;
  f.SecurityLevel = c.Level;
  f.MinutesLeft = c.Minutes;
  f.AnsiGraphics = true;
  f.FilesDownloaded = c.Files;
  f.KBytesDownloadedToday = c.KbToday;
  f.DailyDownloadLimitK = c.LimitK;
  if (full) {
    f.SysopName = c.Sysop;
    f.Alias = c.Alias;
    if (c.Event) f.NextEventTime = Text<5>(c.Event);
    f.TimeCredits = c.Credits;
  }
  return f;
}

// The pieces of the text between its LFs, each with its CR where it has one, for
// tests that change a line and keep every other byte; the last piece is what
// follows the last LF (empty when the text ends in one).
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '\n') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "\n" : "") + pieces[i];
  return out;
}

// The text with line `line` (from 1) holding value, its CR kept.
std::string WithLine(const std::string& text, int line, const std::string& value) {
  std::vector<std::string> pieces = Pieces(text);
  std::string& piece = pieces[static_cast<std::size_t>(line - 1)];
  const bool cr = !piece.empty() && piece.back() == '\r';
  piece = value + (cr ? "\r" : "");
  return Joined(pieces);
}

// The first n lines of the text, with their ends.
std::string FirstLines(const std::string& text, int n) {
  std::vector<std::string> pieces = Pieces(text);
  pieces.resize(static_cast<std::size_t>(n));
  return Joined(pieces) + "\n";
}

TEST(DoorSysTest, EveryHostsFileGivesTheSampleCallerWhateverItsLineEnds) {
  for (const HostCase& c : HostCases()) {
    const std::string bytes = host_fixtures::Read(c.File);
    for (const std::string& form :
         {bytes, host_fixtures::WithLf(bytes), host_fixtures::WithCrLf(bytes)}) {
      const DoorSysResult r = ParseDoorSys(form);
      ASSERT_TRUE(r.Ok) << c.File << ": " << r.Error;
      EXPECT_EQ(Describe(Expected(c, true)), Describe(r.Fields)) << c.File;
    }
  }
}

TEST(DoorSysTest, ThirtyOneLinesAreTheGapLayoutWithoutAliasEventOrTimeCredits) {
  for (const HostCase& c : HostCases()) {
    const std::string bytes = host_fixtures::Read(c.File);
    for (int lines : {31, 40, 51}) {
      const DoorSysResult r = ParseDoorSys(FirstLines(bytes, lines));
      ASSERT_TRUE(r.Ok) << c.File << " " << lines << ": " << r.Error;
      EXPECT_EQ(Describe(Expected(c, false)), Describe(r.Fields)) << c.File << " " << lines;
    }
  }
}

// Line 35 only names the sysop: a line that is no name leaves no one the sysop and
// the file is read all the same.
TEST(DoorSysTest, ALine35ThatIsNoNameNamesNoSysop) {
  const std::string bytes = host_fixtures::Read("mystic/DOOR.SYS");
  for (const std::string& line35 : {std::string(), std::string(36, 'S'), std::string("Sys\x1bOp")}) {
    const DoorSysResult r = ParseDoorSys(WithLine(bytes, 35, line35));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ("", r.Fields.SysopName.str()) << line35;
    EXPECT_EQ("Tester", r.Fields.Alias.str());
  }
}

TEST(DoorSysTest, MinutesLeftAreTheSmallerOfLines18And19WhereBothAreSound) {
  struct Case {
    const char* Seconds;
    const char* Minutes;
    int16_t Expected;
  };
  const Case cases[] = {
      {"14640", "244", 244},     // the two agree
      {"14640", "255", 244},     // ViSiON/3's fixed 255
      {"14755", "245", 245},     // a part of a minute is no minute
      {"14640", "100", 100},     // a line 19 below line 18 stands
      {"abc", "244", 244},       // no seconds: line 19
      {"-60", "10", 10},         // negative seconds are no sound time
      {"1966080", "30", 30},     // nor more seconds than 32767 minutes
      {"14640", "abc", 244},     // no minutes: line 18
      {"14640", "", 244},
      {"14640", "99999", 244},
      {"0", "244", 0},
      {"120", "-5", -5},
      {"1966079", "32767", 32767},
  };
  const std::string bytes = host_fixtures::Read("envy/door.sys");
  for (const Case& c : cases) {
    const DoorSysResult r = ParseDoorSys(WithLine(WithLine(bytes, 18, c.Seconds), 19, c.Minutes));
    ASSERT_TRUE(r.Ok) << c.Seconds << " " << c.Minutes << ": " << r.Error;
    EXPECT_EQ(c.Expected, r.Fields.MinutesLeft) << c.Seconds << " " << c.Minutes;
  }
}

TEST(DoorSysTest, LinesTwentyAndThirtySevenAreReadAsTheHostsWriteThem) {
  const std::string bytes = host_fixtures::Read("mystic/DOOR.SYS");
  struct Graphics {
    const char* Line;
    bool Ansi;
  };
  for (const Graphics& g : {Graphics{"GR", true}, Graphics{"gr", true}, Graphics{"NG", false},
                            Graphics{"7E", false}, Graphics{"", false}, Graphics{"RIP", false}}) {
    const DoorSysResult r = ParseDoorSys(WithLine(bytes, 20, g.Line));
    ASSERT_TRUE(r.Ok) << g.Line << ": " << r.Error;
    EXPECT_EQ(g.Ansi, r.Fields.AnsiGraphics) << g.Line;
  }
  struct Event {
    const char* Line;
    const char* Time;  // nullptr: no event
  };
  for (const Event& e : {Event{"00:00", nullptr}, Event{"none", nullptr}, Event{"NONE", nullptr},
                         Event{"", nullptr}, Event{"  ", nullptr}, Event{"0:00", nullptr},
                         Event{"04:00", "04:00"}, Event{"4:30", "04:30"},
                         Event{"23:59", "23:59"}, Event{"00:01", "00:01"}}) {
    const DoorSysResult r = ParseDoorSys(WithLine(bytes, 37, e.Line));
    ASSERT_TRUE(r.Ok) << e.Line << ": " << r.Error;
    ASSERT_EQ(e.Time != nullptr, r.Fields.NextEventTime.has_value()) << e.Line;
    if (e.Time) {
      EXPECT_EQ(e.Time, r.Fields.NextEventTime->str()) << e.Line;
    }
  }
}

// Line 14 of every case below is this, and it must never come out.
const char kPassword[] = "Pa55-w0rd!xyzzy";

std::string WithPassword(const std::string& text) { return WithLine(text, 14, kPassword); }

TEST(DoorSysTest, AGarbledFileGivesOneSentenceNamingItsLineAndNeverThePassword) {
  const std::string base = WithPassword(host_fixtures::Read("mystic/DOOR.SYS"));
  const std::string longLine(10000, 'x');
  struct Case {
    std::string Bytes;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"", "DOOR.SYS is empty; it should have 31 (the GAP layout) or 52"},
      {FirstLines(base, 30), "DOOR.SYS has 30 lines; it should have 31 (the GAP layout) or 52"},
      {FirstLines(base, 14), "DOOR.SYS has 14 lines; it should have 31 (the GAP layout) or 52"},
      {WithLine(base, 15, "abc"), "DOOR.SYS line 15 (security level) is not a number: \"abc\""},
      {WithLine(base, 15, "65536"), "DOOR.SYS line 15 (security level) is 65536, outside 0 to 65535"},
      {WithLine(base, 15, ""), "DOOR.SYS line 15 (security level) is empty; it should hold a number"},
      {WithLine(WithLine(base, 18, "x"), 19, "abc"),
       "DOOR.SYS line 19 (minutes left, with no sound seconds on line 18) is not a number: \"abc\""},
      {WithLine(WithLine(base, 18, ""), 19, "40000"),
       "DOOR.SYS line 19 (minutes left, with no sound seconds on line 18) is 40000, outside "
       "-32768 to 32767"},
      {WithLine(base, 29, "-1"), "DOOR.SYS line 29 (files downloaded) is -1, outside 0 to 2147483647"},
      {WithLine(base, 30, "lots"),
       "DOOR.SYS line 30 (kilobytes downloaded today) is not a number: \"lots\""},
      {WithLine(base, 31, "2147483648"),
       "DOOR.SYS line 31 (daily download limit in K) is 2147483648, outside 0 to 2147483647"},
      {WithLine(base, 10, ""), "DOOR.SYS line 10 (real name) is empty; it should hold the caller's name"},
      {WithLine(base, 10, longLine),
       "DOOR.SYS line 10 (real name) is 10000 characters long, more than 255"},
      {WithLine(base, 1, longLine), "DOOR.SYS line 1 (COM port) is 10000 characters long, more than 255"},
      {WithLine(base, 20, "G\x07R"),
       "DOOR.SYS line 20 (graphics mode) holds a control character (byte 7): \"G?R\""},
      {WithLine(base, 36, ""), "DOOR.SYS line 36 (alias) is empty; it should hold the caller's name"},
      {WithLine(base, 36, std::string(36, 'A')),
       "DOOR.SYS line 36 (alias) is 36 characters long, more than the 35 of a name: \"" +
           std::string(36, 'A') + "\""},
      {WithLine(base, 37, "25:00"),
       "DOOR.SYS line 37 (next event time) should be a time of day as hh:mm, or none: \"25:00\""},
      {WithLine(base, 37, "soon"),
       "DOOR.SYS line 37 (next event time) should be a time of day as hh:mm, or none: \"soon\""},
      {WithLine(base, 42, "-1"), "DOOR.SYS line 42 (time credits) is -1, outside 0 to 32767"},
      {WithLine(base, 42, "40000"), "DOOR.SYS line 42 (time credits) is 40000, outside 0 to 32767"},
      {WithLine(base, 42, "15 min"), "DOOR.SYS line 42 (time credits) is not a number: \"15 min\""},
      // A line the door does not read may be anything.
      {WithLine(base, 13, longLine), ""},
      {WithLine(base, 33, std::string("\x1b[2J") + longLine), ""},
  };
  for (const Case& c : cases) {
    const DoorSysResult r = ParseDoorSys(c.Bytes);
    EXPECT_EQ(c.Error.empty(), r.Ok) << c.Error << r.Error;
    EXPECT_EQ(c.Error, r.Error);
    EXPECT_FALSE(support::Contains(r.Error, kPassword)) << r.Error;
    EXPECT_FALSE(support::Contains(Describe(r.Fields), kPassword));
  }
}

TEST(DoorSysTest, LineFourteenIsNeverReadNorShown) {
  const std::string base = host_fixtures::Read("synchronet/DOOR.SYS.52");
  // Whatever line 14 holds, even what would be an error on any read line, the file
  // is read and nothing of the line is in the fields.
  for (const std::string& password :
       {std::string(kPassword), std::string(10000, 'p'), std::string("pass\x1b[2Jword"),
        std::string(""), std::string("  Tester  ")}) {
    const DoorSysResult r = ParseDoorSys(WithLine(base, 14, password));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(Describe(ParseDoorSys(base).Fields), Describe(r.Fields));
  }
  // An error on a line after line 14 shows nothing of it.
  const DoorSysResult r = ParseDoorSys(WithLine(WithPassword(base), 15, "x"));
  EXPECT_FALSE(support::Contains(r.Error, kPassword)) << r.Error;
  EXPECT_FALSE(support::Contains(r.Error, "TEST1234")) << r.Error;
}

// The text as DoorSysForSynchronet should give it, made apart from it: lines 30 and
// 42 replaced, every other piece between LFs as it was.
std::string ExpectedRewrite(const std::string& original, int32_t bank) {
  return WithLine(WithLine(original, 30, "0"), 42, std::to_string(bank));
}

TEST(DoorSysTest, TheSynchronetRewriteChangesLines30And42AndKeepsEveryOtherByte) {
  const std::string synchronet = host_fixtures::Read("synchronet/DOOR.SYS.52");
  const std::string mystic = host_fixtures::Read("mystic/DOOR.SYS");  // line 30: 450
  const std::string envy = host_fixtures::Read("envy/door.sys");     // CR LF
  std::string noLastEnd = envy.substr(0, envy.size() - 2);
  const std::vector<std::string> originals = {
      synchronet, mystic, envy, noLastEnd,
      host_fixtures::WithLf(envy),
      synchronet + "extra line 53\nand 54 without an end",
      envy + "\x1a",
      WithLine(WithLine(synchronet, 42, "  17 \t"), 30, " 450"),
      WithPassword(mystic),
  };
  for (const std::string& original : originals) {
    for (int32_t bank : {0, 99, 32767}) {
      const DoorSysRewrite w = DoorSysForSynchronet(original, bank);
      ASSERT_TRUE(w.Ok) << w.Error;
      EXPECT_EQ(ExpectedRewrite(original, bank), w.Bytes);
      // Read again, it is the same caller with the new minute bank and nothing
      // downloaded today.
      const DoorSysResult again = ParseDoorSys(w.Bytes);
      ASSERT_TRUE(again.Ok) << again.Error;
      DoorSys expected = ParseDoorSys(original).Fields;
      expected.TimeCredits = bank;
      expected.KBytesDownloadedToday = 0;
      EXPECT_EQ(Describe(expected), Describe(again.Fields));
    }
  }
}

TEST(DoorSysTest, TheSynchronetRewriteRefusesWhatItCannotWrite) {
  const std::string synchronet = host_fixtures::Read("synchronet/DOOR.SYS.52");
  struct Case {
    std::string Original;
    int32_t Bank;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {FirstLines(synchronet, 31), 10,
       "DOOR.SYS is in the 31-line GAP layout, which has no line 42 for the minute bank"},
      {synchronet, -1, "A minute bank of -1 does not fit DOOR.SYS line 42, which holds 0 to 32767"},
      {synchronet, 32768,
       "A minute bank of 32768 does not fit DOOR.SYS line 42, which holds 0 to 32767"},
      {WithLine(synchronet, 15, "x"), 10, "DOOR.SYS line 15 (security level) is not a number: \"x\""},
  };
  for (const Case& c : cases) {
    const DoorSysRewrite w = DoorSysForSynchronet(c.Original, c.Bank);
    EXPECT_FALSE(w.Ok);
    EXPECT_EQ(c.Error, w.Error);
    EXPECT_EQ("", w.Bytes);
  }
}

// What Synchronet 3.21e makes of the file: the host's own file, read back unchanged,
// charges line 30 a second time; the rewritten one sets the minute bank and charges
// nothing.
TEST(DoorSysTest, SynchronetReadsTheRewriteBackWithoutChargingTheDayAgain) {
  const std::string original =
      WithLine(host_fixtures::Read("synchronet/DOOR.SYS.52"), 30, "450");
  support::SynchronetUser start;
  start.MinuteBank = 6;
  start.Credits = 1000000;
  start.FreeCredits = 0;

  support::SynchronetUser unchanged = start;
  support::ReadBackDoorSys(&unchanged, original);
  EXPECT_EQ(1000000 - 450 * 1024, unchanged.Credits);
  EXPECT_EQ(6, unchanged.MinuteBank);

  const DoorSysRewrite w = DoorSysForSynchronet(original, 99);
  ASSERT_TRUE(w.Ok) << w.Error;
  support::SynchronetUser rewritten = start;
  const support::ReadBack back = support::ReadBackDoorSys(&rewritten, w.Bytes);
  EXPECT_EQ(1000000, rewritten.Credits);
  EXPECT_EQ(99, rewritten.MinuteBank);
  EXPECT_EQ(0, back.CreditsCut);
}

}  // namespace
