// `vorn` started as each Linux host starts a door with a DOOR32.SYS and LT_COM1=door32:
// the caller on the pty the host gives the door as its standard input and output, or
// on the socket Synchronet relays. The caller's terminal gets the door's output and
// none of the sysop's local screen, keys count as typed and are echoed by nobody but
// the door, the sysop can watch through the node monitor, and the pty is left in the
// mode it was found in, however the door ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/monitor.h"
#include "tests/e2e/e2e_helpers.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;


// DOOR32.SYS byte for byte as each host writes it for one sample caller.
// WWIV and Envy put the caller's socket, descriptor 5, behind a type 0.
struct HostFile {
  const char* host;
  const char* name;
  std::string bytes;
};
const HostFile kPtyHosts[] = {
    {"Synchronet, Standard I/O", "DOOR32.SYS",
     "0\n-1\n38400\nSynchronet BBS for Linux  Version 3.22a\n2\nTest Caller\nTester\n50\n338\n1\n1\n"},
    {"Mystic", "door32.sys", "2\n0\n38400\nMystic 1.10 A38\n2\nTest Caller\nTester\n50\n244\n1\n1\n"},
    {"ENiGMA", "door32.sys",
     "2\r\n-1\r\n115200\r\nTest BBS\r\n2\r\nTest Caller\r\nTester\r\n30\r\n546\r\n1\r\n1\r\n"},
    {"WWIV", "door32.sys", "0\n5\n38400\nWWIV 5.9.0\n2\nTest Caller\nTESTER\n50\n14580\n1\n1\n"},
    {"Envy", "door32.sys",
     "0\r\n5\r\n38400\r\nEnvy 0.1-6c10b02\r\n2\r\nTest Caller\r\nTester\r\n50\r\n244\r\n1\r\n1\r\n"},
    {"ViSiON/3", "DOOR32.SYS",
     "0\r\n0\r\n38400\r\nTest BBS\r\n2\r\nTest Caller\r\nTester\r\n50\r\n244\r\n1\r\n1\r\n"},
};
const HostFile kSynchronetSocket = {
    "Synchronet, Socket I/O", "DOOR32.SYS",
    "2\n12\n38400\nSynchronet BBS for Linux  Version 3.22a\n2\nTest Caller\nTester\n50\n244\n1\n1\n"};

// Texts of the sysop's local screen only: the caller-information window's title, the
// warning that RA is not set (the door runs without it here), the status line, and the
// terminal presenter taking a terminal.
const char* const kLocalOnly[] = {"Lintel 3.1", "is not set", "Multi-Node", "[Line 1]",
                                  "Security:", "\x1b[?1049h"};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int Count(const std::string& in, const std::string& text) {
  int n = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

// The caller's end of the line (the pty's master side, or the socket): everything the
// door sends is read as it comes, as a terminal does.
class CallerEnd {
 public:
  explicit CallerEnd(int fd) : fd_(fd) {}

  // Reads until text has arrived count times in all (false when the door closes the
  // line or 60 seconds pass first).
  bool WaitFor(const std::string& text, int count = 1) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Count(received_, text) < count) {
      if (closed_ || Clock::now() > deadline) return false;
      Read(100);
    }
    return true;
  }
  // The host closes its side of the line.
  void HangUp() {
    close(fd_);
    fd_ = -1;
    closed_ = true;
  }
  void Type(const std::string& keys) {
    ASSERT_TRUE(WriteToChild(fd_, keys)) << "the door has gone";
  }
  // Reads while pid runs (at most 60 seconds); its exit code, or 128 + the signal
  // that ended it, or -1.
  int WaitForExit(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      int status = 0;
      const pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) {
        while (!closed_ && Read(0)) {
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
      }
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
      }
      if (!closed_) Read(20);
      else poll(nullptr, 0, 20);
    }
  }
  const std::string& Received() const { return received_; }

 private:
  // One read when something is there within timeoutMs; false when nothing was.
  bool Read(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;  // EIO on a pty whose last slave has closed
      return false;
    }
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool closed_ = false;
  std::string received_;
};

class Door32HostsTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBank(); }
  void WriteBank() {
    support::WriteConfig(support::StandardConfig(), bank_ / "VORN.CFG");
    // A remote caller on COM1 without ANSI, with 60 minutes left.
    support::WriteDorInfo(Caller("JOHN", "SMITH", "COM1"), bank_ / "DORINFO1.DEF");
    support::WriteExitInfo(support::ExitInfo{}, bank_ / "EXITINFO.BBS");
    support::WriteAccounts({support::MakeAccount("John Smith", 120, 350)}, bank_ / "VORN.DAT");
  }
  void TearDown() override {
    if (door_ > 0) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
  }

  // Starts the door in the bank directory as a host starts it (e2e::StartDoorAsHost):
  // the pty's slave side (or, with slave -1, none), extra descriptors as given
  // (target, source), LT_COM1=door32.
  void StartDoor(int slave, const std::vector<std::pair<int, int>>& descriptors) {
    e2e::HostStart host;
    // TERM as a host's pty has it; the presenter would use the alternate screen.
    host.Env = {"LT_COM1=door32", "TERM=xterm-256color"};
    host.PtySlave = slave;
    host.Descriptors = descriptors;
    door_ = e2e::StartDoorAsHost(bank_.Path(), host);
    ASSERT_GE(door_, 0);
  }

  int32_t TimeBalance() { return support::ReadAccounts(bank_ / "VORN.DAT").at(0).TimeBalance; }

  support::ScratchDir bank_{support::ScratchDir::Enter::kNo};
  pid_t door_ = -1;
};

// A pty as a host leaves it for a door: cooked, echoing, 80 x 25.
struct Pty {
  Pty() {
    winsize size{25, 80, 0, 0};
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    EXPECT_EQ(tcgetattr(master, &before), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool ModeAsFound() const {
    termios now;
    return tcgetattr(master, &now) == 0 && SameMode(before, now);
  }
  int master = -1, slave = -1;
  termios before{};
};

// The first screen the node monitor sends, decoded; false when none comes.
bool MonitorScreen(const std::string& socketPath, platform::ScreenImage* screen) {
  const int fd = platform::ConnectNodeMonitor(socketPath);
  if (fd < 0) return false;
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (got.size() < platform::kMonitorFrameSize && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return platform::DecodeScreenFrame(got.data(), got.size(), screen);
}

std::string RowText(const platform::ScreenImage& screen, int row) {
  std::string text;
  for (const platform::Cell& c : screen.cells[row - 1]) text.push_back(static_cast<char>(c.ch));
  return text;
}

// A visit on each host's pty: a deposit of 5 minutes typed as a caller types it (with
// a key the menu ignores and a Ctrl-C first), then Q.
TEST_F(Door32HostsTest, VisitOnEachHostsPty) {
  for (const HostFile& host : kPtyHosts) {
    SCOPED_TRACE(host.host);
    WriteBank();
    std::remove((bank_ / "DOOR32.SYS").c_str());
    std::remove((bank_ / "door32.sys").c_str());
    support::WriteFile(bank_ / host.name, host.bytes);
    Pty pty;
    // Descriptor 5 is a socket whose far end is never written to: the socket a host
    // may name behind type 0 is not the caller's line.
    int sock[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock), 0);
    StartDoor(pty.slave, {{5, sock[1]}});
    close(sock[1]);
    CallerEnd caller(pty.master);

    ASSERT_TRUE(caller.WaitFor("Transaction: ")) << caller.Received();
    termios during;
    ASSERT_EQ(tcgetattr(pty.master, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_iflag & ICRNL);
    EXPECT_FALSE(during.c_oflag & OPOST);
    // The sysop watches the local screen, status line and all, through the monitor.
    platform::ScreenImage local;
    ASSERT_TRUE(MonitorScreen(bank_ / platform::NodeMonitorSocketName("1"), &local));
    EXPECT_NE(RowText(local, 24).find("[Line 1]"), std::string::npos) << RowText(local, 24);

    caller.Type("#\x03" "D");
    ASSERT_TRUE(caller.WaitFor("Choice: ")) << caller.Received();
    caller.Type("T");
    ASSERT_TRUE(caller.WaitFor("Deposit how much: ")) << caller.Received();
    caller.Type("5\r");
    ASSERT_TRUE(caller.WaitFor("Transaction: ", 2)) << caller.Received();
    caller.Type("Q");
    EXPECT_EQ(caller.WaitForExit(door_), 0) << support::ReadFile(bank_ / "door.err");
    door_ = -1;

    const std::string& seen = caller.Received();
    EXPECT_EQ(Count(seen, "Account Statement For: John Smith"), 2) << seen;
    EXPECT_EQ(Count(seen, "Thank You For Using "), 1) << seen;
    for (const char* text : kLocalOnly) EXPECT_EQ(Count(seen, text), 0) << text << "\n" << seen;
    // Nothing typed was echoed but by the door itself; CR LF went out as it is.
    EXPECT_EQ(Count(seen, "#"), 0) << seen;
    EXPECT_EQ(Count(seen, "^C"), 0) << seen;
    EXPECT_EQ(Count(seen, "Deposit how much: 5"), 1) << seen;
    EXPECT_EQ(Count(seen, "Deposit how much: 55"), 0) << seen;
    EXPECT_EQ(Count(seen, "\r\r\n"), 0) << seen;
    EXPECT_EQ(TimeBalance(), 125);
    EXPECT_TRUE(pty.ModeAsFound());
    char c;
    EXPECT_EQ(recv(sock[0], &c, 1, MSG_DONTWAIT), 0);  // closed unused, never written
    close(sock[0]);
  }
}

// However the door ends, the pty is left as it was found (not for a host that closes
// the pty: that is the caller gone, exit 1, and there is no pty left to look at).
TEST_F(Door32HostsTest, PtyIsPutBackWhenTheDoorIsEndedOtherwise) {
  support::WriteFile(bank_ / kPtyHosts[0].name, kPtyHosts[0].bytes);
  const struct {
    const char* what;
    int signal;  // 0: the host closes its side of the pty
    int exit;
  } cases[] = {{"SIGTERM", SIGTERM, 1}, {"SIGHUP", SIGHUP, 1}, {"SIGINT", SIGINT, 1},
               {"a crash", SIGSEGV, 128 + SIGSEGV}, {"the host hangs up", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    StartDoor(pty.slave, {});
    CallerEnd caller(pty.master);
    ASSERT_TRUE(caller.WaitFor("Transaction: ")) << caller.Received();
    if (c.signal != 0) {
      kill(door_, c.signal);
    } else {
      close(pty.slave);  // the door holds the slave side alone
      pty.slave = -1;
      caller.HangUp();
      pty.master = -1;
    }
    EXPECT_EQ(caller.WaitForExit(door_), c.exit) << support::ReadFile(bank_ / "door.err");
    door_ = -1;
    if (c.signal != 0) {
      EXPECT_TRUE(pty.ModeAsFound());
    }
    for (const char* text : kLocalOnly) EXPECT_EQ(Count(caller.Received(), text), 0) << text;
  }
}

// Synchronet's Socket I/O: the relayed socket carries the caller with telnet already
// decoded. The door sends no telnet of its own (no byte 255 at all), and a 255 from
// the caller is a key like any other, not the start of a command that would swallow
// the Q after it. The sysop's local screen goes to standard output.
TEST_F(Door32HostsTest, SynchronetSocketGetsNoTelnet) {
  support::WriteFile(bank_ / kSynchronetSocket.name, kSynchronetSocket.bytes);
  int sock[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock), 0);
  StartDoor(-1, {{12, sock[1]}});
  close(sock[1]);
  CallerEnd caller(sock[0]);
  ASSERT_TRUE(caller.WaitFor("Transaction: ")) << caller.Received();
  caller.Type("\xff" "Q");
  EXPECT_EQ(caller.WaitForExit(door_), 0) << support::ReadFile(bank_ / "door.err");
  door_ = -1;
  EXPECT_EQ(Count(caller.Received(), "\xff"), 0) << caller.Received();
  EXPECT_EQ(Count(caller.Received(), "Thank You For Using "), 1) << caller.Received();
  EXPECT_EQ(Count(caller.Received(), "is not set"), 0);
  EXPECT_EQ(Count(support::ReadFile(bank_ / "local.out"), "is not set"), 1);
  close(sock[0]);
}

}  // namespace
}  // namespace e2e
