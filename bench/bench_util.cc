/*
 * Times, runs and counts work for the benchmark programs. Child processes are started with fork
 * and exec, then waited for to get one exit code; output capture and strace counting are both
 * built on that pair. A strace count travels through a temporary file: its name is made first,
 * strace writes its summary there, and reading the summary also deletes the file. Failures of the
 * harness itself end the process through `Fail`, while a child's failure comes back to the caller
 * as a code or a false flag.
 */
#include "bench/bench_util.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {

ScratchDir::ScratchDir(const char* tag) {
  // mkdtemp overwrites the six X characters in place, so the pattern is copied to a writable
  // buffer with its own terminating zero.
  std::string pattern = std::string("/tmp/vornbench-") + tag + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) Fail("cannot make a scratch directory");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // Setting the variable to anything, even an empty value, keeps the directory for inspection.
  if (std::getenv("VORN_BENCH_KEEP") != nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The steady clock has an arbitrary start, so only the difference of two readings means anything;
// changes to the wall clock do not disturb it.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Timing Summarise(std::vector<double> seconds) {
  Timing t;
  if (seconds.empty()) return t;
  std::sort(seconds.begin(), seconds.end());
  t.best = seconds.front();
  const std::size_t n = seconds.size();
  // An odd count takes the middle value, index 3 of 7; an even count averages the two middle ones,
  // indexes 1 and 2 of 4.
  t.median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  return t;
}

int64_t ReadSequentially(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  static char block[64 * 1024];
  int64_t total = 0;
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    // A signal may interrupt the read before any data arrives; that is retried and not taken for
    // an error or the end.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read error on " + path);
    if (got == 0) break;
    total += got;
  }
  close(fd);
  return total;
}

std::string SelfPath() {
  char buf[4096];
  // readlink adds no terminating zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) Fail("cannot find this program's path");
  buf[n] = '\0';
  return buf;
}

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

int Spawn(const std::vector<std::string>& argv, int keepFd, int stdoutFd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Output still buffered at the fork would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (keepFd >= 0) {
      // The close-on-exec flag is cleared in the child only, so the parent's descriptor keeps it
      // and later children do not inherit it.
      int flags = fcntl(keepFd, F_GETFD);
      if (flags >= 0) fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    execv(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    // _exit skips the exit handlers and stdio buffers inherited from the parent; 127 is the
    // shell's code for a command that could not be run.
    _exit(127);
  }
  return pid;
}

int Spawn(const SpawnSpec& launch) {
  // Everything the child needs is built before the fork.
  std::vector<char*> args;
  for (const std::string& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& add : launch.env) {
      const std::size_t eq = add.find('=');
      // The comparison includes the equals sign, so an override of PATH= replaces PATH=/bin but
      // leaves PATHEXT=x alone.
      if (entry.compare(0, eq + 1, add, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& add : launch.env) {
    // An entry that ends in its equals sign removes the variable: the inherited one was dropped
    // above and nothing is added in its place.
    if (add.back() != '=') env.push_back(add);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    if (launch.newSession) setsid();
    if (launch.stdinFd >= 0) dup2(launch.stdinFd, 0);
    if (launch.stdoutFd >= 0) dup2(launch.stdoutFd, 1);
    if (launch.stderrFd >= 0) dup2(launch.stderrFd, 2);
    // The order matters: a terminal can become the controlling one only for a session leader, and
    // descriptor 0 must already be that terminal.
    if (launch.newSession) ioctl(0, TIOCSCTTY, 0);
    for (int fd : launch.keepFds) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int WaitChild(int pid, struct rusage* usage) {
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) Fail("wait failed");
  }
  if (usage) *usage = ru;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by a signal reports 128 plus its number, so SIGKILL, 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

int RunChild(const std::vector<std::string>& argv, struct rusage* usage) {
  return WaitChild(Spawn(argv), usage);
}

std::string RunAndCapture(const std::vector<std::string>& argv, int* code) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe failed");
  const int pid = Spawn(argv, -1, fds[1]);
  // While the parent held the write end open, the loop below would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  // Waiting comes only after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  close(fds[0]);
  *code = WaitChild(pid);
  return out;
}

std::vector<std::string> StracePrefix(const std::string& file) {
  const std::string strace = FindProgram("strace");
  // An empty result tells the caller that strace was not found on the path.
  if (strace.empty()) return {};
  return {strace, "-f", "-c", "-U", "name,calls", "-o", file};
}

std::string StraceOutputName() {
  char name[] = "/tmp/vornbench-strace.XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) Fail("cannot make a file for strace");
  close(fd);
  return name;
}

CallCounts ReadStraceCounts(const std::string& file) {
  CallCounts counts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string call;
    int64_t n = 0;
    if (!(fields >> call >> n)) continue;  // the heading and the rules
    if (call == "total") continue;
    counts[call] += n;
  }
  unlink(file.c_str());
  return counts;
}

CallCounts CountSystemCalls(const std::vector<std::string>& argv, bool* ok, int keepFd,
                            int stdoutFd) {
  *ok = false;
  const std::string file = StraceOutputName();
  std::vector<std::string> full = StracePrefix(file);
  if (full.empty()) {
    unlink(file.c_str());
    return {};
  }
  full.insert(full.end(), argv.begin(), argv.end());
  const int code = WaitChild(Spawn(full, keepFd, stdoutFd));
  // The summary is read even after a failed run, because reading it is also what removes the file.
  CallCounts counts = ReadStraceCounts(file);
  *ok = code == 0 && !counts.empty();
  return counts;
}

int64_t TotalCalls(const CallCounts& counts) {
  int64_t total = 0;
  for (const auto& [call, n] : counts) total += n;
  return total;
}

CallCounts Difference(const CallCounts& a, const CallCounts& b) {
  CallCounts out;
  for (const auto& [call, n] : a) {
    auto it = b.find(call);
    const int64_t d = n - (it == b.end() ? 0 : it->second);
    if (d != 0) out[call] = d;
  }
  for (const auto& [call, n] : b) {
    // Calls found only in b come out negative, so the total of the result equals the total of a
    // less that of b.
    if (a.find(call) == a.end()) out[call] = -n;
  }
  return out;
}

std::string Describe(const CallCounts& counts, double divisor, int precision) {
  std::vector<std::pair<int64_t, std::string>> sorted;
  for (const auto& [call, n] : counts) sorted.push_back({n, call});
  std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
    // Largest count first, with ties in name order so that the text is the same from run to run.
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  std::string out;
  char buf[64];
  for (const auto& [n, call] : sorted) {
    if (!out.empty()) out += ", ";
    std::snprintf(buf, sizeof buf, "%.*f", precision, static_cast<double>(n) / divisor);
    out += call + " " + buf;
  }
  return out.empty() ? "none" : out;
}

long MaxRssKb() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

long HighWaterKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // Skips the six characters of the label; atol then passes over the blanks and stops at the
    // unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Does not return, and callers rely on that by using their results without a further check.
void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  std::exit(2);
}

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when a multiple of three digits remains: in 100000 that is at
    // index 3, giving 100,000.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace bench
