// The lines of a text drop file (DOOR32.SYS, DOOR.SYS), read as the file's codecs
// read them, and the one-sentence errors they give for a line that will not do.
//
// A drop file is the host's text: its lines end in CR LF or in LF alone (the Linux
// hosts write either, some both in one file), a last line may lack its end, and the
// text ends at a Ctrl-Z as every DOS text does. A value is its line without the
// blanks (spaces, tabs) around it. Nothing here keeps a line it is not asked for:
// a reader that never asks for a line (the password of DOOR.SYS) never sees it in
// a value or in an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace drop_lines {

// The longest line a codec takes, and the longest name: the account name is a text
// of 35 characters, and a name cut to fit would be another caller's.
constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxName = 35;
// How much of a bad line an error shows.
constexpr std::size_t kMaxShown = 40;

// Where one line lies in the bytes: its characters from Begin to End (a CR before
// its LF, or before the end of the text, is not one of them) and the first byte of
// the next line at Next.
struct LineSpan {
  std::size_t Begin = 0;
  std::size_t End = 0;
  std::size_t Next = 0;
};

// The lines of the text, up to a Ctrl-Z.
std::vector<LineSpan> SplitLines(std::string_view bytes);

// A value as an error shows it: in double quotes, control characters as "?", at
// most kMaxShown characters of it and then "...".
std::string Shown(std::string_view value);

// Reads the lines of one drop file by their numbers (from 1), each as what it holds,
// and keeps the first error as a sentence fit for the sysop's log, which names the
// file, the line and what the line should hold. Every reading function answers false
// once an error is kept, and leaves its out value as it was. The bytes must outlive
// the reader.
class LineReader {
 public:
  LineReader(std::string_view fileName, std::string_view bytes);

  std::size_t Count() const { return lines_.size(); }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // At least `needed` lines; otherwise the error says how many the file has and
  // that it should have `shouldHave` ("DOOR32.SYS has 9 lines; it should have 11").
  bool HasLines(std::size_t needed, std::string_view shouldHave);
  // A whole number from lo to hi, a sign allowed.
  bool Number(int line, std::string_view what, int64_t lo, int64_t hi, int64_t* out);
  // The same, without keeping an error when the line is not one: for a line that
  // has a stand-in.
  bool TryNumber(int line, int64_t lo, int64_t hi, int64_t* out) const;
  // A text of at most kMaxLine characters without control characters; may be empty.
  bool Value(int line, std::string_view what, Text<255>* out);
  // A caller's name: 1 to kMaxName characters, no control characters.
  bool Name(int line, std::string_view what, Text<35>* out);
  // The same, without keeping an error when the line is not one: for a name that
  // the door can do without.
  bool TryName(int line, Text<35>* out) const;
  // Keeps the error "<file> line <n> (<what>) " + rest, for a reader that checks a
  // value itself; answers false.
  bool Fail(int line, std::string_view what, std::string_view rest);

 private:
  // The line without the blanks around it; empty for a line the file lacks.
  std::string_view Raw(int line) const;
  // The line's value when it is no longer than kMaxLine and has no control
  // character; otherwise keeps the error.
  bool Checked(int line, std::string_view what, std::string_view* value);

  std::string file_;
  std::string_view bytes_;
  std::vector<LineSpan> lines_;
  std::string error_;
};

}  // namespace drop_lines
