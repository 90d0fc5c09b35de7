#include "platform/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kIac = '\xff', kWill = '\xfb', kDo = '\xfd';

// What the peer end receives within waitMs, stopping once quietMs pass without more.
std::string PeerRead(int fd, int waitMs = 1000, int quietMs = 30) {
  std::string got;
  const auto deadline = steady_clock::now() + milliseconds(waitMs);
  while (steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, got.empty() ? 10 : quietMs) <= 0) {
      if (!got.empty()) break;
      continue;
    }
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void PeerWrite(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// n bytes from the channel, asking as a polling door does.
std::string ChannelRead(CommChannel& ch, std::size_t n, int waitMs = 1000) {
  std::string got;
  const auto deadline = steady_clock::now() + milliseconds(waitMs);
  while (got.size() < n && steady_clock::now() < deadline) {
    if (ch.CharReady()) got.push_back(static_cast<char>(ch.ReadChar()));
    else std::this_thread::sleep_for(milliseconds(1));
  }
  return got;
}

bool CarrierGoesWithin(CommChannel& ch, int waitMs = 1000) {
  const auto deadline = steady_clock::now() + milliseconds(waitMs);
  while (steady_clock::now() < deadline) {
    if (!ch.Carrier()) return true;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return false;
}

class SocketChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0); }
  void TearDown() override {
    SetTransmitTimeoutMs(0);
    for (int fd : sv_)
      if (fd >= 0) close(fd);
  }
  void ClosePeer() {
    close(sv_[1]);
    sv_[1] = -1;
  }
  int sv_[2] = {-1, -1};
};

TEST_F(SocketChannelTest, BytesGoBothWaysUnchanged) {
  auto ch = OpenSocketChannel(sv_[0], false);
  ASSERT_TRUE(ch->Initialise());
  EXPECT_TRUE(fcntl(sv_[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(fcntl(sv_[0], F_GETFL) & O_NONBLOCK);  // the BBS's file is left alone
  EXPECT_EQ(ch->WaitHandle(), sv_[0]);
  EXPECT_EQ(ch->ReadChar(), -1);

  const std::string out = std::string("Hello\r\n\xff\x00\xfe", 10);
  ASSERT_EQ(ch->Send(out.data(), out.size()), SendResult::kOk);
  EXPECT_EQ(PeerRead(sv_[1], 100), "");  // queued until the flush
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(PeerRead(sv_[1]), out);

  PeerWrite(sv_[1], std::string("ab\xff\r\0c", 6));
  EXPECT_EQ(ChannelRead(*ch, 6), std::string("ab\xff\r\0c", 6));
  EXPECT_TRUE(ch->Carrier());
}

TEST_F(SocketChannelTest, LargeOutputFlushesItselfAndArrivesWhole) {
  auto ch = OpenSocketChannel(sv_[0], false);
  ASSERT_TRUE(ch->Initialise());
  std::string text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<char>('A' + i % 26));
  std::string got;
  std::thread reader([&] { got = PeerRead(sv_[1], 3000, 200); });
  for (std::size_t i = 0; i < text.size(); i += 100)
    ASSERT_EQ(ch->Send(text.data() + i, 100), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  reader.join();
  EXPECT_EQ(got, text);
}

TEST_F(SocketChannelTest, PeerClosingIsCarrierLossAfterItsLastBytes) {
  auto ch = OpenSocketChannel(sv_[0], false);
  ASSERT_TRUE(ch->Initialise());
  EXPECT_TRUE(ch->Carrier());
  PeerWrite(sv_[1], "bye");
  ClosePeer();
  EXPECT_EQ(ChannelRead(*ch, 3), "bye");
  EXPECT_TRUE(CarrierGoesWithin(*ch));
  EXPECT_EQ(ch->WaitHandle(), -1);  // nothing left to wake a wait
  const char c = 'x';
  ch->Send(&c, 1);
  EXPECT_EQ(ch->Flush(), SendResult::kCarrierLost);
}

TEST_F(SocketChannelTest, WriteToAGoneCallerIsCarrierLoss) {
  auto ch = OpenSocketChannel(sv_[0], false);
  ASSERT_TRUE(ch->Initialise());
  ClosePeer();
  ASSERT_EQ(ch->Send("abc", 3), SendResult::kOk);
  EXPECT_EQ(ch->Flush(), SendResult::kCarrierLost);  // EPIPE, and no SIGPIPE
}

TEST_F(SocketChannelTest, HangUpShutsTheSocketDownForThePeer) {
  auto ch = OpenSocketChannel(sv_[0], false);
  ASSERT_TRUE(ch->Initialise());
  ASSERT_EQ(ch->Send("last", 4), SendResult::kOk);
  ch->SetDtr(false);
  // The queued bytes still go, then the peer sees the end although our descriptor
  // (like the BBS's) is still open.
  char buf[16];
  std::string got;
  for (ssize_t n; (n = read(sv_[1], buf, sizeof buf)) > 0;) got.append(buf, n);
  EXPECT_EQ(got, "last");
  EXPECT_FALSE(ch->Carrier());
  ch->SetDtr(true);
  EXPECT_FALSE(ch->Carrier());
  EXPECT_EQ(ch->Send("x", 1), SendResult::kCarrierLost);
}

TEST_F(SocketChannelTest, BlockedLineTimesOut) {
  SetTransmitTimeoutMs(50);
  auto ch = OpenSocketChannel(sv_[0], false);
  ASSERT_TRUE(ch->Initialise());
  const std::string chunk(65536, 'z');
  SendResult r = SendResult::kOk;
  for (int i = 0; i < 64 && r == SendResult::kOk; ++i) r = ch->Send(chunk.data(), chunk.size());
  EXPECT_EQ(r, SendResult::kTimeout);
}

// The door sends its first colour before it asks whether the driver is there.
TEST_F(SocketChannelTest, OutputBeforeInitialiseGoesOutAtInitialise) {
  auto ch = OpenSocketChannel(sv_[0], true);
  EXPECT_TRUE(ch->Carrier());
  ASSERT_EQ(ch->Send("\x1b[0;1;37;40m", 12), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(PeerRead(sv_[1], 50), "");
  ASSERT_TRUE(ch->Initialise());
  EXPECT_EQ(PeerRead(sv_[1]), "\xff\xfb\x01\xff\xfb\x03\x1b[0;1;37;40m");

  auto bad = OpenSocketChannel(-1, false);
  ASSERT_EQ(bad->Send("x", 1), SendResult::kOk);
  EXPECT_FALSE(bad->Initialise());
  EXPECT_FALSE(bad->Carrier());
  EXPECT_EQ(bad->Send("x", 1), SendResult::kCarrierLost);
}

TEST(CommChannelOpen, InitialiseFailsWithoutASocket) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  for (int fd : {p[0], -1, 999}) {
    EXPECT_FALSE(OpenSocketChannel(fd, false)->Initialise()) << fd;
    EXPECT_FALSE(OpenSocketChannel(fd, true)->Initialise()) << fd;
  }
  close(p[0]);
  close(p[1]);
  EXPECT_FALSE(OpenSerialChannel("/nonexistent/ttyS9")->Initialise());
  EXPECT_FALSE(OpenSerialChannel("/dev/null")->Initialise());  // not a terminal
}

TEST(CommChannelOpen, PortVariableChoosesTheChannel) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string n = std::to_string(sv[0]);
  struct Case {
    const char* value;
    bool answers;
    const char* greeting;  // what the peer receives at Initialise
  } cases[] = {
      {"socket:", true, ""},
      {"telnet:", true, "\xff\xfb\x01\xff\xfb\x03"},
      {"socket:x", false, ""},
      {"telnet:-1", false, ""},
      {"/nonexistent/ttyS1", false, ""},
  };
  for (const Case& c : cases) {
    std::string value = c.value;
    if (value.back() == ':') value += n;
    setenv("LT_COM2", value.c_str(), 1);
    auto ch = OpenCommChannel(1, ".");
    EXPECT_EQ(ch->Initialise(), c.answers) << value;
    EXPECT_EQ(PeerRead(sv[1], 50), c.greeting) << value;
  }
  unsetenv("LT_COM2");
  EXPECT_FALSE(OpenCommChannel(4, ".")->Initialise());  // there is no COM5
  close(sv[0]);
  close(sv[1]);
}

TEST_F(SocketChannelTest, TelnetFilterAndNegotiation) {
  auto ch = OpenSocketChannel(sv_[0], true);
  ASSERT_TRUE(ch->Initialise());
  // We offer to echo and to suppress go-ahead, so the client goes to character mode.
  EXPECT_EQ(PeerRead(sv_[1]), "\xff\xfb\x01\xff\xfb\x03");

  // The client agrees, asks for SGA from us, offers SGA and window size, asks for
  // terminal type, and sends a subnegotiation; every byte arrives in its own read.
  const std::string in = std::string("a") + kIac + kIac + "b\r" + '\0' + "c\r\nd" +
                         kIac + kDo + '\x01' + kIac + kWill + '\x03' + kIac + kDo + '\x18' +
                         kIac + kWill + '\x1f' + kIac + '\xfa' + '\x1f' + "\x00\x50" + kIac +
                         kIac + '\x00' + kIac + '\xf0' + "e\r";
  std::string got;
  for (char c : in) {
    PeerWrite(sv_[1], std::string_view(&c, 1));
    got += ChannelRead(*ch, 1, 20);
  }
  got += ChannelRead(*ch, 1, 50);
  EXPECT_EQ(got, std::string("a\xff" "b\rc\rde\r"));
  // Only the new requests are answered: DO SGA accepted, the rest refused.
  EXPECT_EQ(PeerRead(sv_[1]), "\xff\xfd\x03" "\xff\xfc\x18" "\xff\xfe\x1f");

  ASSERT_EQ(ch->Send("x\xffy", 3), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(PeerRead(sv_[1]), "x\xff\xffy");
}

// A client's COMPRESS2 subnegotiation (an option the door never agreed to) is skipped
// like any other, and what follows it arrives, read at once or a byte at a time.
TEST_F(SocketChannelTest, TelnetSubnegotiationsSwitchNothingOn) {
  const std::string in = std::string("a") + kIac + '\xfa' + '\x56' + kIac + '\xf0' + "bc\r";
  for (bool byByte : {false, true}) {
    SCOPED_TRACE(byByte);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto ch = OpenSocketChannel(sv[0], true);
    ASSERT_TRUE(ch->Initialise());
    std::string got;
    if (byByte) {
      for (char c : in) {
        PeerWrite(sv[1], std::string_view(&c, 1));
        got += ChannelRead(*ch, 1, 20);
      }
    } else {
      PeerWrite(sv[1], in);
    }
    got += ChannelRead(*ch, 4 - got.size());
    EXPECT_EQ(got, "abc\r");
    ch.reset();
    close(sv[0]);
    close(sv[1]);
  }
}

class SerialChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    device_ = name;
    close(slave);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }
  int master_ = -1;
  std::string device_;
};

TEST_F(SerialChannelTest, RawBytesBothWaysOverAPseudoTerminal) {
  auto ch = OpenSerialChannel(device_);
  ch->SetFlowControl(true);  // before Initialise, as at start-up
  ASSERT_TRUE(ch->Initialise());
  EXPECT_TRUE(ch->Carrier());
  ASSERT_EQ(ch->Send("a\nb\xff", 4), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(PeerRead(master_), "a\nb\xff");  // raw: no CR added
  PeerWrite(master_, "x\r\x03\x7f\xfe");
  EXPECT_EQ(ChannelRead(*ch, 5), "x\r\x03\x7f\xfe");  // no CR to LF, no signal
  EXPECT_TRUE(ch->Carrier());
}

TEST_F(SerialChannelTest, OtherEndClosingIsCarrierLoss) {
  setenv("LT_COM3", device_.c_str(), 1);
  auto ch = OpenCommChannel(2, ".");
  unsetenv("LT_COM3");
  ASSERT_TRUE(ch->Initialise());
  EXPECT_TRUE(ch->Carrier());
  close(master_);
  master_ = -1;
  EXPECT_TRUE(CarrierGoesWithin(*ch));
}

TEST_F(SerialChannelTest, DtrDropOnAPseudoTerminalIsAHangUp) {
  auto ch = OpenSerialChannel(device_);
  ASSERT_TRUE(ch->Initialise());
  ch->SetDtr(false);
  ch->SetDtr(true);
  EXPECT_FALSE(ch->Carrier());
}

// The stdio channel works on descriptors 0 and 1, so it runs in a child.
TEST(StdioChannel, CallerOnStandardInputAndOutput) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    auto ch = OpenStdioChannel();
    if (!ch->Initialise()) _exit(10);
    if (ChannelRead(*ch, 4) != "ping") _exit(11);
    if (ch->Send("pong", 4) != SendResult::kOk || ch->Flush() != SendResult::kOk) _exit(12);
    if (!CarrierGoesWithin(*ch, 3000)) _exit(13);  // the caller's input ends
    ch->SetDtr(false);
    if (fcntl(1, F_GETFD) < 0) _exit(14);  // descriptor 1 stays taken
    _exit(0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  PeerWrite(toChild[1], "ping");
  EXPECT_EQ(PeerRead(fromChild[0]), "pong");
  close(toChild[1]);
  EXPECT_EQ(PeerRead(fromChild[0], 3000), "");  // the hang-up closes our side
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(fromChild[0]);
}

// What the peer end receives until it holds needle (or waitMs pass).
std::string PeerReadUntil(int fd, const std::string& needle, int waitMs = 5000) {
  std::string got;
  const auto deadline = steady_clock::now() + milliseconds(waitMs);
  while (got.find(needle) == std::string::npos && steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A child on the slave side of a pseudo-terminal as a host starts a door: in a session
// of its own with the terminal as its controlling one, on standard input and output.
// Returns the child's exit status (100 + the signal when one ended it).
int DoorOnTerminal(int master, int slave, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// On a terminal (the pty every host gives a door, left cooked and echoing) the stdio
// channel has the keys as typed: "5" and Enter arrive as '5', CR; nothing is echoed; a
// Ctrl-C is a byte, not a signal; the door's LF goes out without a CR put before it.
// The terminal's mode is put back when the channel closes.
TEST(StdioChannel, TerminalIsRawWhileOpenAndPutBackAtClose) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE((before.c_lflag & (ICANON | ECHO | ISIG)) && (before.c_iflag & ICRNL) &&
              (before.c_oflag & OPOST));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The keys are typed once the child's first output shows the channel open.
  std::string shown, echoed;
  termios during{};
  std::thread caller([&] {
    shown = PeerReadUntil(master, "b\r\n");
    tcgetattr(master, &during);
    PeerWrite(master, "5\r\x03");
    echoed = PeerReadUntil(master, "got");
  });
  const int status = DoorOnTerminal(master, slave, [&] {
    auto ch = OpenStdioChannel();
    if (!ch->Initialise()) return 1;
    if (ch->Send("a\nb\r\n", 5) != SendResult::kOk || ch->Flush() != SendResult::kOk) return 2;
    if (ChannelRead(*ch, 3, 5000) != "5\r\x03") return 3;
    if (ch->Send("got", 3) != SendResult::kOk || ch->Flush() != SendResult::kOk) return 4;
    ch.reset();
    termios after;
    if (tcgetattr(0, &after) != 0) return 5;
    return write(report[1], &after, sizeof after) == sizeof after ? 0 : 6;
  });
  caller.join();
  close(report[1]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, "a\nb\r\n");
  EXPECT_EQ(echoed, "got");  // no "5" before it
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(during.c_iflag & (ICRNL | INLCR | IGNCR));
  EXPECT_FALSE(during.c_oflag & OPOST);
  termios after{};
  EXPECT_EQ(read(report[0], &after, sizeof after), static_cast<ssize_t>(sizeof after));
  EXPECT_TRUE(SameMode(before, after));
  for (int fd : {report[0], master, slave}) close(fd);
}

// The host closing its side of the terminal is the caller gone; the door's hang-up
// gives the terminal back first.
TEST(StdioChannel, TerminalThatHangsUpIsCarrierLost) {
  for (bool doorHangsUp : {false, true}) {
    SCOPED_TRACE(doorHangsUp);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    std::thread host([&] {
      PeerReadUntil(master, "on");
      if (!doorHangsUp) close(master);
    });
    const int status = DoorOnTerminal(master, slave, [&] {
      signal(SIGHUP, SIG_IGN);  // recorded, not acted on, by the door
      auto ch = OpenStdioChannel();
      if (!ch->Initialise()) return 1;
      if (ch->Send("on", 2) != SendResult::kOk || ch->Flush() != SendResult::kOk) return 2;
      if (doorHangsUp) {
        ch->SetDtr(false);
        termios now;
        if (tcgetattr(slave, &now) != 0 || !SameMode(before, now)) return 3;
        return ch->Carrier() ? 4 : 0;
      }
      return CarrierGoesWithin(*ch, 5000) ? 0 : 5;
    });
    host.join();
    EXPECT_EQ(status, 0);
    if (doorHangsUp) close(master);
    close(slave);
  }
}

}  // namespace
}  // namespace platform
