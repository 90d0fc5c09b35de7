// Lines of the text drop files, and their errors.
#include "door/drop_lines.h"

#include <algorithm>

namespace drop_lines {

namespace {

constexpr char kCtrlZ = '\x1a';

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The cast matters where plain `char` is signed: a byte such as 0x82 would be negative, fall below
// 0x20 and make an accented name unreadable. A tab counts as a control character too, so one
// inside a value is refused while those around it are gone after `Strip`.
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}

std::string_view Strip(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Kept apart so that `Number` can word an error for each case; `TryNumber` looks for `kOk` alone.
enum class NumberRead { kOk, kEmpty, kNotNumber, kOutOfRange };

// A sign, then decimal digits and nothing else; leading zeros allowed.
NumberRead ReadNumber(std::string_view s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty()) return NumberRead::kEmpty;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A sign with nothing after it is not a number, while a line with nothing at all is empty.
  if (s.empty()) return NumberRead::kNotNumber;
  int64_t value = 0;
  bool tooLarge = false;
  for (char c : s) {
    if (c < '0' || c > '9') return NumberRead::kNotNumber;
    // Past any range a drop file uses: the digits are still checked, the value not.
    if (value > 100000000000LL) tooLarge = true;
    // The limit is tested before this step, so the value ends at 1,000,000,000,009 at most and
    // cannot overflow 64 bits.
    if (!tooLarge) value = value * 10 + (c - '0');
  }
  // Answered only after the loop, so a long run of digits ending in a letter is still "not a
  // number" rather than out of range.
  if (tooLarge) return NumberRead::kOutOfRange;
  if (negative) value = -value;
  if (value < lo || value > hi) return NumberRead::kOutOfRange;
  *out = value;
  return NumberRead::kOk;
}

}  // namespace

std::vector<LineSpan> SplitLines(std::string_view bytes) {
  // Without a Ctrl-Z `find` gives `npos`, and the minimum turns that into the whole size.
  const std::size_t end = std::min(bytes.find(kCtrlZ), bytes.size());
  std::vector<LineSpan> lines;
  std::size_t at = 0;
  while (at < end) {
    LineSpan line;
    line.Begin = at;
    const std::size_t lf = bytes.find('\n', at);
    // An LF beyond the Ctrl-Z and no LF at all (`npos`) both fail this test, and the line then
    // stops at the end of the text.
    const std::size_t stop = lf < end ? lf : end;
    line.End = stop;
    // The first test keeps an empty line from looking at the byte before its own start. One CR is
    // dropped; a second stays and `Checked` refuses it as a control character.
    if (line.End > line.Begin && bytes[line.End - 1] == '\r') --line.End;
    line.Next = lf < end ? lf + 1 : end;
    lines.push_back(line);
    at = line.Next;
  }
  return lines;
}

std::string Shown(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size() && i < kMaxShown; ++i) {
    out += IsControl(value[i]) ? '?' : value[i];
  }
  if (value.size() > kMaxShown) out += "...";
  out += '"';
  return out;
}

LineReader::LineReader(std::string_view fileName, std::string_view bytes)
    : file_(fileName), bytes_(bytes), lines_(SplitLines(bytes)) {}

bool LineReader::HasLines(std::size_t needed, std::string_view shouldHave) {
  if (Failed()) return false;
  if (lines_.size() >= needed) return true;
  if (lines_.empty()) {
    error_ = file_ + " is empty; it should have " + std::string(shouldHave);
  } else {
    error_ = file_ + " has " + std::to_string(lines_.size()) +
             (lines_.size() == 1 ? " line" : " lines") + "; it should have " +
             std::string(shouldHave);
  }
  return false;
}

std::string_view LineReader::Raw(int line) const {
  // A line the file lacks looks just like an empty one: `Value` accepts it, `Number` and `Name`
  // call it empty. `HasLines` is what tells the two apart.
  if (line < 1 || static_cast<std::size_t>(line) > lines_.size()) return {};
  const LineSpan& l = lines_[static_cast<std::size_t>(line) - 1];
  return Strip(bytes_.substr(l.Begin, l.End - l.Begin));
}

bool LineReader::Fail(int line, std::string_view what, std::string_view rest) {
  // Later failures leave the first sentence standing.
  if (!Failed()) {
    error_ = file_ + " line " + std::to_string(line) + " (" + std::string(what) + ") " +
             std::string(rest);
  }
  return false;
}

bool LineReader::Checked(int line, std::string_view what, std::string_view* value) {
  if (Failed()) return false;
  const std::string_view v = Raw(line);
  // Measured after stripping, so blanks around a value do not count towards the limit.
  if (v.size() > kMaxLine) {
    return Fail(line, what,
                "is " + std::to_string(v.size()) + " characters long, more than " +
                    std::to_string(kMaxLine));
  }
  for (char c : v) {
    if (IsControl(c)) {
      return Fail(line, what,
                  "holds a control character (byte " +
                      std::to_string(static_cast<unsigned char>(c)) + "): " + Shown(v));
    }
  }
  *value = v;
  return true;
}

bool LineReader::Number(int line, std::string_view what, int64_t lo, int64_t hi,
                        int64_t* out) {
  std::string_view v;
  if (!Checked(line, what, &v)) return false;
  switch (ReadNumber(v, lo, hi, out)) {
    case NumberRead::kOk:
      return true;
    case NumberRead::kEmpty:
      return Fail(line, what, "is empty; it should hold a number");
    case NumberRead::kNotNumber:
      return Fail(line, what, "is not a number: " + Shown(v));
    case NumberRead::kOutOfRange:
      break;
  }
  // Takes off the quotes `Shown` adds: 70000 against 0 to 65535 reads "is 70000, outside 0 to
  // 65535".
  std::string shown = Shown(v);
  shown = shown.substr(1, shown.size() - 2);
  return Fail(line, what,
              "is " + shown + ", outside " + std::to_string(lo) + " to " + std::to_string(hi));
}

bool LineReader::TryNumber(int line, int64_t lo, int64_t hi, int64_t* out) const {
  const std::string_view v = Raw(line);
  // No control character check is needed, since `ReadNumber` refuses whatever is not a digit after
  // the sign.
  return v.size() <= kMaxLine && ReadNumber(v, lo, hi, out) == NumberRead::kOk;
}

bool LineReader::Value(int line, std::string_view what, Text<255>* out) {
  std::string_view v;
  if (!Checked(line, what, &v)) return false;
  *out = v;
  return true;
}

bool LineReader::Name(int line, std::string_view what, Text<35>* out) {
  std::string_view v;
  if (!Checked(line, what, &v)) return false;
  if (v.empty()) return Fail(line, what, "is empty; it should hold the caller's name");
  // The size is in bytes, so a UTF-8 letter of two bytes counts twice.
  if (v.size() > kMaxName) {
    return Fail(line, what,
                "is " + std::to_string(v.size()) + " characters long, more than the " +
                    std::to_string(kMaxName) + " of a name: " + Shown(v));
  }
  *out = v;
  return true;
}

bool LineReader::TryName(int line, Text<35>* out) const {
  // Repeats the tests of `Name` on the raw line because `Checked` would keep an error.
  const std::string_view v = Raw(line);
  if (v.empty() || v.size() > kMaxName) return false;
  for (char c : v) {
    if (IsControl(c)) return false;
  }
  *out = v;
  return true;
}

}  // namespace drop_lines
