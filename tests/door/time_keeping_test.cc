// The clock and carrier poll: minutes and inactivity counted at minute boundaries,
// and the ends for a lost carrier, used-up time and an idle caller.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "platform/process.h"
#include "tests/door/door_helpers.h"
#include "tests/support/caller.h"

namespace {

class TimeKeepingTest : public DoorTest {};

TEST_F(TimeKeepingTest, IdleCallerIsWarnedAndEnded) {
  // The fixture's clock starts at 10:30:15; boundaries come at 10:31:00, 10:32:00, ...
  struct Case {
    const char* name;
    uint8_t limit;
    int16_t minutesLeft;
    int64_t keyAtMs;  // -1: the caller types nothing
    int code;
    std::string bells;
    int16_t minutesAfter;
  } cases[] = {
      {"limit 5: bell at the 4th boundary, end at the 5th", 5, 60, -1, 3, "\a\a\a\a", 55},
      {"a key after 3 boundaries: no bell yet", 5, 60, 3 * 60000 + 30000, 0, "", 57},
      {"a key after 4 boundaries: the warning came", 5, 60, 4 * 60000 + 30000, 0, "\a", 56},
      {"limit 1: ended at the first boundary, no warning", 1, 60, -1, 3, "\a\a\a", 59},
      {"limit 0 wraps to 256 minutes", 0, 300, -1, 3, "\a\a\a\a", 44},
      {"time runs out before the inactivity end", 5, 3, -1, 2, "", 0},
  };
  for (const Case& c : cases) {
    DoorStartup();
    Remote(false);
    fake.comm.output.clear();
    SetMinuteSeen(fake.clock.Now().hour * 60 + fake.clock.Now().minute);
    SetInactivityLimit(c.limit);
    support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = c.minutesLeft; });
    const int64_t start = fake.clock.MonotonicMs();
    const int64_t delayed = fake.clock.DelayedMs();
    if (c.keyAtMs >= 0) fake.comm.Type("k", start + c.keyAtMs);
    EXPECT_EQ(c.code, Run([] { GetKey(); })) << c.name;
    EXPECT_EQ(c.bells, Sent()) << c.name;
    EXPECT_EQ(c.minutesAfter, CallerInfo().MinutesLeft) << c.name;
    // The three bells are followed by a second's pause before the end.
    EXPECT_EQ(c.code == 3 ? 1000 : 0, fake.clock.DelayedMs() - delayed) << c.name;
    // Move on to the same second of a minute for the next case.
    fake.clock.Advance(60000 - (fake.clock.MonotonicMs() - start) % 60000);
  }
}

TEST_F(TimeKeepingTest, LocalCallerHearsNoBells) {
  Local(false);
  SetInactivityLimit(2);
  const int bells = LocalScreen.BellCount();
  EXPECT_EQ(3, Run([] { GetKey(); }));
  EXPECT_EQ(bells, LocalScreen.BellCount());
  EXPECT_EQ(0, fake.commOpens);
}

TEST_F(TimeKeepingTest, FirstPollCountsAsABoundaryExceptAtMidnight) {
  SetMinuteSeen(0);
  support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = 1; });
  EXPECT_EQ(2, Run(CheckTimeAndCarrier));
  EXPECT_EQ(10, CallClock().CurrentHour);
  EXPECT_EQ(30, CallClock().CurrentMinute);

  fake.clock.Set({1991, 11, 7, 0, 0, 30, 0});
  SetMinuteSeen(0);
  support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = 1; });
  EXPECT_EQ(0, Run(CheckTimeAndCarrier));
  EXPECT_EQ(1, CallerInfo().MinutesLeft);
  EXPECT_EQ(0, CallClock().CurrentHour);
}

TEST_F(TimeKeepingTest, MinutesCountByBoundariesSeen) {
  // Ten minutes without a poll count as one.
  fake.clock.Advance(10 * 60000);
  CheckTimeAndCarrier();
  EXPECT_EQ(59, CallerInfo().MinutesLeft);
  EXPECT_EQ(40, CallClock().CurrentMinute);
  CheckTimeAndCarrier();
  EXPECT_EQ(59, CallerInfo().MinutesLeft);

  // A boundary during output lowers the minutes but not the inactivity count.
  Remote(false);
  SetInactivityLimit(3);
  RestartInactivityCount();
  NextMinute();
  WriteLine(0, 15, false, "output");
  EXPECT_EQ(58, CallerInfo().MinutesLeft);
  EXPECT_EQ(3, CallClock().InactivityCountdown);
}

TEST_F(TimeKeepingTest, LostCarrierWhileWaitingEndsPromptly) {
  Remote(false);
  const int64_t start = fake.clock.MonotonicMs();
  fake.comm.DropCarrierAt(start + 5000);
  EXPECT_EQ(1, Run([] { GetKey(); }));
  EXPECT_LT(fake.clock.MonotonicMs() - start, 5100);
}

TEST_F(TimeKeepingTest, PendingSignalEndsTheVisit) {
  struct Case {
    int signal;
    bool local;
  } cases[] = {{SIGHUP, false}, {SIGTERM, true}, {SIGINT, false}};
  platform::InstallSignalHandlers();
  for (const Case& c : cases) {
    if (c.local) Local(false);
    else Remote(false);
    std::raise(c.signal);
    EXPECT_EQ(1, Run([] { GetKey(); })) << c.signal;
    platform::ClearPendingSignal();
  }
  for (int s : {SIGHUP, SIGTERM, SIGINT}) std::signal(s, SIG_DFL);
}

TEST_F(TimeKeepingTest, ClosingLinesIgnoreAnInterruptedOutput) {
  Remote(false);
  SetHotKeys(false, "S");
  fake.comm.Type("s");
  WriteText(0, 15, false, "stopped");  // cut, and the key dropped: output stays off
  support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = 1; });
  NextMinute();
  fake.comm.Type("S");  // typed again while the closing line goes out
  EXPECT_EQ(2, Run([] {
    SetExitHook([] { WriteLine(0, 15, false, "Time limit exceeded"); });
    GetKey();
  }));
  EXPECT_EQ("sTime limit exceeded\r\n", Sent());
  EXPECT_TRUE(ModemCharReady());
}

bool g_hookFinished = false;

TEST_F(TimeKeepingTest, ExitHookStillRunsForALostCaller) {
  Remote(false);
  g_hookFinished = false;
  fake.comm.SetCarrier(false);
  EXPECT_EQ(1, Run([] {
    SetExitHook([] {
      WriteLine(0, 15, false, "closing line");
      g_hookFinished = true;
    });
    GetKey();
  }));
  EXPECT_TRUE(g_hookFinished);
}

TEST_F(TimeKeepingTest, HangUpDropsDtrFor700Ms) {
  Remote(false);
  HangUp();
  EXPECT_EQ((std::vector<bool>{false, true}), fake.comm.dtrChanges);
  EXPECT_EQ(700, fake.clock.DelayedMs());
  // The poll that follows finds the caller gone.
  EXPECT_EQ(1, Run(CheckTimeAndCarrier));
}

}  // namespace
