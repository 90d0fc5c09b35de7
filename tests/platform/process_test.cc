// Signals recorded for the program's end, and the sysop's command interpreter.
#include "platform/process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

void RestoreDefaultSignals() {
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE}) signal(sig, SIG_DFL);
  ClearPendingSignal();
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    for (const char* name : {"COMSPEC", "SHELL"}) {
      const char* v = getenv(name);
      saved_.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    InstallSignalHandlers();
    ClearPendingSignal();
  }
  void TearDown() override {
    RestoreDefaultSignals();
    const char* names[] = {"COMSPEC", "SHELL"};
    for (int i = 0; i < 2; ++i) {
      if (saved_[i]) {
        setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(names[i]);
      }
    }
  }

  // A shell script standing in for the interpreter; it may write to $OUT.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = root_ + "/" + name;
    {
      std::ofstream out(path);
      out << "#!/bin/sh\nOUT='" << root_ << "/out'\n" << body << "\n";
    }
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Out() {
    std::ifstream in(root_ + "/out");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  support::ScratchDir scratch_{support::ScratchDir::Enter::kNo};
  const std::string root_ = scratch_.Path();
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(ProcessTest, SignalsAreRecordedAndTheFirstOneKept) {
  EXPECT_EQ(PendingSignal(), 0);
  raise(SIGPIPE);  // ignored: the test goes on
  EXPECT_EQ(PendingSignal(), 0);
  raise(SIGTERM);
  raise(SIGHUP);
  EXPECT_EQ(PendingSignal(), SIGTERM);
  ClearPendingSignal();
  raise(SIGINT);
  EXPECT_EQ(PendingSignal(), SIGINT);
}

TEST_F(ProcessTest, RunsComspecElseShell) {
  setenv("COMSPEC", Script("comspec", "echo comspec \"$#\" > \"$OUT\"").c_str(), 1);
  setenv("SHELL", Script("shell", "echo shell > \"$OUT\"").c_str(), 1);
  EXPECT_TRUE(RunCommandInterpreter());
  EXPECT_EQ(Out(), "comspec 0\n");  // started without arguments

  unsetenv("COMSPEC");
  EXPECT_TRUE(RunCommandInterpreter());
  EXPECT_EQ(Out(), "shell\n");

  // An interpreter that ran and ended with 127 was still started; one that cannot
  // be executed was not.
  setenv("COMSPEC", Script("fails", "exit 127").c_str(), 1);
  EXPECT_TRUE(RunCommandInterpreter());
  setenv("COMSPEC", (root_ + "/NOSUCH.COM").c_str(), 1);
  EXPECT_FALSE(RunCommandInterpreter());
  setenv("COMSPEC", Script("plain.txt", "").c_str(), 1);
  chmod((root_ + "/plain.txt").c_str(), 0644);
  EXPECT_FALSE(RunCommandInterpreter());
}

TEST_F(ProcessTest, CtrlCInTheShellIsTheShellsButAHangUpCounts) {
  // The interpreter starts with SIGINT and SIGPIPE at their defaults (bits 2 and 13
  // of the ignored mask clear), whatever the door ignores.
  setenv("COMSPEC",
         Script("sig", "grep SigIgn /proc/$$/status | cut -f2 > \"$OUT\"\n"
                       "kill -INT $PPID\nkill -HUP $PPID\nkill -TERM $PPID")
             .c_str(),
         1);
  EXPECT_TRUE(RunCommandInterpreter());
  unsigned long ignored = std::stoul(Out(), nullptr, 16);
  EXPECT_EQ(ignored & ((1ul << (SIGINT - 1)) | (1ul << (SIGPIPE - 1))), 0ul) << Out();
  EXPECT_EQ(PendingSignal(), SIGHUP);

  // Afterwards Ctrl-C is recorded again.
  ClearPendingSignal();
  raise(SIGINT);
  EXPECT_EQ(PendingSignal(), SIGINT);
}

TEST_F(ProcessTest, GetEnvIsEmptyWhenUnset) {
  setenv("VORN_TEST_VALUE", "C:\\BBS", 1);
  EXPECT_EQ(GetEnv("VORN_TEST_VALUE"), "C:\\BBS");
  unsetenv("VORN_TEST_VALUE");
  EXPECT_EQ(GetEnv("VORN_TEST_VALUE"), "");
}

}  // namespace
}  // namespace platform
