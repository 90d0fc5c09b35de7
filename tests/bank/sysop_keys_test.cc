// The sysop keys during a visit: five minutes more or less, chat, the shell,
// hang-up and return.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "door/drop_files.h"
#include "platform/console.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/door_bytes.h"

namespace {

using support::Sgr;

std::string Key(char scan) { return std::string(1, '\0') + scan; }

std::string Erase(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

using support::Count;

class SysopKeysTest : public VisitTest {
 protected:
  void SetUp() override { support::WriteAccounts({support::MakeAccount("John Smith", 100, 50)}); }
  static constexpr int64_t kSecond = 1000;
  // By then the banner's pause is over and the menu waits for a key.
  static constexpr int64_t kMenuShown = 5 * kSecond;
};

// The first poll counts a minute: 60 become 59 before the menu; Up gives 5 more,
// Down takes 5, and the call's time limit in the drop files follows.
TEST_F(SysopKeysTest, ArrowsGiveAndTakeFiveMinutes) {
  struct Case {
    char scan;
    int minutesLeft;
    int timeLimit;
  };
  for (const Case& c : {Case{'H', 64, 65}, Case{'P', 54, 55}}) {
    SCOPED_TRACE(c.scan);
    support::ScratchDir scratch;
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 50)});
    WriteStandardBank();
    int64_t now = fake.clock.MonotonicMs();
    fake.console.Press(Key(c.scan), now + kMenuShown);
    fake.console.Press("Q", now + kMenuShown + 1 * kSecond);
    ASSERT_EQ(0, RunVisit({}));
    EXPECT_EQ(c.minutesLeft, CallerInfo().MinutesLeft);
    EXPECT_EQ(c.timeLimit, support::ReadExitInfo().TimeLimit);
    const std::string line = "\r\n" + std::to_string(c.timeLimit) + "\r\n";
    EXPECT_NE(std::string::npos, support::ReadFile("DORINFO1.DEF").find(line));
  }
}

TEST_F(SysopKeysTest, ReturnToBbsEndsTheVisitNormally) {
  WriteStandardBank();
  fake.console.Press(Key('\x13'), kMenuShown);
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_EQ(1u, support::ReadAccounts().size());
}

TEST_F(SysopKeysTest, HangUpInLocalModeEndsWithoutHangingUp) {
  WriteStandardBank();
  fake.console.Press(Key('\x23'), kMenuShown);
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_TRUE(fake.comm.dtrChanges.empty());
  EXPECT_EQ(std::string::npos, LocalBytes().find("Hanging Up"));
}

// Remote: a notice for the sysop only, DTR dropped and raised; the next poll finds
// the carrier gone.
TEST_F(SysopKeysTest, HangUpOnRemoteCallerDropsDtrThenCarrierIsLost) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  fake.console.Press(Key('\x23'), kMenuShown);
  EXPECT_EQ(1, RunVisit({}));
  EXPECT_EQ((std::vector<bool>{false, true}), fake.comm.dtrChanges);
  EXPECT_NE(std::string::npos, LocalBytes().find(" Hanging Up on User!! \r\n"));
  EXPECT_EQ(std::string::npos, CallerBytes().find("Hanging Up"));
}

// Both sides type; the sysop's echo is light green, the caller's light cyan; ESC
// from the caller does nothing, ESC from the sysop ends the chat, after which the
// statement is drawn again.
TEST_F(SysopKeysTest, ChatBothSidesAndOnlyTheSysopEndsIt) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  fake.console.Press(Key('\x2e'), kMenuShown);
  fake.comm.Type("hi", kMenuShown + 1 * kSecond);
  fake.console.Press("yo\rok", kMenuShown + 2 * kSecond);
  fake.comm.Type("\x1b", kMenuShown + 3 * kSecond);
  fake.comm.Type("x\by", kMenuShown + 4 * kSecond);
  fake.console.Press("\x1b", kMenuShown + 5 * kSecond);
  fake.comm.Type("Q", kMenuShown + 6 * kSecond);
  ASSERT_EQ(0, RunVisit({}));

  std::string e = "\x1b[23;1H" + Sgr(0, 14) + " SYSOP Breaking In For Chat...." +
                  std::string(47, ' ') + "\r\n\r\n";
  e += Sgr(0, 11) + "hi" + Sgr(0, 10) + "yo\r\nok" + Sgr(0, 11) + "x" + Erase(1) + "y";
  e += "\r\n" + Sgr(0, 14) + " SYSOP leaving Chat... ";
  const std::string& out = CallerBytes();
  std::size_t chat = out.find(e);
  ASSERT_NE(std::string::npos, chat) << out.substr(out.find("SYSOP") - 20);
  EXPECT_NE(std::string::npos, out.find("Account Statement For: ", chat));
  EXPECT_EQ(2, Count(out, "Account Statement For: "));
}

// The word being typed moves to the next row when the line passes 65 characters;
// a line without a space is broken before the character that passed the limit.
TEST_F(SysopKeysTest, ChatWordWrap) {
  dorinfo.Port = "COM1";
  dorinfo.Graphics = "0";
  WriteStandardBank();
  const std::string words = std::string(60, 'a') + " bcdef";  // 66 characters
  const std::string solid(66, 'z');
  fake.console.Press(Key('\x2e'), kMenuShown);
  fake.console.Press(words + "g\r", kMenuShown + 1 * kSecond);
  fake.console.Press(solid + "y", kMenuShown + 2 * kSecond);
  fake.console.Press("\x1b", kMenuShown + 3 * kSecond);
  fake.comm.Type("Q", kMenuShown + 4 * kSecond);
  ASSERT_EQ(0, RunVisit({}));

  const std::string& out = CallerBytes();
  EXPECT_NE(std::string::npos, out.find(words + Erase(5) + "\r\nbcdefg\r\n"));
  EXPECT_NE(std::string::npos,
            out.find("\r\n" + solid + Erase(1) + "\r\nzy\r\n SYSOP leaving Chat... "));
}

// A console that counts the hand-over and makes the shell last five minutes of the
// fake clock.
class ShellConsole : public fakes::FakeConsole {
 public:
  explicit ShellConsole(fakes::FakeClock* clock) : clock_(clock) {}
  void Suspend() override { ++suspends; }
  void Resume() override {
    ++resumes;
    clock_->Advance(5 * 60 * 1000);
  }
  int resumes = 0;

 private:
  fakes::FakeClock* clock_;
};

// The shell named by COMSPEC runs with the console handed over; the statement is
// drawn again afterwards; five minutes in the shell count as one minute.
TEST_F(SysopKeysTest, DosShellRunsComspecWithTheConsoleHandedOver) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  std::string script = dir.Path() + "/shell.sh";
  support::WriteFile(script, "#!/bin/sh\ntouch \"" + dir.Path() + "/shell-ran\"\n");
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  std::string oldComspec = getenv("COMSPEC") ? getenv("COMSPEC") : "";
  setenv("COMSPEC", script.c_str(), 1);

  ShellConsole console(&fake.clock);
  platform::SetConsole(&console);
  console.Press(Key('\x24'), kMenuShown);
  int64_t afterShell = kMenuShown + 5 * 60 * 1000;
  fake.comm.Type("Q", afterShell + 2 * kSecond);
  int code = RunVisit({});
  platform::SetConsole(&fake.console);
  if (oldComspec.empty()) {
    unsetenv("COMSPEC");
  } else {
    setenv("COMSPEC", oldComspec.c_str(), 1);
  }

  ASSERT_EQ(0, code);
  EXPECT_TRUE(support::Exists("shell-ran"));
  EXPECT_EQ(1, console.suspends);
  EXPECT_EQ(1, console.resumes);
  // 60, less the first minute of the visit, less one for the shell's five.
  EXPECT_EQ(58, CallerInfo().MinutesLeft);

  const std::string& out = CallerBytes();
  std::size_t wait = out.find("\r\n\r\n" + Sgr(0, 15) + "Please wait... SysOp Exiting to DOS \r\n");
  ASSERT_NE(std::string::npos, wait);
  std::size_t thanks = out.find("\r\n Thank you for Waiting... \r\n", wait);
  ASSERT_NE(std::string::npos, thanks);
  EXPECT_NE(std::string::npos, out.find("Account Statement For: ", thanks));
  // The shell's notice is the sysop's only.
  EXPECT_EQ(std::string::npos, out.find("Type \"EXIT\""));
  EXPECT_NE(std::string::npos, console.output.find("Type \"EXIT\" to return to Vornex...\r\n"));
}

}  // namespace
