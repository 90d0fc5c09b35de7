// What the benchmarks share: scratch directories, timing, child processes, system
// call counts taken with strace, and the memory figures of a process.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>


namespace bench {

// A fresh directory /tmp/vornbench-<tag>.XXXXXX, removed with everything in it when
// the object goes (unless VORN_BENCH_KEEP is set).
class ScratchDir {
 public:
  explicit ScratchDir(const char* tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Seconds on the steady clock.
double Seconds();

// The best and the median of a set of timings (seconds).
struct Timing {
  double best = 0;
  double median = 0;
};
Timing Summarise(std::vector<double> seconds);

// Reads the whole file with read() in 64 KB blocks; returns the bytes read.
int64_t ReadSequentially(const std::string& path);

// This program's own path, for running it again in one of its inner modes.
std::string SelfPath();
// The full path of a program on PATH, or "" when there is none.
std::string FindProgram(const char* name);

// Starts argv[0] (a full path) with the arguments; keepFd, when >= 0, is left open
// in the child. Returns the child's pid.
int Spawn(const std::vector<std::string>& argv, int keepFd = -1, int stdoutFd = -1);
// Waits for the child; returns its exit code (128 + signal when killed) and, when
// usage is given, its resource usage.
int WaitChild(int pid, struct rusage* usage = nullptr);
// A child set up as the program that starts it wants: its directory, its standard
// descriptors (-1 leaves each as it is here), descriptors it keeps open, and
// environment entries added to this process's ("NAME=value"; "NAME=" with nothing
// after it removes NAME).
struct SpawnSpec {
  std::vector<std::string> argv;  // argv[0] a full path
  std::string dir;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  std::vector<int> keepFds;
  std::vector<std::string> env;
  bool newSession = false;        // setsid(), and stdin as the controlling terminal
};
int Spawn(const SpawnSpec& launch);
// Spawn and wait in one.
int RunChild(const std::vector<std::string>& argv, struct rusage* usage = nullptr);

// Runs the child and returns what it wrote to standard output; *code is its exit code.
std::string RunAndCapture(const std::vector<std::string>& argv, int* code);

// System call counts: argv run under `strace -f -c -U name,calls`. Empty when strace
// is not installed or the run failed (*ok false then).
using CallCounts = std::map<std::string, int64_t>;
// The same in two steps, for a child the caller has to talk to while it runs: the
// words to put before its argv (empty when strace is not installed), and the counts
// strace left in file once the child has ended (the file is removed).
std::vector<std::string> StracePrefix(const std::string& file);
CallCounts ReadStraceCounts(const std::string& file);
// A fresh file name for StracePrefix.
std::string StraceOutputName();
CallCounts CountSystemCalls(const std::vector<std::string>& argv, bool* ok, int keepFd = -1,
                            int stdoutFd = -1);
int64_t TotalCalls(const CallCounts& counts);
// a - b, per call (names whose count did not change are left out).
CallCounts Difference(const CallCounts& a, const CallCounts& b);
// "pread64 64, fcntl 128, ..." largest first.
std::string Describe(const CallCounts& counts, double divisor = 1.0, int precision = 0);

// The peak resident set of this process in KB: getrusage's ru_maxrss, and VmHWM of
// /proc/self/status (which, unlike ru_maxrss, starts afresh at exec).
long MaxRssKb();
long HighWaterKb();

// Fails the run with a message (a benchmark that cannot set up prints why).
[[noreturn]] void Fail(const std::string& what);

// "12,345,678"
std::string Grouped(int64_t n);

}  // namespace bench
