// Automatic deposits (DEDIDIV.EXT) and the balance inquiry (VORN.TYM).
//
// DEDIDIV.EXT, left in `ExtFileDirectory` by other programs, holds lines
// "name:minutes". The node that first renames it to a name of its own posts it and
// deletes it; a node that loses the rename has nothing to post. Each line is one
// update of the named record under its lock, or a new account when there is none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void ProcessAutoDeposits();
void WriteInquiryFile();

// One line of DEDIDIV.EXT taken apart: the name (cut to 35, trailing spaces removed,
// proper-cased) and the minutes (0 when the text is not a number).
struct AutoDepositLine {
  std::string Name;
  int32_t Minutes = 0;
};
AutoDepositLine ParseAutoDepositLine(std::string_view line);
// A signed 32-bit number: leading spaces, an optional sign, decimal digits or "$" and
// hexadecimal digits; anything else (a trailing space too, or an overflow) gives 0.
int32_t ParseMinutes(std::string_view text);
