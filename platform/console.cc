// The standard console: the sysop's terminal, or the byte stream where it is not.
//
//   standard output a terminal   the cells are drawn on it (terminal_presenter.h);
//                                the byte stream is not shown
//   standard output anything else the local byte stream goes there unchanged
//   standard input                keys, through the key decoder; a terminal is put
//                                 in raw mode, and an absent or ended input is no
//                                 keyboard (never a hang-up)
//
// That is the sysop's console. When standard input and output are the caller's, the
// console shows nothing and reads nothing; while their owner is not yet known, it
// waits (WaitingConsole below).
//
// The terminal is put back as it was found at Restore(), at exit, on a fatal signal
// (terminal_io.h), and for the sysop's shell between Suspend() and Resume().
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
// The keyboard on standard input.

class Keyboard {
 public:
  void Open(bool utf8) {
    decoder_ = KeyDecoder(utf8);
    alive_ = fcntl(0, F_GETFL) >= 0;
    if (alive_ && mode_.Take(0)) EnterRawMode();
  }

  // Keys are taken without line editing, echo or signals; output processing is
  // left as it was.
  void EnterRawMode() {
    mode_.SetRaw(false);
  }

  void LeaveRawMode() { mode_.PutBack(); }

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
  TerminalMode mode_;  // standard input, when it is a terminal
  bool alive_ = false;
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

std::unique_ptr<Console> OpenSysopConsole() {
  if (isatty(1)) return std::make_unique<TerminalConsole>("", true);
  // Keys typed on a terminal with the output redirected come as UTF-8 too.
  return std::make_unique<StreamConsole>(isatty(0));
}

// Who standard input and output belong to, as the standard console was last told.
StandardIoOwner standardIoOwner = StandardIoOwner::kSysop;

// The standard console while the owner of standard input and output is not yet known:
// nothing is drawn on them and no key is read from them, since they may be the
// caller's. Once the owner is known it becomes the sysop's console, which is handed the
// byte stream kept so far and the screen to show, or stays a console that shows nothing
// (the caller's). The object stays the same, so that a node monitor in front of it
// needs no telling.
class WaitingConsole : public Console {
 public:
  WaitingConsole() { waiting_ = this; }
  ~WaitingConsole() override {
    if (waiting_ == this) waiting_ = nullptr;
  }

  // The console waiting for its owner, if there is one.
  static WaitingConsole* Waiting() { return waiting_; }

  void OwnerKnown(StandardIoOwner owner) {
    if (owner == StandardIoOwner::kNotYetKnown) return;
    waiting_ = nullptr;
    standardIoOwner = owner;
    if (owner == StandardIoOwner::kSysop) {
      inner_ = OpenSysopConsole();
      if (!held_.empty()) inner_->Output(held_.data(), held_.size());
      if (screen_) inner_->CellsChanged(screen_);
    }
    std::string().swap(held_);
  }

  void Output(const char* data, std::size_t n) override {
    if (inner_) inner_->Output(data, n);
    else if (Undecided()) held_.append(data, std::min(n, kHoldLimit - held_.size()));
  }
  void Present(const ScreenImage& screen) override {
    if (inner_) inner_->Present(screen);
  }
  bool ShowsCells() const override { return inner_ ? inner_->ShowsCells() : Undecided(); }
  void CellsChanged(ScreenSource source) override {
    if (inner_) inner_->CellsChanged(source);
    else if (Undecided()) screen_ = source;
  }
  void Flush() override {
    if (inner_) inner_->Flush();
  }
  bool KeyWaiting() override { return inner_ && inner_->KeyWaiting(); }
  int ReadKey() override { return inner_ ? inner_->ReadKey() : -1; }
  bool KeyBuffered() override { return inner_ && inner_->KeyBuffered(); }
  int Watches(Watch* out, int max) override { return inner_ ? inner_->Watches(out, max) : 0; }
  void Polled(const Watch* set, int n) override {
    if (inner_) inner_->Polled(set, n);
  }
  void Suspend() override {
    if (inner_) inner_->Suspend();
  }
  void Resume() override {
    if (inner_) inner_->Resume();
  }
  void Restore() override {
    if (inner_) inner_->Restore();
  }
  int WaitHandle() const override { return inner_ ? inner_->WaitHandle() : -1; }

 private:
  static constexpr std::size_t kHoldLimit = 256 * 1024;

  bool Undecided() const { return waiting_ == this; }

  static WaitingConsole* waiting_;
  std::unique_ptr<Console> inner_;  // the sysop's console, once it is known to be theirs
  std::string held_;                // the byte stream until then
  ScreenSource screen_ = nullptr;   // the screen to show, once there is one
};

WaitingConsole* WaitingConsole::waiting_ = nullptr;

NullConsole nullConsole;
Console* current = &nullConsole;

}  // namespace

std::unique_ptr<Console> OpenStandardConsole(StandardIoOwner owner) {
  standardIoOwner = owner;
  switch (owner) {
    case StandardIoOwner::kCaller:
      return std::make_unique<NullConsole>();
    case StandardIoOwner::kNotYetKnown:
      return std::make_unique<WaitingConsole>();
    case StandardIoOwner::kSysop:
      break;
  }
  return OpenSysopConsole();
}

void StandardIoOwnerKnown(StandardIoOwner owner) {
  if (WaitingConsole* console = WaitingConsole::Waiting()) console->OwnerKnown(owner);
}

bool StandardOutputShowsTheScreen() {
  return standardIoOwner == StandardIoOwner::kSysop && isatty(1);
}

std::unique_ptr<Console> OpenTerminalConsole(const std::string& footnote) {
  if (!isatty(1)) return nullptr;
  return std::make_unique<TerminalConsole>(footnote, false);
}

Console& CurrentConsole() { return *current; }
void SetConsole(Console* console) { current = console ? console : &nullConsole; }

}  // namespace platform
