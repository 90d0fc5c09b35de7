// The local console: the sysop's screen and keyboard.
//
// The door layer keeps the 80 x 25 cells of the local screen itself; the console
// only presents them and reads keys. When standard output is a terminal the cells
// are shown on it and the byte stream is not; when it is not a terminal, the local
// byte stream (everything the writers sent locally, colour sequences included) goes
// to standard output unchanged and Present() does nothing. Keys come as PC keyboard
// codes: an ordinary key gives its character, an extended key gives 0 and then its
// scan code (F1 3Bh .. F10 44h, Up 48h, Down 50h, Alt-C 2Eh, Alt-D 20h ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/poll.h"

namespace platform {

struct Cell {
  uint8_t ch = ' ';    // code page 437
  uint8_t attr = 0x07; // foreground + 16 x background (bit 7 blink)
};

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct ScreenImage {
  Cell cells[kScreenRows][kScreenCols];
  int cursorRow = 1;  // 1-based
  int cursorCol = 1;
};

// Where a console takes the cells from when it is ready to show them: the local
// screen's image, in screen order.
using ScreenSource = const ScreenImage& (*)();

class Console {
 public:
  virtual ~Console() = default;
  // The local copy of the output, as bytes. A console may hold them back for a
  // while (they go out in blocks); Flush() sends what it holds.
  virtual void Output(const char* data, std::size_t n) = 0;
  // Shows the cells (only what changed) when the console presents cells.
  virtual void Present(const ScreenImage& screen) = 0;
  // False for a console that never looks at the cells (it shows nothing, or only the
  // byte stream): it is not handed the image after every write.
  virtual bool ShowsCells() const { return true; }
  // The cells have changed. By default they are presented at once; a console that
  // shows them on a device (a terminal, a node monitor) takes them from source at a
  // pace of its own instead, at Polled() and at Flush().
  virtual void CellsChanged(ScreenSource source) {
    if (ShowsCells()) Present(source());
  }
  // The program is about to wait or pause: the bytes held back and the newest cells
  // go out now, so that the screen is up to date while nothing else happens.
  virtual void Flush() {}

  virtual bool KeyWaiting() = 0;
  // The next key code; only called when KeyWaiting() or KeyBuffered().
  virtual int ReadKey() = 0;
  // A key has been read already; never asks the system. A console with nothing to
  // look at (no Watches) answers as KeyWaiting() does.
  virtual bool KeyBuffered() { return KeyWaiting(); }
  // The descriptors to look at for this console (its keyboard, a monitor's sockets)
  // in the one poll() the door makes of everything that can bring input; at most
  // max, how many. Then Polled() with what the look found: the console reads the
  // keys that came, lets a monitor in, sends what has room.
  virtual int Watches(Watch* out, int max) {
    if (max < 1 || WaitHandle() < 0) return 0;
    out[0] = Watch{WaitHandle()};
    return 1;
  }
  virtual void Polled(const Watch* set, int n) {
    (void)set;
    (void)n;
  }
  // Hands the terminal to a child (the sysop's shell) and takes it back.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Puts the terminal back as it was found; safe to call more than once.
  virtual void Restore() {}
  virtual int WaitHandle() const { return -1; }
};

// Whose the program's standard input and output are. The sysop's: the local screen is
// shown there and the keyboard read from there. The caller's (the caller's line is
// there: the stdio channel): the local screen keeps its cells but has no presentation
// there and no key is read from there; the sysop watches through the node monitor. Not
// yet known: the caller's line is named by a drop file that is read later
// (LT_COMn=door32), and standard input and output could be that line.
enum class StandardIoOwner { kSysop, kCaller, kNotYetKnown };

// The console on the program's standard input and output, for their owner. While the
// owner is not yet known the console presents nothing and reads no key; it keeps the
// byte stream (the first 256 KB of it) and which screen to show, and hands them to
// the console of the owner once StandardIoOwnerKnown() names one.
std::unique_ptr<Console> OpenStandardConsole(StandardIoOwner owner);

// The caller's line has been opened and names the owner (kSysop or kCaller) of
// standard input and output. Only a standard console that waits for it changes; the
// first answer stands.
void StandardIoOwnerKnown(StandardIoOwner owner);

// True when standard output is a terminal and the sysop's: the standard console
// draws the local screen there, and no node monitor is needed. False when standard
// output is no terminal, is the caller's, or its owner is not yet known (it may turn
// out to be the caller's).
bool StandardOutputShowsTheScreen();

// The console of a program whose terminal is on standard output (the node monitor):
// the cells drawn on it, the footnote under them where the terminal has a 26th row,
// keys from standard input in raw mode. Null when standard output is not a terminal.
std::unique_ptr<Console> OpenTerminalConsole(const std::string& footnote);

Console& CurrentConsole();
void SetConsole(Console* console);  // nullptr: a console that shows nothing and has no keys

}  // namespace platform
