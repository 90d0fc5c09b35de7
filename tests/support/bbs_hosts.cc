// The model of Synchronet's read-back of a door's files.
#include "tests/support/bbs_hosts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace support {

namespace {

constexpr std::size_t kModUserLineMax = 80;

// The lines of the file without their ends and trailing blanks, as the host trims
// each line it reads.
std::vector<std::string> HostLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) lf = text.size();
    std::string line(text.substr(at, lf - at));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

// C's strtol in base 10 or 16, which stops at the highest value it can hold.
int64_t StrToL(const std::string& s, int base) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (value > (INT64_MAX - digit) / base) {
      value = INT64_MAX;
      continue;
    }
    value = value * base + digit;
  }
  return negative ? -value : value;
}

bool StartsWithDigit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }
bool StartsWithHexDigit(const std::string& s) {
  return StartsWithDigit(s) || (!s.empty() && ((s[0] >= 'a' && s[0] <= 'f') || (s[0] >= 'A' && s[0] <= 'F')));
}

// a + b, held at the highest figure (the host's own figures are wider than any a
// door asks for; the model only must not overflow).
int64_t Sum(int64_t a, int64_t b) {
  if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
  if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
  return a + b;
}

// Takes credits from the free credits first, then from the credits, never below 0;
// returns what could not be taken.
int64_t TakeCredits(SynchronetUser* user, int64_t amount) {
  const int64_t fromFree = amount < user->FreeCredits ? amount : user->FreeCredits;
  user->FreeCredits -= fromFree;
  amount -= fromFree;
  const int64_t fromCredits = amount < user->Credits ? amount : user->Credits;
  user->Credits -= fromCredits;
  return amount - fromCredits;
}

}  // namespace

int64_t TimeLeftSeconds(const SynchronetUser& user) {
  return user.OwnSecondsLeft + 60 * user.MinuteBank;
}

ReadBack ApplyModUser(SynchronetUser* user, std::string_view modUser) {
  ReadBack result;
  const std::vector<std::string> lines = HostLines(modUser);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t number = i + 1;
    if (line.size() > kModUserLineMax) result.LineTooLong = true;
    if (number == 1 && !line.empty()) {
      const int64_t change = StrToL(line, 10);
      if (change >= 0) {
        user->Credits = Sum(user->Credits, change);
      } else {
        result.CreditsCut += TakeCredits(user, -change);
      }
    } else if (number == 2 && StartsWithDigit(line)) {
      user->SecurityLevel = static_cast<int>(StrToL(line, 10));
      ++result.OtherChanges;
    } else if (number == 8 && StartsWithHexDigit(line)) {
      user->Expiration = static_cast<uint32_t>(StrToL(line, 16));
      ++result.OtherChanges;
    } else if (number == 9 && !line.empty()) {
      user->MinuteBank = Sum(user->MinuteBank, StrToL(line, 10));
      if (user->MinuteBank < 0) {
        result.MinutesCut -= user->MinuteBank;
        user->MinuteBank = 0;
      }
    } else if (((number >= 4 && number <= 7) || (number >= 10 && number <= 17)) &&
               !line.empty()) {
      ++result.OtherChanges;
    }
  }
  return result;
}

ReadBack ReadBackDoorSys(SynchronetUser* user, std::string_view doorSys) {
  ReadBack result;
  const std::vector<std::string> lines = HostLines(doorSys);
  if (lines.size() >= 30) {
    const int64_t kbytes = StrToL(lines[29], 10);
    if (kbytes > 0) {
      const int64_t bytes = kbytes > INT64_MAX / 1024 ? INT64_MAX : kbytes * 1024;
      user->DownloadedBytes = Sum(user->DownloadedBytes, bytes);
      result.CreditsCut += TakeCredits(user, bytes);
    }
  }
  if (lines.size() >= 42 && StartsWithDigit(lines[41])) {
    user->MinuteBank = StrToL(lines[41], 10);
  }
  return result;
}

}  // namespace support
