#include "platform/utf8_channel.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B, kFormFeed = 0x0C;
constexpr char kClearAndHome[] = "\x1b[2J\x1b[H";
constexpr char kHome[] = "\x1b[H";

// What a byte becomes: up to three bytes of UTF-8. A length of 0 marks the bytes the
// translator's state machine handles (ESC, the form feed). Four bytes in all, so that
// the hot loop copies an entry with one store and then counts only its length.
struct OutBytes {
  char bytes[3];
  uint8_t len;
};
static_assert(sizeof(OutBytes) == 4);
using OutTable = std::array<OutBytes, 256>;

// Built from the code page table the local console's presentation uses, when the
// program starts (that table is constant data, ready before any code runs).
OutTable BuildTable() {
  OutTable t{};
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    AppendCp437AsUtf8(static_cast<uint8_t>(b), &utf8);
    OutBytes& e = t[static_cast<std::size_t>(b)];
    std::memcpy(e.bytes, utf8.data(), utf8.size());
    e.len = static_cast<uint8_t>(utf8.size());
  }
  // The controls the door sends as controls, as they are.
  for (uint8_t c : {0, 7, 8, 9, 10, 13}) t[c] = OutBytes{{static_cast<char>(c), 0, 0}, 1};
  t[kEsc].len = 0;
  t[kFormFeed].len = 0;
  return t;
}
const OutTable kTable = BuildTable();

// The bytes that do not go out as they are, of sixteen: a bit set for each. Bytes
// 0x20..0x7E, CR and LF go out as they are: nearly all of a text.
#if defined(__SSE2__)
inline unsigned OtherBytes(__m128i v) {
  // Moved up by 0x60, the printable bytes 0x20..0x7E are the signed bytes -128..-34,
  // and every other byte is above.
  const __m128i printable =
      _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x60)), _mm_set1_epi8(-33));
  const __m128i lineEnd =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(printable, lineEnd))) & 0xFFFF;
}
#else
inline unsigned OtherBytes(const uint8_t* in) {
  unsigned other = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const uint8_t b = in[i];
    if (!((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n')) other |= 1u << i;
  }
  return other;
}
#endif

// Copies sixteen bytes from in to out and says how many of them, from the first on,
// go out as they are. The bytes copied beyond those are overwritten by what comes
// next; the room for kMaxGrowth per byte covers them.
inline unsigned CopyPlain16(const uint8_t* in, char* out) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  const unsigned other = OtherBytes(v);
#else
  std::memcpy(out, in, 16);
  const unsigned other = OtherBytes(in);
#endif
  return other == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(other));
}

// Copies the sixteen bytes at in to out when all of them go out as they are.
inline bool CopyPlainTail(const uint8_t* in, char* out) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (OtherBytes(v) != 0) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
#else
  if (OtherBytes(in) != 0) return false;
  std::memcpy(out, in, 16);
#endif
  return true;
}

char* Put(char* out, const char* s, std::size_t n) {
  std::memcpy(out, s, n);
  return out + n;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Cp437ToUtf8

char* Cp437ToUtf8::Ground(uint8_t b, char* out) {
  const OutBytes& e = kTable[b];
  if (e.len != 0) return Put(out, e.bytes, e.len);
  if (b == kFormFeed) return Put(out, kClearAndHome, sizeof kClearAndHome - 1);
  state_ = kEscape;  // ESC
  *out = static_cast<char>(b);
  return out + 1;
}

// One byte outside the hot loop: a form feed, or a byte of an ANSI sequence.
char* Cp437ToUtf8::Step(uint8_t b, char* out) {
  if (state_ == kEscape) {
    if (b == '[') {
      state_ = kSequence;
      plainParams_ = true;
      firstDone_ = false;
      first_ = 0;
      *out = '[';
      return out + 1;
    }
    // A two-byte escape (ESC 7, ESC 8): its byte goes out as it is. A byte that
    // cannot end an escape goes out as any byte does, so that only well-formed UTF-8
    // ever reaches the caller.
    state_ = kGround;
    return Ground(b, out);
  }
  if (state_ == kSequence) {
    if (b >= 0x20 && b <= 0x3F) {  // parameters, private markers, intermediates
      if (b == ';') {
        firstDone_ = true;
      } else if (b >= '0' && b <= '9') {
        if (!firstDone_) first_ = static_cast<uint16_t>(std::min(first_ * 10 + (b - '0'), 9999));
      } else {
        plainParams_ = false;
      }
      *out = static_cast<char>(b);
      return out + 1;
    }
    state_ = kGround;
    if (b >= 0x40 && b <= 0x7E) {
      *out++ = static_cast<char>(b);
      if (b == 'J' && plainParams_ && first_ == 2) out = Put(out, kHome, sizeof kHome - 1);
      return out;
    }
    // A control code or a high byte breaks the sequence off and is output of its own.
  }
  return Ground(b, out);
}

std::size_t Cp437ToUtf8::Translate(const char* in, std::size_t n, char* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
  const uint8_t* end = p + n;
  char* o = out;
  while (p < end) {
    if (state_ != kGround) {
      o = Step(*p++, o);
      continue;
    }
    // Sixteen at a time while they go out as they are.
    const uint8_t* run = p;
    bool broken = false;
    while (end - p >= 16) {
      const unsigned plain = CopyPlain16(p, o);
      p += plain;
      o += plain;
      if (plain < 16) {
        broken = true;
        break;
      }
    }
    // The last few of a run that went out as it was: its last sixteen bytes, stored
    // over the copies of those before them, which are the same bytes.
    if (!broken && p < end && end - 16 >= run && CopyPlainTail(end - 16, o - (p - (end - 16)))) {
      o += end - p;
      p = end;
      break;
    }
    // Then through the table, up to a byte that goes out as it is. An entry is copied
    // whole with one store, its spare byte overwritten by the next.
    while (p < end) {
      const OutBytes& e = kTable[*p];
      if (e.len == 0) {  // ESC or the form feed
        o = Step(*p++, o);
        break;
      }
      std::memcpy(o, &e, sizeof e);
      o += e.len;
      ++p;
      if (e.len == 1 && end - p >= 16) break;
    }
  }
  return static_cast<std::size_t>(o - out);
}

void Cp437ToUtf8::Append(std::string_view in, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + in.size() * kMaxGrowth);
  out->resize(at + Translate(in.data(), in.size(), out->data() + at));
}

// ---------------------------------------------------------------------------------
// Utf8ToCp437

int Utf8ToCp437::Feed(uint8_t b) {
  if (need_ != 0) {
    if (b >= low_ && b <= high_) {
      cp_ = (cp_ << 6) | (b & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ != 0) return -1;
      // Only the upper half comes from a character of more than one byte: the rest
      // would be U+2302 as byte 127, a delete key.
      const int ch = UnicodeToCp437(cp_);
      return ch >= 0x80 ? ch : -1;
    }
    // Broken off: what was begun is dropped, and this byte starts afresh.
    need_ = 0;
    low_ = 0x80;
    high_ = 0xBF;
  }
  if (b < 0x80) return b;
  if (b < 0xC2 || b > 0xF4) return -1;  // a continuation byte, an overlong lead, not UTF-8
  if (b < 0xE0) {
    need_ = 1;
    cp_ = b & 0x1F;
  } else if (b < 0xF0) {
    need_ = 2;
    cp_ = b & 0x0F;
    if (b == 0xE0) low_ = 0xA0;   // below: an overlong form
    if (b == 0xED) high_ = 0x9F;  // above: a surrogate
  } else {
    need_ = 3;
    cp_ = b & 0x07;
    if (b == 0xF0) low_ = 0x90;   // below: an overlong form
    if (b == 0xF4) high_ = 0x8F;  // above: beyond U+10FFFF
  }
  return -1;
}

void Utf8ToCp437::Feed(std::string_view in, std::string* out) {
  for (char c : in) {
    const int ch = Feed(static_cast<uint8_t>(c));
    if (ch >= 0) out->push_back(static_cast<char>(ch));
  }
}

// ---------------------------------------------------------------------------------
// The channel

namespace {

class Utf8CallerChannel : public CommChannel {
 public:
  explicit Utf8CallerChannel(std::unique_ptr<CommChannel> inner)
      : inner_(std::move(inner)), buf_(new char[kChunk * Cp437ToUtf8::kMaxGrowth]) {}

  bool Initialise() override { return inner_->Initialise(); }

  SendResult Send(const char* data, std::size_t n) override {
    while (n > kChunk) {
      const SendResult r = inner_->Send(buf_.get(), out_.Translate(data, kChunk, buf_.get()));
      if (r != SendResult::kOk) return r;
      data += kChunk;
      n -= kChunk;
    }
    return inner_->Send(buf_.get(), out_.Translate(data, n, buf_.get()));
  }

  SendResult Flush() override { return inner_->Flush(); }

  bool CharReady() override { return Take(true); }

  int ReadChar() override {
    // The inner channel's ReadChar() reads the line when its buffer is empty, as a
    // ReadChar() of its own would.
    while (next_ < 0) {
      const int b = inner_->ReadChar();
      if (b < 0) return -1;
      next_ = in_.Feed(static_cast<uint8_t>(b));
    }
    const int c = next_;
    next_ = -1;
    return c;
  }

  bool OutputRoom() override { return inner_->OutputRoom(); }
  bool Carrier() override { return inner_->Carrier(); }
  void SetDtr(bool raised) override { inner_->SetDtr(raised); }
  void SetFlowControl(bool ctsRts) override { inner_->SetFlowControl(ctsRts); }
  int WaitHandle() const override { return inner_->WaitHandle(); }
  std::size_t OutputBlock() const override { return inner_->OutputBlock(); }
  bool CharBuffered() override { return Take(false); }
  bool CarrierSeen() override { return inner_->CarrierSeen(); }
  void Polled(bool readable) override { inner_->Polled(readable); }

 private:
  // Input bytes translated per call to the inner channel's Send().
  static constexpr std::size_t kChunk = 8192;

  // Decodes what the inner channel has until a whole character is there. ask: the
  // inner channel may ask the line (CharReady); else only its buffer is looked at.
  // One character at a time, so that a caller who floods the line fills the inner
  // channel's bounded buffer and the kernel's, never this one.
  bool Take(bool ask) {
    while (next_ < 0) {
      if (!(ask ? inner_->CharReady() : inner_->CharBuffered())) return false;
      const int b = inner_->ReadChar();
      if (b < 0) return false;
      next_ = in_.Feed(static_cast<uint8_t>(b));
    }
    return true;
  }

  std::unique_ptr<CommChannel> inner_;
  std::unique_ptr<char[]> buf_;
  Cp437ToUtf8 out_;
  Utf8ToCp437 in_;
  int next_ = -1;  // a CP437 byte decoded and not yet read
};

}  // namespace

std::unique_ptr<CommChannel> WrapUtf8Caller(std::unique_ptr<CommChannel> inner) {
  return std::make_unique<Utf8CallerChannel>(std::move(inner));
}

}  // namespace platform
