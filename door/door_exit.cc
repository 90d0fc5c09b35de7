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
#include <utility>
#include <vector>

#include "door/door_exit.h"

#include "door/door_startup.h"
#include "door/drop_convert.h"
#include "door/drop_files.h"
#include "door/local_screen.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/file_faults.h"
#include "platform/monitor.h"
#include "platform/process.h"

namespace {

void NoExitHook() {}

// The end of the program, as it stands.
struct ProgramEnd {
  ExitStatus Status;
  // The failures met while another end was under way, for the exit hook's log.
  std::vector<ExitStatus> LaterFailures;
  bool InProgress = false;
  ExitProc Hook = NoExitHook;
  bool StandardPlatform = true;
  std::string SetupFailure;  // the reason a set-up failure gave
};
ProgramEnd End;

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
  End.Status.RunErrorOccurred = true;
  End.Status.ErrorSegment = SegmentOf(__FILE__);
  End.Status.ErrorOffset = static_cast<uint16_t>(line);
  End.Status.ExitCode = kEscapedException;
}

}  // namespace

const ExitStatus& ProgramExit() { return End.Status; }

void MarkRunErrorHandled() { End.Status.RunErrorOccurred = false; }

void SetupFailure(std::string_view reason, int exitCode) {
  End.SetupFailure = std::string(reason);
  // The debug log may be what cannot be written: the failure stays the one reported.
  RecoverDuringEnd([&] { WriteDebugLog(reason); });
  Halt(exitCode);
}

const std::string& SetupFailureReason() { return End.SetupFailure; }

bool ExitInProgress() { return End.InProgress; }

void SetExitHook(ExitProc hook) { End.Hook = hook ? std::move(hook) : ExitProc(NoExitHook); }

void UseStandardPlatform(bool standard) { End.StandardPlatform = standard; }

bool StandardPlatform() { return End.StandardPlatform; }

void Halt(int exitCode) {
  End.Status.ExitCode = exitCode;
  throw ProgramHalt{exitCode};
}

void RunError(int errorNumber, CallSite where) {
  End.Status.RunErrorOccurred = true;
  End.Status.ErrorSegment = SegmentOf(where.file_name());
  End.Status.ErrorOffset = static_cast<uint16_t>(where.line());
  Halt(errorNumber);
}

std::optional<ExitStatus> RecoverDuringEnd(const std::function<void()>& step) {
  const ExitStatus underWay = End.Status;
  std::optional<ExitStatus> failure;
  try {
    step();
  } catch (const ProgramHalt&) {
    failure = End.Status;
  }
  End.Status = underWay;
  return failure;
}

void NoteFailureDuringEnd(const ExitStatus& failure) { End.LaterFailures.push_back(failure); }

const std::vector<ExitStatus>& FailuresDuringEnd() { return End.LaterFailures; }

void DoorExit() {
  // The BBS gets its own EXITINFO.BBS layout back. A restore that fails is a
  // run-time error of its own, but the hook still runs after it, so that the end is
  // logged and told to the caller.
  try {
    if (CallerInfo().BbsTypeRa004) RestoreRa004ExitInfo();
    if (CallerInfo().QbbsLayoutOwed) RestoreQbbsExitInfo();
  } catch (const ProgramHalt&) {
    // ProgramExit now holds the restore's run-time error.
  }
  // The console's colours are reset; the caller is sent nothing.
  LocalScreenWrite("\x1b[0m");
  if (End.Hook) End.Hook();
}

int RunProgram(void (*body)(int, char**), int argc, char** argv) {
  End.Status = ExitStatus{};
  End.SetupFailure.clear();
  End.LaterFailures.clear();
  End.InProgress = false;
  End.Hook = NoExitHook;

  std::unique_ptr<platform::Console> standardConsole;
  if (End.StandardPlatform) {
    // A test's failing file calls; a value that cannot be read ends the run before
    // anything is touched, so that no walk passes with its faults unarmed.
    if (!platform::ArmFileFaultsFromEnvironment()) return 7;
    platform::InstallSignalHandlers();
    standardConsole = platform::OpenStandardConsole(platform::StandardIoOwnerOfPorts());
    platform::SetConsole(standardConsole.get());
  }

  try {
    body(argc, argv);
    End.Status.ExitCode = 0;
  } catch (const ProgramHalt&) {
    // ProgramExit holds the code.
  } catch (const std::bad_alloc&) {
    End.Status.RunErrorOccurred = true;
    End.Status.ErrorSegment = SegmentOf(__FILE__);
    End.Status.ErrorOffset = static_cast<uint16_t>(__LINE__);
    End.Status.ExitCode = 203;
  } catch (const std::exception& e) {
    EscapedException(e.what(), __LINE__);
  } catch (...) {
    EscapedException("not a standard exception", __LINE__);
  }

  End.InProgress = true;
  try {
    DoorExit();
  } catch (const ProgramHalt& failure) {
    // A failure inside the exit handling itself: the program ends here, with the
    // code of that failure, and says so where no caller can see it.
    std::fprintf(stderr, "Exit handling failed with code %d\n", failure.Code);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Exit handling failed with code %d\n", 203);
    End.Status.ExitCode = 203;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exit handling failed with code %d: %s\n", kEscapedException, e.what());
    End.Status.ExitCode = kEscapedException;
  } catch (...) {
    std::fprintf(stderr, "Exit handling failed with code %d\n", kEscapedException);
    End.Status.ExitCode = kEscapedException;
  }
  End.InProgress = false;

  if (standardConsole) {
    platform::StopNodeMonitor();
    standardConsole->Restore();
    platform::SetConsole(nullptr);
  }
  if (!End.SetupFailure.empty()) {
    const char* name = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    name = name ? name + 1 : (argc > 0 && argv[0] ? argv[0] : "vorn");
    std::fprintf(stderr, "%s: %s\n", name, End.SetupFailure.c_str());
  }
  return End.Status.ExitCode & 0xFF;
}
