// What vorncheck looks for in the records of the bank's files (checks.h).
#include "tools/vorncheck/checks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>

#include "bank/file_errors.h"
#include "bank/records.h"
#include "base/coding.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace vorncheck {
namespace {

// Examines single records of the bank's files and adds a sentence to Findings for each problem,
// changing nothing in the files. CheckAccount and CheckJournalEntry take raw bytes: length bytes
// and marks are judged as stored, numbers and dates after decoding. NameIndex works across
// records: Add gathers the names first, then ReportDuplicates compares them. CheckConfigFile opens
// its file itself and judges it by the field table.
constexpr std::size_t kNameRoom = 35;
// A stored name is a length byte followed by room for 35 characters, 36 bytes in all.
constexpr std::size_t kNameBytes = kNameRoom + 1;

// Bytes from 0x80 up are not control codes: in code page 437 they are printable characters.
bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

// A text field as stored: its length byte (cut to the room) and characters.
std::string_view StoredText(const uint8_t* p, std::size_t room) {
  // A length byte of 200 in a name gives 35 characters, so a damaged length never leads past the
  // field. The view points into the record and is valid only as long as the record is.
  const std::size_t len = std::min<std::size_t>(p[0], room);
  return std::string_view(reinterpret_cast<const char*>(p + 1), len);
}

// The findings of one record, each made with the record's place in front only when
// there is one.
class Report {
 public:
  Report(std::string where, Findings* findings) : where_(std::move(where)), findings_(findings) {}
  Report(int32_t index, const uint8_t* rec, Findings* findings)
      : index_(index), rec_(rec), findings_(findings) {}
  void Add(const std::string& text) {
    if (where_.empty()) {
      where_ = "VORN.DAT record " + std::to_string(index_ + 1) + " \"" +
               Printable(StoredText(rec_, kNameRoom)) + "\"";
    }
    findings_->push_back(where_ + ": " + text);
  }

 private:
  int32_t index_ = 0;
  const uint8_t* rec_ = nullptr;
  std::string where_;
  Findings* findings_;
};

// Problems of a text field: a length above its room, control codes in it. what()
// names the field, asked for only when there is a finding.
template <typename What>
bool CheckText(const uint8_t* p, std::size_t room, const What& what, Report& report) {
  if (p[0] > room) {
    // What lies past the text's room is no part of it: the length is the finding.
    report.Add(what() + " has a length of " + std::to_string(p[0]) + ", above its " +
               std::to_string(room) + " characters");
    return false;
  }
  bool control = false;
  for (std::size_t i = 1; i <= p[0]; ++i) control |= IsControl(p[i]);
  if (!control) return true;
  for (std::size_t i = 1;; ++i) {
    if (IsControl(p[i])) {
      report.Add(what() + " holds the control code " + std::to_string(p[i]));
      return false;
    }
  }
}

// Century years are leap years only when 400 divides them: 2000 is one, 2100 is not.
bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; callers test it first.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// A date the DOS clock can give (1980 to 2107; a year below 100 counts from 1900, as
// the door counts it).
bool IsDosDate(int year, int month, int day) {
  // 96 becomes 1996, while 79 becomes 1979 and fails the range test below.
  if (year >= 0 && year < 100) year += 1900;
  if (year < 1980 || year > 2107 || month < 1 || month > 12) return false;
  return day >= 1 && day <= DaysInMonth(year, month);
}

// The number of the two digits at s[at], -1 when they are not two digits.
int TwoDigitsAt(std::string_view s, std::size_t at) {
  return at + 1 < s.size() && s[at] >= '0' && s[at] <= '9' && s[at + 1] >= '0' && s[at + 1] <= '9'
             ? (s[at] - '0') * 10 + (s[at + 1] - '0')
             : -1;
}

// Pads 0 to 9 only: 7 gives "07", and a negative number from a damaged record is shown as it is.
std::string TwoDigits(int n) { return (n < 10 && n >= 0 ? "0" : "") + std::to_string(n); }

// The raw slots: the sender's name (its length byte first) and the amount.
template <int kCount>
void CheckNotices(const uint8_t* slots, const char* kind, Report& report) {
  // Most slots are free (no sender, no amount): one look at all of them first.
  unsigned used = 0;
  for (int i = 0; i < kCount; ++i) {
    const uint8_t* slot = slots + static_cast<std::size_t>(i) * kTransferNoticeSize;
    used |= slot[0] | slot[kTransferNoticeAmountOffset] | slot[kTransferNoticeAmountOffset + 1];
  }
  if (used == 0) return;
  for (int i = 0; i < kCount; ++i) {
    const uint8_t* slot = slots + static_cast<std::size_t>(i) * kTransferNoticeSize;
    const uint16_t amount = coding::GetU16(slot, kTransferNoticeAmountOffset);
    if (slot[0] == 0 && amount == 0) continue;
    auto what = [&] { return std::string(kind) + " notice " + std::to_string(i + 1); };
    CheckText(slot, kNameRoom, [&] { return what() + "'s sender name"; }, report);
    if (slot[0] == 0) report.Add(what() + " is a free slot with an amount of " + std::to_string(amount));
  }
}

void CheckBalance(int32_t balance, const char* what, Report& report) {
  if (balance < 0) {
    report.Add(std::string(what) + " balance " + std::to_string(balance) +
               " is below 0 (an automatic deposit of a negative amount can do that)");
  } else if (balance > kHighestBalance) {
    report.Add(std::string(what) + " balance " + std::to_string(balance) +
               " is above 2147000000, the most the sysop can set");
  }
}

// A character that a shell word may hold without quotes.
bool PlainInShell(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("/._-+,:@%=", c) != nullptr;
}

}  // namespace

std::string Printable(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      // Control codes and bytes from 0x7F up become UTF-8 characters, so a raw control code from a
      // damaged file does not reach the terminal, and the result can have more bytes than the
      // input.
      platform::AppendCp437AsUtf8(b, &out);
    }
  }
  return out;
}

std::string ShellWord(const std::string& word) {
  if (!word.empty() && std::all_of(word.begin(), word.end(), PlainInShell)) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void CheckAccount(int32_t index, const uint8_t* rec, const std::string& bankDir, Findings* findings) {
  Report report(index, rec, findings);
  if (!CheckText(rec + kAccountNameOffset, kNameRoom, [] { return std::string("the name"); }, report) &&
      rec[kAccountNameOffset] > kNameRoom) {
    findings->back() += "; the door cannot find this account and opens a new one for its caller: "
                        "vorncheck --mend " + std::to_string(index + 1) + " " + ShellWord(bankDir) +
                        " puts its balances into the caller's account";
  }
  if (rec[kAccountNameOffset] == 0) {
    report.Add("the name is empty (an automatic deposit line without a colon makes one)");
  }
  const int16_t year = coding::GetI16(rec, kAccountLastYearOffset);
  const int16_t month = coding::GetI16(rec, kAccountLastMonthOffset);
  const int16_t day = coding::GetI16(rec, kAccountLastDayOffset);
  if (!IsDosDate(year, month, day)) {
    report.Add("the last visit's date " + std::to_string(year) + "-" + TwoDigits(month) + "-" +
               TwoDigits(day) + " is not a date");
  }
  if (rec[kAccountDeletedOffset] > 1) {
    report.Add("the deletion mark is " + std::to_string(rec[kAccountDeletedOffset]) + ", not 0 or 1");
  }
  CheckNotices<kTimeNoticeSlots>(rec + kAccountTimeNoticesOffset, "minute", report);
  CheckNotices<kKBytesNoticeSlots>(rec + kAccountKBytesNoticesOffset, "K-byte", report);
  CheckBalance(coding::GetI32(rec, kAccountTimeBalanceOffset), "the minute", report);
  CheckBalance(coding::GetI32(rec, kAccountKBytesBalanceOffset), "the K-byte", report);
}

bool JournalDate(std::string_view mmddyy, int* year, int* month, int* day) {
  if (mmddyy.size() != 8 || mmddyy[2] != '-' || mmddyy[5] != '-') return false;
  const int m = TwoDigitsAt(mmddyy, 0), d = TwoDigitsAt(mmddyy, 3), y = TwoDigitsAt(mmddyy, 6);
  if (y < 0 || m < 1 || m > 12) return false;
  const int full = y >= 80 ? 1900 + y : 2000 + y;
  if (d < 1 || d > DaysInMonth(full, m)) return false;
  *year = full;
  *month = m;
  *day = d;
  return true;
}

void CheckJournalEntry(int64_t index, const uint8_t* entry, Findings* findings) {
  const BankBookEntry e = DecodeBankBookEntry(entry);
  Report report("BankBook.Dat entry " + std::to_string(index + 1) + " \"" +
                    Printable(StoredText(entry, kNameRoom)) + "\"",
                findings);
  auto field = [](const char* name) { return [name] { return std::string(name); }; };
  CheckText(entry, kNameRoom, field("the name"), report);
  CheckText(entry + kBankBookDateOffset, 8, field("the date"), report);
  CheckText(entry + kBankBookTimeOffset, 5, field("the time"), report);
  CheckText(entry + kBankBookDescriptionOffset, 20, field("the description"), report);
  // MM-DD-YY and HH:MM, as the door writes them.
  const std::string& d = e.EntryDate.str();
  int year = 0, month = 0, day = 0;
  if (!JournalDate(d, &year, &month, &day)) {
    report.Add("the date \"" + Printable(d) + "\" is not MM-DD-YY");
  }
  const std::string& t = e.EntryTime.str();
  bool timeOk = t.size() == 5 && t[2] == ':';
  if (timeOk) {
    const int h = TwoDigitsAt(t, 0), m = TwoDigitsAt(t, 3);
    timeOk = h >= 0 && h <= 23 && m >= 0 && m <= 59;
  }
  if (!timeOk) report.Add("the time \"" + Printable(t) + "\" is not HH:MM");
}

std::string_view NameIndex::Name(uint32_t position) const {
  return std::string_view(names_).substr(std::size_t{position} * kNameBytes, kNameBytes);
}

namespace {

// A hash of a name's 36 bytes (zeros after the text), eight at a time.
std::size_t HashName(std::string_view slot) {
  uint64_t h = 0x9E3779B97F4A7C15u;
  for (std::size_t at = 0; at < kNameBytes; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, slot.data() + at, std::min<std::size_t>(8, kNameBytes - at));
    h = (h ^ word) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  return static_cast<std::size_t>(h);
}

}  // namespace

void NameIndex::Grow(std::size_t size) {
  std::vector<uint64_t> table(size, 0);
  const std::size_t mask = table.size() - 1;
  for (uint64_t entry : table_) {
    if (entry == 0) continue;
    std::size_t at = HashName(Name(static_cast<uint32_t>(entry) - 1)) & mask;
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = entry;
  }
  table_.swap(table);
}

void NameIndex::Reserve(std::size_t records) {
  names_.reserve(records * kNameBytes);
  indexes_.reserve(records);
  std::size_t size = 1024;
  while (size < (records + 1) * 2) size *= 2;
  if (size > table_.size()) Grow(size);
}

void NameIndex::Add(int32_t index, const uint8_t* rec) {
  const std::string_view text = StoredText(rec, kNameRoom);
  const uint32_t position = static_cast<uint32_t>(indexes_.size());
  const std::size_t at = names_.size();
  names_.resize(at + kNameBytes);  // zeros after the text
  names_[at] = static_cast<char>(text.size());
  std::memcpy(names_.data() + at + 1, text.data(), text.size());
  indexes_.push_back(index);
  // Kept at most half full, so that a look ends after a slot or two.
  if ((indexes_.size() + 1) * 2 > table_.size()) Grow(table_.empty() ? 1024 : table_.size() * 2);
  const std::string_view name = Name(position);
  const std::size_t mask = table_.size() - 1;
  const std::size_t hash = HashName(name);
  // An entry: the hash's high 32 bits, then 1 + the name's position. Names are
  // compared only where the hashes agree.
  const uint64_t tag = static_cast<uint64_t>(hash) & 0xFFFFFFFF00000000u;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t entry = table_[at];
    if (entry == 0) {
      table_[at] = tag | (position + 1);
      return;
    }
    const uint32_t held = static_cast<uint32_t>(entry) - 1;
    if ((entry & 0xFFFFFFFF00000000u) == tag && Name(held) == name) {
      twice_.emplace_back(held, index);
      indexes_.pop_back();  // the name is held: only its first holder is looked up
      names_.resize(names_.size() - kNameBytes);
      return;
    }
  }
}

void NameIndex::ReportDuplicates(Findings* findings) const {
  // Each name's holders, by its first holder (whose place in indexes_ grows with the
  // record number), in file order.
  std::map<uint32_t, std::vector<int32_t>> groups;
  for (const auto& [first, index] : twice_) {
    std::vector<int32_t>& g = groups[first];
    if (g.empty()) g.push_back(indexes_[first]);
    g.push_back(index);
  }
  for (const auto& [first, g] : groups) {
    std::string records;
    for (std::size_t k = 0; k < g.size(); ++k) {
      if (k > 0) records += k + 1 == g.size() ? " and " : ", ";
      records += std::to_string(g[k] + 1);
    }
    const std::string_view n = Name(first);
    findings->push_back("VORN.DAT records " + records + " have the same name \"" +
                        Printable(n.substr(1, static_cast<uint8_t>(n[0]))) + "\" (the door uses the first)");
  }
}

void CheckConfigFile(const std::string& name, Findings* findings) {
  // The door reads VORN.CFG, and VORNnn.CFG for a node started with /Nnn.
  const std::size_t nodeLength = name.size() - 8;  // "VORN" + node + ".CFG"
  if (nodeLength == 1) {
    findings->push_back(name + ": no door reads this name (the file of node 5 is VORN05.CFG; "
                               "vornupg renames the files of release 1.0x)");
  }
  platform::File file;
  int err = file.Open(name, platform::OpenMode::kRead);
  int64_t size = 0;
  if (err == platform::kOk) err = file.Size(&size);
  uint8_t rec[kConfigRecordSize];
  std::size_t got = 0;
  if (err == platform::kOk && size >= kConfigRecordSize) err = file.ReadAt(0, rec, sizeof rec, &got);
  if (err != platform::kOk) {
    findings->push_back(name + ": cannot be read: " + FileErrorWords(err));
    return;
  }
  if (size < kConfigRecordSize || got < sizeof rec) {
    std::string finding = name + ": " + std::to_string(size) +
                          " bytes, shorter than the 1000-byte record the door reads";
    if (size == 235) finding += " (a file of release 1.0x: vornupg converts it)";
    findings->push_back(finding);
    return;
  }
  const BankConfigRecord cfg = DecodeConfig(rec);
  for (const ConfigField& f : ConfigFields()) {
    if (f.Type == ConfigFieldType::kText) {
      if (rec[f.Offset] > f.Max) {
        findings->push_back(name + ": " + f.Name + " has a length of " + std::to_string(rec[f.Offset]) +
                            ", above its " + std::to_string(f.Max) + " characters");
      }
    } else if (f.Kind == ConfigValueKind::kForeground || f.Kind == ConfigValueKind::kBackground) {
      const int32_t v = ConfigNumber(cfg, f);
      if (v > f.Max) {
        findings->push_back(name + ": " + f.Name + " " + std::to_string(v) + " is not a " +
                            (f.Kind == ConfigValueKind::kBackground ? "background " : "") +
                            "colour (0 to " + std::to_string(f.Max) + ")");
      }
    }
  }
}

}  // namespace vorncheck
