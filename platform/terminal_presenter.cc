#include "platform/terminal_presenter.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/terminal_io.h"

#ifdef VORN_HAVE_NCURSESW
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#undef lines
#undef columns
#endif

namespace platform {
namespace {

// ---------------------------------------------------------------------------------
// What a fatal signal writes to give the screen back: set while a presenter holds it.

char resetSequence[256];
volatile sig_atomic_t resetLength = 0;

void SetResetSequence(const std::string& s) {
  resetLength = 0;
  const std::size_t n = std::min(s.size(), sizeof resetSequence);
  std::memcpy(resetSequence, s.data(), n);
  resetLength = static_cast<sig_atomic_t>(n);
}

// A change of the terminal's size: noted by the handler, acted on by the drawer.
volatile sig_atomic_t sizeChanged = 0;
volatile sig_atomic_t wakeFd = -1;

void SizeChangedSignal(int) {
  const int saved = errno;
  sizeChanged = 1;
  if (wakeFd >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = write(wakeFd, &one, sizeof one);
    (void)ignored;
  }
  errno = saved;
}

void TerminalSize(int* rows, int* cols) {
  winsize ws{};
  *rows = kScreenRows;
  *cols = kScreenCols;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  }
}

// ---------------------------------------------------------------------------------
// How cells reach the terminal. Rows and columns are 0-based.

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Clear() = 0;
  virtual void Put(int row, int col, Cell cell) = 0;
  virtual void Cursor(int row, int col, bool visible) = 0;
  virtual void Flush() = 0;
  // Hands the terminal back (for a while, or for good), its screen as it was before
  // the program took it, or cleared where that cannot be had.
  virtual void Leave() = 0;
  virtual void Reenter() = 0;
  virtual void Resized(int rows, int cols) = 0;
};

// Plain ANSI sequences, for a terminal that ncursesw cannot drive: no terminal type
// named, one it does not know, or one without cursor addressing.
class AnsiBackend : public Backend {
 public:
  AnsiBackend() {
    SetResetSequence("\x1b[0m\x1b[?25h\r\n");
    out_ = "\x1b[0m\x1b[H\x1b[2J";
  }

  void Clear() override {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    attr_ = -1;
    row_ = -1;
  }

  void Put(int row, int col, Cell cell) override {
    if (row != row_ || col != col_) {
      out_ += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
    }
    if (cell.attr != attr_) {
      out_ += Sgr(cell.attr);
      attr_ = cell.attr;
    }
    AppendCp437AsUtf8(cell.ch, &out_);
    row_ = row;
    col_ = col + 1;
  }

  void Cursor(int row, int col, bool visible) override {
    out_ += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
    out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
    row_ = row;
    col_ = col;
  }

  void Flush() override {
    if (out_.empty()) return;
    // The cursor is hidden while the cells change, so that it does not run about.
    out_.insert(0, "\x1b[?25l");
    TerminalWriteAll(1, out_.data(), out_.size());
    out_.clear();
  }

  void Leave() override {
    out_ = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h";
    TerminalWriteAll(1, out_.data(), out_.size());
    out_.clear();
    attr_ = row_ = -1;
  }

  void Reenter() override {}
  void Resized(int, int) override { row_ = -1; }

 private:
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

  std::string out_;
  int attr_ = -1;
  int row_ = -1, col_ = -1;
};

#ifdef VORN_HAVE_NCURSESW

// ncursesw: the terminal type's own sequences, and its optimised updates (scrolling
// output moves lines rather than drawing them again).
class CursesBackend : public Backend {
 public:
  // Null when the terminal type is unknown or cannot place the cursor, or no UTF-8
  // character type can be had.
  static std::unique_ptr<Backend> Open() {
    // The glyphs go out as UTF-8 whatever the locale says; only the character type
    // is set, and only for this.
    const char* codeset = nullptr;
    if (setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
      if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) return nullptr;
    }
    const char* term = getenv("TERM");
    if (term == nullptr || *term == '\0') return nullptr;
    SCREEN* screen = TryTerminal(term);
    if (screen == nullptr) return nullptr;
    return std::unique_ptr<Backend>(new CursesBackend(screen));
  }

  ~CursesBackend() override {
    if (!isendwin()) endwin();
    delscreen(screen_);
  }

  void Clear() override { wclear(stdscr); }

  void Put(int row, int col, Cell cell) override {
    const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
    const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
    attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours_ == 16) {
      pair = static_cast<short>(bg * 16 + (fg ^ 7));
    } else if (colours_ == 8) {
      pair = static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
      if (fg > 7) attrs |= A_BOLD;
    } else if (fg > 7) {
      attrs |= A_BOLD;
    }
    cchar_t cc;
    setcchar(&cc, glyph, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
  }

  void Cursor(int row, int col, bool visible) override {
    wmove(stdscr, row, col);
    curs_set(visible ? 1 : 0);
  }

  void Flush() override { wrefresh(stdscr); }

  void Leave() override { endwin(); }

  void Reenter() override {
    wrefresh(stdscr);  // takes the terminal again
  }

  void Resized(int rows, int cols) override { resizeterm(rows, cols); }

 private:
  explicit CursesBackend(SCREEN* screen) : screen_(screen) {
    // Pending keys must never hold back a drawing: the keys are read elsewhere.
    typeahead(-1);
    nonl();
    idlok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
      static constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
      // Pair 0 is the terminal's own, made light grey on black: the pairs are
      // numbered so that it is the PC's usual colour.
      if (COLORS >= 16 && COLOR_PAIRS >= 128) {
        colours_ = 16;
      } else if (COLOR_PAIRS >= 64) {
        colours_ = 8;
      }
      if (colours_ != 0) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int bg = 0; bg < 8 && colours_ != 0; ++bg) {
        for (int fg = 0; fg < colours_; ++fg) {
          const int pair = bg * colours_ + (fg ^ 7);
          if (pair == 0) continue;
          init_pair(static_cast<short>(pair), static_cast<short>(kCurses[fg & 7] + (fg > 7 ? 8 : 0)),
                    kCurses[bg]);
        }
      }
    }
    std::string reset;
    for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
      const char* s = tigetstr(cap);
      if (s != nullptr && s != reinterpret_cast<char*>(-1)) reset += s;
    }
    SetResetSequence(reset + "\r\n");
  }

  static SCREEN* TryTerminal(const char* term) {
    SCREEN* screen = newterm(term, stdout, stdin);
    if (screen == nullptr) return nullptr;
    const char* cup = tigetstr("cup");
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
      endwin();
      delscreen(screen);
      return nullptr;
    }
    return screen;
  }

  SCREEN* screen_;
  int colours_ = 0;
};

#endif

}  // namespace

// ---------------------------------------------------------------------------------

struct TerminalPresenter::State {
  std::mutex mutex;
  std::thread drawer;
  int wake = -1;
  bool stop = false;

  std::unique_ptr<Backend> backend;
  std::string footnote;
  bool frameStays = false;  // the last frame is left as text when done
  ScreenImage frame;   // the newest frame
  ScreenImage drawn;   // what the terminal shows
  bool held = false;   // frame is newer than what is drawn
  bool whole = true;   // the next drawing draws everything
  bool notice = false; // the terminal shows the too-small notice
  bool suspended = false;
  bool started = false;
  bool finished = false;
  bool drewFrame = false;  // a frame has been shown
  int rows = kScreenRows, cols = kScreenCols;
  int64_t lastDrawMs = 0;

  void Draw() {
    held = false;
    lastDrawMs = TerminalNowMs();
    if (rows < kScreenRows || cols < kScreenCols) {
      if (notice && !whole) return;
      backend->Clear();
      const std::string text = "This terminal is " + std::to_string(cols) + " x " +
                               std::to_string(rows) + ": the screen needs 80 x 25.";
      for (int c = 0; c < cols && c < static_cast<int>(text.size()); ++c)
        backend->Put(0, c, Cell{static_cast<uint8_t>(text[c]), 0x07});
      backend->Cursor(0, 0, false);
      backend->Flush();
      notice = true;
      whole = false;
      return;
    }
    if (notice) whole = true;
    notice = false;
    if (whole) {
      backend->Clear();
      if (rows > kScreenRows) {
        for (int c = 0; c < cols && c < static_cast<int>(footnote.size()); ++c)
          backend->Put(kScreenRows, c, Cell{static_cast<uint8_t>(footnote[c]), 0x07});
      }
    }
    bool changed = whole;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        const Cell& cell = frame.cells[r][c];
        const Cell& old = drawn.cells[r][c];
        if (whole || cell.ch != old.ch || cell.attr != old.attr) {
          backend->Put(r, c, cell);
          changed = true;
        }
      }
    }
    const int cr = std::clamp(frame.cursorRow, 1, kScreenRows);
    const int cc = std::clamp(frame.cursorCol, 1, kScreenCols);
    if (changed || cr != drawn.cursorRow || cc != drawn.cursorCol) backend->Cursor(cr - 1, cc - 1, true);
    backend->Flush();
    drawn = frame;
    drawn.cursorRow = cr;
    drawn.cursorCol = cc;
    whole = false;
  }

  // The frame as plain text on the terminal handed back (glyphs only, no colours),
  // without its blank rows at the end, the cursor below it.
  void LeaveFrameAsText() {
    int last = kScreenRows;
    auto blank = [&](int r) {
      for (const Cell& c : frame.cells[r]) {
        if (c.ch != ' ' && c.ch != 0) return false;
      }
      return true;
    };
    while (last > 0 && blank(last - 1)) --last;
    std::string out;
    for (int r = 0; r < last; ++r) {
      std::string row;
      for (const Cell& c : frame.cells[r]) AppendCp437AsUtf8(c.ch, &row);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\r\n";
    }
    TerminalWriteAll(1, out.data(), out.size());
  }

  void NoteSize() {
    if (!sizeChanged) return;
    sizeChanged = 0;
    int r, c;
    TerminalSize(&r, &c);
    if (r == rows && c == cols) return;
    rows = r;
    cols = c;
    backend->Resized(rows, cols);
    whole = true;
    held = true;
  }

  // The drawing thread: draws a held frame when its time comes, and a new size.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
      int timeout = -1;
      if (!suspended) {
        NoteSize();
        if (held) {
          const int64_t due = lastDrawMs + kRefreshMs - TerminalNowMs();
          if (due <= 0) {
            Draw();
            continue;
          }
          timeout = static_cast<int>(due);
        }
      }
      lock.unlock();
      pollfd p{wake, POLLIN, 0};
      if (poll(&p, 1, timeout) > 0) {
        uint64_t n;
        ssize_t ignored = read(wake, &n, sizeof n);
        (void)ignored;
      }
      lock.lock();
    }
  }

  void Wake() {
    const uint64_t one = 1;
    ssize_t ignored = write(wake, &one, sizeof one);
    (void)ignored;
  }
};

TerminalPresenter::TerminalPresenter() : state_(std::make_unique<State>()) {}

TerminalPresenter::~TerminalPresenter() { Finish(); }

void TerminalPresenter::Start(const std::string& footnote, bool frameStays) {
  State& s = *state_;
  if (s.started) return;
  s.started = true;
  s.footnote = footnote;
  s.frameStays = frameStays;
  // Installed before the terminal library looks, so that it keeps its hands off.
  struct sigaction sa {};
  sa.sa_handler = SizeChangedSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
#ifdef VORN_HAVE_NCURSESW
  s.backend = CursesBackend::Open();
#endif
  if (!s.backend) s.backend = std::make_unique<AnsiBackend>();
  TerminalSize(&s.rows, &s.cols);
  s.backend->Resized(s.rows, s.cols);
  s.whole = true;
  s.Draw();

  s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wakeFd = s.wake;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  s.drawer = std::thread([&s] { s.Run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalPresenter::Show(const ScreenImage& screen) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.started || s.finished) return;
  s.frame = screen;
  const bool wasHeld = s.held;
  s.held = true;
  s.drewFrame = true;
  if (s.suspended) return;
  if (TerminalNowMs() - s.lastDrawMs >= kRefreshMs) s.Draw();
  else if (!wasHeld) s.Wake();  // a held frame has the drawer's wake-up already
}

void TerminalPresenter::Suspend() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.started || s.finished || s.suspended) return;
  s.suspended = true;
  s.backend->Leave();
  if (s.drewFrame) s.LeaveFrameAsText();
}

void TerminalPresenter::Resume() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.started || s.finished || !s.suspended) return;
  s.suspended = false;
  s.backend->Reenter();
  sizeChanged = 1;
  s.NoteSize();
  s.whole = true;
  s.Draw();
}

void TerminalPresenter::Finish() {
  State& s = *state_;
  if (!s.started || s.finished) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
    s.Wake();
  }
  if (s.drawer.joinable()) s.drawer.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The last frame is drawn before the terminal is handed back.
  if (!s.suspended && s.held) s.Draw();
  s.finished = true;
  if (!s.suspended) {
    s.backend->Leave();
    if (s.frameStays && s.drewFrame) s.LeaveFrameAsText();
  }
  s.backend.reset();
  resetLength = 0;
  wakeFd = -1;
  close(s.wake);
  s.wake = -1;
}

void ResetTerminalScreenFromSignal() {
  const sig_atomic_t n = resetLength;
  if (n <= 0) return;
  resetLength = 0;
  ssize_t ignored = write(1, resetSequence, static_cast<std::size_t>(n));
  (void)ignored;
}

}  // namespace platform
