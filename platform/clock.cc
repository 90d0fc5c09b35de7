// The real clock: local time, a monotonic count, and waits in poll() and nanosleep().
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

DateTime FromLocal(const tm& local) {
  DateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // A leap second (tm_sec 60) would give a time text no clock shows.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return t;
}

class RealClock final : public Clock {
  // The local-time conversion of the last second seen.
  time_t cachedSecs_ = -1;
  DateTime cachedSecond_;

  void Refresh(time_t secs) {
    tm local{};
    localtime_r(&secs, &local);
    cachedSecs_ = secs;
    cachedSecond_ = FromLocal(local);
    cachedSecond_.hundredths = 0;
  }

 public:
  DateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local-time conversion is done once a second: the writers ask for the
    // time around every text.
    if (ts.tv_sec != cachedSecs_) Refresh(ts.tv_sec);
    DateTime t = cachedSecond_;
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }

  DateTime NowToTheSecond() override {
    // time() reads the seconds the kernel keeps for it, without the time counter.
    const time_t secs = time(nullptr);
    if (secs != cachedSecs_) Refresh(secs);
    return cachedSecond_;
  }

  int64_t MonotonicMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  // The kernel moves its seconds (what time() reads) at its ticks only, and those
  // are what the coarse count follows.
  int64_t SteadyTick() override { return CoarseMs(); }

  int64_t CoarseMs() override {
    // Read from the kernel's last tick (a few milliseconds apart), without the time
    // counter: a few nanoseconds.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  // One poll() on the readable descriptors: input, a hang-up of one of them, or any
  // signal (EINTR) ends it early. The caller looks at what happened.
  void Wait(int ms, const int* fds, int nfds) override {
    std::vector<pollfd> set;
    for (int i = 0; fds != nullptr && i < nfds; ++i) {
      if (fds[i] >= 0) set.push_back(pollfd{fds[i], POLLIN, 0});
    }
    poll(set.data(), set.size(), ms < 0 ? 0 : ms);
  }

  // Sleeps the whole time. Other signals resume the sleep; a signal recorded for the
  // program's end during the pause cuts it short, so that a hang-up is acted on at
  // once. A pause that starts with such a signal already recorded (the pauses of the
  // program's own end) runs its full length.
  void Delay(int ms) override {
    if (ms <= 0) return;
    bool signalledBefore = PendingSignal() != 0;
    timespec want{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    timespec rest{};
    while (nanosleep(&want, &rest) != 0 && errno == EINTR) {
      if (!signalledBefore && PendingSignal() != 0) return;
      want = rest;
    }
  }
};

RealClock systemClock;
Clock* currentClock = nullptr;

}  // namespace

Clock& SystemClock() { return systemClock; }

Clock& CurrentClock() { return currentClock != nullptr ? *currentClock : systemClock; }

void SetClock(Clock* clock) { currentClock = clock; }

}  // namespace platform
