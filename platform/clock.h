// The clock and the idle wait of the program's polling loops.
//
// The real clock reads local time and sleeps in poll() on the descriptors that can
// bring input (the comm channel, the keyboard), so that a key wakes a wait at once.
// The fake clock of the tests only moves its own time forward.
#pragma once

#include <cstdint>

namespace platform {

struct DateTime {
  int year = 1991;   // in full
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // The time to the second (hundredths 0), cheaper to ask than Now(): for the checks
  // around every text, which only look at the minute. It may trail Now() by a few
  // milliseconds.
  virtual DateTime NowToTheSecond() { return Now(); }
  // Milliseconds on a steady count, for pauses and time-outs.
  virtual int64_t MonotonicMs() = 0;
  // The same count, cheaper to ask and only a few milliseconds fine: for the checks
  // the writers make around every text (is a look for input due?).
  virtual int64_t CoarseMs() { return MonotonicMs(); }
  // The coarse count where nothing the clock reports (the time to the second
  // included) changes until it does; -1 for a clock that cannot tell, whose time
  // must be asked every time.
  virtual int64_t SteadyTick() { return -1; }
  // Waits up to ms milliseconds, returning early when one of the descriptors (may be
  // -1) becomes readable or a signal arrives.
  virtual void Wait(int ms, const int* fds = nullptr, int nfds = 0) = 0;
  // A pause that input does not cut short (MessageDelay, the 700 ms hang-up).
  virtual void Delay(int ms) = 0;
};

Clock& SystemClock();
// The clock the program uses: the system clock unless a test put its own in place.
Clock& CurrentClock();
void SetClock(Clock* clock);  // nullptr restores the system clock

}  // namespace platform
