// The configuration record as text (config_text.h).
#include "tools/vorncfg/config_text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "bank/records.h"
#include "platform/cp437.h"

// Where the install puts the sample text screens; the build names it.
#ifndef VORN_DATA_DIR
#define VORN_DATA_DIR "/usr/local/share/vornex"
#endif

namespace vorncfg {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, without a copy. The '\r' goes from the end only, which
// lets files with CR LF line ends be read like those with LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A byte the text form writes inside quotes: a character with a glyph of its own
// that is not the quote. Control codes (and 255, which shows as a blank) are #n.
bool Quotable(uint8_t b) { return b >= 0x20 && b != 0x7F && b != 0xFF; }

// UTF-8 text into code page 437 bytes, appended to *out.
bool Utf8ToCp437(std::string_view s, std::string* out, std::string* error) {
  // Each round decodes one character: the lead byte gives the length and the top bits, the bytes
  // after it six bits each. *out may already hold earlier pieces and is only added to; after a
  // failure it keeps what was converted before the bad character.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<uint8_t>(s[i]);
    char32_t cp = 0;
    std::size_t len = 0;
    if (lead < 0x80) {
      cp = lead;
      len = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      len = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      len = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      len = 4;
    } else {
      *error = "is not UTF-8 text (write a byte of code page 437 as #n)";
      return false;
    }
    // Checked before the loop below reads the following bytes, as a text may end in the middle of
    // a character.
    if (i + len > s.size()) {
      *error = "is not UTF-8 text (write a byte of code page 437 as #n)";
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      const auto next = static_cast<uint8_t>(s[i + k]);
      if ((next & 0xC0) != 0x80) {
        *error = "is not UTF-8 text (write a byte of code page 437 as #n)";
        return false;
      }
      // For the two bytes C3 A9 the lead leaves 3, and 3 * 64 + 0x29 gives 0xE9, the letter e with
      // an acute accent.
      cp = (cp << 6) | (next & 0x3F);
    }
    // A raw control code is refused even inside quotes; the #n form, which ParseText handles
    // without coming here, is the way to give one.
    if (cp < 0x20 || cp == 0x7F) {
      *error = "holds the control code " + std::to_string(static_cast<unsigned>(cp)) +
               " (write it as #" + std::to_string(static_cast<unsigned>(cp)) +
               " outside the quotes)";
      return false;
    }
    // ASCII has the same numbers in both sets and skips the table; a negative answer means that
    // the code page lacks the character.
    const int b = cp < 0x80 ? static_cast<int>(cp) : platform::UnicodeToCp437(cp);
    if (b < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      *error = std::string("holds the character ") + hex + ", which code page 437 does not have";
      return false;
    }
    out->push_back(static_cast<char>(b));
    i += len;
  }
  return true;
}

// A text value: quoted pieces and #n codes, or a bare text.
bool ParseText(std::string_view value, std::string* out, std::string* error) {
  out->clear();
  // The first character decides the form. A '#' needs a digit after it to count as a code, so #65
  // is one byte while #abc is a bare text of four characters. A bare text is taken whole, any
  // quotes further on included.
  const bool structured =
      !value.empty() && (value[0] == '"' || (value[0] == '#' && value.size() > 1 && IsDigit(value[1])));
  if (!structured) return Utf8ToCp437(value, out, error);
  std::size_t i = 0;
  while (i < value.size()) {
    // Blanks between pieces are dropped, so "AB" "CD" gives ABCD; a blank that matters has to
    // stand inside quotes.
    if (IsBlank(value[i])) {
      ++i;
    } else if (value[i] == '"') {
      std::string piece;
      ++i;
      bool closed = false;
      while (i < value.size()) {
        if (value[i] == '"') {
          // A doubled quote is one quote of the text and the piece goes on; a single one ends it.
          // Without the look at the next character, "a""b" would be read as two pieces and lose
          // its quote.
          if (i + 1 < value.size() && value[i + 1] == '"') {
            piece.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        piece.push_back(value[i++]);
      }
      if (!closed) {
        *error = "has no closing quote";
        return false;
      }
      // The piece is converted once it is complete, as its bytes were gathered one at a time and a
      // character may span several of them.
      if (!Utf8ToCp437(piece, out, error)) return false;
    } else if (value[i] == '#' && i + 1 < value.size() && IsDigit(value[i + 1])) {
      ++i;
      int code = 0;
      while (i < value.size() && IsDigit(value[i])) {
        code = code * 10 + (value[i] - '0');
        // Tested after each digit, so that a long row of digits stops at once and cannot overflow:
        // #256 goes 2, 25, 256 and is refused there.
        if (code > 255) {
          *error = "has a character code above 255";
          return false;
        }
        ++i;
      }
      out->push_back(static_cast<char>(code));
    } else {
      *error = "has \"" + std::string(value.substr(i)) +
               "\" after a quoted text (only \"...\" pieces and #n codes may follow)";
      return false;
    }
  }
  return true;
}

// Takes an optional sign and then digits to the very end: "+5" and "-3" are numbers, "5x" and "5
// 0" are not. *out is set only on success.
bool ParseNumber(std::string_view value, int64_t* out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // Catches both an empty value and a sign with nothing after it.
  if (i == value.size()) return false;
  int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (!IsDigit(value[i])) return false;
    n = n * 10 + (value[i] - '0');
    // Stopping here keeps n * 10 far within 64 bits, however many digits follow.
    if (n > (int64_t{1} << 40)) return false;  // far outside every field
  }
  *out = negative ? -n : n;
  return true;
}

// For a text field Max is a length, for the others the highest value.
std::string RangeText(const ConfigField& f) {
  if (f.Type == ConfigFieldType::kText) return "up to " + std::to_string(f.Max) + " characters";
  return std::to_string(f.Min) + " to " + std::to_string(f.Max);
}

// Comment lines of at most 78 characters: "# " and the words of text.
std::string CommentLines(std::string_view text) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t space = text.find(' ', at);
    if (space == std::string_view::npos) space = text.size();
    const std::string_view word = text.substr(at, space - at);
    // 76 characters and the "# " in front make the 78; the 1 is the blank before the word. A word
    // longer than that gets a line of its own and is not broken.
    if (!line.empty() && line.size() + 1 + word.size() > 76) {
      out += "# " + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = space + 1;
  }
  if (!line.empty()) out += "# " + line + "\n";
  return out;
}

// The names of a choice field, "A, B or C".
std::string ChoiceList(const ConfigField& f) {
  std::string out;
  // Choices is indexed by the field's value itself, not by its distance from Min.
  for (int32_t i = f.Min; i <= f.Max; ++i) {
    if (i > f.Min) out += i == f.Max ? " or " : ", ";
    out += f.Choices[i];
  }
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is defined for unsigned char values and EOF only, so a plain char that may be
    // negative is cast first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c))) return false;
  }
  return true;
}

}  // namespace

// These are the values that ConfigTemplate prints. A member not set here keeps what the record's
// own construction gives it.
BankConfigRecord DefaultConfig() {
  BankConfigRecord c;
  c.MinSecurity = 10;
  c.BankTitle = "Brackwater Savings & Loan";
  c.InactivityMinutes = 5;
  c.MaxTimeDeposit = 60;
  c.MaxTimeWithdraw = 60;
  c.MaxTimeTransfer = 30;
  c.LabelColour = 14;
  c.MenuBackColour = 1;
  c.KeyColour = 15;
  c.ValueColour = 11;
  c.ValueBackColour = 0;
  c.RuleColour = 9;
  c.MinMinutesToEnter = 5;
  c.MinMinutesBeforeDeposit = 0;
  c.MaxKBytesPurchase = 100;
  c.MinutesPerKByte = 2;
  c.MaxKBytesDeposit = 200;
  c.MaxKBytesWithdraw = 200;
  c.MaxTimeBalance = 1000;
  c.MaxKBytesBalance = 2000;
  c.MaxKBytesTransfer = 200;
  return c;
}

// Writes a value in the form that ParseValue reads. Choices are handled before the type test
// because they are stored as numbers but shown by name.
std::string FormatValue(const BankConfigRecord& cfg, const ConfigField& field) {
  if (field.Kind == ConfigValueKind::kChoice) {
    const int32_t n = ConfigNumber(cfg, field);
    // A number no choice has (a record written by something else) shows as it is.
    return n >= field.Min && n <= field.Max ? field.Choices[n] : std::to_string(n);
  }
  if (field.Type != ConfigFieldType::kText) return std::to_string(ConfigNumber(cfg, field));
  const std::string& text = (cfg.*field.TextMember).str();
  std::string out;
  bool inQuotes = false;
  // Quotes are opened and closed as the bytes change between characters and codes. The bytes A,
  // 13, B come out as "A"#13"B". As every printable character is inside quotes, a digit that
  // follows a code cannot be read as part of it.
  for (char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (Quotable(b)) {
      if (!inQuotes) out.push_back('"');
      inQuotes = true;
      if (ch == '"') out.push_back('"');
      if (b < 0x80) {
        out.push_back(ch);
      } else {
        // The record holds code page 437 but the text form is UTF-8, so the upper half is
        // translated back, the reverse of Utf8ToCp437.
        platform::AppendCp437AsUtf8(b, &out);
      }
    } else {
      if (inQuotes) out.push_back('"');
      inQuotes = false;
      out += "#" + std::to_string(b);
    }
  }
  if (inQuotes) out.push_back('"');
  // An empty text never opened a quote; the pair shows that the value is empty on purpose.
  if (out.empty()) out = "\"\"";
  return out;
}

std::string FormatConfig(const BankConfigRecord& cfg) {
  std::string out;
  for (const ConfigField& f : ConfigFields()) {
    out += std::string(f.Name) + " = " + FormatValue(cfg, f) + "\n";
  }
  return out;
}

std::string ConfigTemplate() {
  const BankConfigRecord defaults = DefaultConfig();
  std::string out =
      "# The bank's configuration, for vorncfg write.\n"
      "#\n"
      "# One `Name = value` line a field; a field left out takes the default shown.\n"
      "# Texts are written in double quotes (a quote inside doubled: \"\"). A directory\n"
      "# may be a Linux path (/srv/bbs/node1) or a DOS path as the BBS writes it\n"
      "# (C:\\BBS\\NODE1); empty is the bank directory itself. Colours are the PC text\n"
      "# colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,\n"
      "# 7 light grey, 8 dark grey, 9 light blue, 10 light green, 11 light cyan,\n"
      "# 12 light red, 13 light magenta, 14 yellow, 15 white; backgrounds 0 to 7.\n"
      "#\n"
      "# Sample text screens VORN.HLP, VORNBUM.TXT, VORNMIN.TXT and VORNUSE.TXT are in\n"
      "# " VORN_DATA_DIR ": copy them into the bank directory and edit them.\n";
  // The comment and the line below it are made from the same field table and the same defaults, so
  // the two agree, and a field added to the table appears here by itself.
  for (const ConfigField& f : ConfigFields()) {
    std::string range;
    switch (f.Kind) {
      case ConfigValueKind::kForeground: range = "a colour, 0 to 15"; break;
      case ConfigValueKind::kBackground: range = "a background colour, 0 to 7"; break;
      case ConfigValueKind::kDirectory: range = "a directory, " + RangeText(f); break;
      case ConfigValueKind::kText: range = "a text, " + RangeText(f); break;
      case ConfigValueKind::kNumber: range = RangeText(f); break;
      case ConfigValueKind::kChoice: range = "one of " + ChoiceList(f); break;
    }
    std::string meaning = f.Meaning;
    // The table's wording is made to start a sentence; the test for empty keeps meaning[0] from
    // being written in an empty string.
    if (!meaning.empty()) meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
    out += "\n" + CommentLines(meaning + ". (" + range + "; default " + FormatValue(defaults, f) + ")");
    out += std::string(f.Name) + " = " + FormatValue(defaults, f) + "\n";
  }
  return out;
}

// Gives a directory the separator at its end that the record stores, in the style of the path:
// "C:\BBS" becomes "C:\BBS\", "/srv/bbs" becomes "/srv/bbs/". A name with neither a backslash nor
// a drive gets '/'.
std::string NormaliseDirectory(std::string_view dir) {
  std::string out(dir);
  // Empty means the bank directory; a separator added here would turn it into the root.
  if (out.empty()) return out;
  const char last = out.back();
  if (last == '\\' || last == '/') return out;
  const bool dos = out.find('\\') != std::string::npos ||
                   (out.size() >= 2 && out[1] == ':' &&
                    ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z')));
  out.push_back(dos ? '\\' : '/');
  return out;
}

// Checks the value in full before storing it, so *cfg is unchanged when this returns false. The
// messages leave out the field's name, which ParseConfigText puts in front.
bool ParseValue(const ConfigField& field, std::string_view value, BankConfigRecord* cfg,
                std::string* error) {
  if (field.Type == ConfigFieldType::kText) {
    std::string text;
    // ParseText words its errors as the rest of a sentence: "has no closing quote" becomes "the
    // text has no closing quote".
    if (!ParseText(value, &text, error)) {
      *error = "the text " + *error;
      return false;
    }
    // Done before the length test, since the added separator takes up room too: a directory of
    // exactly Max characters without one is refused. The length counts code page 437 bytes, so an
    // accented letter is 1, not the 2 of its UTF-8 form.
    if (field.Kind == ConfigValueKind::kDirectory) text = NormaliseDirectory(text);
    if (text.size() > static_cast<std::size_t>(field.Max)) {
      *error = "the text has " + std::to_string(text.size()) + " characters" +
               (field.Kind == ConfigValueKind::kDirectory ? " with its separator" : "") +
               ", at most " + std::to_string(field.Max) + " fit";
      return false;
    }
    cfg->*field.TextMember = text;
    return true;
  }
  int64_t n = 0;
  // Numbers and choices need a value; a text field has returned above and may be empty.
  if (value.empty()) {
    *error = "no value";
    return false;
  }
  if (field.Kind == ConfigValueKind::kChoice) {
    for (int32_t i = field.Min; i <= field.Max; ++i) {
      if (SameIgnoringCase(value, field.Choices[i])) {
        SetConfigNumber(*cfg, field, i);
        return true;
      }
    }
    *error = "\"" + std::string(value) + "\" is not one of " + ChoiceList(field);
    return false;
  }
  if (!ParseNumber(value, &n)) {
    *error = "\"" + std::string(value) + "\" is not a whole number";
    return false;
  }
  // Compared in 64 bits, before the narrowing below: 4294967301 passes ParseNumber and would be
  // stored as 5 if it were cast first.
  if (n < field.Min || n > field.Max) {
    switch (field.Kind) {
      case ConfigValueKind::kForeground:
        *error = std::to_string(n) + " is not a colour: a colour is 0 to 15";
        break;
      case ConfigValueKind::kBackground:
        *error = std::to_string(n) + " is not a background colour: a background is 0 to 7";
        break;
      default:
        *error = std::to_string(n) + " is outside " + RangeText(field);
        break;
    }
    return false;
  }
  SetConfigNumber(*cfg, field, static_cast<int32_t>(n));
  return true;
}

// Goes through the whole text and gathers a problem for each bad line, so that one run shows them
// all. Fields the text leaves out keep what *cfg held on entry, and good lines are stored even
// when others are bad, so the caller has to look at the returned list before using *cfg.
std::vector<TextProblem> ParseConfigText(std::string_view text, BankConfigRecord* cfg,
                                         std::vector<GivenField>* given) {
  std::vector<TextProblem> problems;
  // *given lists just the fields whose value was stored; this list also has the refused ones, so
  // that a second line for such a field is still reported as given twice.
  std::vector<GivenField> seen;  // given, well or badly
  given->clear();
  // A byte-order mark that some editors put first is no part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line end; start then moves past the text and the loop ends.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const std::string_view line = Trim(raw);
    // A '#' makes a comment only at the start of a line. After a value it belongs to the value, so
    // "5 # minutes" is refused as a number.
    if (line.empty() || line[0] == '#') continue;
    // The first '=' divides the line; later ones are part of the value.
    const std::size_t eq = line.find('=');
    const std::string_view name = eq == std::string_view::npos ? line : Trim(line.substr(0, eq));
    if (eq == std::string_view::npos || !IsName(name)) {
      problems.push_back({lineNumber, "not a `Name = value` line: " + std::string(line)});
      continue;
    }
    const ConfigField* field = FindConfigField(name);
    if (field == nullptr) {
      problems.push_back({lineNumber, "unknown field \"" + std::string(name) + "\""});
      continue;
    }
    bool twice = false;
    for (const GivenField& g : seen) {
      // Fields are compared by address, which works as long as FindConfigField gives the same
      // entry for a name each time.
      if (g.Field == field) {
        problems.push_back({lineNumber, std::string(field->Name) + " is given twice (first on line " +
                                            std::to_string(g.Line) + ")"});
        // A flag is needed because a continue in here would go on with the inner loop, not with
        // the next line. The first value stays in force.
        twice = true;
        break;
      }
    }
    if (twice) continue;
    // Noted before the value is parsed, so that a refused value counts as well.
    seen.push_back({field, lineNumber});
    std::string error;
    if (!ParseValue(*field, Trim(line.substr(eq + 1)), cfg, &error)) {
      problems.push_back({lineNumber, std::string(field->Name) + ": " + error});
      continue;
    }
    given->push_back({field, lineNumber});
  }
  return problems;
}

}  // namespace vorncfg
