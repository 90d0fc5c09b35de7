// What vorncheck looks for in the records of the bank's files. Pure functions over
// record bytes: each finding is one line of the report, which names the file and
// the record and says what is wrong in the sysop's terms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorncheck {

using Findings = std::vector<std::string>;

// The largest balance the sysop can give an account; a balance beyond it, or below
// 0, is no balance the door makes.
constexpr int32_t kHighestBalance = 2147000000;

// A text of code page 437 as UTF-8 for the report, control codes shown as the glyphs
// the PC screen gives them, so that no byte of a damaged file acts on a terminal.
std::string Printable(std::string_view cp437);

// A record of VORN.DAT: the name (length, characters), the last visit's date, the
// deletion mark, the notice slots, the balances. index counts from 0. The raw bytes
// are looked at, and a finding's text is made only for a finding: a sound record
// costs no more than reading its fields. A name whose length is above its room is
// one the door never finds (it gives the caller a new account): the finding says
// how to mend it, `vorncheck --mend` with the record and bankDir.
void CheckAccount(int32_t index, const uint8_t* rec, const std::string& bankDir, Findings* findings);

// A word for a shell: itself when it is made of plain characters, else in single
// quotes.
std::string ShellWord(const std::string& word);

// An entry of BankBook.Dat: the name, date, time and description texts.
void CheckJournalEntry(int64_t index, const uint8_t* entry, Findings* findings);

// A journal date as the door writes it, MM-DD-YY: the year's last two digits at the
// time of writing. The century is chosen by a window: YY from 80 to 99 is 19YY, from
// 00 to 79 20YY. The DOS clock starts in 1980 and the door came out in 1991, so no
// journal holds an earlier entry; the window serves until 2079. False when the text
// is not such a date (a real day of its month included).
bool JournalDate(std::string_view mmddyy, int* year, int* month, int* day);

// The names of VORN.DAT's records, to find those that occur more than once as the
// door compares them (same length, same bytes: case counts): a hash table of record
// numbers over the names' bytes, so that each record costs one look. Holds 36 bytes
// and a few slots a record.
class NameIndex {
 public:
  // The record's name; records are added in file order, index counting from 0.
  void Add(int32_t index, const uint8_t* rec);
  // One finding for each name held by more than one record, in file order.
  void ReportDuplicates(Findings* findings) const;
  // Room for that many records, so that the index does not grow while it is filled.
  void Reserve(std::size_t records);

 private:
  std::string_view Name(uint32_t slot) const;
  void Grow(std::size_t size);
  std::string names_;              // 36 bytes a record: the length byte, then the text
  std::vector<int32_t> indexes_;   // the record of each name in names_
  std::vector<uint64_t> table_;    // a hash of the name and 1 + its position in indexes_; 0 free
  std::vector<std::pair<uint32_t, int32_t>> twice_;  // (first holder's position, record)
};

// A configuration file VORN*.CFG in the bank directory: whether the door reads that
// name, can read the file, and would show its texts and colours as meant.
void CheckConfigFile(const std::string& name, Findings* findings);

}  // namespace vorncheck
