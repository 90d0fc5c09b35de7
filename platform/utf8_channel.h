// The caller's channel for a terminal that wants UTF-8.
//
// The door's texts are bytes of code page 437. A caller in a plain modern terminal
// (behind telnet or ssh) expects UTF-8 instead: there the box rules and blocks of the
// upper half would come out as broken characters, and a form feed clears nothing.
// This channel wraps the caller's real channel and translates both ways, so that the
// door above it still sends and receives CP437 only:
//   out  CP437 to UTF-8, after the door and before the line's own filter (telnet
//        doubles byte 255, which UTF-8 never holds);
//   in   UTF-8 to CP437, after the line's filter has taken the telnet commands out.
// The translation is the same as the local screen's: every byte is shown as the PC
// screen shows it, so the caller sees what the sysop sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/comm.h"

namespace platform {

// CP437 bytes to UTF-8 for the caller's terminal. Its state (an ANSI sequence begun)
// carries from one call to the next, so a text cut anywhere comes out the same.
//   - 0x20..0x7E, NUL, BEL, BS, TAB, LF, CR and ESC with every byte of an ANSI
//     sequence go out unchanged: the door sends them as controls.
//   - 0x80..0xFF, the other control codes 1..31 and 127 go out as the glyphs the PC
//     screen shows for them (the local screen shows them so too). As controls they
//     would act on a modern terminal in ways the door never meant: SO switches it to
//     line drawing, CAN and SUB cut a sequence off, ENQ makes it answer.
//   - A form feed, which such a terminal takes as a line feed at most, goes out in its
//     place as ESC [2J ESC [H: clear and home, as the form feed does on the PC screen.
//   - ESC [2J gets ESC [H after it: on the PC screen and BBS terminals clearing the
//     display also homes the cursor, on a modern terminal it does not.
class Cp437ToUtf8 {
 public:
  // The most bytes one CP437 byte can become (the form feed's seven).
  static constexpr std::size_t kMaxGrowth = 7;

  // Translates n bytes into out, which must have room for n * kMaxGrowth bytes;
  // returns how many it wrote.
  std::size_t Translate(const char* in, std::size_t n, char* out);
  // The same, appended to *out.
  void Append(std::string_view in, std::string* out);

 private:
  char* Ground(uint8_t b, char* out);
  char* Step(uint8_t b, char* out);

  enum : uint8_t { kGround, kEscape, kSequence } state_ = kGround;
  // Of the sequence begun: its parameters are digits and ';' only, and the first one's
  // value (capped, so a long run of digits cannot overflow it).
  bool plainParams_ = true;
  bool firstDone_ = false;
  uint16_t first_ = 0;
};

// UTF-8 from the caller to CP437 bytes. Its state (a character begun) carries from
// one call to the next, so a character split between two reads arrives whole.
//   - An ASCII byte is itself: keys that come as escape sequences (arrows, function
//     keys) are ASCII and pass for the door's key decoding.
//   - A character CP437 has becomes its byte (0x80..0xFF). One CP437 lacks is dropped,
//     and so is U+2302, the glyph of 127: the door would take it for a delete key.
//   - A broken sequence (a lead without its continuation bytes, a stray continuation
//     byte, a lead that cannot begin a character) and an overlong form, a surrogate or
//     a code point above U+10FFFF are dropped whole; the byte that broke a sequence
//     off starts afresh.
class Utf8ToCp437 {
 public:
  // Takes one byte; returns the CP437 byte of the character it completes, or -1 when
  // it completes none.
  int Feed(uint8_t b);
  // Appends the CP437 bytes of in to *out.
  void Feed(std::string_view in, std::string* out);
  // A character has begun and not ended.
  bool Pending() const { return need_ != 0; }

 private:
  uint8_t need_ = 0;   // continuation bytes still expected
  uint8_t low_ = 0x80;  // the range the next continuation byte must lie in, which
  uint8_t high_ = 0xBF; // rules out overlong forms, surrogates and beyond U+10FFFF
  char32_t cp_ = 0;
};

// Wraps the caller's channel for a terminal that wants UTF-8. Every operation keeps
// its meaning: Send() and Flush() carry the door's CP437 out as UTF-8, ReadChar() and
// the tests for a waiting byte give CP437; CharBuffered(), CarrierSeen() and Polled()
// ask the inner channel's own cheap forms and make no system call of their own; the
// wait handle, output room and block, carrier, DTR and flow control are the inner
// channel's. A partial character received waits inside the wrapper: CharBuffered()
// is true only when a whole one is there, and false only when the inner channel holds
// nothing more, so a door that waits on WaitHandle() misses nothing. inner must not be
// null.
std::unique_ptr<CommChannel> WrapUtf8Caller(std::unique_ptr<CommChannel> inner);

}  // namespace platform
