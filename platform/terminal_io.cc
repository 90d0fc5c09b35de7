#include "platform/terminal_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/terminal_presenter.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------
// What the exit and signal handlers put back. Plain globals, so that a signal handler
// can use them (tcsetattr and write are async-signal-safe).

constexpr int kSlots = 4;

struct HeldTerminal {
  int fd = -1;                          // our own descriptor of the terminal
  termios found{};
  volatile sig_atomic_t changed = 0;    // Set() has changed the mode
};

HeldTerminal held[kSlots];

void PutEveryTerminalBack() {
  ResetTerminalScreenFromSignal();
  for (HeldTerminal& t : held) {
    if (t.changed) {
      tcsetattr(t.fd, TCSANOW, &t.found);
      t.changed = 0;
    }
  }
}

void FatalSignal(int sig) {
  PutEveryTerminalBack();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int64_t TerminalNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TerminalWriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, data, n);
    if (put > 0) {
      data += put;
      n -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(PutEveryTerminalBack);
  struct sigaction sa {};
  sa.sa_handler = FatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  // The ending signals are the program's own business once it has installed its
  // handlers (it acts on them and leaves through exit); until then they would kill
  // it with the terminal still raw.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      sigaction(sig, &sa, nullptr);
  }
}

namespace {

termios RawMode(const termios& found, bool output) {
  termios raw = found;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  if (output) raw.c_oflag &= ~OPOST;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

TerminalMode::~TerminalMode() {
  if (slot_ < 0) return;
  PutBack();
  close(held[slot_].fd);
  held[slot_].fd = -1;
  slot_ = -1;
}

bool TerminalMode::Take(int fd) {
  if (slot_ >= 0 || !isatty(fd)) return false;
  int free = 0;
  while (free < kSlots && held[free].fd >= 0) ++free;
  if (free == kSlots) return false;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return false;
  if (tcgetattr(own, &held[free].found) != 0) {
    close(own);
    return false;
  }
  InstallTerminalGuards();
  held[free].changed = 0;
  held[free].fd = own;
  slot_ = free;
  return true;
}

bool TerminalMode::SetRaw(bool output) {
  if (slot_ < 0) return false;
  HeldTerminal& t = held[slot_];
  const termios mode = RawMode(t.found, output);
  int r;
  do {
    r = tcsetattr(t.fd, TCSANOW, &mode);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  t.changed = 1;
  return true;
}

void TerminalMode::PutBack() {
  if (slot_ < 0) return;
  HeldTerminal& t = held[slot_];
  if (!t.changed) return;
  int r;
  do {
    r = tcsetattr(t.fd, TCSANOW, &t.found);
  } while (r != 0 && errno == EINTR);
  t.changed = 0;
}

}  // namespace platform
