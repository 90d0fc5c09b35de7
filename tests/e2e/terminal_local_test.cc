// The door on the sysop's own terminal: `vorn` in local mode inside tmux, its status
// line, the sysop keys typed at the terminal, and the terminal after the door ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_helpers.h"
#include "tests/e2e/tmux_helpers.h"

namespace e2e {
namespace {

// After the door, the shell in the window reports the door's exit code and the
// terminal's line discipline ("icanon echo" when it was put back), then waits.
constexpr const char* kAfterDoor =
    "; echo \"VORN-EXIT=$?\"; echo \"TTY:$(stty -a | grep -o -w -e '-\\?icanon' -e '-\\?echo' | "
    "tr '\\n' ' ')\"; sleep 300";

class TerminalLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::WriteConfig(support::StandardConfig(), bank_ / "VORN.CFG");
    // Local, with a time limit of 60.
    support::WriteDorInfo(e2e::Caller("JOHN", "SMITH"), bank_ / "DORINFO1.DEF");
    support::WriteExitInfo(support::ExitInfo{}, bank_ / "EXITINFO.BBS");
    support::WriteAccounts({support::MakeAccount("John Smith", 120, 350)}, bank_ / "VORN.DAT");
  }

  // The door in a window of cols x rows. The clock starts at 10:00:00 and runs at
  // twice the speed: the pauses of the visit pass quickly and the next minute is
  // half a minute away.
  std::string DoorCommand() const {
    return "cd " + ShellQuote(bank_.Path()) + " && RA=. " +
           FakeTimeAssignments("@2026-12-20 10:00:00 x2") +
           ShellQuote(std::string(VORN_BINARY_DIR) + "/vorn") + kAfterDoor;
  }

  static bool Has(const std::string& row, const std::string& text) {
    return row.find(text) != std::string::npos;
  }

  support::ScratchDir bank_{support::ScratchDir::Enter::kNo};
};

TEST_F(TerminalLocalTest, StatusLineAndSysopKeysOnTheDoorsOwnTerminal) {
  TmuxTerminal term(80, 25, DoorCommand());
  ASSERT_TRUE(term.Started());
  // The menu with the status line in rows 24 and 25 (page 1).
  ASSERT_TRUE(term.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 25 && Has(rows[23], "John Smith of Springfield") &&
           Has(rows[23], "[Line 1]") && Has(rows[24], "Security: 100");
  })) << term.LastScreen();
  EXPECT_TRUE(Has(term.Row(3), "Account Statement For: John Smith")) << term.LastScreen();
  EXPECT_TRUE(Has(term.Row(5), "Time Balance:")) << term.LastScreen();

  term.Keys("F2");
  ASSERT_TRUE(term.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 25 && Has(rows[23], " BBS Name:   Brackwater Bbs") &&
           Has(rows[24], " Sysop Name: Sam Sysop");
  })) << term.LastScreen();

  term.Keys("F3");
  ASSERT_TRUE(term.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 25 && Has(rows[23], "Program started on: 12-20-26 at 10:00") &&
           Has(rows[24], "[Snoop ON]");
  })) << term.LastScreen();
  // The minutes left as page 3 shows them, with the time they were shown at: the
  // clock runs on, and a minute that passes while the machine is slow takes one off.
  int shownAt = 0, before = 0;
  ASSERT_TRUE(TimeAndMinutesLeft(term.SettledRow(24), &shownAt, &before)) << term.LastScreen();
  ASSERT_GT(before, 0) << term.LastScreen();
  EXPECT_EQ(support::ReadLines(bank_ / "DORINFO1.DEF").at(11), "60");

  // Alt-D in local mode leaves the local display on; the Up arrow gives 5 minutes,
  // on the status line and in the drop file at once.
  term.Keys("M-d");
  term.Keys("Up");
  ASSERT_TRUE(term.WaitUntil([&](const std::vector<std::string>& rows) {
    int at = 0, left = 0;
    return rows.size() >= 25 && TimeAndMinutesLeft(rows[23], &at, &left) &&
           left + MinutesBetween(shownAt, at) == before + 5;
  })) << "before " << before << "\n" << term.LastScreen();
  EXPECT_TRUE(Has(term.Row(25), "[Snoop ON]")) << term.LastScreen();
  EXPECT_EQ(support::ReadLines(bank_ / "DORINFO1.DEF").at(11), "65");

  // F10 hides the status line; F1 brings page 1 back.
  term.Keys("F10");
  ASSERT_TRUE(term.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 25 && !Has(rows[23], "Program started") && !Has(rows[24], "Snoop");
  })) << term.LastScreen();
  term.Keys("F1");
  ASSERT_TRUE(term.WaitForText("John Smith of Springfield")) << term.LastScreen();

  // Q ends the visit; the shell's terminal is back in line mode with echo.
  term.Type("Q");
  // The shell prints its two lines only once the door has ended.
  ASSERT_TRUE(term.WaitForText("TTY:")) << term.LastScreen();
  EXPECT_TRUE(term.WaitForText("VORN-EXIT=0", 5)) << term.LastScreen();
  EXPECT_TRUE(term.WaitForText("TTY:icanon echo", 5)) << term.LastScreen();
  // The door's closing lines stay in view above the shell's.
  EXPECT_TRUE(term.WaitForText("Thank You For Using ", 5)) << term.LastScreen();
}

// A door ended by a signal, the ending kind or a crash, still gives the terminal back.
TEST_F(TerminalLocalTest, TerminalIsPutBackWhenTheDoorIsEndedBySignals) {
  const struct {
    int sig;
    const char* exitText;
  } cases[] = {{SIGTERM, "VORN-EXIT=1"}, {SIGHUP, "VORN-EXIT=1"}, {SIGSEGV, "VORN-EXIT=139"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    TmuxTerminal term(80, 25, DoorCommand());
    ASSERT_TRUE(term.Started());
    ASSERT_TRUE(term.WaitForText("[Line 1]")) << term.LastScreen();
    const std::vector<int> doors = ChildrenOf(term.ShellPid());
    ASSERT_EQ(doors.size(), 1u);
    kill(doors[0], c.sig);
    ASSERT_TRUE(term.WaitForText("TTY:")) << term.LastScreen();
    EXPECT_TRUE(term.WaitForText(c.exitText, 5)) << term.LastScreen();
    EXPECT_TRUE(term.WaitForText("TTY:icanon echo", 5)) << term.LastScreen();
  }
}

}  // namespace
}  // namespace e2e
