// The accounts and the journal as CSV, for the sysop's own scripts: a header line of
// the records' field names, then one line a record, lines ending in LF. Texts are
// always in double quotes (a quote inside doubled) and in UTF-8, control codes as
// their PC glyphs, so that a damaged name never breaks a line; numbers are decimal.
// Record and Entry count from 1.
#pragma once

#include <cstdint>
#include <string>

namespace vorncheck {

std::string AccountCsvHeader();
std::string AccountCsvLine(int32_t index, const uint8_t* rec);
std::string JournalCsvHeader();
std::string JournalCsvLine(int64_t index, const uint8_t* entry);

}  // namespace vorncheck
