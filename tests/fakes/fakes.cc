#include "tests/fakes/fakes.h"

#include <memory>

#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "tests/support/forwarding.h"

namespace fakes {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls last; 1970-01-01 becomes year 1969, day
  // 306, and the result is 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int64_t SecondsOf(const platform::DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
         t.second;
}

// Only the front entry is tested, so one due later holds back those queued behind it. A null out
// peeks without consuming.
bool TakeReady(std::deque<Scripted>& q, int64_t now, int* out) {
  while (!q.empty() && q.front().bytes.empty()) q.pop_front();
  if (q.empty() || q.front().atMs > now) return false;
  if (out) {
    *out = static_cast<unsigned char>(q.front().bytes[0]);
    q.front().bytes.erase(0, 1);
    if (q.front().bytes.empty()) q.pop_front();
  }
  return true;
}

int64_t NowMs() { return platform::CurrentClock().MonotonicMs(); }

}  // namespace

FakeClock::FakeClock(platform::DateTime start) : startSeconds_(SecondsOf(start)) {}

platform::DateTime FakeClock::Now() {
  int64_t ms = ms_ - base_;
  int64_t s = startSeconds_ + ms / 1000;
  platform::DateTime t;
  int64_t days = s / 86400;
  int64_t rem = s % 86400;
  CivilFromDays(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  t.hundredths = static_cast<int>(ms % 1000 / 10);
  return t;
}

// At least 1 ms passes even for a zero wait, so a loop polling through Wait still advances towards
// its deadline.
void FakeClock::Wait(int ms, const int*, int) {
  if (ms < 1) ms = 1;
  ms_ += ms;
  waitedMs_ += ms;
}

void FakeClock::Delay(int ms) {
  if (ms < 0) ms = 0;
  ms_ += ms;
  delayedMs_ += ms;
}

void FakeClock::Set(platform::DateTime t) {
  startSeconds_ = SecondsOf(t);
  // Rebasing leaves ms_ untouched, so changing the date does not shift the elapsed count.
  base_ = ms_;
}

void FakeComm::Type(std::string_view bytes, int64_t atMs) {
  input_.push_back({atMs < 0 ? NowMs() : atMs, std::string(bytes)});
}

bool FakeComm::Initialise() {
  ++initialiseCalls;
  return initialiseAnswer;
}

platform::SendResult FakeComm::Send(const char* data, std::size_t n) {
  // As on the real channels, one that cannot be opened takes nothing.
  if (!initialiseAnswer || !Carrier()) return platform::SendResult::kCarrierLost;
  for (std::size_t i = 0; i < n; ++i) {
    // Both limits count total output, not this call's bytes. With a timeout limit of 5 and 3 bytes
    // already held, sending 4 stores 2 and then times out. If both limits are equal, the timeout
    // wins.
    if (output.size() >= timeoutAfterBytes_) return platform::SendResult::kTimeout;
    if (output.size() >= dropAfterBytes_) {
      carrier_ = false;
      return platform::SendResult::kCarrierLost;
    }
    output.push_back(data[i]);
  }
  return platform::SendResult::kOk;
}

bool FakeComm::CharReady() { return TakeReady(input_, NowMs(), nullptr); }

int FakeComm::ReadChar() {
  int c = -1;
  if (!TakeReady(input_, NowMs(), &c)) return -1;
  return c;
}

bool FakeComm::Carrier() {
  // The loss is latched in carrier_, so a later call still reports it.
  if (dropAtMs_ >= 0 && NowMs() >= dropAtMs_) carrier_ = false;
  return carrier_ && initialiseAnswer;
}

void FakeComm::SetDtr(bool raised) {
  dtrChanges.push_back(raised);
  // Lowering DTR makes the modem hang up: the carrier goes.
  if (!raised) carrier_ = false;
}

void FakeConsole::Press(std::string_view codes, int64_t atMs) {
  keys_.push_back({atMs < 0 ? NowMs() : atMs, std::string(codes)});
}

bool FakeConsole::KeyWaiting() { return TakeReady(keys_, NowMs(), nullptr); }

int FakeConsole::ReadKey() {
  int c = -1;
  if (!TakeReady(keys_, NowMs(), &c)) return -1;
  return c;
}

FakePlatform::FakePlatform(platform::DateTime start) : clock(start) {
  UseStandardPlatform(false);
  platform::SetClock(&clock);
  platform::SetConsole(&console);
  // The factory captures this, so the destructor must clear it before the object goes away.
  platform::SetCommFactory([this](int port, const std::string&) {
    ++commOpens;
    lastComPort = port;
    // The channel the program owns forwards to the test's FakeComm.
    return std::unique_ptr<platform::CommChannel>(new support::ForwardingChannel(&comm));
  });
}

FakePlatform::~FakePlatform() {
  platform::SetCommFactory(nullptr);
  platform::SetConsole(nullptr);
  platform::SetClock(nullptr);
  UseStandardPlatform(true);
}

}  // namespace fakes
