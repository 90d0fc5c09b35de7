// Automatic deposits and the balance inquiry, for the programs of the BBS that work
// with the bank without a caller at the keyboard.
#include "bank/auto_deposits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bank/account_file.h"
#include "bank/config.h"
#include "bank/records.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kClaimDigits = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A number for a claim of DEDIDIV.EXT, drawn for each claim (never 0), so that no two
// claims share one.
uint64_t NewClaimNumber() {
  std::random_device random;
  uint64_t value = 0;
  while (value == 0) value = uint64_t{random()} << 32 | random();
  return value;
}

// A claimed DEDIDIV.EXT: "DEDIDIV." and the claim's number in sixteen hexadecimal
// digits, in `ExtFileDirectory`.
std::string ClaimName(uint64_t claim) {
  std::string digits(kClaimDigits, '0');
  for (std::size_t i = kClaimDigits; i-- > 0; claim >>= 4) digits[i] = kHexDigits[claim & 0xF];
  return BankConfig().ExtFileDirectory.str() + "DEDIDIV." + digits;
}

// The claim's number of a name of that form; false for any other name.
bool ClaimOfName(std::string_view name, uint64_t* claim) {
  constexpr std::string_view kStem = "DEDIDIV.";
  if (name.size() != kStem.size() + kClaimDigits || UpperCase(name.substr(0, kStem.size())) != kStem) {
    return false;
  }
  uint64_t value = 0;
  for (char c : name.substr(kStem.size())) {
    const char* at = std::strchr(kHexDigits, c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    if (c == 0 || at == nullptr) return false;
    value = value << 4 | static_cast<uint64_t>(at - kHexDigits);
  }
  *claim = value;
  return value != 0;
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
//
// Each line goes into its record together with the stamp of the claim and the line
// (`AutoDepositStamp`), in the one write of the record. A record that already bears
// this claim's stamp for this line or a later one has had the line: the claim is
// being finished after its node ended in the middle of it, and that line is skipped.
// Only one node posts at a time, and a claim left over is finished before any other
// is posted, so the stamps a left claim finds are still its own.
void PostDeposits(const std::string& claimed, uint64_t claim, int64_t* unposted) {
  platform::TextReader reader;
  CheckIo(reader.Open(claimed));
  WriteLine(0, 15, false, "The Teller is processing automatic deposits...");
  std::string line;
  int readError = 0;
  for (int64_t at = reader.Offset(); reader.ReadLine(&line, 255, &readError); at = reader.Offset()) {
    const AutoDepositLine deposit = ParseAutoDepositLine(line);
    const AutoDepositStamp stamp{claim, static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX))};
    for (;;) {
      bool posted = false;
      bool found = UpdateAccountByName(deposit.Name, [&](AccountRecord& rec) {
        if (rec.LastAutoDeposit.Claim == stamp.Claim && rec.LastAutoDeposit.Line >= stamp.Line) {
          return false;
        }
        int64_t sum = int64_t{rec.TimeBalance} + deposit.Minutes;
        if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
        if (sum < std::numeric_limits<int32_t>::min()) sum = std::numeric_limits<int32_t>::min();
        rec.TimeBalance = static_cast<int32_t>(sum);
        rec.LastAutoDeposit = stamp;
        posted = true;
        return true;
      });
      if (found) {
        if (posted) {
          StdOutLine("\xFE Auto-depositing " + std::to_string(deposit.Minutes) +
                     " minutes in account for " + deposit.Name);
        }
        break;
      }
      // No account: a new one with the deposit as its opening balance, unless another
      // node created it in the meantime; then the deposit goes into that one.
      if (AppendAccount(deposit.Name, deposit.Minutes, stamp)) break;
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
    CheckIo(ext.Open(Settings().ExtFilePath.view(), platform::OpenMode::kAppend));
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

// The claims left in `ExtFileDirectory` by nodes that ended before they had posted
// them whole (killed, or stopped by a failure they could not give the lines back
// after), in name order.
std::vector<std::pair<std::string, uint64_t>> LeftClaims() {
  std::vector<std::pair<std::string, uint64_t>> claims;
  const std::string dir = BankConfig().ExtFileDirectory.str();
  for (const std::string& name : platform::MatchingNames(dir + "DEDIDIV.*")) {
    uint64_t claim = 0;
    if (ClaimOfName(name, &claim)) claims.emplace_back(dir + name, claim);
  }
  return claims;
}

// Finishes every left claim: each of its lines that no record shows is posted, and
// the claim goes. A failure ends the run with the claim still there, to be finished
// by the next one before anything else is posted.
void FinishLeftClaims() {
  for (const auto& [name, claim] : LeftClaims()) {
    int64_t unposted = 0;
    PostDeposits(name, claim, &unposted);
    CheckIo(platform::DeleteFile(name));
  }
}

void PostWaitingFile() {
  // Claimed by an atomic rename: a file that another program leaves meanwhile is not
  // mixed into this one. Losing the rename (no file) is no error.
  const uint64_t claim = NewClaimNumber();
  const std::string claimed = ClaimName(claim);
  int err = platform::RenameFile(Settings().ExtFilePath.view(), claimed);
  if (err == platform::kFileNotFound) return;
  CheckIo(err);

  // A failure while posting (a record that cannot be written, a lock refused) ends
  // the run, but the lines not yet posted go back to DEDIDIV.EXT: each line is posted
  // once, by this run or by a later one.
  int64_t unposted = 0;
  try {
    PostDeposits(claimed, claim, &unposted);
  } catch (const ProgramHalt&) {
    if (RecoverDuringEnd([&] { GiveBackUnposted(claimed, unposted); })) {
      std::fprintf(stderr, "%s keeps the lines of DEDIDIV.EXT from byte %lld on unposted\n",
                   claimed.c_str(), static_cast<long long>(unposted));
    }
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

}  // namespace

bool AutoDepositsWaiting() {
  return DirectorySearchFinds(Settings().ExtFilePath.view()) || !LeftClaims().empty();
}

void ProcessAutoDeposits() {
  // One node posts at a time; while another does, there is nothing for this one to
  // do (what it leaves waiting is posted by the next run). Left claims first, so that
  // their records still bear their stamps.
  WhilePostingAutoDeposits([] {
    FinishLeftClaims();
    PostWaitingFile();
  });
}

void WriteInquiryFile() {
  // Made anew before the account is looked up, so that an inquiry that ends while
  // looking (a lock refused) leaves no earlier answer for the BBS to read.
  CheckIo(platform::WriteWholeFile("VORN.TYM", "", 0));
  const std::string name = UpperCase(CallerInfo().UserName.view());
  AccountRecord rec;
  const int32_t balance = FindAccount(CallerInfo().UserName.view(), &rec) ? rec.TimeBalance : 0;
  const std::string text = name + ":" + std::to_string(balance);
  const std::string file = text + "\r\n";
  CheckIo(platform::WriteWholeFile("VORN.TYM", file.data(), file.size()));
  StdOutLine("\xFE Inquire: " + text);
}
