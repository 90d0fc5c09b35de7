// Automatic deposits (DEDIDIV.EXT) and the balance inquiry (VORN.TYM).
//
// DEDIDIV.EXT, left in `ExtFileDirectory` by other programs, holds lines
// "name:minutes". A node claims it by renaming it to a name of its own
// ("DEDIDIV." and the claim's number), posts it and deletes it. Each line is one
// update of the named record under its lock, or a new account when there is none.
//
// The nodes post one at a time (account_file.h's automatic deposits' lock); a node
// that finds another posting posts nothing. A claim that a node left behind, killed
// in the middle of it, is finished by the next node that posts, before anything
// else: each record carries the stamp of the last line posted into it, written with
// the line, so that exactly the lines not yet in are posted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether there is anything to post: DEDIDIV.EXT, or a claim left behind.
bool AutoDepositsWaiting();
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
