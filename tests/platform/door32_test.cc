// LT_COMn=door32: the channel named by the first two lines of DOOR32.SYS.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/comm.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class Door32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    setenv("LT_COM2", "door32", 1);
  }
  void TearDown() override {
    unsetenv("LT_COM2");
  }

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
  while (got.size() < want && got.find(needle) == std::string::npos &&
         steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

int ChannelChar(CommChannel& ch) {
  const auto deadline = steady_clock::now() + milliseconds(1000);
  while (steady_clock::now() < deadline) {
    if (ch.CharReady()) return ch.ReadChar();
    std::this_thread::sleep_for(milliseconds(1));
  }
  return -1;
}

TEST_F(Door32Test, TelnetTypeUsesTheSocketHandle) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  WriteDoor32("door32.sys", "2\r\n" + std::to_string(sv[0]) + "\r\nBBS\r\n");
  auto ch = Open();
  ASSERT_TRUE(ch->Initialise());
  // The telnet filter speaks first: the option requests of a telnet server.
  const std::string opening = ReadSome(sv[1], 3);
  ASSERT_FALSE(opening.empty());
  EXPECT_EQ(static_cast<unsigned char>(opening[0]), 255);
  ASSERT_EQ(ch->Send("\xff" "A", 2), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  const std::string sent = opening + ReadSome(sv[1], 4096, "\xff\xff" "A");
  EXPECT_NE(sent.find("\xff\xff" "A"), std::string::npos);  // IAC doubled
  ASSERT_EQ(write(sv[1], "z", 1), 1);
  EXPECT_EQ(ChannelChar(*ch), 'z');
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
  EXPECT_EQ(ChannelChar(*ch), 'q');
  EXPECT_TRUE(ch->Carrier());
  ch.reset();
  close(slave);
  close(master);
}

// Every DOOR32.SYS that names no usable line: the driver is "not installed".
TEST_F(Door32Test, NoUsableLineIsNoChannel) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const struct {
    const char* what;
    std::string text;  // empty: no file
  } cases[] = {
      {"no file", ""},
      {"local", "0\r\n0\r\n"},
      {"garbled type", "x\r\n" + std::to_string(slave) + "\r\n"},
      {"garbled handle", "2\r\n4a\r\n"},
      {"handle missing", "2\r\n"},
      {"telnet on a pipe", "2\r\n" + std::to_string(pipeFds[0]) + "\r\n"},
      {"telnet on a closed descriptor", "2\r\n999\r\n"},
      {"serial on a pipe", "1\r\n" + std::to_string(pipeFds[0]) + "\r\n"},
      {"serial on the master side", "1\r\n" + std::to_string(master) + "\r\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ + "/DOOR32.SYS");
    if (!c.text.empty()) WriteDoor32("DOOR32.SYS", c.text);
    EXPECT_FALSE(Open()->Initialise()) << c.what;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace platform
