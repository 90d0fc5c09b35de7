// The clock and carrier poll that every input and output operation runs, and what
// happens at each minute boundary: the caller's minutes and the inactivity limit
// count down, and the program ends when the carrier or the time is gone.
//
// Minutes are counted by boundaries seen, not by time elapsed: `LastMinute` starts at
// 0, so the first poll counts as a boundary (except at 00:00), and a stretch of
// several minutes without a poll counts as one.

#include "door/time_keeping.h"

#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

CallClockState Timing;

// The last reading of the time: the clock's tick then (-1: none yet), and `LastMinute`
// as that reading left it (a new start of the door layer sets it afresh).
struct ClockReading {
  int64_t Tick = -1;
  int Minute = -1;
};
ClockReading LastRead;

}  // namespace

const CallClockState& CallClock() { return Timing; }

void ResetTimeKeeping() {
  Timing = CallClockState{};
  Timing.StartDate = DateText();
  Timing.StartTime = TimeText();
}

void SetInactivityLimit(uint8_t minutes) { Timing.InactivityLimit = minutes; }

void RestartInactivityCount() { Timing.InactivityCountdown = Timing.InactivityLimit; }

void SetWaitingForKey(bool waiting) { Timing.WaitingForKey = waiting; }

void NoteClockTime(int hour, int minute) {
  Timing.CurrentHour = hour;
  Timing.CurrentMinute = minute;
}

void SetMinuteSeen(int minuteOfDay) { Timing.LastMinute = minuteOfDay; }

void CheckTimeAndCarrier() {
  // Once the program's end runs, nothing here may end it a second time.
  if (ExitInProgress()) return;

  // The checks around every text come many to a tick of the clock; the time is read
  // again only when the tick has moved.
  platform::Clock& clock = platform::CurrentClock();
  const int64_t tick = clock.SteadyTick();
  if (tick < 0 || tick != LastRead.Tick || Timing.LastMinute != LastRead.Minute) {
    LastRead.Tick = tick;
    const platform::DateTime now = clock.NowToTheSecond();
    Timing.CurrentHour = now.hour;
    Timing.CurrentMinute = now.minute;
    const int minute = now.hour * 60 + now.minute;
    LastRead.Minute = minute;
    if (minute != Timing.LastMinute) {
      Timing.LastMinute = minute;
      MinutePassed();
      RefreshStatusLine();
    }
  }

  // What the line, the keyboard and the monitor have brought, when a look is due.
  LookForInputIfDue(tick);
  // A hang-up signal is a lost carrier; a request to stop ends the visit the same way.
  if (platform::PendingSignal() != 0) Halt(1);
  if (!CallerInfo().LocalMode && !CarrierPresent()) Halt(1);
}

void MinutePassed() {
  SetCallerMinutesLeft(static_cast<int16_t>(CallerInfo().MinutesLeft - 1));
  RefreshStatusLine();
  if (CallerInfo().MinutesLeft < 1) Halt(2);

  if (!Timing.WaitingForKey) return;
  Timing.InactivityCountdown = static_cast<uint8_t>(Timing.InactivityCountdown - 1);
  // The bells are for the caller's terminal only.
  const bool remote = !CallerInfo().LocalMode;
  if (Timing.InactivityCountdown == 1) {
    if (remote) SendToModem(7);
  } else if (Timing.InactivityCountdown == 0) {
    if (remote) {
      for (int i = 0; i < 3; ++i) SendToModem(7);
    }
    Delay(1000);
    Halt(3);
  }
}

void HangUp() {
  SetDtr(false);
  Delay(700);
  SetDtr(true);
}
