#include "platform/monitor.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/fakes/fakes.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/vorn1.mon";
    console_ = ServeMonitor(&inner_, path_);
    ASSERT_NE(console_, nullptr);
  }
  void TearDown() override {
    console_.reset();
  }

  // Reads what the door sent until want bytes are there or the door has sent nothing
  // more for 100 ms; the door's console is asked for keys meanwhile, as a waiting
  // door does.
  std::string Receive(int fd, std::size_t want) {
    std::string got;
    const auto deadline = steady_clock::now() + milliseconds(2000);
    auto quietSince = steady_clock::now();
    while (got.size() < want && steady_clock::now() < deadline) {
      console_->KeyWaiting();
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) {
        if (!got.empty() && steady_clock::now() - quietSince > milliseconds(100)) break;
        continue;
      }
      quietSince = steady_clock::now();
      char buf[65536];
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  static ScreenImage Numbered(int n) {
    ScreenImage img;
    const std::string text = std::to_string(n);
    for (std::size_t i = 0; i < text.size(); ++i) img.cells[0][i].ch = static_cast<uint8_t>(text[i]);
    img.cells[24][79] = {0xFE, 0x70};
    img.cursorRow = 3;
    img.cursorCol = 7;
    return img;
  }

  static std::string RowStart(const ScreenImage& img, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(img.cells[0][i].ch));
    return s;
  }

  support::ScratchDir scratch_{support::ScratchDir::Enter::kNo};
  const std::string dir_ = scratch_.Path();
  std::string path_;
  fakes::FakeConsole inner_;
  std::unique_ptr<Console> console_;
};

TEST_F(MonitorTest, SocketIsTheOwnersOnlyAndGoesWithTheConsole) {
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  console_.reset();
  EXPECT_NE(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(ConnectNodeMonitor(path_), -1);
}

// A monitor that attaches gets the screen at once and every change after; its keys
// join the local keyboard's, an extended key's two codes kept together.
TEST_F(MonitorTest, AttachedMonitorSeesFramesAndTypesKeys) {
  console_->Present(Numbered(1));  // before anyone watches
  const int fd = ConnectNodeMonitor(path_);
  ASSERT_GE(fd, 0);
  std::string got = Receive(fd, kMonitorFrameSize);
  ScreenImage seen;
  ASSERT_TRUE(DecodeScreenFrame(got.data(), got.size(), &seen));
  EXPECT_EQ(RowStart(seen, 1), "1");
  EXPECT_EQ(seen.cells[24][79].ch, 0xFE);
  EXPECT_EQ(seen.cursorRow, 3);
  EXPECT_EQ(seen.cursorCol, 7);

  console_->Present(Numbered(1));  // the same screen again is not sent again
  console_->Present(Numbered(22));
  got = Receive(fd, 2 * kMonitorFrameSize);
  ASSERT_EQ(got.size(), kMonitorFrameSize);
  ASSERT_TRUE(DecodeScreenFrame(got.data(), got.size(), &seen));
  EXPECT_EQ(RowStart(seen, 2), "22");

  inner_.Press(std::string("\0\x3b", 2));  // F1 at the door's own keyboard
  ASSERT_EQ(send(fd, "\0H", 2, 0), 2);     // Up arrow from the monitor
  ASSERT_EQ(send(fd, "a", 1, 0), 1);
  std::string keys;
  const auto deadline = steady_clock::now() + milliseconds(2000);
  while (keys.size() < 5 && steady_clock::now() < deadline) {
    if (console_->KeyWaiting()) keys.push_back(static_cast<char>(console_->ReadKey()));
  }
  EXPECT_EQ(keys, std::string("\0\x3b\0Ha", 5));
  close(fd);
}

// A monitor that never reads: the door goes on without waiting, and once the monitor
// reads again it gets whole frames only, ending with the newest screen.
TEST_F(MonitorTest, MonitorThatNeverReadsNeitherBlocksTheDoorNorGetsTornFrames) {
  const int fd = ConnectNodeMonitor(path_);
  ASSERT_GE(fd, 0);
  const int kFrames = 3000;  // far more than a socket buffer holds
  for (int i = 1; i <= kFrames; ++i) console_->Present(Numbered(i));

  std::string got;
  const auto deadline = steady_clock::now() + milliseconds(5000);
  ScreenImage last;
  while (steady_clock::now() < deadline) {
    console_->KeyWaiting();  // the waiting door sends what has room
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    if (got.size() % kMonitorFrameSize == 0 && !got.empty() &&
        DecodeScreenFrame(got.data() + got.size() - kMonitorFrameSize, kMonitorFrameSize, &last) &&
        RowStart(last, 4) == "3000") {
      break;
    }
  }
  ASSERT_EQ(got.size() % kMonitorFrameSize, 0u);
  EXPECT_LT(got.size(), kFrames * kMonitorFrameSize);  // screens were skipped, not queued
  for (std::size_t at = 0; at < got.size(); at += kMonitorFrameSize) {
    ScreenImage img;
    ASSERT_TRUE(DecodeScreenFrame(got.data() + at, kMonitorFrameSize, &img)) << "frame at " << at;
  }
  EXPECT_EQ(RowStart(last, 4), "3000");
  close(fd);
}

// Several monitors watch at once: each gets the whole screen when it attaches and
// every change after, keys from any of them act (an extended key's two codes kept
// together even when two monitors type at once), and one that leaves is forgotten
// while the others go on.
TEST_F(MonitorTest, SeveralMonitorsWatchAndType) {
  console_->Present(Numbered(5));
  const int first = ConnectNodeMonitor(path_);
  ASSERT_GE(first, 0);
  EXPECT_EQ(Receive(first, kMonitorFrameSize).size(), kMonitorFrameSize);
  const int second = ConnectNodeMonitor(path_);
  ASSERT_GE(second, 0);
  EXPECT_EQ(Receive(second, kMonitorFrameSize).size(), kMonitorFrameSize);

  console_->Present(Numbered(6));
  for (int fd : {first, second}) {
    const std::string got = Receive(fd, kMonitorFrameSize);
    ScreenImage seen;
    ASSERT_TRUE(DecodeScreenFrame(got.data(), got.size(), &seen));
    EXPECT_EQ(RowStart(seen, 1), "6");
  }

  // The first code of an extended key from one monitor, a key from the other, then
  // the scan code.
  ASSERT_EQ(send(first, "\0", 1, 0), 1);
  std::string keys;
  auto readKeys = [&](std::size_t want) {
    const auto deadline = steady_clock::now() + milliseconds(2000);
    while (keys.size() < want && steady_clock::now() < deadline) {
      if (console_->KeyWaiting()) keys.push_back(static_cast<char>(console_->ReadKey()));
    }
  };
  readKeys(1);
  ASSERT_EQ(send(second, "b", 1, 0), 1);
  readKeys(1);
  ASSERT_EQ(send(first, "P", 1, 0), 1);
  readKeys(3);
  EXPECT_EQ(keys, std::string("b\0P", 3));

  close(first);
  console_->Present(Numbered(7));
  const std::string got = Receive(second, kMonitorFrameSize);
  ScreenImage seen;
  ASSERT_TRUE(DecodeScreenFrame(got.data(), got.size(), &seen));
  EXPECT_EQ(RowStart(seen, 1), "7");
  close(second);
  console_->Present(Numbered(8));
  EXPECT_FALSE(console_->KeyWaiting());
}

}  // namespace
}  // namespace platform
