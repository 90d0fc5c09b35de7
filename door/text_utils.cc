// Text helpers shared by the door layer and the bank.

#include "door/text_utils.h"

#include <string>

#include "door/drop_files.h"

// Only spaces go, tabs and other control bytes stay; a text of nothing but spaces comes back
// empty.
std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// A text too long for the width keeps its first characters, so 12345 at width 3 gives 123.
std::string PadLeft(std::string_view s, int width) {
  // A negative width cast to size_t would turn huge and ask for an enormous run of spaces.
  if (width < 0) width = 0;
  std::size_t w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

std::string PadRight(std::string_view s, int width) {
  if (width < 0) width = 0;
  std::size_t w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(s.substr(0, w));
  return std::string(s) + std::string(w - s.size(), ' ');
}

// A count below 1 gives an empty text; the gap in BuildStatusPages goes negative when name and
// location together pass 50 characters.
std::string RepeatChar(int count, char ch) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), ch) : std::string();
}

std::string LongToStr(int32_t value) { return std::to_string(value); }

std::string ProperCase(std::string_view s) {
  std::string out(s.substr(0, 255));
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    // Only a space or hyphen starts a new word, so "O'NEIL-SMITH" becomes "O'neil-Smith".
    bool start = i == 0 || out[i - 1] == ' ' || out[i - 1] == '-';
    if (start) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string FlagsText(uint8_t b) {
  std::string out(8, '-');
  // The lowest bit is the leftmost character: 5 gives "X-X-----".
  for (int k = 0; k < 8; ++k) {
    if (b & (1 << k)) out[k] = 'X';
  }
  return out;
}
