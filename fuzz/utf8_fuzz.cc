// The translation of a caller whose terminal wants UTF-8. The first byte of the input
// picks where the rest is cut in two; the rest is what the caller types, and then, as
// CP437, what the door sends.
//
// In: the decoder gives exactly what a reference decoder gives, written here apart
// from it from the standard's table of well-formed sequences (a complete character
// becomes its byte of the upper half, or its ASCII byte; everything else, a maximal
// broken or overlong part at a time, nothing); never more bytes than it was given;
// and the same bytes fed in two pieces, or a byte at a time, as fed whole.
// Out: whatever the door sends goes out as well-formed UTF-8 in which every clear of
// the display homes the cursor, cut in two pieces the same as whole, and comes back
// through the decoder as the same bytes, less the control codes shown as glyphs (ESC
// and the form feed, whose sequences come back as ASCII, are left out of that check).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "platform/utf8_channel.h"

namespace {

// The well-formed byte sequences: the range of each byte, the first byte choosing.
struct Form {
  int len;
  uint8_t lo[4], hi[4];
};
constexpr Form kForms[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// The reference: the CP437 bytes of the characters of s, and whether every byte of s
// belonged to a complete well-formed character.
std::string Reference(std::string_view s, bool* wellFormed) {
  std::string out;
  *wellFormed = true;
  std::size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    const Form* form = nullptr;
    for (const Form& f : kForms) {
      if (b >= f.lo[0] && b <= f.hi[0]) form = &f;
    }
    if (!form) {
      *wellFormed = false;
      ++i;
      continue;
    }
    int k = 1;
    while (k < form->len && i + k < s.size() && static_cast<uint8_t>(s[i + k]) >= form->lo[k] &&
           static_cast<uint8_t>(s[i + k]) <= form->hi[k]) {
      ++k;
    }
    if (k < form->len) {  // the maximal part that could have begun a character
      *wellFormed = false;
      i += static_cast<std::size_t>(k);
      continue;
    }
    char32_t cp = form->len == 1 ? b : b & (0x7F >> form->len);
    for (int j = 1; j < form->len; ++j) cp = (cp << 6) | (static_cast<uint8_t>(s[i + j]) & 0x3F);
    i += static_cast<std::size_t>(form->len);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    for (int c = 0x80; c <= 0xFF; ++c) {
      if (platform::Cp437ToUnicode(static_cast<uint8_t>(c)) == cp) {
        out.push_back(static_cast<char>(c));
        break;
      }
    }
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes.substr(0, 48)) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

std::size_t Count(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The bytes a CP437 text comes back as after a trip out and in.
bool ComesBack(uint8_t b) {
  return (b >= 0x20 && b != 0x7F) || b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 13;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::Bytes(data + 1, size - 1);
  const std::size_t cut = text.size() * data[0] / 255;

  // In.
  std::string whole;
  platform::Utf8ToCp437().Feed(text, &whole);
  bool wellFormed = false;
  const std::string expected = Reference(text, &wellFormed);
  fuzz::Check(whole == expected, "decoded " + Hex(whole) + ", the reference " + Hex(expected));
  fuzz::Check(whole.size() <= text.size(), "the decoder made bytes");
  {
    platform::Utf8ToCp437 d;
    std::string pieces;
    d.Feed(text.substr(0, cut), &pieces);
    d.Feed(text.substr(cut), &pieces);
    fuzz::Check(pieces == whole, "cut at " + std::to_string(cut) + " decoded " + Hex(pieces));
    platform::Utf8ToCp437 one;
    std::string bytes;
    for (char c : text) {
      const int ch = one.Feed(static_cast<uint8_t>(c));
      if (ch >= 0) bytes.push_back(static_cast<char>(ch));
    }
    fuzz::Check(bytes == whole, "a byte at a time decoded " + Hex(bytes));
  }

  // Out.
  std::string sent;
  platform::Cp437ToUtf8().Append(text, &sent);
  bool sentWellFormed = false;
  Reference(sent, &sentWellFormed);
  fuzz::Check(sentWellFormed, "the caller was sent broken UTF-8: " + Hex(sent));
  fuzz::Check(Count(sent, "\x1b[2J") == Count(sent, "\x1b[2J\x1b[H"),
              "a clear of the display without the home: " + Hex(sent));
  {
    platform::Cp437ToUtf8 e;
    std::string pieces;
    e.Append(text.substr(0, cut), &pieces);
    e.Append(text.substr(cut), &pieces);
    fuzz::Check(pieces == sent, "cut at " + std::to_string(cut) + " sent " + Hex(pieces));
  }
  std::string plain, back, kept;
  for (char c : text) {
    if (c != '\x1b' && c != '\x0c') plain.push_back(c);
  }
  for (char c : plain) {
    if (ComesBack(static_cast<uint8_t>(c))) kept.push_back(c);
  }
  std::string plainSent;
  platform::Cp437ToUtf8().Append(plain, &plainSent);
  platform::Utf8ToCp437().Feed(plainSent, &back);
  fuzz::Check(back == kept, "out and in gave " + Hex(back) + " for " + Hex(kept));
  return 0;
}
