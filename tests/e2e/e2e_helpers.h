// End-to-end helpers: a scratch bank directory, the files a BBS and the sysop leave
// in it, and runs of the built `vorn` (VORN_BINARY_DIR "/vorn") in it, one at a time
// or many at once.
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
#include <string>
#include <string_view>
#include <vector>

#include "bank/bank.h"

namespace e2e {

// A fresh directory under /tmp, removed with everything in it at destruction.
class BankDir {
 public:
  BankDir();
  ~BankDir();
  BankDir(const BankDir&) = delete;
  BankDir& operator=(const BankDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);  // CR LF or LF ends removed

// A configuration that admits everybody: empty directories, generous limits.
BankConfigRecord StandardConfig();
void WriteConfig(const std::string& path, const BankConfigRecord& cfg);
// DORINFO1.DEF of a caller "first last" on port (COM0 local, COM1..), ANSI off.
void WriteDorInfo(const std::string& path, const std::string& first, const std::string& last,
                  const std::string& port = "COM0", int security = 100, int minutes = 60);
// EXITINFO.BBS of size bytes (1493 is the proper length) with a time limit of 60.
void WriteExitInfo(const std::string& path, int size = 1493);
// Config, DORINFO1.DEF and EXITINFO.BBS for John Smith, local, in dir.
void WriteStandardBank(const std::string& dir);

AccountRecord MakeAccount(std::string_view name, int32_t time = 0, int32_t kbytes = 0);
void WriteAccounts(const std::string& path, const std::vector<AccountRecord>& recs);
std::vector<AccountRecord> ReadAccounts(const std::string& path);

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

bool Contains(const std::string& haystack, const std::string& needle);

}  // namespace e2e
