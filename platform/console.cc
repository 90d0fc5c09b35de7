// The standard console: the sysop's terminal, or the byte stream where it is not.
//
//   standard output a terminal   the cells are drawn on it (terminal_presenter.h);
//                                the byte stream is not shown
//   standard output anything else the local byte stream goes there unchanged
//   standard input                keys, through the key decoder; a terminal is put
//                                 in raw mode, and an absent or ended input is no
//                                 keyboard (never a hang-up)
//
// The terminal is put back as it was found at Restore(), at exit, on a fatal signal,
// and for the sysop's shell between Suspend() and Resume().
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/key_decoder.h"
#include "platform/terminal_presenter.h"
#include "platform/terminal_io.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------
// What the exit and fatal-signal handlers put back. Plain globals, so that a signal
// handler can use them (tcsetattr and write are async-signal-safe).

termios savedTermios;
volatile sig_atomic_t rawModeOn = 0;     // standard input is in raw mode

void PutTerminalBack() {
  ResetTerminalScreenFromSignal();
  if (rawModeOn) {
    tcsetattr(0, TCSANOW, &savedTermios);
    rawModeOn = 0;
  }
}

void FatalSignal(int sig) {
  PutTerminalBack();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(PutTerminalBack);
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

// ---------------------------------------------------------------------------------
// The keyboard on standard input.

class Keyboard {
 public:
  void Open(bool utf8) {
    decoder_ = KeyDecoder(utf8);
    alive_ = fcntl(0, F_GETFL) >= 0;
    if (alive_ && isatty(0) && tcgetattr(0, &savedTermios) == 0) {
      isTerminal_ = true;
      InstallTerminalGuards();
      EnterRawMode();
    }
  }

  // Keys are taken without line editing, echo or signals; output processing is
  // left as it was.
  void EnterRawMode() {
    if (!isTerminal_ || rawModeOn) return;
    termios raw = savedTermios;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) rawModeOn = 1;
  }

  void LeaveRawMode() {
    if (rawModeOn) {
      tcsetattr(0, TCSANOW, &savedTermios);
      rawModeOn = 0;
    }
  }

  // Asks standard input itself, at most once a millisecond (it may be asked in a
  // loop).
  bool KeyWaiting() {
    if (KeyBuffered() || !alive_) return decoder_.KeyReady();
    const int64_t now = TerminalNowMs();
    if (now == lastPollMs_) return false;
    lastPollMs_ = now;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) ReadInput((p.revents & POLLNVAL) != 0);
    return decoder_.KeyReady();
  }

  // What has been read; a lone ESC becomes the ESC key once its time is up.
  bool KeyBuffered() {
    if (decoder_.KeyReady()) return true;
    if (decoder_.Pending()) decoder_.Flush(TerminalNowMs());
    return decoder_.KeyReady();
  }

  // The door's look found standard input readable.
  void Polled(bool readable) {
    if (readable && alive_) ReadInput(false);
  }

  int ReadKey() {
    if (!decoder_.KeyReady()) KeyWaiting();
    return decoder_.NextKey();
  }

  int WaitHandle() const { return alive_ ? 0 : -1; }

 private:
  void ReadInput(bool invalid) {
    const int64_t now = TerminalNowMs();
    char buf[256];
    const ssize_t got = invalid ? 0 : read(0, buf, sizeof buf);
    if (got > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(got)), now);
      decoder_.Flush(now);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      alive_ = false;  // no keyboard from now on
      decoder_.Flush(now, true);
    }
  }

  KeyDecoder decoder_;
  bool alive_ = false;
  bool isTerminal_ = false;
  int64_t lastPollMs_ = -1;
};

// ---------------------------------------------------------------------------------

class NullConsole : public Console {
 public:
  void Output(const char*, std::size_t) override {}
  void Present(const ScreenImage&) override {}
  bool ShowsCells() const override { return false; }
  void CellsChanged(ScreenSource) override {}
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
};

// Standard output is not a terminal: the byte stream goes there as it is, in blocks
// (the writers hand over a line at a time; a write for each would cost more than
// the rest of the output path). What is held goes out when a block is full, at the
// door's looks once it has waited a few milliseconds, and before every wait.
class StreamConsole : public Console {
 public:
  explicit StreamConsole(bool utf8Keys) { keyboard_.Open(utf8Keys); }
  ~StreamConsole() override { Restore(); }

  void Output(const char* data, std::size_t n) override {
    if (n > kBlock - held_) {
      Flush();
      if (n >= kBlock) {
        TerminalWriteAll(1, data, n);
        return;
      }
    }
    if (held_ == 0) heldSinceMs_ = TerminalNowMs();
    std::memcpy(block_.get() + held_, data, n);
    held_ += n;
  }
  void Present(const ScreenImage&) override {}
  bool ShowsCells() const override { return false; }
  void CellsChanged(ScreenSource) override {}
  void Flush() override {
    if (held_ == 0) return;
    TerminalWriteAll(1, block_.get(), held_);
    held_ = 0;
  }
  bool KeyWaiting() override { return keyboard_.KeyWaiting(); }
  bool KeyBuffered() override { return keyboard_.KeyBuffered(); }
  int ReadKey() override { return keyboard_.ReadKey(); }
  int Watches(Watch* out, int max) override {
    if (max < 1 || keyboard_.WaitHandle() < 0) return 0;
    out[0] = Watch{keyboard_.WaitHandle()};
    return 1;
  }
  void Polled(const Watch* set, int n) override {
    keyboard_.Polled(n > 0 && set[0].readable);
    if (held_ != 0 && TerminalNowMs() - heldSinceMs_ >= kHoldMs) Flush();
  }
  void Suspend() override {
    Flush();
    keyboard_.LeaveRawMode();
  }
  void Resume() override { keyboard_.EnterRawMode(); }
  void Restore() override {
    Flush();
    keyboard_.LeaveRawMode();
  }
  int WaitHandle() const override { return keyboard_.WaitHandle(); }

 private:
  static constexpr std::size_t kBlock = 65536;
  static constexpr int64_t kHoldMs = 20;

  Keyboard keyboard_;
  std::unique_ptr<char[]> block_{new char[kBlock]};
  std::size_t held_ = 0;  // bytes of block_ not yet written
  int64_t heldSinceMs_ = 0;
};

// Standard output is a terminal: it shows the cells; the byte stream is not shown,
// so no byte of a caller or a file reaches the terminal except as a cell's glyph.
// The keyboard is put in raw mode before the presenter takes the terminal, and back
// after it has handed it back, so that the terminal ends as it was found. The cells
// are taken from the door's screen when the presenter can draw them (it draws at
// most every TerminalPresenter::kRefreshMs), not at every write.
class TerminalConsole : public Console {
 public:
  // The door's own console leaves its last frame in view at the end (the closing
  // lines); the monitor's does not.
  TerminalConsole(const std::string& footnote, bool frameStays) {
    InstallTerminalGuards();
    keyboard_.Open(true);
    presenter_.Start(footnote, frameStays);
  }
  ~TerminalConsole() override { Restore(); }

  void Output(const char*, std::size_t) override {}
  void Present(const ScreenImage& screen) override {
    changed_ = nullptr;
    if (!suspended_ && !restored_) presenter_.Show(screen);
  }
  void CellsChanged(ScreenSource source) override {
    if (changed_ == nullptr && TerminalNowMs() - shownMs_ >= TerminalPresenter::kRefreshMs) {
      Show(source);
    } else {
      changed_ = source;
    }
  }
  void Flush() override { ShowChanged(); }
  bool KeyWaiting() override { return keyboard_.KeyWaiting(); }
  bool KeyBuffered() override { return keyboard_.KeyBuffered(); }
  int ReadKey() override { return keyboard_.ReadKey(); }
  int Watches(Watch* out, int max) override {
    if (max < 1 || keyboard_.WaitHandle() < 0) return 0;
    out[0] = Watch{keyboard_.WaitHandle()};
    return 1;
  }
  void Polled(const Watch* set, int n) override {
    keyboard_.Polled(n > 0 && set[0].readable);
    if (changed_ != nullptr && TerminalNowMs() - shownMs_ >= TerminalPresenter::kRefreshMs) {
      ShowChanged();
    }
  }
  void Suspend() override {
    if (suspended_ || restored_) return;
    ShowChanged();
    suspended_ = true;
    presenter_.Suspend();
    keyboard_.LeaveRawMode();
  }
  void Resume() override {
    if (!suspended_ || restored_) return;
    suspended_ = false;
    keyboard_.EnterRawMode();
    presenter_.Resume();
  }
  void Restore() override {
    if (restored_) return;
    ShowChanged();
    restored_ = true;
    presenter_.Finish();
    keyboard_.LeaveRawMode();
  }
  int WaitHandle() const override { return keyboard_.WaitHandle(); }

 private:
  void Show(ScreenSource source) {
    shownMs_ = TerminalNowMs();
    Present(source());
  }
  void ShowChanged() {
    if (changed_ != nullptr) Show(changed_);
  }

  Keyboard keyboard_;
  TerminalPresenter presenter_;
  ScreenSource changed_ = nullptr;  // cells changed since they were last shown
  int64_t shownMs_ = INT64_MIN / 2;
  bool suspended_ = false;
  bool restored_ = false;
};

NullConsole nullConsole;
Console* current = &nullConsole;

}  // namespace

std::unique_ptr<Console> OpenStandardConsole(bool callerOwnsStdio) {
  if (callerOwnsStdio) return std::make_unique<NullConsole>();
  if (isatty(1)) return std::make_unique<TerminalConsole>("", true);
  // Keys typed on a terminal with the output redirected come as UTF-8 too.
  return std::make_unique<StreamConsole>(isatty(0));
}

std::unique_ptr<Console> OpenTerminalConsole(const std::string& footnote) {
  if (!isatty(1)) return nullptr;
  return std::make_unique<TerminalConsole>(footnote, false);
}

Console& CurrentConsole() { return *current; }
void SetConsole(Console* console) { current = console ? console : &nullConsole; }

}  // namespace platform
