// Text screens: paging with the "more" prompt, and the P and S keys.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/text_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/door/door_helpers.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/caller.h"

namespace {

const std::string kPrompt = "Continue? (Y/n/=) ";
const std::string kBlank = "\r                  \r";

class TextFileTest : public DoorTest {
 protected:
  void SetUp() override { Remote(false); }

  // A file of lines "L1" .. "Ln" with CR LF ends.
  void WriteNumbered(const std::string& name, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "L" + std::to_string(i) + "\r\n";
    support::WriteFile(name, text);
  }
  static std::string Shown(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "L" + std::to_string(i) + "\r\n";
    return s;
  }
  // The caller's answers, one per prompt: each arrives once the door waits for it.
  void Answer(const std::string& keys) {
    int64_t at = fake.clock.MonotonicMs();
    for (char k : keys) fake.comm.Type(std::string(1, k), at += 100);
  }

  support::ScratchDir dir;
};

TEST_F(TextFileTest, PagesOfScreenLinesLessOne) {
  struct Case {
    const char* name;
    int screenLines;
    int fileLines;
    std::string answers;
    std::string expected;
  } cases[] = {
      {"three pages", 4, 7, "yy",
       Shown(1, 3) + kPrompt + kBlank + Shown(4, 6) + kPrompt + kBlank + Shown(7, 7)},
      {"a full page ends with the prompt", 4, 3, "y", Shown(1, 3) + kPrompt + kBlank},
      {"'=' goes on without stopping", 4, 10, "=",
       Shown(1, 3) + kPrompt + kBlank + Shown(4, 10)},
      {"N stops", 4, 10, "n", Shown(1, 3) + kPrompt + kBlank},
      {"S at the prompt continues", 4, 5, "S", Shown(1, 3) + kPrompt + kBlank + Shown(4, 5)},
      {"one screen line: a prompt after every line", 1, 2, "yy",
       Shown(1, 1) + kPrompt + kBlank + Shown(2, 2) + kPrompt + kBlank},
      {"the default 24 lines", 24, 25, "y", Shown(1, 23) + kPrompt + kBlank + Shown(24, 25)},
  };
  for (const Case& c : cases) {
    fake.comm.output.clear();
    support::ChangeCaller([&](CallerRecord& caller) { caller.ScreenLines = static_cast<uint8_t>(c.screenLines); });
    WriteNumbered("SCREEN.TXT", c.fileLines);
    Answer(c.answers);
    ShowTextFile("SCREEN.TXT");
    EXPECT_EQ(c.expected, Sent()) << c.name;
    EXPECT_FALSE(HotKeys().HotKeysActive) << c.name;
    EXPECT_FALSE(ModemCharReady()) << c.name;  // every answer was taken
  }
}

TEST_F(TextFileTest, StopInTheMiddleOfALine) {
  WriteNumbered("SCREEN.TXT", 5);
  fake.comm.Type("s");  // there before the first character has gone
  ShowTextFile("SCREEN.TXT");
  EXPECT_EQ("L", Sent());
  EXPECT_FALSE(HotKeys().HotKeysActive);
  EXPECT_FALSE(HotKeys().HotKeyPressed);
  EXPECT_EQ(0, HotKeys().PendingKey);
}

TEST_F(TextFileTest, PauseRewritesTheInterruptedLine) {
  WriteNumbered("SCREEN.TXT", 3);
  fake.comm.Type("p");
  Answer("x");  // any key ends the pause
  ShowTextFile("SCREEN.TXT");
  EXPECT_EQ("L\rL1\r\n" + Shown(2, 3), Sent());
  // The row shows the whole line once.
  EXPECT_EQ("L1", Row(1));
  EXPECT_EQ("L2", Row(2));
}

TEST_F(TextFileTest, EmptyAndMissingFiles) {
  support::WriteFile("EMPTY.TXT", "");
  ShowTextFile("EMPTY.TXT");
  EXPECT_EQ("", Sent());
  EXPECT_FALSE(HotKeys().HotKeysActive);

  ShowTextFile("NOSUCH.TXT");
  EXPECT_EQ("File Not Found : NOSUCH.TXT\r\n", Sent());
}

TEST_F(TextFileTest, FileIsSentAsItStands) {
  Remote(true);
  // LF line ends, a lower-case name for an upper-case file, and the file's own colours.
  support::WriteFile("VORN.HLP", "\x1b[0;1;31;40mRed\nplain\n");
  ShowTextFile("vorn.hlp");
  EXPECT_EQ("\x1b[0;1;31;40mRed\r\nplain\r\n", Sent());
  // The cache did not follow the file: white text needs no sequence.
  fake.comm.output.clear();
  WriteText(0, 15, false, "x");
  EXPECT_EQ("x", Sent());
}

TEST_F(TextFileTest, LongLineIsCut) {
  support::WriteFile("LONG.TXT", std::string(300, 'a') + "\r\nnext\r\n");
  ShowTextFile("LONG.TXT");
  // 255 characters fill the text: its line end does not fit.
  EXPECT_EQ(std::string(255, 'a') + "next\r\n", Sent());
}

// A screen of 1 MB, answered "=" (non-stop) at the first prompt, reaches the caller
// whole: every line, the prompt and the blanking of it. (What it costs is a figure
// of bench/output_bench, from the built program.)
TEST_F(TextFileTest, OneMegabyteNonStopArrivesWhole) {
  std::string text;
  const std::string line = std::string(70, 'x') + "\r\n";
  while (text.size() < 1000000) text += line;
  support::WriteFile("BIG.TXT", text);
  Remote(false);
  Answer("=");
  ShowTextFile("BIG.TXT");
  EXPECT_EQ(text.size() + kPrompt.size() + kBlank.size(), Sent().size());
}

// A connected loopback TCP pair: [0] the door's end, [1] the caller's.
bool LoopbackPair(int fds[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 || listen(listener, 1) != 0) {
    return false;
  }
  fds[1] = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fds[1], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  fds[0] = accept(listener, nullptr, nullptr);
  close(listener);
  return fds[0] >= 0;
}

// The caller's side: reads everything, answers "=" at the first prompt.
std::size_t DrainAnswering(int fd, std::size_t expected) {
  std::string seen;
  std::size_t total = 0;
  bool answered = false;
  char buf[65536];
  while (total < expected) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    if (!answered) {
      seen.append(buf, static_cast<std::size_t>(n));
      if (seen.find(kPrompt) != std::string::npos) {
        answered = write(fd, "=", 1) == 1;
      }
    }
  }
  return total;
}

// The same screen over a real socket channel, with the local echo off and on: the
// caller's end receives every byte and the door ends normally.
TEST_F(TextFileTest, OneMegabyteNonStopArrivesWholeOverASocket) {
  std::string text;
  const std::string line = std::string(70, 'x') + "\r\n";
  while (text.size() < 1000000) text += line;
  support::WriteFile("BIG.TXT", text);
  const std::size_t expected = text.size() + kPrompt.size() + kBlank.size();

  // The real clock: the wait for the answer sleeps on the socket as the program's
  // does. No console: the local screen's cells are still kept, nothing presents them.
  platform::SetClock(nullptr);
  platform::SetConsole(nullptr);
  for (bool snoop : {false, true}) {
    SCOPED_TRACE(snoop);
    int fds[2];
    ASSERT_TRUE(LoopbackPair(fds));
    const std::string value = "socket:" + std::to_string(fds[0]);
    setenv("LT_COM1", value.c_str(), 1);
    ResetDoorOutputState();
    platform::SetCommFactory(nullptr);  // the real channel for LT_COM1
    Remote(false);
    ASSERT_TRUE(FossilPresent());
    SetLocalDisplay(snoop);
    std::size_t received = 0;
    std::thread caller([&] { received = DrainAnswering(fds[1], expected); });
    const int code = Run([] { ShowTextFile("BIG.TXT"); });
    if (code != 0) shutdown(fds[1], SHUT_RDWR);  // the caller's reader must not wait on
    caller.join();
    EXPECT_EQ(0, code);
    ResetDoorOutputState();  // the channel leaves the descriptor to its owner
    close(fds[0]);
    close(fds[1]);
    unsetenv("LT_COM1");
    EXPECT_EQ(expected, received);
  }
  platform::SetClock(&fake.clock);
  platform::SetConsole(&fake.console);
}

}  // namespace
