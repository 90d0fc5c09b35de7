// The look for input on real descriptors: the writers do not ask the caller's line,
// the keyboard or the monitor's socket at every character or every line, but a hot
// key, a lost carrier and a monitor attaching are still seen within the bound of a
// look (kLookMs of time or kLookBytes of output), and a hot key cuts the text in the
// middle of its line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "door/door.h"
#include "door/platform/comm.h"
#include "door/platform/monitor.h"
#include "tests/door/door_helpers.h"

namespace {

// The bound of a look, as door.h states it.
constexpr std::size_t kLookBytes = 16384;
constexpr int kLookMs = 5;

// A caller on a Unix stream socket, through the real socket channel: the door's end
// is handed to the program, the test keeps the caller's.
class RealLineTest : public DoorTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_));
    const int doorEnd = fds_[0];
    platform::SetCommFactory([doorEnd](int, const std::string&) {
      return platform::OpenSocketChannel(doorEnd, false);
    });
    Remote(false);
  }
  void TearDown() override {
    ResetDoorOutputState();  // the program's channel goes before the socket
    platform::SetCommFactory(nullptr);
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  // What has reached the caller so far.
  std::string Received() {
    char buf[65536];
    for (;;) {
      pollfd p{fds_[1], POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return received_;
      const ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return received_;
      received_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void CallerTypes(const char* keys) {
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(keys)), send(fds_[1], keys, std::strlen(keys), 0));
  }

  int fds_[2] = {-1, -1};
  std::string received_;
};

const std::string kLine(100, 'x');  // 102 bytes with its line end

// A key typed while a long text goes out is found at the next look, which falls
// where the output since the last look reaches 4 KB, here in the middle of a line:
// that line is cut there, nothing after it is sent, and the key waits for GetKey.
TEST_F(RealLineTest, HotKeyCutsTheLineWithinABoundOfOutput) {
  SetHotKeys(true, "S");
  WriteLine(0, 15, false, kLine);  // the first text makes a look: nothing typed yet
  const std::size_t before = Received().size();
  ASSERT_EQ(before, kLine.size() + 2);
  CallerTypes("s");
  for (int i = 0; i < 200 && !HotKeyPressed; ++i) WriteLine(0, 15, false, kLine);

  ASSERT_TRUE(HotKeyPressed);
  EXPECT_EQ('S', PendingKey);
  const std::string got = Received();
  const std::size_t after = got.size() - before;
  EXPECT_LE(after, kLookBytes + kLine.size() + 2);
  // Cut inside a line: the last line has neither its end nor all its characters.
  const std::size_t lastStart = got.rfind("\r\n") + 2;
  EXPECT_GT(got.size(), lastStart);
  EXPECT_LT(got.size() - lastStart, kLine.size());
  WriteLine(0, 15, false, kLine);  // skipped until the key is handed out
  EXPECT_EQ(got, Received());
  EXPECT_EQ('S', GetKey());
  ClearHotKeys();
}

// A look is also due by time: a key typed between two short texts is found at the
// start of the first text written kLookMs later, and cuts it after its first
// character; texts written in the same instant do not look again.
TEST_F(RealLineTest, HotKeyFoundByTimeAtTheStartOfTheNextText) {
  SetHotKeys(true, "S");
  WriteText(0, 15, false, "ab");
  CallerTypes("s");
  WriteText(0, 15, false, "cd");  // no look due: the key waits in the line
  EXPECT_FALSE(HotKeyPressed);
  fake.clock.Advance(kLookMs);
  WriteText(0, 15, false, "ef");
  EXPECT_TRUE(HotKeyPressed);
  EXPECT_EQ("abcde", Received());
  EXPECT_EQ('S', GetKey());
  ClearHotKeys();
}

// Without hot keys the keys typed during output stay queued for GetKey, in order.
TEST_F(RealLineTest, KeysTypedDuringOutputWaitForGetKey) {
  WriteLine(0, 15, false, kLine);
  CallerTypes("ab");
  for (int i = 0; i < 100; ++i) WriteLine(0, 15, false, kLine);
  EXPECT_EQ('a', GetKey());
  EXPECT_EQ('b', GetKey());
}

// A caller who hangs up during a long text (inside an output batch, which would
// otherwise send nothing before 64 KB) ends the visit with exit code 1 within a
// look's bound of output.
TEST_F(RealLineTest, LostCarrierSeenWithinABoundOfOutput) {
  std::size_t written = 0;
  std::size_t afterHangUp = 0;
  const int code = Run([&] {
    OutputBatch batch;
    for (int i = 0; i < 1000; ++i) {
      if (i == 10) {
        close(fds_[1]);
        fds_[1] = -1;
      }
      WriteLine(0, 15, false, kLine);
      written += kLine.size() + 2;
      if (i >= 10) afterHangUp += kLine.size() + 2;
    }
  });
  EXPECT_EQ(1, code);
  EXPECT_LT(written, 1000 * (kLine.size() + 2));
  EXPECT_LE(afterHangUp, kLookBytes + kLine.size() + 2);
}

// The same by time: a short text written kLookMs after the hang-up finds it.
TEST_F(RealLineTest, LostCarrierSeenWithinABoundOfTime) {
  int texts = 0;
  const int code = Run([&] {
    OutputBatch batch;
    WriteText(0, 15, false, "a");
    close(fds_[1]);
    fds_[1] = -1;
    WriteText(0, 15, false, "b");
    ++texts;
    fake.clock.Advance(kLookMs);
    WriteText(0, 15, false, "c");
    ++texts;
  });
  EXPECT_EQ(1, code);
  EXPECT_EQ(1, texts);
}

// A node monitor that attaches while a long text goes out is let in and sent the
// screen at the next look, within a look's bound of output; the caller's text goes
// on undisturbed.
TEST_F(RealLineTest, MonitorAttachingDuringOutputIsServedWithinABound) {
  char tmpl[] = "/tmp/vorn-look-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string path = std::string(tmpl) + "/vorn1.mon";
  fakes::FakeConsole inner;
  std::unique_ptr<platform::Console> monitored = platform::ServeMonitor(&inner, path);
  ASSERT_NE(nullptr, monitored);
  platform::SetConsole(monitored.get());

  WriteLine(0, 15, false, "Before the monitor");
  const int monitor = platform::ConnectNodeMonitor(path);
  ASSERT_GE(monitor, 0);
  std::size_t written = 0;
  bool framed = false;
  while (!framed && written < 16 * kLookBytes) {
    WriteLine(0, 15, false, kLine);
    written += kLine.size() + 2;
    pollfd p{monitor, POLLIN, 0};
    framed = poll(&p, 1, 0) > 0;
  }
  EXPECT_TRUE(framed);
  // The look comes at the start of the first text after 16 KB, and the frame is
  // found once that text is out.
  EXPECT_LE(written, kLookBytes + 2 * (kLine.size() + 2));
  std::string frame;
  char buf[8192];
  while (frame.size() < platform::kMonitorFrameSize) {
    pollfd p{monitor, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = recv(monitor, buf, sizeof buf, 0);
    if (n <= 0) break;
    frame.append(buf, static_cast<std::size_t>(n));
  }
  platform::ScreenImage seen;
  ASSERT_TRUE(platform::DecodeScreenFrame(frame.data(), frame.size(), &seen));
  EXPECT_EQ('x', seen.cells[0][0].ch);  // the screen of that moment, full of the text
  EXPECT_EQ(Received().size(), written + std::string("Before the monitor\r\n").size());

  close(monitor);
  platform::SetConsole(&fake.console);
  monitored.reset();
  std::filesystem::remove_all(tmpl);
}

}  // namespace
