// Signals, the sysop's command interpreter and the environment.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

volatile sig_atomic_t pendingSignal = 0;

void RecordSignal(int sig) {
  // The first signal decides how the visit ends; later ones change nothing.
  if (pendingSignal == 0) pendingSignal = sig;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = RecordSignal;
  // The three are blocked while one is recorded: otherwise a second one pending at the
  // same moment would run its handler first and be taken for the first.
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGHUP);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGINT);
  // No SA_RESTART: a poll() or a pause in progress returns, so the program looks at
  // the signal at once instead of after the wait.
  sa.sa_flags = 0;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int PendingSignal() { return pendingSignal; }

void ClearPendingSignal() { pendingSignal = 0; }

bool RunCommandInterpreter() {
  std::string program = GetEnv("COMSPEC");
  if (program.empty()) program = GetEnv("SHELL");
  if (program.empty()) program = "/bin/sh";

  // The child reports a failed exec through this pipe; a successful exec closes it.
  // So an interpreter that itself ends with 127 is not taken for one that never ran.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;

  // Ctrl-C and Ctrl-\ typed in the shell go to the whole foreground group: they are
  // the shell's, not an order to end the visit. Hang-up and termination still count.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t child = fork();
  if (child == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGQUIT, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
    close(report[0]);
    char* argv[] = {program.data(), nullptr};
    execvp(program.c_str(), argv);
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }

  bool started = false;
  if (child > 0) {
    close(report[1]);
    report[1] = -1;
    int err = 0;
    ssize_t got;
    do {
      got = read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    started = got == 0;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  if (report[1] >= 0) close(report[1]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return started;
}

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace platform
