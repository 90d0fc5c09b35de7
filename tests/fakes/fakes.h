// Fakes of the platform seam for in-process tests: a clock that moves only when the
// program waits, a comm channel with scripted input and a scriptable carrier, and a
// console with scripted keys. Input is scripted against the fake clock's time, so a
// test can say "the caller types Q two minutes from now".
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"

namespace fakes {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(platform::DateTime start = {1991, 11, 6, 10, 30, 15, 0});
  platform::DateTime Now() override;
  int64_t MonotonicMs() override { return ms_; }
  void Wait(int ms, const int* fds, int nfds) override;
  void Delay(int ms) override;

  void Advance(int64_t ms) { ms_ += ms; }
  // Sets the wall clock; the monotonic count goes on.
  void Set(platform::DateTime t);
  int64_t DelayedMs() const { return delayedMs_; }
  int64_t WaitedMs() const { return waitedMs_; }

 private:
  int64_t startSeconds_;  // wall clock at ms_ == base_
  int64_t base_ = 0;
  int64_t ms_ = 0;
  int64_t delayedMs_ = 0;
  int64_t waitedMs_ = 0;
};

// Bytes that become available at a time of the fake clock.
struct Scripted {
  int64_t atMs;
  std::string bytes;
};

class FakeComm : public platform::CommChannel {
 public:
  // Input from the caller, available from atMs on (-1: at once).
  void Type(std::string_view bytes, int64_t atMs = -1);
  // Carrier drops at a time of the clock, or after the program has sent n bytes.
  void DropCarrierAt(int64_t atMs) { dropAtMs_ = atMs; }
  void DropCarrierAfterOutput(std::size_t n) { dropAfterBytes_ = n; }
  void SetCarrier(bool on) { carrier_ = on; }
  // Transmit reports a time-out once the program has sent n bytes.
  void TimeoutAfterOutput(std::size_t n) { timeoutAfterBytes_ = n; }

  bool initialiseAnswer = true;   // false: the channel cannot be opened (no line at all)
  std::string output;             // every byte the program sent
  std::vector<bool> dtrChanges;   // SetDtr calls in order
  int flowControlCalls = 0;
  int initialiseCalls = 0;

  bool Initialise() override;
  platform::SendResult Send(const char* data, std::size_t n) override;
  platform::SendResult Flush() override { return platform::SendResult::kOk; }
  bool CharReady() override;
  int ReadChar() override;
  bool OutputRoom() override { return true; }
  bool Carrier() override;
  void SetDtr(bool raised) override;
  void SetFlowControl(bool) override { ++flowControlCalls; }

 private:
  std::deque<Scripted> input_;
  bool carrier_ = true;
  int64_t dropAtMs_ = -1;
  std::size_t dropAfterBytes_ = SIZE_MAX;
  std::size_t timeoutAfterBytes_ = SIZE_MAX;
};

class FakeConsole : public platform::Console {
 public:
  // Key codes from the sysop's keyboard: "\0H" is the Up arrow, "\0\x3b" F1.
  void Press(std::string_view codes, int64_t atMs = -1);

  std::string output;  // the local byte stream
  int presents = 0;
  int suspends = 0;

  void Output(const char* data, std::size_t n) override { output.append(data, n); }
  void Present(const platform::ScreenImage&) override { ++presents; }
  bool KeyWaiting() override;
  int ReadKey() override;
  void Suspend() override { ++suspends; }

 private:
  std::deque<Scripted> keys_;
};

// Puts the fakes in place of the clock, the console and the comm factory; the
// destructor puts the real ones back. The comm channel the program opens forwards to
// `comm`, so the test keeps it after the program has dropped its channel.
class FakePlatform {
 public:
  explicit FakePlatform(platform::DateTime start = {1991, 11, 6, 10, 30, 15, 0});
  ~FakePlatform();
  FakeClock clock;
  FakeComm comm;
  FakeConsole console;
  int commOpens = 0;
  int lastComPort = -1;
};

}  // namespace fakes
