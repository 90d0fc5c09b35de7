// The configuration record as text, for the sysop: one `Name = value` line a field,
// in record order, under the names of the record's field table (bank.h).
//
//   # a comment line
//   DropFileDirectory = "C:\BBS\NODE1\"
//   MinSecurity = 10
//   BankTitle = "Brackwater Savings & Loan"
//
// Lines are `Name = value`, blank, or comments (a line whose first character other
// than a blank is '#'). Names are matched without regard to case. Numbers are
// decimal, with an optional sign, within the field's type (colours: 0 to 15 for a
// foreground, 0 to 7 for a background). A text is written in double quotes, a quote
// inside it doubled (""), its characters in UTF-8 and turned into the code page 437
// bytes the door shows; a byte with no character of its own (a control code) is
// written #n outside the quotes, and pieces follow each other: "Bank"#7"Loan". A text
// that does not begin with a quote (or with # and a digit) is taken bare, as it
// stands, without its outer blanks. A directory is stored with the separator the door
// expects at its end: "C:\BBS" becomes "C:\BBS\", "/srv/bbs" becomes "/srv/bbs/".
//
// Pure functions: nothing here touches a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bank/records.h"

namespace vorncfg {

// The values a field left out of a text takes: those of the sample bank.
BankConfigRecord DefaultConfig();

// The value of a field as the text form writes it.
std::string FormatValue(const BankConfigRecord& cfg, const ConfigField& field);
// Every field as a `Name = value` line, in record order.
std::string FormatConfig(const BankConfigRecord& cfg);
// A commented text with every field, its meaning, its range and its default, and
// where the sample text screens are installed (VORN_DATA_DIR).
std::string ConfigTemplate();

// Parses one value for field into cfg. False, with the reason in *error (which does
// not repeat the field's name), when the value does not fit the field.
bool ParseValue(const ConfigField& field, std::string_view value, BankConfigRecord* cfg,
                std::string* error);

// The form in which the door appends file names to a directory: empty stays empty,
// anything else ends in a separator (a backslash for a DOS path, else '/').
std::string NormaliseDirectory(std::string_view dir);

struct TextProblem {
  int Line = 0;
  std::string Message;
};
struct GivenField {
  const ConfigField* Field = nullptr;
  int Line = 0;
};

// Parses a whole text into *cfg, which holds the values of the fields left out on
// entry. Returns the problems found, every one with its line; *given lists the
// fields the text set, in the order of the text.
std::vector<TextProblem> ParseConfigText(std::string_view text, BankConfigRecord* cfg,
                                         std::vector<GivenField>* given);

}  // namespace vorncfg
