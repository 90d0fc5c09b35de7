// What vorncheck looks for in the records of the bank's files (checks.h).
#include "tools/vorncheck/checks.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "bank/numbers.h"
#include "bank/records.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "tools/vorncheck/bank_reader.h"

namespace vorncheck {
namespace {

constexpr std::size_t kNameRoom = 35;
constexpr std::size_t kNameBytes = kNameRoom + 1;

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

// A text field as stored: its length byte (cut to the room) and characters.
std::string_view StoredText(const uint8_t* p, std::size_t room) {
  const std::size_t len = std::min<std::size_t>(p[0], room);
  return std::string_view(reinterpret_cast<const char*>(p + 1), len);
}

// Problems of a text field: a length above its room, control codes in it.
void CheckText(const uint8_t* p, std::size_t room, const std::string& what, const std::string& where,
               Findings* findings) {
  if (p[0] > room) {
    // What lies past the text's room is no part of it: the length is the finding.
    findings->push_back(where + ": " + what + " has a length of " + std::to_string(p[0]) +
                        ", above its " + std::to_string(room) + " characters");
    return;
  }
  for (char c : StoredText(p, room)) {
    if (IsControl(static_cast<uint8_t>(c))) {
      findings->push_back(where + ": " + what + " holds the control code " +
                          std::to_string(static_cast<uint8_t>(c)));
      break;
    }
  }
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// A date the DOS clock can give (1980 to 2107; a year below 100 counts from 1900, as
// the door counts it).
bool IsDosDate(int year, int month, int day) {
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

std::string TwoDigits(int n) { return (n < 10 && n >= 0 ? "0" : "") + std::to_string(n); }

std::string AccountWhere(int32_t index, const uint8_t* rec) {
  return "VORN.DAT record " + std::to_string(index + 1) + " \"" +
         Printable(StoredText(rec, kNameRoom)) + "\"";
}

// The raw slots, for the length bytes, beside the decoded ones.
void CheckNotices(const uint8_t* slots, const TransferNotice* notices, int count,
                  const std::string& kind, const std::string& where, Findings* findings) {
  for (int i = 0; i < count; ++i) {
    const uint8_t* slot = slots + static_cast<std::size_t>(i) * kTransferNoticeSize;
    const std::string what = kind + " notice " + std::to_string(i + 1);
    CheckText(slot, kNameRoom, what + "'s sender name", where, findings);
    const uint16_t amount = notices[i].Amount;
    if (slot[0] == 0 && amount != 0) {
      findings->push_back(where + ": " + what + " is a free slot with an amount of " +
                          std::to_string(amount));
    }
  }
}

void CheckBalance(int32_t balance, const std::string& what, const std::string& where, Findings* findings) {
  if (balance < 0) {
    findings->push_back(where + ": " + what + " balance " + std::to_string(balance) +
                        " is below 0 (an automatic deposit of a negative amount can do that)");
  } else if (balance > kHighestBalance) {
    findings->push_back(where + ": " + what + " balance " + std::to_string(balance) +
                        " is above 2147000000, the most the sysop can set");
  }
}

}  // namespace

std::string Printable(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      platform::AppendCp437AsUtf8(b, &out);
    }
  }
  return out;
}

void CheckAccount(int32_t index, const uint8_t* rec, Findings* findings) {
  const std::string where = AccountWhere(index, rec);
  CheckText(rec, kNameRoom, "the name", where, findings);
  if (rec[0] == 0) {
    findings->push_back(where + ": the name is empty (an automatic deposit line without a colon makes one)");
  }
  const AccountRecord a = DecodeAccount(rec);
  if (!IsDosDate(a.LastYear, a.LastMonth, a.LastDay)) {
    findings->push_back(where + ": the last visit's date " + std::to_string(a.LastYear) + "-" +
                        TwoDigits(a.LastMonth) + "-" + TwoDigits(a.LastDay) + " is not a date");
  }
  if (rec[kAccountDeletedOffset] > 1) {
    findings->push_back(where + ": the deletion mark is " + std::to_string(rec[kAccountDeletedOffset]) +
                        ", not 0 or 1");
  }
  CheckNotices(rec + kAccountTimeNoticesOffset, a.TimeTransferNotices, kTimeNoticeSlots, "minute",
               where, findings);
  CheckNotices(rec + kAccountKBytesNoticesOffset, a.KBytesTransferNotices, kKBytesNoticeSlots,
               "K-byte", where, findings);
  CheckBalance(a.TimeBalance, "the minute", where, findings);
  CheckBalance(a.KBytesBalance, "the K-byte", where, findings);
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
  const std::string where = "BankBook.Dat entry " + std::to_string(index + 1) + " \"" +
                            Printable(StoredText(entry, kNameRoom)) + "\"";
  CheckText(entry, kNameRoom, "the name", where, findings);
  CheckText(entry + kBankBookDateOffset, 8, "the date", where, findings);
  CheckText(entry + kBankBookTimeOffset, 5, "the time", where, findings);
  CheckText(entry + kBankBookDescriptionOffset, 20, "the description", where, findings);
  // MM-DD-YY and HH:MM, as the door writes them.
  const std::string& d = e.EntryDate.str();
  int year = 0, month = 0, day = 0;
  if (!JournalDate(d, &year, &month, &day)) {
    findings->push_back(where + ": the date \"" + Printable(d) + "\" is not MM-DD-YY");
  }
  const std::string& t = e.EntryTime.str();
  bool timeOk = t.size() == 5 && t[2] == ':';
  if (timeOk) {
    const int h = TwoDigitsAt(t, 0), m = TwoDigitsAt(t, 3);
    timeOk = h >= 0 && h <= 23 && m >= 0 && m <= 59;
  }
  if (!timeOk) findings->push_back(where + ": the time \"" + Printable(t) + "\" is not HH:MM");
}

void NameIndex::Add(const uint8_t* rec) {
  char slot[kNameBytes] = {};
  const std::string_view name = StoredText(rec, kNameRoom);
  slot[0] = static_cast<char>(name.size());
  std::memcpy(slot + 1, name.data(), name.size());
  names_.append(slot, kNameBytes);
}

void NameIndex::ReportDuplicates(Findings* findings) const {
  const std::size_t count = names_.size() / kNameBytes;
  auto name = [this](std::size_t i) { return std::string_view(names_).substr(i * kNameBytes, kNameBytes); };
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  // Equal names end up side by side, each group in file order.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return name(a) < name(b); });
  std::vector<std::vector<uint32_t>> groups;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i + 1;
    while (j < count && name(order[j]) == name(order[i])) ++j;
    if (j - i > 1) groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(i),
                                       order.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  std::sort(groups.begin(), groups.end());
  for (const std::vector<uint32_t>& g : groups) {
    std::string records;
    for (std::size_t k = 0; k < g.size(); ++k) {
      if (k > 0) records += k + 1 == g.size() ? " and " : ", ";
      records += std::to_string(g[k] + 1);
    }
    const std::string_view n = name(g[0]);
    findings->push_back("VORN.DAT records " + records + " have the same name \"" +
                        Printable(n.substr(1, static_cast<uint8_t>(n[0]))) +
                        "\" (the door uses the first)");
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
    findings->push_back(name + ": cannot be read: " + ErrorWords(err));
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
