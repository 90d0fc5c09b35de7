// Small pieces the terminal code shares (the standard console, the presenter and the
// stdio channel): a steady millisecond count, a write that finishes or gives up, and
// the one way a terminal's mode is changed for a while and put back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Milliseconds on CLOCK_MONOTONIC (read through the vDSO: no system call).
int64_t TerminalNowMs();

// Writes all of data to fd, waiting while a non-blocking descriptor is full. A write
// that fails (the reader of a redirected output has gone) is dropped: the caller's
// visit does not depend on the sysop's copy.
void TerminalWriteAll(int fd, const char* data, std::size_t n);

// A terminal whose mode the program changes while it runs: the sysop's keyboard, the
// caller's terminal under the stdio channel. The mode the terminal was found in is put
// back by PutBack(), and in any case at the program's exit, on a fatal signal, and on
// an ending signal (SIGTERM, SIGHUP, SIGINT) that comes before the program has handlers
// of its own, so that no end leaves a terminal raw (a presenter's screen modes are
// reset first on those ends). The terminal is held through a descriptor of its own:
// what descriptors 0 and 1 come to name later (a hang-up puts /dev/null there) does
// not keep it from being put back. At most four terminals are held at once.
class TerminalMode {
 public:
  TerminalMode() = default;
  ~TerminalMode();  // PutBack(), and lets the terminal go
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // Takes the terminal on fd and keeps the mode it has now. False when fd is no
  // terminal or four are held already; nothing is changed then.
  bool Take(int fd);
  bool Taken() const { return slot_ >= 0; }
  // Puts the terminal in raw mode, the mode of a program that reads bytes as they
  // come: no line editing, no echo, no signals from keys, no CR or LF translation on
  // input, 8 bits, a read returns once a byte is there. With output, also no
  // processing of output (a CR LF goes out as it is); without, output is left as it
  // was found. False when the terminal refused (its mode stays as it was).
  bool SetRaw(bool output);
  // The mode found, back on the terminal, when SetRaw() changed it; SetRaw() may
  // follow again (the sysop's shell between two parts of a visit).
  void PutBack();

 private:
  int slot_ = -1;
};

// The handlers of the program's ends that put every held terminal back (see
// TerminalMode); installed by the first Take(), safe to call again.
void InstallTerminalGuards();

}  // namespace platform
