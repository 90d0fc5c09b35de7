// The door layer's in-process fixture: the fakes of tests/fakes in place, the door
// state at its start values (`DoorStartup`), a caller set up as remote or local with
// or without ANSI, and a way to run a piece of the door the way the program runs it,
// so that an end through `Halt` comes back as an exit code.
//
//   class WriterTest : public DoorTest {};
//   TEST_F(WriterTest, Something) {
//     Remote(/*ansi=*/true);
//     WriteText(0, 14, false, "Hi");
//     EXPECT_EQ("\x1b[0;1;33;40mHi", Sent());
//   }
//
// The clock stands still unless the program waits; the fixture counts the minute of
// the start as seen, so that the first poll is not a minute boundary (tests of that
// rule set `LastMinute` = 0 themselves). The caller has 60 minutes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/fakes/fakes.h"

// What the program asked of its channel.
struct ChannelCalls {
  long sends = 0;
  long flushes = 0;
  long charReadyPolls = 0;
};

class DoorTest : public ::testing::Test {
 protected:
  DoorTest();
  ~DoorTest() override;

  // The caller on COM1 (the fake channel) or at the console.
  void Remote(bool ansi = true);
  void Local(bool ansi = true);

  // Runs body under RunProgram; returns the exit code (0 when body returns).
  int Run(const std::function<void()>& body);

  // What the caller received, and the local byte stream.
  const std::string& Sent() const { return fake.comm.output; }
  const std::string& LocalBytes() const { return fake.console.output; }
  // A row of the local screen (1-based), trailing spaces removed.
  std::string Row(int row) const;
  // Moves the fake clock on to the start of the next minute.
  void NextMinute();

  // From here on, the channel the program opens counts its calls into
  // `channelCalls` and forwards them to `fake.comm`.
  void CountChannelCalls();

  fakes::FakePlatform fake;
  ChannelCalls channelCalls;
};
