// The program's one way out (door_exit.cc).
//
// `Halt` ends the program with an exit code from anywhere: it unwinds to
// `RunProgram`, which runs `DoorExit` once (drop files converted back, console reset,
// the exit hook last) and returns the code. A `Halt` inside `DoorExit` or the hook
// ends the program at once, without entering the hook again.
//
// This module owns the state of the program's end: how the program is ending (set
// by `Halt` and `RunError`, read by the exit hook), the failures met while that end
// was under way, whether the end is running, the exit hook itself, and whether the
// real platform (signals, the standard console) is in place or a test's fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_site.h"

[[noreturn]] void Halt(int exitCode);

// A file error that nothing tests for: exit code = error number, logged by the hook
// with an address derived from the call site (the same failure, the same address).
[[noreturn]] void RunError(int errorNumber, CallSite where = CallSite::current());
// RunError when err is not 0.
inline void CheckIo(int err, CallSite where = CallSite::current()) {
  if (err != 0) RunError(err, where);
}

// What `Halt` throws; only `RunProgram` (and `RecoverDuringEnd`) catch it.
struct ProgramHalt {
  int Code;
};

// How the program is ending: the exit code, and for a run-time error its address.
struct ExitStatus {
  int ExitCode = 0;
  bool RunErrorOccurred = false;  // the hook marks it handled
  uint16_t ErrorSegment = 0;
  uint16_t ErrorOffset = 0;
};
// The end under way, as `Halt` and `RunError` set it; read by the exit hook.
const ExitStatus& ProgramExit();
// The exit hook has logged the end's run-time error: nothing else reports it.
void MarkRunErrorHandled();

// A set-up failure: a switch, a file, a directory or a device that will not do. The
// reason (one line that names it and says what to do on this system) goes into
// LT_Debug.Log now and, once the program's end has put the terminal back, to standard
// error after the program's name, where a sysop at a terminal still sees it; then the
// program ends with exitCode (7, or the code the failure has of its own: 4, 5, 6).
// The error log keeps its entry of the code as for any other end.
[[noreturn]] void SetupFailure(std::string_view reason, int exitCode = 7);
// The reason of the set-up failure that ends the program, empty for any other end.
const std::string& SetupFailureReason();

// True while the program's end runs (`DoorExit` and the hook): the time keeping no
// longer ends the program and output to a caller who has gone is dropped, so that
// the account write-back and the log entry always happen.
bool ExitInProgress();

// Runs a step of recovery while an end of the program is unwinding (a failure that
// `ProgramExit` holds): whatever the step meets, the end under way stays the one that
// decides the exit code. Returns the step's own failure when it ended the program, so
// that the caller can note it or say what it leaves behind; nullopt when it ran through.
std::optional<ExitStatus> RecoverDuringEnd(const std::function<void()>& step);
// A failure met while another end was under way (a take-back that could not be made):
// the exit hook logs it after the end's own entry, so that the log tells both; the
// exit code stays the first failure's. Cleared by `RunProgram` at the start of a run.
void NoteFailureDuringEnd(const ExitStatus& failure);
const std::vector<ExitStatus>& FailuresDuringEnd();

// The program's own exit handling (the bank's), called last by `DoorExit`.
// `RunProgram` and `DoorStartup` put back one that does nothing.
using ExitProc = std::function<void()>;
void SetExitHook(ExitProc hook);

// Whether `RunProgram` puts the real platform in place for a run: the signal handlers
// and the standard console on the program's own terminal or standard output, and the
// node monitor. True unless a test has put its fakes in place.
void UseStandardPlatform(bool standard);
bool StandardPlatform();

// Runs body (the program: `VornMain`, `UpgradeMain`) and then its end: `DoorExit`
// exactly once, whether body returned (exit code 0) or ended through `Halt` or
// `RunError`; a failure inside the end is reported on the error output and ends it at
// once. Any other exception that escapes body ends the program as a run-time error
// through the same end: 203 for std::bad_alloc, 217 for any other. With the standard
// platform the signal handlers and the standard console are in place for the run and
// the terminal is put back afterwards. Returns the exit code's low byte, for the
// operating system.
int RunProgram(void (*body)(int, char**), int argc, char** argv);

// The end of the program, run once by `RunProgram`: EXITINFO.BBS converted back to
// the layout the BBS wrote (a restore that fails is a run-time error, and the end goes
// on), the console's colours reset, then the exit hook.
void DoorExit();
