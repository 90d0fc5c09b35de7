// Automatic deposits and the balance inquiry, for the programs of the BBS that work
// with the bank without a caller at the keyboard.
#include "bank/auto_deposits.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "bank/account_file.h"
#include "bank/bank.h"
#include "door/door.h"
#include "door/platform/dos_error.h"
#include "door/platform/files.h"

namespace {

// The name under which this process holds a claimed DEDIDIV.EXT: "DEDIDIV." and
// eight hexadecimal digits drawn once per process, so that no two nodes share it.
std::string ClaimName() {
  static const std::string tag = [] {
    std::random_device random;
    uint32_t value = random();
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i) {
      out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
      value >>= 4;
    }
    return out;
  }();
  return BankConfig.ExtFileDirectory.str() + "DEDIDIV." + tag;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t ParseMinutes(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at >= text.size()) return 0;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    int digit = base == 16 ? HexValue(text[at])
                           : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) return 0;
    value = value * base + digit;
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

AutoDepositLine ParseAutoDepositLine(std::string_view line) {
  AutoDepositLine out;
  const std::size_t colon = line.find(':');
  std::string_view amount;
  if (colon == std::string_view::npos) {
    amount = line.substr(0, 12);
  } else {
    out.Name = ProperCase(TrimRight(line.substr(0, colon).substr(0, 35)));
    amount = line.substr(colon + 1, 12);
  }
  out.Minutes = ParseMinutes(amount);
  return out;
}

namespace {

// Posts the lines of the claimed file; *unposted follows the offset of the first line
// not yet posted, so that a failure can give the rest back.
void PostDeposits(const std::string& claimed, int64_t* unposted) {
  platform::TextReader reader;
  CheckIo(reader.Open(claimed));
  WriteLine(0, 15, false, "The Teller is processing automatic deposits...");
  std::string line;
  int readError = 0;
  while (reader.ReadLine(&line, 255, &readError)) {
    const AutoDepositLine deposit = ParseAutoDepositLine(line);
    for (;;) {
      bool found = UpdateAccountByName(deposit.Name, [&deposit](AccountRecord& rec) {
        int64_t sum = int64_t{rec.TimeBalance} + deposit.Minutes;
        if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
        if (sum < std::numeric_limits<int32_t>::min()) sum = std::numeric_limits<int32_t>::min();
        rec.TimeBalance = static_cast<int32_t>(sum);
        return true;
      });
      if (found) {
        StdOutLine("\xFE Auto-depositing " + std::to_string(deposit.Minutes) +
                   " minutes in account for " + deposit.Name);
        break;
      }
      // No account: a new one with the deposit as its opening balance, unless another
      // node created it in the meantime; then the deposit goes into that one.
      if (AppendAccount(deposit.Name, deposit.Minutes)) break;
    }
    *unposted = reader.Offset();
  }
  CheckIo(readError);
}

// Gives the lines from offset on back to DEDIDIV.EXT, for the next run to post:
// appended to a DEDIDIV.EXT that another program has left meanwhile, or as a new
// one. Then the claimed file goes.
void GiveBackUnposted(const std::string& claimed, int64_t offset) {
  std::string text;
  CheckIo(platform::ReadWholeFile(claimed, &text));
  text.erase(0, static_cast<std::size_t>(std::min<int64_t>(offset, static_cast<int64_t>(text.size()))));
  // Nothing after a Ctrl-Z was ever going to be read.
  const std::size_t z = text.find('\x1A');
  if (z != std::string::npos) text.erase(z);
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  if (!text.empty()) {
    platform::File ext;
    CheckIo(ext.Open(ExtFilePath.view(), platform::OpenMode::kAppend));
    int64_t size = 0;
    CheckIo(ext.Size(&size));
    if (size > 0) {
      char last = 0;
      std::size_t got = 0;
      CheckIo(ext.ReadAt(size - 1, &last, 1, &got));
      if (got == 1 && last != '\n') text.insert(0, "\r\n");
    }
    CheckIo(ext.Append(text.data(), text.size()));
    CheckIo(ext.Sync());
  }
  CheckIo(platform::DeleteFile(claimed));
}

}  // namespace

void ProcessAutoDeposits() {
  // Claimed by an atomic rename: of several nodes that found the file, exactly one
  // renames it, and only that one posts it. Losing the rename is no error.
  const std::string claimed = ClaimName();
  int err = platform::RenameFile(ExtFilePath.view(), claimed);
  if (err == platform::kFileNotFound) return;
  CheckIo(err);

  // A failure while posting (a record that cannot be written, a lock refused) ends
  // the run, but the lines not yet posted go back to DEDIDIV.EXT: each line is posted
  // once, by this run or by a later one.
  int64_t unposted = 0;
  try {
    PostDeposits(claimed, &unposted);
  } catch (const ProgramHalt&) {
    const ExitStatus failure = ProgramExit;
    try {
      GiveBackUnposted(claimed, unposted);
    } catch (const ProgramHalt&) {
      std::fprintf(stderr, "%s keeps the lines of DEDIDIV.EXT from byte %lld on unposted\n",
                   claimed.c_str(), static_cast<long long>(unposted));
    }
    ProgramExit = failure;
    throw;
  }
  err = platform::DeleteFile(claimed);
  if (err != platform::kOk) {
    // Every line is posted: a claimed file that stays behind must at least hold none,
    // so that nothing can ever post them twice.
    platform::File empty;
    empty.Open(claimed, platform::OpenMode::kCreate);
    RunError(err);
  }
}

void WriteInquiryFile() {
  // Made anew before the account is looked up, so that an inquiry that ends while
  // looking (a lock refused) leaves no earlier answer for the BBS to read.
  CheckIo(platform::WriteWholeFile("VORN.TYM", "", 0));
  const std::string name = UpperCase(CallerInfo.UserName.view());
  AccountRecord rec;
  const int32_t balance = FindAccount(CallerInfo.UserName.view(), &rec) ? rec.TimeBalance : 0;
  const std::string text = name + ":" + std::to_string(balance);
  const std::string file = text + "\r\n";
  CheckIo(platform::WriteWholeFile("VORN.TYM", file.data(), file.size()));
  StdOutLine("\xFE Inquire: " + text);
}
