#include "platform/key_decoder.h"

#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

// The PC codes of a key alone and with Shift, Ctrl and Alt held.
struct PcKey {
  uint8_t base, shift, ctrl, alt;
};

constexpr PcKey kHome = {0x47, 0x47, 0x77, 0x97};
constexpr PcKey kUp = {0x48, 0x48, 0x8D, 0x98};
constexpr PcKey kPgUp = {0x49, 0x49, 0x84, 0x99};
constexpr PcKey kLeft = {0x4B, 0x4B, 0x73, 0x9B};
constexpr PcKey kRight = {0x4D, 0x4D, 0x74, 0x9D};
constexpr PcKey kEnd = {0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey kDown = {0x50, 0x50, 0x91, 0xA0};
constexpr PcKey kPgDn = {0x51, 0x51, 0x76, 0xA1};
constexpr PcKey kIns = {0x52, 0x52, 0x92, 0xA2};
constexpr PcKey kDel = {0x53, 0x53, 0x93, 0xA3};
constexpr PcKey kNone = {0, 0, 0, 0};

PcKey FunctionKey(int n) {  // 1..12
  if (n == 11) return {0x85, 0x87, 0x89, 0x8B};
  if (n == 12) return {0x86, 0x88, 0x8A, 0x8C};
  uint8_t i = static_cast<uint8_t>(n - 1);
  return {static_cast<uint8_t>(0x3B + i), static_cast<uint8_t>(0x54 + i),
          static_cast<uint8_t>(0x5E + i), static_cast<uint8_t>(0x68 + i)};
}

// Alt+letter: the scan code of the letter's key, A to Z.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The xterm modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8). The PC knows
// one modifier per key: Ctrl wins over Alt, Alt over Shift.
uint8_t WithModifier(const PcKey& key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return key.ctrl;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 1) return key.shift;
  return key.base;
}

PcKey TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    case 23: case 24: return FunctionKey(n - 12);
    default: return kNone;
  }
}

PcKey LetterKey(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return kNone;
  }
}

// Parameters "1;5" of a sequence; false when it holds anything but digits and ';'
// (private forms such as "?1" are replies, not keys).
bool ParseParams(std::string_view text, std::vector<int>* params) {
  params->assign(1, 0);
  for (char c : text) {
    if (c == ';') {
      params->push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& p = params->back();
      if (p < 10000) p = p * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c), nowMs);
}

void KeyDecoder::Feed(uint8_t byte, int64_t nowMs) {
  Flush(nowMs);
  lastMs_ = nowMs;
  if (utf8Need_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8Cp_ = (utf8Cp_ << 6) | (byte & 0x3F);
      if (--utf8Need_ == 0) {
        int ch = UnicodeToCp437(utf8Cp_);
        if (ch >= 0) Plain(static_cast<uint8_t>(ch));
      }
      return;
    }
    utf8Need_ = 0;  // a broken character is dropped; this byte starts afresh
    Start(byte);
    return;
  }
  if (seq_.empty()) {
    Start(byte);
    return;
  }
  if (seq_.size() == 1) {  // ESC alone so far
    if (byte == '[' || byte == 'O') {
      seq_.push_back(static_cast<char>(byte));
    } else if (byte == 0x1B) {
      Plain(27);  // the first ESC was the key itself; the second may open a sequence
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
      seq_.clear();
      Extended(kLetterScan[(byte | 0x20) - 'a']);
    } else {
      seq_.clear();
      Plain(27);
      Start(byte);
    }
    return;
  }
  if (seq_ == "\x1b[" && byte == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    seq_.push_back('[');
    return;
  }
  if (byte == '$' && seq_[1] == '[') {  // rxvt ends its Shift+key forms with '$'
    Finish('$');
    seq_.clear();
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    if (seq_.size() < 40) seq_.push_back(static_cast<char>(byte));
    else seq_[2] = '?';  // too long to be a key: dropped at its final byte
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    Finish(static_cast<char>(byte));
    seq_.clear();
    return;
  }
  // A control byte or a high byte cuts the sequence short: it is dropped, and the
  // byte is a key of its own.
  seq_.clear();
  Start(byte);
}

void KeyDecoder::Start(uint8_t byte) {
  if (byte == 0x1B) {
    seq_.assign(1, '\x1b');
  } else if (utf8_ && byte >= 0xC2 && byte <= 0xF4) {
    utf8Need_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    utf8Cp_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
  } else if (utf8_ && byte >= 0x80) {
    // a stray continuation byte or an invalid lead: not a character
  } else {
    Plain(byte);
  }
}

void KeyDecoder::Finish(char final) {
  bool ss3 = seq_[1] == 'O';
  if (seq_ == "\x1b[[") {
    if (final >= 'A' && final <= 'E') Extended(FunctionKey(final - 'A' + 1).base);
    return;
  }
  std::vector<int> p;
  if (!ParseParams(std::string_view(seq_).substr(2), &p)) return;
  uint8_t scan = 0;
  if (ss3) {
    // Keypad keys in application mode give their characters.
    if (final == 'M') return Plain(13);
    if (final >= 'p' && final <= 'y') return Plain(static_cast<uint8_t>('0' + final - 'p'));
    static constexpr std::string_view kKeypad = "*+,-./";
    if (final >= 'j' && final <= 'o') return Plain(static_cast<uint8_t>(kKeypad[final - 'j']));
    if (final == 'X') return Plain('=');
    if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl+arrow
      static constexpr PcKey kArrows[4] = {kUp, kDown, kRight, kLeft};
      scan = kArrows[final - 'a'].ctrl;
    } else {
      scan = WithModifier(LetterKey(final), p.back());
    }
  } else if (final == '~' || final == '$' || final == '^' || final == '@') {
    int modifier = p.size() > 1 ? p[1] : 1;
    if (final == '$') modifier = 2;       // rxvt: Shift
    else if (final == '^') modifier = 5;  // rxvt: Ctrl
    else if (final == '@') modifier = 6;  // rxvt: Ctrl+Shift
    scan = WithModifier(TildeKey(p[0]), modifier);
  } else if (final == 'Z') {
    scan = 0x0F;  // Shift+Tab
  } else if (final >= 'a' && final <= 'd') {  // rxvt's Shift+arrow
    static constexpr PcKey kArrows[4] = {kUp, kDown, kRight, kLeft};
    scan = kArrows[final - 'a'].shift;
  } else {
    scan = WithModifier(LetterKey(final), p.size() > 1 ? p[1] : 1);
  }
  if (scan != 0) Extended(scan);
}

void KeyDecoder::Extended(uint8_t scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

void KeyDecoder::EndPending() {
  utf8Need_ = 0;
  if (seq_ == "\x1b") {
    Plain(27);
  } else if (seq_ == "\x1bO") {
    Extended(kLetterScan['o' - 'a']);  // Alt-O, not the start of a sequence
  } else if (seq_ == "\x1b[") {
    Plain(27);
    Plain('[');
  }
  // A longer sequence that stopped short is no key.
  seq_.clear();
}

void KeyDecoder::Flush(int64_t nowMs, bool atEnd) {
  if (seq_.empty() && utf8Need_ == 0) return;
  if (atEnd || nowMs - lastMs_ >= kEscTimeoutMs) EndPending();
}

int64_t KeyDecoder::Deadline() const {
  if (seq_.empty() && utf8Need_ == 0) return -1;
  return lastMs_ + kEscTimeoutMs;
}

int KeyDecoder::NextKey() {
  if (keys_.empty()) return -1;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace platform
