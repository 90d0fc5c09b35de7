// End-to-end helpers: runs of the built `vorn` (VORN_BINARY_DIR "/vorn") in a bank
// directory, one at a time or many at once. The directory is a support::ScratchDir
// that the test stays outside of; the files a BBS and the sysop leave in it are
// built by tests/support/bank_files.h.
//
// Processes run with the bank directory as their current directory, the local
// console on standard input and output (standard output is a pipe, so the local
// byte stream arrives unchanged; standard input gives the sysop's keys), and the
// environment variable RA set so that no multi-node warning pauses the start. When
// libfaketime is installed the clock runs ten times faster, so that the pauses of a
// visit (banner, information window, refusal messages) take a tenth of their time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/bank_files.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace e2e {

// The DORINFO1.DEF of a caller "first last" on port (COM0 local, COM1.. remote) with
// ANSI off, for support::WriteDorInfo.
support::DorInfo Caller(const std::string& first, const std::string& last,
                        const std::string& port = "COM0", int security = 100, int minutes = 60);
// support::StandardConfig(), DORINFO1.DEF of John Smith (local) and EXITINFO.BBS (a
// time limit of 60) in dir.
void WriteStandardBank(const std::string& dir);

struct RunResult {
  int ExitCode = -1;     // -1: killed by a signal or timed out
  std::string Out;       // standard output: the local byte stream
  std::string Err;
};

struct RunOptions {
  std::string Input;                 // standard input (the sysop's keys, or the caller's)
  std::vector<std::string> Env;      // extra NAME=value entries; they replace defaults
  bool Fast = true;                  // libfaketime at ten times speed when available
  // Keeps standard input open until the program ends: on the stdio channel the end
  // of the input is the caller's hang-up.
  bool HoldInput = false;
  int TimeoutSeconds = 60;
  // The program's path when it is not the built one of VORN_BINARY_DIR (the same
  // program unpacked from the Debian package, say).
  std::string Binary;
};
RunOptions Keys(std::string input, std::vector<std::string> env = {});

// Runs `vorn args...` in dir and waits for it.
RunResult RunVorn(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options = {});
// The same for another built program (VORN_BINARY_DIR "/" program): a sysop's tool.
RunResult RunTool(const std::string& program, const std::string& dir,
                  const std::vector<std::string>& args, const RunOptions& options = {});

// Starts `vorn args...` in dir without waiting; Wait collects it.
struct Running {
  pid_t Pid = -1;
  int InFd = -1;
  int OutFd = -1;
  int ErrFd = -1;
};
Running StartVorn(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options = {});
Running StartTool(const std::string& program, const std::string& dir,
                  const std::vector<std::string>& args, const RunOptions& options = {});
RunResult Wait(Running& run, int timeoutSeconds = 60);

// A visit typed as a person types it: each step's keys once its prompt has appeared
// in the output (after the previous step's prompt). The input is held open until the
// program ends; a prompt that does not come within 60 seconds is a failure, and the
// steps after it are not typed. A step's Before, when it has one, runs once the
// prompt has appeared and before the keys are typed (another process takes a lock,
// the test waits for a file and kills the program); an empty prompt is there at once.
struct Step {
  std::string Prompt;
  std::string Keys;
  std::function<void(const Running&)> Before = nullptr;
};
RunResult Converse(const std::string& dir, const std::vector<std::string>& args,
                   const std::vector<Step>& steps, RunOptions options = {});

// How a Linux BBS host starts a door. The door's environment is the test's without
// LT_*, RA, QUICK, TERM and VORN_* (none of which a host sets), with Env added.
struct HostStart {
  std::vector<std::string> Args;  // after "vorn"
  std::vector<std::string> Env;
  // The slave side of a pty: the door's standard input and output and, in a session
  // of its own, its controlling terminal. -1: /dev/null in and the file local.out
  // out, as a host that runs as a service gives them.
  int PtySlave = -1;
  // Descriptors handed to the door open: (its number in the door, the descriptor
  // here); one already at its number has its close-on-exec flag cleared.
  std::vector<std::pair<int, int>> Descriptors;
};
// Forks the built vorn in dir as the host starts it, standard error to the file
// door.err, the clock ten times as fast where libfaketime is there. The child's pid;
// the test waits for it.
pid_t StartDoorAsHost(const std::string& dir, const HostStart& start);

// Runs a command with /bin/sh: its standard output and error together, and its wait
// status in *status when asked for.
std::string ShellOutput(const std::string& command, int* status = nullptr);

// Writes all of bytes to a pipe or socket of a child. False when the child has closed
// its end (it has ended): the test sees that as a result, never as a SIGPIPE that
// kills the whole test program.
bool WriteToChild(int fd, std::string_view bytes);

}  // namespace e2e
