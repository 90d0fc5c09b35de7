// The standard console: the sysop's terminal, or the byte stream where it is not.
//
//   standard output a terminal   the cells are drawn on it (presentation below);
//                                the byte stream is not shown
//   standard output anything else the local byte stream goes there unchanged
//   standard input                keys, through the key decoder; a terminal is put
//                                 in raw mode, and an absent or ended input is no
//                                 keyboard (never a hang-up)
//
// The terminal is put back as it was found at Restore(), at exit, on a fatal signal,
// and for the sysop's shell between Suspend() and Resume().
#include "door/platform/console.h"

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
#include <string>

#include "door/platform/cp437.h"
#include "door/platform/key_decoder.h"

namespace platform {
namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);  // vDSO: no system call
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes all of it, waiting while a non-blocking descriptor is full. A failing local
// write (the reader of a redirected output has gone) is dropped: the caller's visit
// does not depend on the sysop's copy.
void WriteAll(int fd, const char* data, std::size_t n) {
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

// ---------------------------------------------------------------------------------
// What the exit and fatal-signal handlers put back. Plain globals, so that a signal
// handler can use them (tcsetattr and write are async-signal-safe).

termios savedTermios;
volatile sig_atomic_t rawModeOn = 0;     // standard input is in raw mode
volatile sig_atomic_t drawingOn = 0;     // the cells are drawn on standard output
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\r\n";

void PutTerminalBack() {
  if (rawModeOn) {
    tcsetattr(0, TCSANOW, &savedTermios);
    rawModeOn = 0;
  }
  if (drawingOn) {
    drawingOn = 0;
    ssize_t ignored = write(1, kTerminalReset, sizeof kTerminalReset - 1);
    (void)ignored;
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

  bool KeyWaiting() {
    if (decoder_.KeyReady()) return true;
    const int64_t now = NowMs();
    decoder_.Flush(now);
    if (decoder_.KeyReady() || !alive_) return decoder_.KeyReady();
    // The writers ask between characters: the descriptor is asked at most once a
    // millisecond.
    if (now == lastPollMs_) return false;
    lastPollMs_ = now;
    pollfd p{0, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r > 0) {
      char buf[256];
      const ssize_t got = (p.revents & POLLNVAL) ? 0 : read(0, buf, sizeof buf);
      if (got > 0) {
        decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(got)), now);
        decoder_.Flush(now);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        alive_ = false;  // no keyboard from now on
        decoder_.Flush(now, true);
      }
    }
    return decoder_.KeyReady();
  }

  int ReadKey() {
    if (!decoder_.KeyReady()) KeyWaiting();
    return decoder_.NextKey();
  }

  int WaitHandle() const { return alive_ ? 0 : -1; }

 private:
  KeyDecoder decoder_;
  bool alive_ = false;
  bool isTerminal_ = false;
  int64_t lastPollMs_ = -1;
};

// ---------------------------------------------------------------------------------
// The presentation of the cells on a terminal: a plain ANSI writer that draws the
// cells that changed since the last frame, in the top-left corner of the terminal.

class AnsiPresenter {
 public:
  void Start() {
    MeasureTerminal();
    drawn_ = false;
    drawingOn = 1;
  }

  void Draw(const ScreenImage& screen) {
    std::string out;
    if (!drawn_) out = "\x1b[0m\x1b[2J";
    int row = -1, col = -1, attr = -1;
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Cell& cell = screen.cells[r][c];
        const Cell& old = last_.cells[r][c];
        if (drawn_ && cell.ch == old.ch && cell.attr == old.attr) continue;
        if (out.empty()) out = "\x1b[?25l";
        if (r != row || c != col) out += "\x1b[" + std::to_string(r + 1) + ';' + std::to_string(c + 1) + 'H';
        if (cell.attr != attr) {
          out += Sgr(cell.attr);
          attr = cell.attr;
        }
        AppendCp437AsUtf8(cell.ch, &out);
        row = r;
        col = c + 1;
      }
    }
    const int cr = Clamp(screen.cursorRow, rows_), cc = Clamp(screen.cursorCol, cols_);
    if (!out.empty() || cr != cursorRow_ || cc != cursorCol_) {
      if (out.empty()) out = "\x1b[?25l";
      out += "\x1b[" + std::to_string(cr) + ';' + std::to_string(cc) + "H\x1b[?25h";
      WriteAll(1, out.data(), out.size());
    }
    cursorRow_ = cr;
    cursorCol_ = cc;
    last_ = screen;
    drawn_ = true;
    haveImage_ = true;
  }

  // Clears the terminal for the sysop's shell; the next Draw() draws it all again.
  void Clear() {
    static constexpr char kClear[] = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h";
    WriteAll(1, kClear, sizeof kClear - 1);
    drawn_ = false;
    cursorRow_ = cursorCol_ = -1;
  }

  void Redraw() {
    MeasureTerminal();
    if (haveImage_) {
      drawn_ = false;
      Draw(ScreenImage(last_));
    }
  }

  // The final frame stays visible; the prompt that follows goes below it.
  void Finish() {
    if (!drawingOn) return;
    drawingOn = 0;
    const std::string out = "\x1b[0m\x1b[" + std::to_string(rows_) + ";1H\x1b[?25h\r\n";
    WriteAll(1, out.data(), out.size());
  }

 private:
  static int Clamp(int v, int max) { return v < 1 ? 1 : v > max ? max : v; }

  // Foreground, background and blink of a PC attribute, in the sixteen colours.
  static std::string Sgr(uint8_t attr) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0;";
    s += std::to_string(fg > 7 ? 90 + kAnsi[fg - 8] : 30 + kAnsi[fg]);
    s += ';';
    s += std::to_string(40 + kAnsi[bg]);
    if (attr & 0x80) s += ";5";
    s += 'm';
    return s;
  }

  void MeasureTerminal() {
    winsize ws{};
    rows_ = kScreenRows;
    cols_ = kScreenCols;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      if (ws.ws_row < rows_) rows_ = ws.ws_row;
      if (ws.ws_col < cols_) cols_ = ws.ws_col;
    }
  }

  ScreenImage last_;
  bool haveImage_ = false;  // last_ holds a frame
  bool drawn_ = false;      // the terminal shows last_
  int rows_ = kScreenRows, cols_ = kScreenCols;
  int cursorRow_ = -1, cursorCol_ = -1;
};

// ---------------------------------------------------------------------------------

class NullConsole : public Console {
 public:
  void Output(const char*, std::size_t) override {}
  void Present(const ScreenImage&) override {}
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
};

// Standard output is not a terminal: the byte stream goes there as it is.
class StreamConsole : public Console {
 public:
  explicit StreamConsole(bool utf8Keys) { keyboard_.Open(utf8Keys); }
  ~StreamConsole() override { Restore(); }

  void Output(const char* data, std::size_t n) override {
    if (restored_) return WriteAll(1, data, n);
    pending_.append(data, n);
    if (pending_.size() >= 4096) FlushOutput();
  }
  void Present(const ScreenImage&) override { FlushOutput(); }
  bool KeyWaiting() override { return keyboard_.KeyWaiting(); }
  int ReadKey() override { return keyboard_.ReadKey(); }
  void Suspend() override {
    FlushOutput();
    keyboard_.LeaveRawMode();
  }
  void Resume() override { keyboard_.EnterRawMode(); }
  void Restore() override {
    FlushOutput();
    keyboard_.LeaveRawMode();
    restored_ = true;
  }
  int WaitHandle() const override { return keyboard_.WaitHandle(); }

 private:
  void FlushOutput() {
    WriteAll(1, pending_.data(), pending_.size());
    pending_.clear();
  }
  Keyboard keyboard_;
  std::string pending_;
  bool restored_ = false;
};

// Standard output is a terminal: it shows the cells; the byte stream is not shown,
// so no byte of a caller or a file reaches the terminal except as a cell's glyph.
class TerminalConsole : public Console {
 public:
  TerminalConsole() {
    InstallTerminalGuards();
    keyboard_.Open(true);
    presenter_.Start();
  }
  ~TerminalConsole() override { Restore(); }

  void Output(const char*, std::size_t) override {}
  void Present(const ScreenImage& screen) override {
    if (!suspended_ && !restored_) presenter_.Draw(screen);
  }
  bool KeyWaiting() override { return keyboard_.KeyWaiting(); }
  int ReadKey() override { return keyboard_.ReadKey(); }
  void Suspend() override {
    if (suspended_ || restored_) return;
    suspended_ = true;
    presenter_.Clear();
    keyboard_.LeaveRawMode();
  }
  void Resume() override {
    if (!suspended_ || restored_) return;
    suspended_ = false;
    keyboard_.EnterRawMode();
    presenter_.Redraw();
  }
  void Restore() override {
    if (restored_) return;
    restored_ = true;
    presenter_.Finish();
    keyboard_.LeaveRawMode();
  }
  int WaitHandle() const override { return keyboard_.WaitHandle(); }

 private:
  Keyboard keyboard_;
  AnsiPresenter presenter_;
  bool suspended_ = false;
  bool restored_ = false;
};

NullConsole nullConsole;
Console* current = &nullConsole;

}  // namespace

std::unique_ptr<Console> OpenStandardConsole(bool callerOwnsStdio) {
  if (callerOwnsStdio) return std::make_unique<NullConsole>();
  if (isatty(1)) return std::make_unique<TerminalConsole>();
  // Keys typed on a terminal with the output redirected come as UTF-8 too.
  return std::make_unique<StreamConsole>(isatty(0));
}

Console& CurrentConsole() { return *current; }
void SetConsole(Console* console) { current = console ? console : &nullConsole; }

}  // namespace platform
