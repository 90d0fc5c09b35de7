// The call's clock (time_keeping.cc): the poll that every input and output
// operation runs, the minutes of the call and the inactivity limit counted down at
// each minute boundary, and the hang-up.
#pragma once

#include <cstdint>

#include "base/text.h"

// The clock's state, owned by time_keeping.cc and changed only through the functions
// below.
struct CallClockState {
  Text<20> StartDate;  // when the door layer started (`DoorStartup`)
  Text<10> StartTime;
  int LastMinute = 0;  // the minute of the day the last poll saw; 0: none yet
  int CurrentHour = 0;  // the clock at the last poll
  int CurrentMinute = 0;
  uint8_t InactivityLimit = 5;      // minutes without a key before exit code 3
  uint8_t InactivityCountdown = 5;  // what is left of it in the present wait
  bool WaitingForKey = false;       // a wait for a key is running: inactivity counts
};
const CallClockState& CallClock();

// The start values, with the start date and time read from the clock now.
void ResetTimeKeeping();
void SetInactivityLimit(uint8_t minutes);
// A wait for a key begins: the inactivity count starts again at the limit.
void RestartInactivityCount();
void SetWaitingForKey(bool waiting);
// The clock as another reading of it found it (the next event's room reads it).
void NoteClockTime(int hour, int minute);
// The minute of the day taken as seen by the last poll, so that the next poll counts
// a boundary only when the clock has moved past it (0, as at start: the first poll
// counts as one, except at 00:00).
void SetMinuteSeen(int minuteOfDay);

// The poll every input and output operation runs. At a minute boundary (the first
// poll counts as one) `MinutePassed` runs and the status line is redrawn; a recorded
// signal or, for a remote caller, a lost carrier ends the program with exit code 1.
// Does nothing while the program's end runs.
void CheckTimeAndCarrier();
// One minute of the call gone: `MinutesLeft` less 1, exit code 2 when it falls below
// 1; while a key is awaited, the inactivity count less 1: a bell for the caller when
// one minute is left, three bells, a second's pause and exit code 3 when none is.
void MinutePassed();
// Drops the caller: DTR low for 700 ms, then raised again. The channel stays open and
// DTR is up afterwards; the carrier is gone, so the next poll of a remote visit ends
// the program with exit code 1. Nothing happens in local mode.
void HangUp();
