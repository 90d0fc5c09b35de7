/*
 * Launches the built programs as child processes for the end-to-end tests, feeds them keys and
 * gathers what they print. StartTool forks with three pipes and hands back a Running, which Wait
 * then drains, closes and reaps; the blocking runs are those two calls in sequence. Converse sits
 * between them, reading output itself until each prompt shows, then letting Wait collect the
 * remainder. StartDoorAsHost is a separate route for host tests: it gives the child a terminal or
 * files instead of pipes and leaves the reaping to its caller.
 */
#include "tests/e2e/e2e_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {

namespace {

constexpr const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Drain reads until the descriptor has nothing left, so on a blocking one it would hang as soon as
// the child paused. The existing status flags are kept.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string* into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return true;  // EAGAIN: open, nothing now
  }
}

}  // namespace

support::DorInfo Caller(const std::string& first, const std::string& last,
                        const std::string& port, int security, int minutes) {
  support::DorInfo d;
  d.Port = port;
  d.FirstName = first;
  d.LastName = last;
  d.Graphics = '0';  // no ANSI
  d.Security = std::to_string(security);
  d.Minutes = std::to_string(minutes);
  return d;
}

void WriteStandardBank(const std::string& dir) {
  support::WriteConfig(support::StandardConfig(), dir + "/VORN.CFG");
  support::WriteDorInfo(Caller("JOHN", "SMITH"), dir + "/DORINFO1.DEF");
  support::WriteExitInfo(support::ExitInfo{}, dir + "/EXITINFO.BBS");
}

Running StartVorn(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options) {
  return StartTool("vorn", dir, args, options);
}

Running StartTool(const std::string& program, const std::string& dir,
                  const std::vector<std::string>& args, const RunOptions& options) {
  Running run;
  int in[2], out[2], err[2];
  // Close-on-exec matters because other threads may fork at the same moment: a foreign child that
  // inherited a write end would keep the stream open, and Wait would not see its end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  const std::string binary =
      options.Binary.empty() ? std::string(VORN_BINARY_DIR) + "/" + program : options.Binary;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // "LT_" has no equals sign and so drops a whole family of names; the others match one exact
    // name, so "RA=." goes but "RANGE=1" stays.
    if (std::strncmp(*e, "LT_", 3) == 0 || std::strncmp(*e, "RA=", 3) == 0 ||
        std::strncmp(*e, "QUICK=", 6) == 0 || std::strncmp(*e, "OUTBUFF=", 8) == 0) {
      continue;  // the test decides these
    }
    env.push_back(*e);
  }
  env.push_back("RA=.");
  if (options.Fast && access(kFakeTimeLib, R_OK) == 0) {
    env.push_back(std::string("LD_PRELOAD=") + kFakeTimeLib);
    env.push_back("FAKETIME=+0 x10");
    env.push_back("FAKETIME_NO_CACHE=1");
    // A sanitizer build would refuse a library preloaded before its runtime.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  // An entry of the test's own replaces a default of the same name (the clock's
  // speed, say): the program would read the first one.
  for (const std::string& e : options.Env) {
    const std::size_t eq = e.find('=');
    if (eq != std::string::npos) {
      const std::string name = e.substr(0, eq + 1);
      // The compared name includes its equals sign: "FAKETIME=+0 x1" removes "FAKETIME=+0 x10" but
      // leaves "FAKETIME_NO_CACHE=1".
      std::erase_if(env, [&](const std::string& have) { return have.compare(0, name.size(), name) == 0; });
    }
    env.push_back(e);
  }

  // Everything the child needs is built before the fork: the tests start processes
  // from several threads, and a child must not allocate between fork and exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers refer into env's strings, so env must not change from here until the exec.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 survive the exec while the
    // original pipe ends close.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // _exit skips the exit handlers and stdio buffers copied from the test process. A test sees
    // 126 when the directory could not be entered and 127 when the program could not be started.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or the output streams would never end and
  // a write to a finished child would not fail.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is small: written whole, then closed (end of file: no more keys). A
  // program that has already ended (a refusal, a run-time error at start) takes no
  // more keys.
  WriteToChild(in[1], options.Input);
  if (options.HoldInput) {
    run.InFd = in[1];
  } else {
    close(in[1]);
  }
  run.Pid = pid;
  run.OutFd = out[0];
  run.ErrFd = err[0];
  SetNonBlocking(run.OutFd);
  SetNonBlocking(run.ErrFd);
  return run;
}

// Reads both streams in turn, since a child blocked on one full pipe would never finish the other.
// The process is reaped only after both have ended or the time is up, and the descriptors in run
// are closed, so a Running can be waited for once.
RunResult Wait(Running& run, int timeoutSeconds) {
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{run.OutFd, POLLIN, 0}, {run.ErrFd, POLLIN, 0}};
    // The 100 ms limit lets the deadline be checked even when the child prints nothing.
    poll(fds, 2, 100);
    if (outOpen) outOpen = Drain(run.OutFd, &result.Out);
    if (errOpen) errOpen = Drain(run.ErrFd, &result.Err);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(run.Pid, SIGKILL);
      ADD_FAILURE() << "the program did not end within " << timeoutSeconds << " s";
      break;
    }
  }
  close(run.OutFd);
  close(run.ErrFd);
  // A held input is closed only here, after the output has ended, so the program does not meet an
  // end of input while it is still talking.
  if (run.InFd >= 0) close(run.InFd);
  int status = 0;
  waitpid(run.Pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Pid = -1;
  return result;
}

RunResult RunVorn(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options) {
  Running run = StartVorn(dir, args, options);
  if (run.Pid < 0) return {};
  return Wait(run, options.TimeoutSeconds);
}

RunResult RunTool(const std::string& program, const std::string& dir,
                  const std::vector<std::string>& args, const RunOptions& options) {
  Running run = StartTool(program, dir, args, options);
  if (run.Pid < 0) return {};
  return Wait(run, options.TimeoutSeconds);
}

RunResult Converse(const std::string& dir, const std::vector<std::string>& args,
                   const std::vector<Step>& steps, RunOptions options) {
  options.HoldInput = true;
  Running run = StartVorn(dir, args, options);
  if (run.Pid < 0) return {};
  std::string out;
  std::size_t cursor = 0;
  bool ended = false;
  for (const Step& step : steps) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t at;
    // Searching all the collected output finds a prompt that was split between two reads. A prompt
    // of 8 characters found at 40 moves the cursor to 48, so the same prompt in the next step must
    // appear again.
    while ((at = out.find(step.Prompt, cursor)) == std::string::npos) {
      // The flag is tested after a fresh search, so a prompt in the program's last bytes still
      // counts.
      if (ended || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no \"" << step.Prompt << "\" after: " << out.substr(cursor);
        RunResult rest = Wait(run, options.TimeoutSeconds);
        // Wait returns only what it read itself, so the earlier output goes in front.
        rest.Out = out + rest.Out;
        return rest;
      }
      pollfd p = {run.OutFd, POLLIN, 0};
      poll(&p, 1, 50);
      ended = !Drain(run.OutFd, &out);
    }
    cursor = at + step.Prompt.size();
    if (step.Before) step.Before(run);
    WriteToChild(run.InFd, step.Keys);
  }
  RunResult rest = Wait(run, options.TimeoutSeconds);
  rest.Out = out + rest.Out;
  return rest;
}

RunOptions Keys(std::string input, std::vector<std::string> env) {
  RunOptions o;
  o.Input = std::move(input);
  o.Env = std::move(env);
  return o;
}

std::string ShellOutput(const std::string& command, int* status) {
  std::string out;
  // In a subshell, so that a redirection of the command's own output (the text to
  // /dev/null, to keep its warnings) still leaves its errors to the pipe.
  FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (p == nullptr) return "(popen failed)";
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  // This is the raw wait status: on Linux an exit code of 1 arrives as 256, so callers need
  // WEXITSTATUS. It is left untouched when popen fails.
  if (status != nullptr) *status = rc;
  return out;
}

bool WriteToChild(int fd, std::string_view bytes) {
  // SIGPIPE is held back for this thread only while it writes, and one that the write
  // raised is taken off again: the write then just reports EPIPE.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // A pipe or socket may take only part of the bytes; the rest goes out on the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A zero timeout takes a pending signal without waiting for one. This must come before the old
  // mask returns, or the signal would be delivered then.
  const timespec now{0, 0};
  while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

pid_t StartDoorAsHost(const std::string& dir, const HostStart& start) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LT_", 0) == 0 || entry.rfind("RA=", 0) == 0 ||
        entry.rfind("QUICK=", 0) == 0 || entry.rfind("TERM=", 0) == 0 ||
        entry.rfind("VORN_", 0) == 0)
      continue;
    env.push_back(entry);
  }
  if (access(kFakeTimeLib, R_OK) == 0) {
    env.push_back(std::string("LD_PRELOAD=") + kFakeTimeLib);
    env.push_back("FAKETIME=+0 x10");
    env.push_back("FAKETIME_NO_CACHE=1");
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  // TERM was stripped above, so a TERM given here is the only one the door sees. Unlike StartTool,
  // no RA is added.
  for (const std::string& e : start.Env) env.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{"vorn"};
  for (const std::string& a : start.Args) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string vorn = std::string(VORN_BINARY_DIR) + "/vorn";

  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(120);
  // Opened after the chdir, so door.err lands in the bank directory, as local.out does below.
  const int err = open("door.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (start.PtySlave >= 0) {
    // Only a session leader can take a controlling terminal, so setsid has to precede the ioctl.
    setsid();
    ioctl(start.PtySlave, TIOCSCTTY, 0);
    dup2(start.PtySlave, 0);
    dup2(start.PtySlave, 1);
  } else {
    dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    dup2(open("local.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1);
  }
  dup2(err, 2);
  for (const auto& [target, source] : start.Descriptors) {
    // dup2 onto itself would keep close-on-exec.
    if (source == target) {
      fcntl(source, F_SETFD, 0);
    } else {
      // A pair {5, 9} makes the caller's descriptor 9 appear as 5 in the door, with close-on-exec
      // off on the copy.
      dup2(source, target);
    }
  }
  execve(vorn.c_str(), argv.data(), envp.data());
  _exit(121);
}

}  // namespace e2e
