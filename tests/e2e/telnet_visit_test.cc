// A telnet caller as a sysop tries the door without a BBS: vornlaunch takes one
// connection and starts `vorn` on telnet:N; the caller is the system's telnet client
// in a tmux window, which renders what the door sends as a terminal does. With
// --utf8 that terminal gets UTF-8; with --monitor the sysop watches that door through
// vornmon; on a terminal of its own the launcher says that the door's screen is there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/e2e/tmux_helpers.h"

namespace e2e {
namespace {

// BBS terminals clear the screen and home the cursor on a form feed, which the door
// sends to clear a caller's screen while the status line is on; tmux, like xterm,
// takes it as a line feed. The client's output passes through this filter, which
// gives form feed its BBS meaning and changes nothing else. The client's own messages
// go the same way, so that they stay in order with the door's output.
constexpr const char* kFormFeedAsBbsTerminal =
    "$|=1; while (sysread(STDIN, $b, 4096)) { $b =~ s/\\f/\\e[H\\e[2J/g; syswrite(STDOUT, $b); }";

class TelnetVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::WriteConfig(support::StandardConfig(), bank_ / "VORN.CFG");
    support::WriteAccounts({support::MakeAccount("John Smith", 120, 350)}, bank_ / "VORN.DAT");
  }
  void TearDown() override {
    if (launcher_ > 0) {
      kill(launcher_, SIGKILL);
      waitpid(launcher_, nullptr, 0);
    }
  }

  // Starts vornlaunch in the bank directory on a port of the system's choosing, the
  // clock ten times faster, its output in launch.out; returns the port it listens
  // on, or 0.
  int StartLauncher(const char* extra = nullptr) {
    const std::string launch = std::string(VORN_BINARY_DIR) + "/vornlaunch";
    const std::string log = bank_ / "launch.out";
    launcher_ = fork();
    if (launcher_ == 0) {
      if (chdir(bank_.Path().c_str()) != 0) _exit(120);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(out, 1);
      dup2(out, 2);
      setenv("RA", ".", 1);
      const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
      if (access(lib, R_OK) == 0) {
        setenv("LD_PRELOAD", lib, 1);
        setenv("FAKETIME", "+0 x10", 1);
        setenv("FAKETIME_NO_CACHE", "1", 1);
      }
      execl(launch.c_str(), "vornlaunch", "--once", "--port", "0", "--name", "John Smith",
            "--minutes", "60", extra, static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::smatch m;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = support::ReadFile(log);
      if (std::regex_search(text, m, std::regex("port (\\d+)"))) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  int LauncherExit() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(launcher_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    launcher_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The five columns of a figure field starting at col (1-based) of row r.
  static std::string Field(const std::string& row, int col) {
    return row.size() >= static_cast<std::size_t>(col + 4) ? row.substr(col - 1, 5) : "";
  }

  support::ScratchDir bank_{support::ScratchDir::Enter::kNo};
  pid_t launcher_ = -1;
};

TEST_F(TelnetVisitTest, StatementFiguresAtTheirPlacesThenADepositRewritesThemInPlace) {
  const int port = StartLauncher();
  ASSERT_GT(port, 0) << support::ReadFile(bank_ / "launch.out");
  TmuxTerminal term(80, 25,
                    "telnet 127.0.0.1 " + std::to_string(port) + " 2>&1 | perl -e " +
                        ShellQuote(kFormFeedAsBbsTerminal) + "; sleep 300");
  ASSERT_TRUE(term.Started());

  ASSERT_TRUE(term.WaitForText("Transaction:", 20)) << term.LastScreen();
  EXPECT_NE(term.Row(3).find("Account Statement For: John Smith"), std::string::npos)
      << term.LastScreen();
  const std::string row5 = term.Row(5), row13 = term.Row(13);
  EXPECT_EQ(row5.find("Time Balance:"), 4u) << term.LastScreen();
  EXPECT_EQ(Field(row5, 26), "  120") << term.LastScreen();
  EXPECT_EQ(row5.find("K-Byte Balance:"), 44u) << term.LastScreen();
  EXPECT_EQ(Field(row5, 67), "  350") << term.LastScreen();
  EXPECT_EQ(Field(term.Row(6), 26), "    0") << term.LastScreen();
  EXPECT_EQ(row13.find("Max Time Deposit:"), 4u) << term.LastScreen();
  EXPECT_EQ(Field(row13, 26), "  100") << term.LastScreen();
  EXPECT_NE(term.Row(19).find("* Transaction Selections *"), std::string::npos) << term.LastScreen();

  // A time deposit of 10 minutes: the balance and today's deposits change where
  // they stand, without the statement being drawn again.
  term.Type("D");
  ASSERT_TRUE(term.WaitForText("* Deposit *")) << term.LastScreen();
  term.Type("T");
  ASSERT_TRUE(term.WaitForText("Deposit how much:")) << term.LastScreen();
  term.Type("10");
  term.Keys("Enter");
  ASSERT_TRUE(term.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 6 && Field(rows[4], 26) == "  130" && Field(rows[5], 26) == "   10";
  })) << term.LastScreen();
  EXPECT_NE(term.Row(3).find("Account Statement For: John Smith"), std::string::npos)
      << term.LastScreen();
  EXPECT_EQ(Field(term.Row(5), 67), "  350") << term.LastScreen();

  ASSERT_TRUE(term.WaitForText("Transaction:")) << term.LastScreen();
  term.Type("Q");
  ASSERT_TRUE(term.WaitForText("Connection closed by foreign host", 20)) << term.LastScreen();
  EXPECT_EQ(LauncherExit(), 0) << support::ReadFile(bank_ / "launch.out");
  const std::vector<AccountRecord> accounts = support::ReadAccounts(bank_ / "VORN.DAT");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].TimeBalance, 130);
  EXPECT_EQ(support::ReadLines(bank_ / "DORINFO1.DEF").at(11), "50");  // 60 less the deposit
}

// --utf8: a caller in a terminal that expects UTF-8 (tmux, as a plain modern terminal)
// sees the statement's rules as box drawing, not as the stray bytes of code page 437,
// and the keys typed there still work the menu.
TEST_F(TelnetVisitTest, WithUtf8TheCallerSeesBoxDrawing) {
  const int port = StartLauncher("--utf8");
  ASSERT_GT(port, 0) << support::ReadFile(bank_ / "launch.out");
  TmuxTerminal term(80, 25,
                    "telnet 127.0.0.1 " + std::to_string(port) + " 2>&1 | perl -e " +
                        ShellQuote(kFormFeedAsBbsTerminal) + "; sleep 300");
  ASSERT_TRUE(term.Started());

  ASSERT_TRUE(term.WaitForText("Transaction:", 20)) << term.LastScreen();
  const auto ruleOf = [](const std::string& glyph) {
    std::string rule;
    for (int i = 0; i < 40; ++i) rule += glyph;
    return rule;
  };
  EXPECT_NE(term.Row(2).find(ruleOf("\u2550")), std::string::npos) << term.LastScreen();  // CP437 0xCD
  EXPECT_NE(term.Row(4).find(ruleOf("\u2500")), std::string::npos) << term.LastScreen();  // CP437 0xC4
  EXPECT_NE(term.Row(3).find("Account Statement For: John Smith"), std::string::npos)
      << term.LastScreen();
  EXPECT_EQ(Field(term.Row(5), 26), "  120") << term.LastScreen();

  term.Type("Q");
  ASSERT_TRUE(term.WaitForText("Connection closed by foreign host", 20)) << term.LastScreen();
  EXPECT_EQ(LauncherExit(), 0) << support::ReadFile(bank_ / "launch.out");
}

// --monitor: the door has no terminal, offers vorn1.mon, and the launcher says how to
// watch it; vornmon shows the caller's screen with the status line until the door
// ends.
TEST_F(TelnetVisitTest, WithMonitorTheSysopWatchesThroughVornmon) {
  const int port = StartLauncher("--monitor");
  ASSERT_GT(port, 0) << support::ReadFile(bank_ / "launch.out");
  EXPECT_TRUE(support::Contains(support::ReadFile(bank_ / "launch.out"),
                                "vornlaunch: the door offers its screen on vorn1.mon; watch it with: "
                                "vornmon 1 " + bank_.Path() + "\n"))
      << support::ReadFile(bank_ / "launch.out");
  TmuxTerminal caller(80, 25,
                      "telnet 127.0.0.1 " + std::to_string(port) + " 2>&1 | perl -e " +
                          ShellQuote(kFormFeedAsBbsTerminal) + "; sleep 300");
  ASSERT_TRUE(caller.Started());
  ASSERT_TRUE(caller.WaitForText("Transaction:", 20)) << caller.LastScreen();
  ASSERT_TRUE(support::Exists(bank_ / "vorn1.mon"));

  TmuxTerminal sysop(80, 26,
                     "cd " + ShellQuote(bank_.Path()) + " && " +
                         ShellQuote(std::string(VORN_BINARY_DIR) + "/vornmon") +
                         "; echo \"MON-EXIT=$?\"; sleep 300");
  ASSERT_TRUE(sysop.Started());
  ASSERT_TRUE(sysop.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 25 && rows[2].find("Account Statement For: John Smith") != std::string::npos &&
           rows[23].find("[Line 1]") != std::string::npos;
  })) << sysop.LastScreen();

  caller.Type("Q");
  ASSERT_TRUE(caller.WaitForText("Connection closed by foreign host", 20)) << caller.LastScreen();
  ASSERT_TRUE(sysop.WaitForText("MON-EXIT=0", 20)) << sysop.LastScreen();
  EXPECT_TRUE(sysop.WaitForText("vornmon: the door on node 1 has ended.", 5)) << sysop.LastScreen();
  EXPECT_EQ(LauncherExit(), 0) << support::ReadFile(bank_ / "launch.out");
}

// The socket the launcher names is the one of the node the switches give the door.
TEST_F(TelnetVisitTest, TheLauncherNamesTheSocketOfTheNode) {
  RunOptions o;
  o.Fast = false;
  Running run = StartTool("vornlaunch", bank_.Path(), {"--port", "0", "--monitor", "--", "/NOLIST", "/N5"}, o);
  ASSERT_GT(run.Pid, 0);
  std::string out;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out.find("watch it with") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{run.OutFd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(run.OutFd, buf, sizeof buf);
    if (n == 0) break;
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  kill(run.Pid, SIGTERM);
  Wait(run);
  EXPECT_TRUE(support::Contains(out, "on vorn05.mon; watch it with: vornmon 05 " + bank_.Path())) << out;
}

// On a terminal without --monitor the door's screen is that terminal, which offers no
// socket: the launcher says so, and vornmon, asked all the same, says what to do.
TEST_F(TelnetVisitTest, OnATerminalTheLauncherSaysWhereTheScreenIs) {
  TmuxTerminal launcher(100, 25,
                        "cd " + ShellQuote(bank_.Path()) + " && " +
                            ShellQuote(std::string(VORN_BINARY_DIR) + "/vornlaunch") +
                            " --once --port 0; sleep 300");
  ASSERT_TRUE(launcher.Started());
  ASSERT_TRUE(launcher.WaitForText("the door's local screen is this terminal")) << launcher.LastScreen();
  EXPECT_TRUE(launcher.WaitForText("start vornlaunch with --monitor", 5)) << launcher.LastScreen();

  RunOptions o;
  o.Fast = false;
  const RunResult mon = RunTool("vornmon", bank_.Path(), {}, o);
  EXPECT_EQ(1, mon.ExitCode);
  EXPECT_TRUE(support::Contains(mon.Err, "vornmon: no door is running on node 1")) << mon.Err;
  EXPECT_TRUE(support::Contains(mon.Err, "vornlaunch --monitor runs the door for vornmon")) << mon.Err;
}

}  // namespace
}  // namespace e2e
