// The accounts and the journal as CSV, for the sysop's own scripts: a header line of
// the records' field names, then one line a record, lines ending in LF. Texts are
// always in double quotes (a quote inside doubled) and in UTF-8, control codes as
// their PC glyphs, so that a damaged name never breaks a line; numbers are decimal.
// Record and Entry count from 1. Dates are YYYY-MM-DD in both: the accounts' LastDate
// as stored, the journal's EntryDate from its MM-DD-YY by the window of JournalDate
// (checks.h); an EntryDate that is no date is given as its stored text, quoted.
// EntryDayNumber is the figure the door stores beside the date: the date's Julian day
// number kept to its low 16 bits as a signed number, so that it wraps (2461409 for
// 2027-01-03 is stored as -28959); nothing reads it, and it is given as stored.
#pragma once

#include <cstdint>
#include <string>

namespace vorncheck {

std::string AccountCsvHeader();
std::string AccountCsvLine(int32_t index, const uint8_t* rec);
std::string JournalCsvHeader();
std::string JournalCsvLine(int64_t index, const uint8_t* entry);

}  // namespace vorncheck
