// LT_COMn=door32: the line named by the first two lines of DOOR32.SYS, as each host
// fills them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/comm.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Checks that a channel opened for COM2 takes its line from the type and handle written in the
// drop file. Each test makes a socket pair or pseudo-terminal, writes the number of one end into
// the drop file in a scratch directory, and only then opens the channel. The test plays the caller
// at the other end, with ReadSome and ChannelChar as bounded waits on the two sides. The last test
// feeds in descriptions that must be refused.
class Door32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    setenv("LT_COM2", "door32", 1);
  }
  void TearDown() override {
    unsetenv("LT_COM2");
  }

  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // Open can look for it. Binary mode keeps the line ends exactly as each test spells them.
  void WriteDoor32(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  // The channel of COM2, the drop-file directory given as the BBS writes it.
  std::unique_ptr<CommChannel> Open() { return OpenCommChannel(1, dir_ + "\\"); }

  support::ScratchDir scratch_{support::ScratchDir::Enter::kNo};
  const std::string dir_ = scratch_.Path();
};

// What the peer end reads until it has want bytes, or the needle, or a second passed.
std::string ReadSome(int fd, std::size_t want, const std::string& needle = "\x01\x02") {
  std::string got;
  const auto deadline = steady_clock::now() + milliseconds(1000);
  // With the default needle the byte count or the deadline normally decides. The result can be
  // longer than want, since one read takes up to 256 bytes.
  while (got.size() < want && got.find(needle) == std::string::npos &&
         steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Polling in 10 ms slices lets a silent peer bring the loop back to its deadline check.
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string ChannelChars(CommChannel& ch, std::size_t n) {
  std::string got;
  const auto deadline = steady_clock::now() + milliseconds(1000);
  while (got.size() < n && steady_clock::now() < deadline) {
    if (ch.CharReady()) got.push_back(static_cast<char>(ch.ReadChar()));
    else std::this_thread::sleep_for(milliseconds(1));
  }
  return got;
}

// Runs body in a child whose standard input and output are in and out; returns its
// exit status (0: its checks passed).
int InChild(int in, int out, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    dup2(in, 0);
    dup2(out, 1);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Synchronet's Socket I/O: the relayed socket, telnet already decoded by the host.
// The door speaks no telnet on it: nothing at the opening, byte 255 goes out as one
// byte, and the caller's 255s and option bytes arrive as they were sent.
TEST_F(Door32Test, SocketTypeIsThePlainRelayedSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  WriteDoor32("DOOR32.SYS", "2\n" + std::to_string(sv[0]) +
                                "\n38400\nSynchronet BBS for Linux  Version 3.22a\n2\n"
                                "Test Caller\nTester\n50\n244\n1\n1\n");
  auto ch = Open();
  ASSERT_TRUE(ch->Initialise());
  ASSERT_EQ(ch->Send("\xff" "A\r\n", 4), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(ReadSome(sv[1], 4), "\xff" "A\r\n");
  const std::string typed("\xff\xfb\x01\xff\xff\r\0z", 8);
  ASSERT_EQ(write(sv[1], typed.data(), typed.size()), 8);
  EXPECT_EQ(ChannelChars(*ch, 8), typed);
  ch.reset();
  close(sv[0]);
  close(sv[1]);
}

TEST_F(Door32Test, SerialTypeUsesTheLineOpenOnTheHandle) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  WriteDoor32("DOOR32.SYS", "1\n" + std::to_string(slave) + "\n38400\n");
  auto ch = Open();
  ASSERT_TRUE(ch->Initialise());
  ASSERT_EQ(ch->Send("hi\n", 3), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(ReadSome(master, 3), "hi\n");  // raw: no CR added
  ASSERT_EQ(write(master, "q", 1), 1);
  EXPECT_EQ(ChannelChars(*ch, 1), "q");
  EXPECT_TRUE(ch->Carrier());
  ch.reset();
  close(slave);
  close(master);
}

// Whatever standard input and output are: no DOOR32.SYS, and a serial handle that is
// the master side of a pseudo-terminal, give no line ("Fossil not installed").
TEST_F(Door32Test, NoFileAndNoSerialLineAreNoChannel) {
  EXPECT_FALSE(Open()->Initialise()) << "no file";
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  WriteDoor32("DOOR32.SYS", "1\r\n" + std::to_string(master) + "\r\n");
  EXPECT_FALSE(Open()->Initialise()) << "serial on the master side";
  close(slave);
  close(master);
}

// The two lines as the hosts write them (and some garbled ones), read with standard
// input and output a pty, a socket, or pipes. Only a type 2 socket and a type 1
// terminal are believed; everything else is the caller on standard input and output
// when those could carry one, and no line otherwise.
TEST(Door32Line, EachHostsLinesWithEachKindOfStandardIo) {
  int sock[2], pipeFds[2], master = -1, tty = -1;
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock), 0);
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
  const std::string socketFd = std::to_string(sock[0]), pipeFd = std::to_string(pipeFds[0]),
                    ttyFd = std::to_string(tty);
  // Expected line with standard input and output a pty, a socket, pipes:
  // S socket, T serial (terminal), I standard input and output, - none.
  const struct {
    const char* what;
    std::string type, handle;
    const char* expected;
  } cases[] = {
      {"Synchronet, Standard I/O", "0", "-1", "II-"},
      {"ViSiON/3", "0", "0", "II-"},
      {"Mystic: a pty called telnet", "2", "0", "IS-"},  // 0 is itself a socket in the second
      {"ENiGMA", "2", "-1", "II-"},
      {"WWIV and Envy: a socket behind type 0", "0", socketFd, "II-"},
      {"Synchronet, Socket I/O", "2", socketFd, "SSS"},
      {"telnet on a pipe", "2", pipeFd, "II-"},
      {"telnet on a closed descriptor", "2", "999", "II-"},
      {"serial line", "1", ttyFd, "TTT"},
      {"serial on a pipe", "1", pipeFd, "II-"},
      {"garbled type", "x", ttyFd, "II-"},
      {"garbled handle", "2", "4a", "II-"},
  };
  auto lines = [&]() {
    std::string got;
    for (const auto& c : cases) {
      switch (Door32LineOf(ReadDoor32Comm(c.type + "\r\n" + c.handle + "\r\n38400\r\n"))) {
        case Door32Line::kSocket: got += 'S'; break;
        case Door32Line::kSerial: got += 'T'; break;
        case Door32Line::kStandardIo: got += 'I'; break;
        case Door32Line::kNone: got += '-'; break;
      }
    }
    return got;
  };
  int ptyMaster = -1, ptySlave = -1, stdioSock[2], outPipe[2];
  ASSERT_EQ(openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stdioSock), 0);
  ASSERT_EQ(pipe(outPipe), 0);
  const struct {
    const char* what;
    int in, out;
  } kinds[] = {{"pty", ptySlave, ptySlave},
               {"socket", stdioSock[0], stdioSock[0]},
               {"pipes", pipeFds[0], outPipe[1]}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kinds[k].what);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int status = InChild(kinds[k].in, kinds[k].out, [&] {
      const std::string got = lines();
      return write(report[1], got.data(), got.size()) == static_cast<ssize_t>(got.size()) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    close(report[1]);
    const std::string got = ReadSome(report[0], std::size(cases));
    close(report[0]);
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(got[i], cases[i].expected[k]) << cases[i].what;
  }
  for (int fd : {sock[0], sock[1], pipeFds[0], pipeFds[1], master, tty, ptyMaster, ptySlave,
                 stdioSock[0], stdioSock[1], outPipe[0], outPipe[1]})
    close(fd);
}

// A pty host's caller who hangs up while the door starts leaves a terminal that has
// hung up when the door first looks: still a terminal, and still the caller's line
// (by DOOR32.SYS and by DOOR.SYS), whose channel finds the carrier gone, so that the
// visit ends as a lost carrier and not as a set-up failure. A device that is no
// terminal at all (/dev/null) carries no caller.
TEST(Door32Line, PtyHungUpBeforeTheDoorLooksIsTheCallerGone) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  close(master);  // the host's end: the caller has gone
  const int status = InChild(slave, slave, [] {
    unsetenv("LT_COM1");
    if (!StandardIoCanCarryACaller()) return 1;
    if (Door32LineOf(ReadDoor32Comm("2\r\n0\r\n38400\r\n")) != Door32Line::kStandardIo) return 2;
    ChannelDefault doorSys;
    doorSys.Line = ChannelDefault::Kind::kStandardIo;
    auto ch = OpenCommChannel(0, "", doorSys);
    if (!ch->Initialise()) return 3;
    const SendResult sent = ch->Send("x", 1);
    const SendResult flushed = ch->Flush();
    return sent == SendResult::kOk && flushed == SendResult::kOk ? 4 : 0;
  });
  EXPECT_EQ(status, 0);
  close(slave);

  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  EXPECT_EQ(InChild(null, null, [] { return StandardIoCanCarryACaller() ? 1 : 0; }), 0);
  close(null);
}

// The caller on standard input and output, reached through DOOR32.SYS: the bytes go
// both ways there; with pipes there, the same file names no line.
TEST_F(Door32Test, LocalTypeIsTheCallerOnStandardIo) {
  WriteDoor32("DOOR32.SYS", "0\r\n0\r\n38400\r\nTest BBS\r\n");
  int sv[2], in[2], out[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[0], "ok", 2), 2);  // typed ahead: the child runs to its end
  const int status = InChild(sv[1], sv[1], [&] {
    auto ch = Open();
    if (!ch->Initialise()) return 1;
    if (ch->Send("hello", 5) != SendResult::kOk || ch->Flush() != SendResult::kOk) return 2;
    return ChannelChars(*ch, 2) == "ok" ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadSome(sv[0], 5), "hello");
  close(sv[0]);
  close(sv[1]);

  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  EXPECT_EQ(InChild(in[0], out[1], [&] { return Open()->Initialise() ? 1 : 0; }), 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

}  // namespace
}  // namespace platform
