// Turns the bytes a terminal sends for its keys into PC keyboard codes.
//
// An ordinary byte gives itself; bytes with the eighth bit set are characters of
// code page 437, never a meta flag. The escape sequences of xterm, the Linux
// console, rxvt, tmux and screen (CSI and SS3 forms, with modifiers) for F1..F12,
// the arrows, Home, End, PgUp, PgDn, Ins and Del give 0 followed by the PC scan
// code, with the PC's own codes for their Shift, Ctrl and Alt forms. ESC followed
// by a letter is Alt+letter. A sequence that is not known is dropped whole. A NUL
// (Ctrl-@, Ctrl-Space) is the PC's Ctrl-2, 0 and scan code 03h: a code 0 always
// opens an extended key, so a lone 0 would make the next key its scan code.
//
// The decoder keeps no clock: it is told the time with each byte, and Flush() ends
// a sequence that stopped short (a lone ESC is the ESC key once kEscTimeoutMs have
// passed without a further byte).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

class KeyDecoder {
 public:
  static constexpr int kEscTimeoutMs = 30;

  // With utf8Input, multi-byte UTF-8 characters (a sysop's terminal) are turned
  // back into their CP437 byte; a character CP437 lacks is dropped.
  explicit KeyDecoder(bool utf8Input = false) : utf8_(utf8Input) {}

  void Feed(uint8_t byte, int64_t nowMs);
  void Feed(std::string_view bytes, int64_t nowMs);
  // Ends a pending sequence when kEscTimeoutMs have passed since its last byte
  // (atEnd: the input has ended, end it now).
  void Flush(int64_t nowMs, bool atEnd = false);
  // The time at which Flush() will end the pending sequence, or -1 when none is.
  int64_t Deadline() const;
  // A sequence has begun and not ended (Flush() may yet make it a key).
  bool Pending() const { return !seq_.empty() || utf8Need_ != 0; }

  bool KeyReady() const { return !keys_.empty(); }
  // The next code, or -1. An extended key is two codes: 0, then the scan code.
  int NextKey();

 private:
  void Start(uint8_t byte);
  void Finish(char final);
  void EndPending();
  void Extended(uint8_t scan);
  void Plain(uint8_t ch) {
    if (ch == 0) return Extended(0x03);
    keys_.push_back(ch);
  }

  bool utf8_;
  std::deque<int> keys_;
  std::string seq_;       // the pending sequence, ESC (or the UTF-8 lead) included
  int utf8Need_ = 0;      // continuation bytes still expected
  char32_t utf8Cp_ = 0;
  int64_t lastMs_ = 0;
};

}  // namespace platform
