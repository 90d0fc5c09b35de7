// The program's one way out. `Halt` unwinds to `RunProgram`, which runs `DoorExit`
// exactly once; a halt inside `DoorExit` (a failure of the hook itself) ends the
// program at once without entering the hook a second time. Any other exception that
// escapes the body ends as a run-time error (203 for a heap overflow, 217 for
// anything else), through the hook like every other end.

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "door/door.h"
#include "door/local_screen.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/file_faults.h"
#include "platform/monitor.h"
#include "platform/process.h"

ExitStatus ProgramExit;
bool ExitInProgress = false;
bool StandardPlatform = true;

namespace {

void NoExitHook() {}

// The segment of a run-time error's address: a 16-bit FNV-1a hash of the source
// file's base name; the offset is the line. The same failure gives the same two
// numbers from run to run and from build to build.
uint16_t SegmentOf(const char* file) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 16777619u;
  }
  return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

// The run-time error of an exception that escaped the program's body (other than its
// own halt and the heap overflow, 203): a number of the fatal range, 200 to 249, so
// that the log says the program itself failed, and one that no other failure gives
// and the error table names no cause for, so that the sysop can tell it from them.
constexpr int kEscapedException = 217;

// An exception escaped: it ends as a run-time error through the hook like any other,
// so that the terminal is put back, the figures written back and the end logged. Its
// text goes where no caller sees it.
void EscapedException(const char* what, int line) {
  std::fprintf(stderr, "Run-time error %d: %s\n", kEscapedException, what);
  ProgramExit.RunErrorOccurred = true;
  ProgramExit.ErrorSegment = SegmentOf(__FILE__);
  ProgramExit.ErrorOffset = static_cast<uint16_t>(line);
  ProgramExit.ExitCode = kEscapedException;
}

}  // namespace

ExitProc ExitHook = NoExitHook;

void Halt(int exitCode) {
  ProgramExit.ExitCode = exitCode;
  throw ProgramHalt{exitCode};
}

void RunError(int errorNumber, CallSite where) {
  ProgramExit.RunErrorOccurred = true;
  ProgramExit.ErrorSegment = SegmentOf(where.file_name());
  ProgramExit.ErrorOffset = static_cast<uint16_t>(where.line());
  Halt(errorNumber);
}

void DoorExit() {
  // The BBS gets its own EXITINFO.BBS layout back. A restore that fails is a
  // run-time error of its own, but the hook still runs after it, so that the end is
  // logged and told to the caller.
  try {
    if (CallerInfo.BbsTypeRa004) RestoreRa004ExitInfo();
    if (CallerInfo.QbbsLayoutOwed) RestoreQbbsExitInfo();
  } catch (const ProgramHalt&) {
    // ProgramExit now holds the restore's run-time error.
  }
  // The console's colours are reset; the caller is sent nothing.
  LocalScreenWrite("\x1b[0m");
  if (ExitHook) ExitHook();
}

int RunProgram(void (*body)(int, char**), int argc, char** argv) {
  ProgramExit = ExitStatus{};
  ExitInProgress = false;
  ExitHook = NoExitHook;

  std::unique_ptr<platform::Console> standardConsole;
  if (StandardPlatform) {
    // A test's failing file calls; a value that cannot be read ends the run before
    // anything is touched, so that no walk passes with its faults unarmed.
    if (!platform::ArmFileFaultsFromEnvironment()) return 7;
    platform::InstallSignalHandlers();
    standardConsole = platform::OpenStandardConsole(platform::StandardIoOwnerOfPorts());
    platform::SetConsole(standardConsole.get());
  }

  try {
    body(argc, argv);
    ProgramExit.ExitCode = 0;
  } catch (const ProgramHalt&) {
    // ProgramExit holds the code.
  } catch (const std::bad_alloc&) {
    ProgramExit.RunErrorOccurred = true;
    ProgramExit.ErrorSegment = SegmentOf(__FILE__);
    ProgramExit.ErrorOffset = static_cast<uint16_t>(__LINE__);
    ProgramExit.ExitCode = 203;
  } catch (const std::exception& e) {
    EscapedException(e.what(), __LINE__);
  } catch (...) {
    EscapedException("not a standard exception", __LINE__);
  }

  ExitInProgress = true;
  try {
    DoorExit();
  } catch (const ProgramHalt& failure) {
    // A failure inside the exit handling itself: the program ends here, with the
    // code of that failure, and says so where no caller can see it.
    std::fprintf(stderr, "Exit handling failed with code %d\n", failure.Code);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Exit handling failed with code %d\n", 203);
    ProgramExit.ExitCode = 203;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exit handling failed with code %d: %s\n", kEscapedException, e.what());
    ProgramExit.ExitCode = kEscapedException;
  } catch (...) {
    std::fprintf(stderr, "Exit handling failed with code %d\n", kEscapedException);
    ProgramExit.ExitCode = kEscapedException;
  }
  ExitInProgress = false;

  if (standardConsole) {
    platform::StopNodeMonitor();
    standardConsole->Restore();
    platform::SetConsole(nullptr);
  }
  return ProgramExit.ExitCode & 0xFF;
}
