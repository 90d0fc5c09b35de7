// The node monitor: `vorn` serving a caller on a socket, with no terminal of its own,
// and the sysop watching and typing through vornmon in a tmux window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_helpers.h"
#include "tests/e2e/tmux_helpers.h"

namespace e2e {
namespace {

class MonitorAttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::WriteConfig(support::StandardConfig(), bank_ / "VORN.CFG");
    // Remote, with a time limit of 60.
    support::WriteDorInfo(e2e::Caller("JOHN", "SMITH", "COM1"), bank_ / "DORINFO1.DEF");
    support::WriteExitInfo(support::ExitInfo{}, bank_ / "EXITINFO.BBS");
    support::WriteAccounts({support::MakeAccount("John Smith", 120, 350)}, bank_ / "VORN.DAT");
  }
  void TearDown() override {
    if (door_ > 0) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    stopCaller_ = true;
    if (callerThread_.joinable()) callerThread_.join();
    if (caller_ >= 0) close(caller_);
  }

  // Starts the door with the caller on a socket (LT_COM1=socket:N) and its standard
  // output in a file; the clock starts at 10:00:00 and runs at twice the speed. The
  // caller's end is read all the time, as a caller's terminal does.
  void StartDoor() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const std::string vorn = std::string(VORN_BINARY_DIR) + "/vorn";
    const std::string local = bank_ / "local.out";
    door_ = fork();
    if (door_ == 0) {
      if (chdir(bank_.Path().c_str()) != 0) _exit(120);
      fcntl(sv[1], F_SETFD, 0);
      const int devnull = open("/dev/null", O_RDWR);
      const int out = open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(devnull, 0);
      dup2(out, 1);
      setenv("LT_COM1", ("socket:" + std::to_string(sv[1])).c_str(), 1);
      setenv("RA", ".", 1);
      const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
      if (access(lib, R_OK) == 0) {
        setenv("LD_PRELOAD", lib, 1);
        setenv("FAKETIME", "@2026-12-20 10:00:00 x2", 1);
        setenv("FAKETIME_NO_CACHE", "1", 1);
      }
      execl(vorn.c_str(), "vorn", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    caller_ = sv[0];
    callerThread_ = std::thread([this] {
      char buf[4096];
      while (!stopCaller_) {
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) break;
        if (n > 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          received_.append(buf, static_cast<std::size_t>(n));
        }
      }
    });
  }

  bool CallerSaw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.find(text) != std::string::npos;
  }

  int DoorExit() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(door_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    door_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string MonitorCommand() const {
    return "cd " + ShellQuote(bank_.Path()) + " && " +
           ShellQuote(std::string(VORN_BINARY_DIR) + "/vornmon") +
           "; echo \"MON-EXIT=$?\"; sleep 300";
  }

  static bool Has(const std::string& row, const std::string& text) {
    return row.find(text) != std::string::npos;
  }

  // The ~R figure of status page 1 ("Time : 58 Min"), or -1.
  static int MinutesOnPage1(const std::string& row25) {
    std::smatch m;
    if (!std::regex_search(row25, m, std::regex("Time : (\\d+) Min"))) return -1;
    return std::stoi(m[1]);
  }

  static bool StatusPage1(const std::vector<std::string>& rows) {
    return rows.size() >= 25 && Has(rows[23], "John Smith of Springfield") &&
           Has(rows[23], "[Line 1]") && MinutesOnPage1(rows[24]) > 0;
  }

  support::ScratchDir bank_{support::ScratchDir::Enter::kNo};
  pid_t door_ = -1;
  int caller_ = -1;
  std::thread callerThread_;
  std::atomic<bool> stopCaller_{false};
  std::mutex mutex_;
  std::string received_;
};

TEST_F(MonitorAttachTest, SysopWatchesAndTypesThroughTheMonitor) {
  StartDoor();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!CallerSaw("Transaction:") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(CallerSaw("Transaction:"));
  ASSERT_TRUE(support::Exists(bank_ / "vorn1.mon"));

  {
    TmuxTerminal term(80, 26, MonitorCommand());
    ASSERT_TRUE(term.Started());
    ASSERT_TRUE(term.WaitUntil(StatusPage1)) << term.LastScreen();
    EXPECT_TRUE(Has(term.Row(3), "Account Statement For: John Smith")) << term.LastScreen();
    EXPECT_TRUE(Has(term.Row(26), "Ctrl-] leaves the monitor")) << term.LastScreen();

    // A status page chosen at the monitor is the door's.
    term.Keys("F2");
    ASSERT_TRUE(term.WaitUntil([](const std::vector<std::string>& rows) {
      return rows.size() >= 25 && Has(rows[23], "BBS Name:   Brackwater Bbs");
    })) << term.LastScreen();

    // The Up arrow reaches the door: five minutes more, on the status line and in the
    // drop file. Page 3 shows the minutes left with the time: a minute that passes
    // meanwhile (the clock runs on, however slow the machine) takes one off.
    term.Keys("F3");
    ASSERT_TRUE(term.WaitForText("[Snoop ON]")) << term.LastScreen();
    int shownAt = 0, before = 0;
    ASSERT_TRUE(TimeAndMinutesLeft(term.SettledRow(24), &shownAt, &before)) << term.LastScreen();
    EXPECT_EQ(support::ReadLines(bank_ / "DORINFO1.DEF").at(11), "60");
    term.Keys("Up");
    ASSERT_TRUE(term.WaitUntil([&](const std::vector<std::string>& rows) {
      int at = 0, left = 0;
      return rows.size() >= 25 && TimeAndMinutesLeft(rows[23], &at, &left) &&
             left + MinutesBetween(shownAt, at) == before + 5;
    })) << "before " << before << "\n" << term.LastScreen();
    EXPECT_EQ(support::ReadLines(bank_ / "DORINFO1.DEF").at(11), "65");

    // With a caller on line, Alt-D switches snoop off and on again.
    term.Keys("M-d");
    ASSERT_TRUE(term.WaitForText("[Snoop OFF]")) << term.LastScreen();
    term.Keys("M-d");
    ASSERT_TRUE(term.WaitForText("[Snoop ON]")) << term.LastScreen();
    term.Keys("F1");
    ASSERT_TRUE(term.WaitUntil(StatusPage1)) << term.LastScreen();

    // Leaving the monitor leaves the door running.
    term.Keys("C-]");
    ASSERT_TRUE(term.WaitForText("MON-EXIT=0")) << term.LastScreen();
    EXPECT_TRUE(term.WaitForText("vornmon: left node 1; the door goes on.", 5)) << term.LastScreen();
  }
  int status = 0;
  EXPECT_EQ(waitpid(door_, &status, WNOHANG), 0);  // still serving the caller

  // Two monitors watch at once: the second does not displace the first, both have
  // the screen, and a key at either acts for both.
  TmuxTerminal term(80, 25, MonitorCommand());
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.WaitUntil(StatusPage1)) << term.LastScreen();
  TmuxTerminal other(80, 25, MonitorCommand());
  ASSERT_TRUE(other.Started());
  ASSERT_TRUE(other.WaitUntil(StatusPage1)) << other.LastScreen();
  other.Keys("F2");
  const auto page2 = [](const std::vector<std::string>& rows) {
    return rows.size() >= 25 && Has(rows[23], "BBS Name:   Brackwater Bbs");
  };
  ASSERT_TRUE(other.WaitUntil(page2)) << other.LastScreen();
  ASSERT_TRUE(term.WaitUntil(page2)) << term.LastScreen();
  EXPECT_FALSE(term.WaitForText("vornmon:", 1)) << term.LastScreen();

  // Monitors attached when the door ends say so and end.
  ASSERT_EQ(send(caller_, "Q", 1, MSG_NOSIGNAL), 1);
  for (TmuxTerminal* t : {&term, &other}) {
    ASSERT_TRUE(t->WaitForText("MON-EXIT=0", 20)) << t->LastScreen();
    EXPECT_TRUE(t->WaitForText("vornmon: the door on node 1 has ended.", 5)) << t->LastScreen();
  }
  EXPECT_EQ(DoorExit(), 0);
  EXPECT_FALSE(support::Exists(bank_ / "vorn1.mon"));
  EXPECT_TRUE(CallerSaw("Thank You For Using "));
}

TEST_F(MonitorAttachTest, NoDoorRunningIsSaid) {
  TmuxTerminal term(80, 25, MonitorCommand());
  ASSERT_TRUE(term.Started());
  ASSERT_TRUE(term.WaitForText("MON-EXIT=1")) << term.LastScreen();
  EXPECT_TRUE(term.WaitForText("vornmon: no door is running on node 1", 5)) << term.LastScreen();
}

}  // namespace
}  // namespace e2e
