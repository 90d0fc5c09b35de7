// The writers: what reaches the caller and what the local screen shows.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/local_screen.h"
#include "platform/comm.h"
#include "platform/monitor.h"
#include "door/windows.h"
#include "tests/door/door_helpers.h"
#include "tests/support/caller.h"

namespace {

using std::string_literals::operator""s;

const std::string kYellow = "\x1b[0;1;33;40m";
const std::string kWhite = "\x1b[0;1;37;40m";
const std::string kLightRed = "\x1b[0;1;31;40m";

class OutputTest : public DoorTest {};

TEST_F(OutputTest, ColourSequences) {
  struct Case {
    uint8_t bg, fg;
    bool blink;
    std::string expected;
  } cases[] = {
      {0, 14, false, "\x1b[0;1;33;40m"},  // yellow on black
      {0, 15, false, "\x1b[0;1;37;40m"},  // white on black
      {0, 2, false, "\x1b[0;0;32;40m"},   // green on black
      {0, 12, true, "\x1b[1;5;31;40m"},   // blinking light red: no reset in front
      {1, 3, false, "\x1b[0;0;36;44m"},   // cyan on blue
      {4, 6, false, "\x1b[0;0;33;41m"},   // brown on red
      {9, 7, false, "\x1b[0;0;37;44m"},   // a background above 7 is taken as bg & 7
  };
  Remote(true);
  for (const Case& c : cases) {
    fake.comm.output.clear();
    fake.console.output.clear();
    SetColour(c.bg, c.fg, c.blink);
    EXPECT_EQ(c.expected, Sent()) << int(c.bg) << "/" << int(c.fg);
    EXPECT_EQ(c.expected, LocalBytes());
  }
  // A direct SetColour leaves the cache alone: white text after it sends nothing new.
  fake.comm.output.clear();
  WriteText(0, 15, false, "x");
  EXPECT_EQ("x", Sent());
}

TEST_F(OutputTest, ColourCacheSendsOnlyChanges) {
  Remote(true);
  WriteText(0, 15, false, "a");  // the cache starts at white on black
  WriteText(0, 14, false, "b");
  WriteText(0, 14, false, "c");
  WriteText(0, 14, true, "d");  // blink alone is a change
  WriteLine(0, 14, true, "e");
  EXPECT_EQ("a" + kYellow + "bc" + "\x1b[1;5;33;40m" + "de\r\n", Sent());
  EXPECT_EQ(14, Writers().ColourCache.Foreground);
  EXPECT_TRUE(Writers().ColourCache.Blink);
  // The local copy carries the same bytes.
  EXPECT_EQ(Sent(), LocalBytes());
}

TEST_F(OutputTest, WithoutAnsiNoEscapeReachesTheCaller) {
  Remote(false);
  WriteText(0, 14, false, "yellow");
  WriteLine(1, 12, true, "blinking");
  SetColour(0, 10, false);
  GotoRowCol(5, 5);
  WriteLocalLine(0, 14, false, "notice");
  WriteLocalText(0, 14, false, "notice");
  EraseChar(' ');
  ClearScreen();
  SetStatusLineOn(true);
  ClearScreen();
  EXPECT_EQ("yellowblinking\r\n\b \b\f\f", Sent());
}

TEST_F(OutputTest, LocalModeSendsNothingToTheChannel) {
  for (bool ansi : {true, false}) {
    Local(ansi);
    WriteText(0, 14, false, "text");
    WriteLine(0, 12, false, "line");
    NewLine();
    SetColour(0, 10, false);
    EraseChar(' ');
    GotoRowCol(2, 2);
    WriteLocalLine(0, 14, false, "notice");
    SendToModem('x');
    EXPECT_TRUE(CarrierPresent());
    EXPECT_FALSE(ModemCharReady());
    EXPECT_TRUE(FossilPresent());
    SetStatusLineOn(false);
    ClearScreen();
    SetStatusLineOn(true);
    ClearScreen();
    SetStatusLineOn(false);
  }
  EXPECT_EQ(0, fake.commOpens);
  EXPECT_EQ("", Sent());
  EXPECT_NE(std::string::npos, LocalBytes().find("line\r\n"));
}

TEST_F(OutputTest, BellBeepsTheCallerOnly) {
  Remote(true);
  const int bells = LocalScreen.BellCount();
  WriteLine(0, 15, false, "a\ab");
  EXPECT_EQ("a\ab\r\n", Sent());
  EXPECT_EQ("ab\r\n", LocalBytes());
  EXPECT_EQ(bells, LocalScreen.BellCount());

  // At the console the bell is the sysop's.
  Local(true);
  WriteText(0, 15, false, "\a");
  EXPECT_EQ(bells + 1, LocalScreen.BellCount());
}

TEST_F(OutputTest, SnoopOffStillShowsErasesColoursAndNotices) {
  Remote(true);
  SetLocalDisplay(false);
  WriteText(0, 14, false, "hidden");
  NewLine();
  EraseChar(' ');
  WriteLocalLine(0, 12, false, "notice");
  EXPECT_EQ(kYellow + "\b \b" + kLightRed + kLightRed + "notice\r\n" + kYellow, LocalBytes());
  // The notice's colours reach the caller and leave the terminal in the cached colour.
  EXPECT_EQ(kYellow + "hidden\r\n\b \b" + kLightRed + kLightRed + kYellow, Sent());
  EXPECT_EQ(14, Writers().ColourCache.Foreground);
}

TEST_F(OutputTest, LineIsCutAt255WithItsEnd) {
  struct Case {
    std::size_t length;
    std::string end;
  } cases[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}, {300, ""}};
  Remote(false);
  for (const Case& c : cases) {
    fake.comm.output.clear();
    WriteLine(0, 15, false, std::string(c.length, 'x'));
    EXPECT_EQ(std::string(std::min<std::size_t>(c.length, 255), 'x') + c.end, Sent())
        << c.length;
    // The sysop's notices follow the same rule on the local screen.
    fake.console.output.clear();
    WriteLocalLine(0, 15, false, std::string(c.length, 'x'));
    EXPECT_EQ(std::string(std::min<std::size_t>(c.length, 255), 'x') + c.end, LocalBytes())
        << c.length;
  }
}

TEST_F(OutputTest, GotoRowColBounds) {
  struct Case {
    int row, col;
    bool ansi;
    std::string expected;
  } cases[] = {
      {1, 1, true, "\x1b[1;1H"},     {25, 80, true, "\x1b[25;80H"}, {12, 7, true, "\x1b[12;7H"},
      {26, 1, true, ""},             {1, 81, true, ""},             {5, 5, false, ""},
  };
  for (const Case& c : cases) {
    Remote(c.ansi);
    fake.comm.output.clear();
    GotoRowCol(c.row, c.col);
    EXPECT_EQ(c.expected, Sent()) << c.row << "," << c.col;
  }
  // It goes out in the cached colour, so it never adds a colour sequence.
  Remote(true);
  WriteText(0, 14, false, "");
  fake.comm.output.clear();
  GotoRowCol(3, 4);
  EXPECT_EQ("\x1b[3;4H", Sent());
}

TEST_F(OutputTest, ClearScreenForms) {
  // ANSI without the status line: ESC[2J through the writer, white on black first.
  Remote(true);
  WriteText(0, 14, false, "x");
  fake.comm.output.clear();
  ClearScreen();
  EXPECT_EQ(kWhite + "\x1b[2J", Sent());

  // Plain: a form feed for the caller, the local screen cleared.
  Remote(false);
  WriteText(0, 15, false, "old text");
  fake.comm.output.clear();
  ClearScreen();
  EXPECT_EQ("\f", Sent());
  EXPECT_EQ("", Row(1));

  // With the status line: a form feed even to an ANSI caller; rows 24 and 25 stay.
  Remote(true);
  SetStatusLineOn(true);
  LocalGotoXY(1, 1);
  WriteText(0, 15, false, "top");
  LocalGotoXY(1, 23);
  WriteText(0, 15, false, "bottom");
  WriteAt(1, 24, 0x70, "status one");
  WriteAt(1, 25, 0x70, "status two");
  fake.comm.output.clear();
  ClearScreen();
  EXPECT_EQ("\f", Sent());
  EXPECT_EQ("", Row(1));
  EXPECT_EQ("", Row(23));
  EXPECT_EQ("status one", Row(24));
  EXPECT_EQ("status two", Row(25));
  EXPECT_EQ(1, LocalCursorRow());
  EXPECT_EQ(1, LocalCursorCol());
}

TEST_F(OutputTest, LinesScrollAboveTheStatusLine) {
  Local(false);
  SetStatusLineOn(true);
  WriteAt(1, 24, 0x70, "status one");
  WriteAt(1, 25, 0x70, "status two");
  WriteLine(0, 15, false, "first");
  // A line near the top stays where it is.
  EXPECT_EQ(2, LocalCursorRow());
  for (int i = 2; i <= 30; ++i) WriteLine(0, 15, false, "line " + std::to_string(i));
  EXPECT_EQ("line 30", Row(22));
  EXPECT_EQ("", Row(23));
  EXPECT_EQ("line 9", Row(1));
  EXPECT_EQ(23, LocalCursorRow());
  EXPECT_EQ("status one", Row(24));
  EXPECT_EQ("status two", Row(25));
  // NewLine and the notices keep to rows 1 to 23 as well.
  NewLine();
  WriteLocalLine(0, 14, false, "notice");
  EXPECT_EQ(23, LocalCursorRow());
  EXPECT_EQ("notice", Row(22));
  EXPECT_EQ("status two", Row(25));
}

TEST_F(OutputTest, HotKeyCutsTheLineAndSkipsLaterWrites) {
  Remote(false);
  SetHotKeys(true, "PS");
  fake.comm.Type("s");
  WriteLine(0, 15, false, "Hello");
  EXPECT_EQ("H", Sent());  // cut after the character during which the key came
  EXPECT_EQ("H", LocalBytes());
  EXPECT_TRUE(HotKeys().HotKeyPressed);
  EXPECT_EQ('S', HotKeys().PendingKey);

  WriteText(0, 15, false, "skipped");
  WriteLine(0, 14, false, "skipped");
  GotoRowCol(1, 1);
  NewLine();      // still goes out
  EraseChar(' ');  // so does this
  EXPECT_EQ("H\r\n\b \b", Sent());

  // GetKey hands the key back at once, and output flows again.
  EXPECT_EQ('S', GetKey());
  EXPECT_FALSE(HotKeys().HotKeyPressed);
  WriteText(0, 15, false, "again");
  EXPECT_EQ("H\r\n\b \bagain", Sent());
}

TEST_F(OutputTest, HotKeysFromEitherSide) {
  struct Case {
    bool fromConsole;
    std::string key;
    unsigned char kept;
  } cases[] = {
      {false, "p", 'P'},      // the caller's key, upper-cased
      {true, "s", 'S'},       // the sysop's key
      {true, "\0H"s, 'H'},    // Up arrow: its scan code read as a character
  };
  for (const Case& c : cases) {
    Remote(false);
    fake.comm.output.clear();
    SetHotKeys(true, "PSH");
    if (c.fromConsole) fake.console.Press(c.key);
    else fake.comm.Type(c.key);
    WriteText(0, 15, false, "abcdef");
    EXPECT_EQ("a", Sent());
    EXPECT_EQ(c.kept, HotKeys().PendingKey);
    EXPECT_EQ(c.kept, GetKey());
    ClearHotKeys();
  }
}

TEST_F(OutputTest, NonHotKeyIsLostAndDiscardedHotKeySilencesOutput) {
  Remote(false);
  SetHotKeys(true, "S");
  fake.comm.Type("x");
  WriteText(0, 15, false, "abc");
  EXPECT_EQ("abc", Sent());
  EXPECT_FALSE(ModemCharReady());
  EXPECT_EQ(0, HotKeys().PendingKey);

  // keep = false: the key is dropped and output stays off until the set is cleared.
  fake.comm.output.clear();
  SetHotKeys(false, "S");
  fake.comm.Type("s");
  WriteText(0, 15, false, "abc");
  WriteText(0, 15, false, "def");
  EXPECT_EQ("a", Sent());
  EXPECT_EQ(0, HotKeys().PendingKey);
  fake.comm.Type("k", fake.clock.MonotonicMs() + 100);
  EXPECT_EQ('k', GetKey());
  WriteText(0, 15, false, "still off");
  ClearHotKeys();
  WriteText(0, 15, false, "on");
  EXPECT_EQ("aon", Sent());
}

TEST_F(OutputTest, WithoutHotKeysKeysWaitForGetKey) {
  Remote(false);
  fake.comm.Type("q");
  WriteLine(0, 15, false, "no hot keys");
  EXPECT_EQ("no hot keys\r\n", Sent());
  EXPECT_EQ('q', GetKey());
}

TEST_F(OutputTest, LostCallerOrTimeOutWhileWriting) {
  struct Case {
    bool timeout;
    int code;
  } cases[] = {{false, 1}, {true, 7}};
  for (const Case& c : cases) {
    Remote(false);
    fake.comm.output.clear();
    fake.comm.SetCarrier(true);
    if (c.timeout) fake.comm.TimeoutAfterOutput(3);
    else fake.comm.DropCarrierAfterOutput(3);
    EXPECT_EQ(c.code, Run([] { WriteLine(0, 15, false, "a longer line"); }));
    fake.comm.TimeoutAfterOutput(SIZE_MAX);
    fake.comm.DropCarrierAfterOutput(SIZE_MAX);
  }
}

TEST_F(OutputTest, FossilCheckAsksForFlowControlUnlessOutBuff) {
  Remote(true);
  support::ChangeCaller([&](CallerRecord& caller) { caller.ComPort = 2; });
  EXPECT_TRUE(FossilPresent());
  EXPECT_EQ(2, fake.lastComPort);
  EXPECT_LE(1, fake.comm.initialiseCalls);
  EXPECT_EQ(1, fake.comm.flowControlCalls);

  SetOutBuff(true);
  EXPECT_TRUE(FossilPresent());
  EXPECT_EQ(1, fake.comm.flowControlCalls);

  SetOutBuff(false);
  fake.comm.initialiseAnswer = false;
  EXPECT_FALSE(FossilPresent());
  EXPECT_EQ(1, fake.comm.flowControlCalls);
  EXPECT_EQ(1, fake.commOpens);  // one channel for the whole run
}

TEST_F(OutputTest, TextGoesOutInOneWrite) {
  CountChannelCalls();
  Remote(true);
  WriteLine(0, 14, false, "a coloured line");
  EXPECT_EQ(kYellow + "a coloured line\r\n", Sent());
  EXPECT_EQ(1, channelCalls.flushes);
  EXPECT_EQ(2, channelCalls.sends);  // the colour and the text, queued together
}

TEST_F(OutputTest, BatchFlushesInBlocksAndBeforeWaits) {
  CountChannelCalls();
  Remote(false);
  const std::string line(98, 'x');  // 100 bytes with the line end
  {
    OutputBatch batch;
    for (int i = 0; i < 163; ++i) WriteLine(0, 15, false, line);
    EXPECT_EQ(0, channelCalls.flushes);
    WriteLine(0, 15, false, line);  // 16400 bytes pending: a block of 16 KB is full
    EXPECT_EQ(1, channelCalls.flushes);
    WriteText(0, 15, false, "Answer: ");
    {
      OutputBatch inner;
    }
    EXPECT_EQ(1, channelCalls.flushes);  // only the last batch's end counts
    fake.comm.Type("y", fake.clock.MonotonicMs() + 100);
    EXPECT_EQ('y', GetKey());  // the prompt went out before the wait
    EXPECT_EQ(2, channelCalls.flushes);
    WriteText(0, 15, false, "y");
  }
  EXPECT_EQ(3, channelCalls.flushes);
  EXPECT_EQ(164u * 100 + 9, Sent().size());

  // A batch that an end of the program unwinds still sends what it holds.
  EXPECT_EQ(2, Run([] {
    OutputBatch batch;
    WriteLine(0, 15, false, "time is up");
    Halt(2);
  }));
  EXPECT_EQ(4, channelCalls.flushes);
}

// The look for input on real descriptors: the writers do not ask the caller's line,
// the keyboard or the monitor's socket at every character or every line, but a hot
// key, a lost carrier and a monitor attaching are still seen within the bound of a
// look (kLookMs of time or kLookBytes of output), and a hot key cuts the text in the
// middle of its line.

// The bound of a look, as door.h states it.
constexpr std::size_t kLookBytes = 16384;
constexpr int kLookMs = 5;

// A caller on a Unix stream socket, through the real socket channel: the door's end
// is handed to the program, the test keeps the caller's.
class RealLineTest : public DoorTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_));
    const int doorEnd = fds_[0];
    platform::SetCommFactory([doorEnd](int, const std::string&) {
      return platform::OpenSocketChannel(doorEnd, false);
    });
    Remote(false);
  }
  void TearDown() override {
    ResetDoorOutputState();  // the program's channel goes before the socket
    platform::SetCommFactory(nullptr);
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  // What has reached the caller so far.
  std::string Received() {
    char buf[65536];
    for (;;) {
      pollfd p{fds_[1], POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return received_;
      const ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return received_;
      received_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void CallerTypes(const char* keys) {
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(keys)), send(fds_[1], keys, std::strlen(keys), 0));
  }

  int fds_[2] = {-1, -1};
  std::string received_;
};

const std::string kLine(100, 'x');  // 102 bytes with its line end

// A key typed while a long text goes out is found at the next look, which falls
// where the output since the last look reaches 4 KB, here in the middle of a line:
// that line is cut there, nothing after it is sent, and the key waits for GetKey.
TEST_F(RealLineTest, HotKeyCutsTheLineWithinABoundOfOutput) {
  SetHotKeys(true, "S");
  WriteLine(0, 15, false, kLine);  // the first text makes a look: nothing typed yet
  const std::size_t before = Received().size();
  ASSERT_EQ(before, kLine.size() + 2);
  CallerTypes("s");
  for (int i = 0; i < 200 && !HotKeys().HotKeyPressed; ++i) WriteLine(0, 15, false, kLine);

  ASSERT_TRUE(HotKeys().HotKeyPressed);
  EXPECT_EQ('S', HotKeys().PendingKey);
  const std::string got = Received();
  const std::size_t after = got.size() - before;
  EXPECT_LE(after, kLookBytes + kLine.size() + 2);
  // Cut inside a line: the last line has neither its end nor all its characters.
  const std::size_t lastStart = got.rfind("\r\n") + 2;
  EXPECT_GT(got.size(), lastStart);
  EXPECT_LT(got.size() - lastStart, kLine.size());
  WriteLine(0, 15, false, kLine);  // skipped until the key is handed out
  EXPECT_EQ(got, Received());
  EXPECT_EQ('S', GetKey());
  ClearHotKeys();
}

// A look is also due by time: a key typed between two short texts is found at the
// start of the first text written kLookMs later, and cuts it after its first
// character; texts written in the same instant do not look again.
TEST_F(RealLineTest, HotKeyFoundByTimeAtTheStartOfTheNextText) {
  SetHotKeys(true, "S");
  WriteText(0, 15, false, "ab");
  CallerTypes("s");
  WriteText(0, 15, false, "cd");  // no look due: the key waits in the line
  EXPECT_FALSE(HotKeys().HotKeyPressed);
  fake.clock.Advance(kLookMs);
  WriteText(0, 15, false, "ef");
  EXPECT_TRUE(HotKeys().HotKeyPressed);
  EXPECT_EQ("abcde", Received());
  EXPECT_EQ('S', GetKey());
  ClearHotKeys();
}

// Without hot keys the keys typed during output stay queued for GetKey, in order.
TEST_F(RealLineTest, KeysTypedDuringOutputWaitForGetKey) {
  WriteLine(0, 15, false, kLine);
  CallerTypes("ab");
  for (int i = 0; i < 100; ++i) WriteLine(0, 15, false, kLine);
  EXPECT_EQ('a', GetKey());
  EXPECT_EQ('b', GetKey());
}

// A caller who hangs up during a long text (inside an output batch, which would
// otherwise send nothing before 64 KB) ends the visit with exit code 1 within a
// look's bound of output.
TEST_F(RealLineTest, LostCarrierSeenWithinABoundOfOutput) {
  std::size_t written = 0;
  std::size_t afterHangUp = 0;
  const int code = Run([&] {
    OutputBatch batch;
    for (int i = 0; i < 1000; ++i) {
      if (i == 10) {
        close(fds_[1]);
        fds_[1] = -1;
      }
      WriteLine(0, 15, false, kLine);
      written += kLine.size() + 2;
      if (i >= 10) afterHangUp += kLine.size() + 2;
    }
  });
  EXPECT_EQ(1, code);
  EXPECT_LT(written, 1000 * (kLine.size() + 2));
  EXPECT_LE(afterHangUp, kLookBytes + kLine.size() + 2);
}

// The same by time: a short text written kLookMs after the hang-up finds it.
TEST_F(RealLineTest, LostCarrierSeenWithinABoundOfTime) {
  int texts = 0;
  const int code = Run([&] {
    OutputBatch batch;
    WriteText(0, 15, false, "a");
    close(fds_[1]);
    fds_[1] = -1;
    WriteText(0, 15, false, "b");
    ++texts;
    fake.clock.Advance(kLookMs);
    WriteText(0, 15, false, "c");
    ++texts;
  });
  EXPECT_EQ(1, code);
  EXPECT_EQ(1, texts);
}

// A node monitor that attaches while a long text goes out is let in and sent the
// screen at the next look, within a look's bound of output; the caller's text goes
// on undisturbed.
TEST_F(RealLineTest, MonitorAttachingDuringOutputIsServedWithinABound) {
  char tmpl[] = "/tmp/vorn-look-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string path = std::string(tmpl) + "/vorn1.mon";
  fakes::FakeConsole inner;
  std::unique_ptr<platform::Console> monitored = platform::ServeMonitor(&inner, path);
  ASSERT_NE(nullptr, monitored);
  platform::SetConsole(monitored.get());

  WriteLine(0, 15, false, "Before the monitor");
  const int monitor = platform::ConnectNodeMonitor(path);
  ASSERT_GE(monitor, 0);
  std::size_t written = 0;
  bool framed = false;
  while (!framed && written < 16 * kLookBytes) {
    WriteLine(0, 15, false, kLine);
    written += kLine.size() + 2;
    pollfd p{monitor, POLLIN, 0};
    framed = poll(&p, 1, 0) > 0;
  }
  EXPECT_TRUE(framed);
  // The look comes at the start of the first text after 16 KB, and the frame is
  // found once that text is out.
  EXPECT_LE(written, kLookBytes + 2 * (kLine.size() + 2));
  std::string frame;
  char buf[8192];
  while (frame.size() < platform::kMonitorFrameSize) {
    pollfd p{monitor, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = recv(monitor, buf, sizeof buf, 0);
    if (n <= 0) break;
    frame.append(buf, static_cast<std::size_t>(n));
  }
  platform::ScreenImage seen;
  ASSERT_TRUE(platform::DecodeScreenFrame(frame.data(), frame.size(), &seen));
  EXPECT_EQ('x', seen.cells[0][0].ch);  // the screen of that moment, full of the text
  EXPECT_EQ(Received().size(), written + std::string("Before the monitor\r\n").size());

  close(monitor);
  platform::SetConsole(&fake.console);
  monitored.reset();
  std::filesystem::remove_all(tmpl);
}

}  // namespace
