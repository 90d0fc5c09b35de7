// The real clock: local time, and the waits that input and signals cut short. Times
// are checked one way only (a wait lasts at least its length, an early end comes long
// before the length), so a slow machine cannot fail them.
#include "platform/clock.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace platform {
namespace {

void NoteSignal(int) {}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ClearPendingSignal();
    // A signal the program does not record, arriving without SA_RESTART.
    struct sigaction sa {};
    sa.sa_handler = NoteSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
  }
  void TearDown() override {
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE, SIGUSR1}) signal(sig, SIG_DFL);
    ClearPendingSignal();
  }

  // A child that sends this process a signal after ms milliseconds.
  void SignalAfter(int ms, int sig) {
    pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      usleep(ms * 1000);
      kill(parent, sig);
      _exit(0);
    }
    children_.push_back(child);
  }

  Clock& clock_ = SystemClock();
  std::vector<pid_t> children_;
};

TEST_F(ClockTest, NowIsLocalTime) {
  for (int tries = 0; tries < 5; ++tries) {
    time_t before = time(nullptr);
    DateTime t = clock_.Now();
    if (time(nullptr) != before) continue;  // a second boundary in between: again
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(t.year, local.tm_year + 1900);
    EXPECT_EQ(t.month, local.tm_mon + 1);
    EXPECT_EQ(t.day, local.tm_mday);
    EXPECT_EQ(t.hour, local.tm_hour);
    EXPECT_EQ(t.minute, local.tm_min);
    EXPECT_EQ(t.second, local.tm_sec);
    EXPECT_GE(t.hundredths, 0);
    EXPECT_LE(t.hundredths, 99);
    return;
  }
  FAIL() << "no quiet second to compare in";
}

TEST_F(ClockTest, WaitEndsOnInputOrSignal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int fds[] = {-1, p[0]};

  int64_t start = clock_.MonotonicMs();
  clock_.Wait(60, fds, 2);
  EXPECT_GE(clock_.MonotonicMs() - start, 60);  // nothing came

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(50 * 1000);
    if (write(p[1], "k", 1) != 1) _exit(1);
    _exit(0);
  }
  children_.push_back(child);
  start = clock_.MonotonicMs();
  clock_.Wait(30000, fds, 2);
  EXPECT_LT(clock_.MonotonicMs() - start, 15000);

  SignalAfter(50, SIGUSR1);
  start = clock_.MonotonicMs();
  clock_.Wait(30000, nullptr, 0);
  EXPECT_LT(clock_.MonotonicMs() - start, 15000);
  close(p[0]);
  close(p[1]);
}

TEST_F(ClockTest, DelayRunsItsLengthUnlessAnEndingSignalArrives) {
  // Another signal resumes the pause.
  SignalAfter(30, SIGUSR1);
  int64_t start = clock_.MonotonicMs();
  clock_.Delay(250);
  EXPECT_GE(clock_.MonotonicMs() - start, 250);

  // A hang-up during the pause ends it.
  SignalAfter(50, SIGHUP);
  start = clock_.MonotonicMs();
  clock_.Delay(30000);
  EXPECT_LT(clock_.MonotonicMs() - start, 15000);
  EXPECT_EQ(PendingSignal(), SIGHUP);

  // With the ending already under way, pauses (the hang-up, the retries of a lock)
  // keep their length.
  SignalAfter(30, SIGTERM);
  start = clock_.MonotonicMs();
  clock_.Delay(250);
  EXPECT_GE(clock_.MonotonicMs() - start, 250);
  EXPECT_EQ(PendingSignal(), SIGHUP);
}

class StoppedClock : public Clock {
 public:
  DateTime Now() override { return DateTime{}; }
  int64_t MonotonicMs() override { return 42; }
  void Wait(int, const int*, int) override {}
  void Delay(int) override {}
};

TEST_F(ClockTest, CurrentClockIsTheSystemClockUnlessReplaced) {
  EXPECT_EQ(&CurrentClock(), &SystemClock());
  StoppedClock stopped;
  SetClock(&stopped);
  EXPECT_EQ(CurrentClock().MonotonicMs(), 42);
  SetClock(nullptr);
  EXPECT_EQ(&CurrentClock(), &SystemClock());
}

}  // namespace
}  // namespace platform
