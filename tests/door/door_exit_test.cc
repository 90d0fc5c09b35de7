// Every end of the program goes through RunProgram: DoorExit once, the hook last.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "door/door.h"
#include "tests/fakes/fakes.h"

namespace {

int g_hookCalls = 0;
bool g_exitFlagSeen = false;
int g_codeSeen = -1;

void CountingHook() {
  ++g_hookCalls;
  g_exitFlagSeen = ExitInProgress;
  g_codeSeen = ProgramExit.ExitCode;
}

void FailingHook() {
  ++g_hookCalls;
  Halt(9);  // e.g. a lock refused during the write-back
}

int RunBody(void (*body)(int, char**)) {
  char name[] = "door";
  char* argv[] = {name, nullptr};
  return RunProgram(body, 1, argv);
}

class ExitPathTest : public ::testing::Test {
 protected:
  void SetUp() override { g_hookCalls = 0; g_exitFlagSeen = false; g_codeSeen = -1; }
  fakes::FakePlatform fake;
};

TEST_F(ExitPathTest, EveryEndRunsTheHookOnceWithTheCode) {
  EXPECT_EQ(0, RunBody([](int, char**) { DoorStartup(); ExitHook = CountingHook; }));
  EXPECT_EQ(1, g_hookCalls);
  EXPECT_EQ(0, g_codeSeen);
  EXPECT_TRUE(g_exitFlagSeen);
  EXPECT_FALSE(ExitInProgress);

  EXPECT_EQ(3, RunBody([](int, char**) { DoorStartup(); ExitHook = CountingHook; Halt(3); }));
  EXPECT_EQ(2, g_hookCalls);
  EXPECT_EQ(3, g_codeSeen);
  EXPECT_FALSE(ProgramExit.RunErrorOccurred);

  // A code above 255 reaches the operating system as its low byte.
  EXPECT_EQ(44, RunBody([](int, char**) { DoorStartup(); ExitHook = CountingHook; Halt(300); }));
}

TEST_F(ExitPathTest, RunErrorsCarryAStableAddress) {
  auto body = [](int, char**) {
    DoorStartup();
    ExitHook = CountingHook;
    CheckIo(0);
    CheckIo(101);
  };
  EXPECT_EQ(101, RunBody(body));
  EXPECT_TRUE(ProgramExit.RunErrorOccurred);
  uint16_t seg = ProgramExit.ErrorSegment, ofs = ProgramExit.ErrorOffset;
  EXPECT_NE(0, ofs);
  EXPECT_EQ(101, RunBody(body));
  EXPECT_EQ(seg, ProgramExit.ErrorSegment);
  EXPECT_EQ(ofs, ProgramExit.ErrorOffset);
  EXPECT_EQ(2, g_hookCalls);

  EXPECT_EQ(203, RunBody([](int, char**) { DoorStartup(); ExitHook = CountingHook; throw std::bad_alloc(); }));
  EXPECT_TRUE(ProgramExit.RunErrorOccurred);
}

TEST_F(ExitPathTest, AFailureInsideTheHookEndsAtOnce) {
  EXPECT_EQ(9, RunBody([](int, char**) { DoorStartup(); ExitHook = FailingHook; Halt(1); }));
  EXPECT_EQ(1, g_hookCalls);
}

TEST_F(ExitPathTest, ConsoleColoursResetLocallyOnly) {
  fake.console.output.clear();
  RunBody([](int, char**) { DoorStartup(); });
  EXPECT_NE(std::string::npos, fake.console.output.find("\x1b[0m"));
  EXPECT_EQ("", fake.comm.output);
}

}  // namespace
