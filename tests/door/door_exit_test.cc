// Every end of the program goes through RunProgram: DoorExit once, the hook last.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "door/door_exit.h"
#include "door/door_startup.h"
#include "tests/fakes/fakes.h"

namespace {

// Globals, because the hook takes no arguments and the bodies are plain function pointers that can
// capture nothing. The -1 is no exit code used here, so it means that the hook has not run.
int g_hookCalls = 0;
bool g_exitFlagSeen = false;
int g_codeSeen = -1;

void CountingHook() {
  ++g_hookCalls;
  g_exitFlagSeen = ExitInProgress();
  g_codeSeen = ProgramExit().ExitCode;
}

// Counts before it halts, since Halt does not return; a second entry would show as a count of 2.
void FailingHook() {
  ++g_hookCalls;
  Halt(9);  // e.g. a lock refused during the write-back
}

// Takes a function pointer, so a lambda passed here must not capture. The name is a local array
// because argv needs writable characters, and the list ends in a null pointer as it does for main.
int RunBody(void (*body)(int, char**)) {
  char name[] = "door";
  char* argv[] = {name, nullptr};
  return RunProgram(body, 1, argv);
}

class ExitPathTest : public ::testing::Test {
 protected:
  // The globals outlive each fixture, so counts from an earlier test would otherwise carry over.
  void SetUp() override { g_hookCalls = 0; g_exitFlagSeen = false; g_codeSeen = -1; }
  fakes::FakePlatform fake;
};

TEST_F(ExitPathTest, EveryEndRunsTheHookOnceWithTheCode) {
  EXPECT_EQ(0, RunBody([](int, char**) { DoorStartup(); SetExitHook(CountingHook); }));
  EXPECT_EQ(1, g_hookCalls);
  EXPECT_EQ(0, g_codeSeen);
  EXPECT_TRUE(g_exitFlagSeen);
  // The flag is down again once RunProgram returns, so a further run in the same process can start
  // afresh.
  EXPECT_FALSE(ExitInProgress());

  EXPECT_EQ(3, RunBody([](int, char**) { DoorStartup(); SetExitHook(CountingHook); Halt(3); }));
  EXPECT_EQ(2, g_hookCalls);
  EXPECT_EQ(3, g_codeSeen);
  EXPECT_FALSE(ProgramExit().RunErrorOccurred);

  // A code above 255 reaches the operating system as its low byte.
  EXPECT_EQ(44, RunBody([](int, char**) { DoorStartup(); SetExitHook(CountingHook); Halt(300); }));
}

TEST_F(ExitPathTest, RunErrorsCarryAStableAddress) {
  auto body = [](int, char**) {
    DoorStartup();
    SetExitHook(CountingHook);
    // A result of 0 is no error and lets the body go on; the 101 on the next line ends it.
    CheckIo(0);
    CheckIo(101);
  };
  EXPECT_EQ(101, RunBody(body));
  EXPECT_TRUE(ProgramExit().RunErrorOccurred);
  // Copied now, because the second run writes its own values to the same record. Both runs use one
  // body, so the failing call is the same and its address must be too.
  uint16_t seg = ProgramExit().ErrorSegment, ofs = ProgramExit().ErrorOffset;
  EXPECT_NE(0, ofs);
  EXPECT_EQ(101, RunBody(body));
  EXPECT_EQ(seg, ProgramExit().ErrorSegment);
  EXPECT_EQ(ofs, ProgramExit().ErrorOffset);
  EXPECT_EQ(2, g_hookCalls);

  // Running out of memory has its own code, 203, and not the 217 of other exceptions.
  EXPECT_EQ(203, RunBody([](int, char**) { DoorStartup(); SetExitHook(CountingHook); throw std::bad_alloc(); }));
  EXPECT_TRUE(ProgramExit().RunErrorOccurred);
}

// Any other exception that escapes ends as run-time error 217 through the hook, at
// an address of its own; one that escapes the hook ends the program at once.
TEST_F(ExitPathTest, EscapedExceptionsEndAsRunTimeErrors) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(217, RunBody([](int, char**) {
              DoorStartup();
              SetExitHook(CountingHook);
              throw std::out_of_range("index 7");
            }));
  EXPECT_EQ(1, g_hookCalls);
  EXPECT_EQ(217, g_codeSeen);
  EXPECT_TRUE(ProgramExit().RunErrorOccurred);
  const uint16_t offset = ProgramExit().ErrorOffset;
  EXPECT_EQ(217, RunBody([](int, char**) {
              DoorStartup();
              SetExitHook(CountingHook);
              throw 42;
            }));
  EXPECT_EQ(2, g_hookCalls);
  EXPECT_NE(offset, ProgramExit().ErrorOffset);  // told apart from a standard exception
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("index 7"));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(217, RunBody([](int, char**) {
              DoorStartup();
              SetExitHook([] {
                ++g_hookCalls;
                throw std::runtime_error("in the hook");
              });
              Halt(1);
            }));
  // One more than before: the exception thrown in the hook did not start the hook again, and 217
  // replaced the code 1 given to Halt.
  EXPECT_EQ(3, g_hookCalls);
  EXPECT_NE(std::string::npos,
            ::testing::internal::GetCapturedStderr().find("Exit handling failed with code 217"));
}

TEST_F(ExitPathTest, AFailureInsideTheHookEndsAtOnce) {
  // The hook's 9 replaces the 1 that began the exit.
  EXPECT_EQ(9, RunBody([](int, char**) { DoorStartup(); SetExitHook(FailingHook); Halt(1); }));
  EXPECT_EQ(1, g_hookCalls);
}

TEST_F(ExitPathTest, ConsoleColoursResetLocallyOnly) {
  // Emptied first, so that the reset sequence found afterwards comes from this run.
  fake.console.output.clear();
  RunBody([](int, char**) { DoorStartup(); });
  EXPECT_NE(std::string::npos, fake.console.output.find("\x1b[0m"));
  EXPECT_EQ("", fake.comm.output);
}

}  // namespace
