// DEDIDIV.EXT as other programs leave it. Every line is taken apart into a name that
// fits an account name (at most 35 characters, no trailing space, proper-cased) and
// minutes that are the line's number, or 0 when it is none. A file of up to 64 lines
// is also posted into an empty VORN.DAT, and the accounts that come out are exactly
// those the lines describe: one per name in the order the names first appear, each
// with the sum of its lines' minutes (kept within 32 bits at every step); the file is
// gone afterwards.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bank/auto_deposits.h"
#include "bank/config.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "door/drop_files.h"
#include "fuzz/fuzz_support.h"

namespace {

int Digit(char c, int base) {
  int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return d < base ? d : -1;
}

// The number of a text: leading spaces, a sign, digits (hexadecimal after "$"), and
// nothing else; a value outside 32 bits is no number.
int32_t Number(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= t.size()) return 0;
  __int128 v = 0;
  for (; i < t.size(); ++i) {
    const int d = Digit(t[i], base);
    if (d < 0) return 0;
    v = v * base + d;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = fuzz::TextLines(fuzz::Bytes(data, size));
  struct Account {
    std::string name;
    int32_t minutes;
  };
  std::vector<Account> expected;
  for (const std::string& line : lines) {
    const AutoDepositLine d = ParseAutoDepositLine(line);
    const std::size_t colon = line.find(':');
    fuzz::Check(d.Name.size() <= 35, "a name longer than an account name");
    fuzz::Check(d.Name.empty() || d.Name.back() != ' ', "a name with a trailing space");
    fuzz::Check(ProperCase(d.Name) == d.Name, "a name that is not proper-cased");
    fuzz::Check(colon != std::string::npos || d.Name.empty(), "a name without a colon");
    const std::string amount =
        colon == std::string::npos ? line.substr(0, 12) : line.substr(colon + 1, 12);
    fuzz::Check(d.Minutes == Number(amount),
                "minutes " + std::to_string(d.Minutes) + " from \"" + amount + "\"");
    bool found = false;
    for (Account& a : expected) {
      if (a.name != d.Name) continue;
      const int64_t sum = int64_t{a.minutes} + d.Minutes;
      a.minutes = static_cast<int32_t>(
          std::min<int64_t>(std::max<int64_t>(sum, std::numeric_limits<int32_t>::min()),
                            std::numeric_limits<int32_t>::max()));
      found = true;
      break;
    }
    if (!found) expected.push_back({d.Name, d.Minutes});
  }
  if (lines.size() > 64) return 0;

  fuzz::FreshDirectory();
  fuzz::WriteFile("DEDIDIV.EXT", fuzz::Bytes(data, size));
  const int code = fuzz::RunInDoor([] {
    BankReset();
    ApplyConfiguration(BankConfigRecord{});  // DEDIDIV.EXT in the bank directory
    ProcessAutoDeposits();
  });
  fuzz::Check(code == 0, "posting ended with " + std::to_string(code));
  fuzz::Check(!fuzz::Exists("DEDIDIV.EXT"), "DEDIDIV.EXT is still there");
  const std::string file = fuzz::ReadFile("VORN.DAT");
  fuzz::Check(file.size() == expected.size() * kAccountRecordSize,
              std::to_string(file.size() / kAccountRecordSize) + " accounts for " +
                  std::to_string(expected.size()) + " names");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const AccountRecord rec =
        DecodeAccount(reinterpret_cast<const uint8_t*>(file.data()) + i * kAccountRecordSize);
    fuzz::Check(rec.AccountName.str() == expected[i].name, "account " + std::to_string(i) + " is " +
                                                                rec.AccountName.str() + ", not " +
                                                                expected[i].name);
    fuzz::Check(rec.TimeBalance == expected[i].minutes,
                expected[i].name + " holds " + std::to_string(rec.TimeBalance) + ", not " +
                    std::to_string(expected[i].minutes));
  }
  return 0;
}
