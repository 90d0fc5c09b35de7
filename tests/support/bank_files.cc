#include "tests/support/bank_files.h"

#include <gtest/gtest.h>

#include "bank/records.h"
#include "base/coding.h"
#include "platform/files.h"
#include "tests/support/files.h"

namespace support {

// Returned by value, so a test can alter single fields of its own copy before passing it to
// WriteConfig.
BankConfigRecord StandardConfig() {
  BankConfigRecord c;
  c.DropFileDirectory = "";
  c.ExtFileDirectory = "";
  c.MinSecurity = 0;
  c.BankTitle = "Brackwater Savings";
  c.InactivityMinutes = 5;
  c.MaxTimeDeposit = 100;
  c.MaxTimeWithdraw = 100;
  c.MaxTimeTransfer = 100;
  c.LabelColour = 14;
  c.MenuBackColour = 1;
  c.KeyColour = 15;
  c.ValueColour = 11;
  c.ValueBackColour = 0;
  c.RuleColour = 9;
  c.MinMinutesToEnter = 0;
  c.MinMinutesBeforeDeposit = 0;
  c.MaxKBytesPurchase = 100;
  c.MinutesPerKByte = 2;
  c.MaxKBytesDeposit = 500;
  c.MaxKBytesWithdraw = 500;
  c.MaxTimeBalance = 0;
  c.MaxKBytesBalance = 0;
  c.MaxKBytesTransfer = 500;
  return c;
}

void WriteConfig(const BankConfigRecord& cfg, const std::string& path) {
  uint8_t buf[kConfigRecordSize] = {};
  EncodeConfig(cfg, buf);
  // The explicit length matters: the record is binary, and a conversion from a C string would stop
  // at its first zero byte.
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

std::string DorInfoText(const DorInfo& d) {
  // The order of this array is the order of the lines in the file. LineEnd follows the last line
  // too.
  const std::string* lines[] = {&d.BbsName,   &d.SysopFirst, &d.SysopLast, &d.Port,
                                &d.Baud,      &d.Line6,      &d.FirstName, &d.LastName,
                                &d.Location,  &d.Graphics,   &d.Security,  &d.Minutes};
  std::string out;
  for (const std::string* l : lines) out += *l + d.LineEnd;
  return out;
}

void WriteDorInfo(const DorInfo& d, const std::string& path) { WriteFile(path, DorInfoText(d)); }

std::string ExitInfoBytes(const ExitInfo& e, int size) {
  // Fields are placed in a full-size buffer first and the length is adjusted only at the end, so a
  // small size cuts off fields already written rather than making the Put calls run past the
  // buffer. A larger size adds zero bytes.
  std::string bytes(kExitInfoSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  for (int i = 0; i < 4; ++i) coding::PutU8(p, 361 + i, e.Flags[i]);
  coding::PutI16(p, 385, e.KBytesDownloadedToday);
  coding::PutI16(p, 387, e.MinutesUsedToday);
  coding::PutU16(p, 389, e.ScreenLength);
  coding::PutText(p, 400, 5, e.EventTime);
  coding::PutU8(p, 408, e.EventSwitch);
  coding::PutText(p, 420, 5, e.LoginTime);
  coding::PutU16(p, 435, e.TimeLimit);
  coding::PutText(p, 453, 5, e.SecondTime);
  bytes.resize(static_cast<std::size_t>(size), '\0');
  return bytes;
}

void WriteExitInfo(const ExitInfo& e, const std::string& path, int size) {
  WriteFile(path, ExitInfoBytes(e, size));
}

ExitInfo ReadExitInfo(const std::string& path) {
  const std::string bytes = ReadFile(path);
  ExitInfo e;
  // A short file would put the fixed offsets below out of bounds, so it yields a default ExitInfo
  // and a recorded failure. Extra bytes at the end are ignored.
  if (bytes.size() < static_cast<std::size_t>(kExitInfoSize)) {
    ADD_FAILURE() << path << " holds " << bytes.size() << " bytes";
    return e;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (int i = 0; i < 4; ++i) e.Flags[i] = coding::GetU8(p, 361 + i);
  e.KBytesDownloadedToday = coding::GetI16(p, 385);
  e.MinutesUsedToday = coding::GetI16(p, 387);
  e.ScreenLength = coding::GetU16(p, 389);
  e.EventTime = coding::GetText(p, 400, 5);
  e.EventSwitch = coding::GetU8(p, 408);
  e.LoginTime = coding::GetText(p, 420, 5);
  e.TimeLimit = coding::GetU16(p, 435);
  e.SecondTime = coding::GetText(p, 453, 5);
  return e;
}

// Gives the offsets that differ, in ascending order. Strings of unequal length record a failure
// and are compared over their common part only.
std::vector<int> ChangedExitInfoFields(const std::string& a, const std::string& b) {
  std::vector<int> out;
  EXPECT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    int at = static_cast<int>(i);
    // These are second bytes of 16-bit fields, reported under the field's first byte. If 385 and
    // 386 both differ, 386 becomes 385, equals the last entry and is not added again.
    if (at == 386 || at == 388 || at == 436) --at;
    if (out.empty() || out.back() != at) out.push_back(at);
  }
  return out;
}

// The date is fixed rather than taken from the clock, so the encoded record is the same on each
// run.
AccountRecord MakeAccount(std::string_view name, int32_t time, int32_t kbytes) {
  AccountRecord r;
  r.AccountName = name;
  r.TimeBalance = time;
  r.KBytesBalance = kbytes;
  r.LastYear = 1991;
  r.LastMonth = 11;
  r.LastDay = 6;
  return r;
}

void WriteAccounts(const std::vector<AccountRecord>& recs, const std::string& path) {
  std::string bytes;
  AccountBytes buf;
  for (const AccountRecord& r : recs) {
    // The buffer is shared by all records; clearing it keeps bytes of the previous account out of
    // any gap the encoder leaves.
    buf.fill(0);
    EncodeAccount(r, buf.data());
    bytes.append(reinterpret_cast<const char*>(buf.data()), buf.size());
  }
  WriteFile(path, bytes);
}

std::vector<AccountRecord> ReadAccounts(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<AccountRecord> recs;
  // A partial record at the end is skipped silently, unlike in ReadJournal, which reports one.
  for (std::size_t at = 0; at + kAccountRecordSize <= bytes.size(); at += kAccountRecordSize) {
    recs.push_back(DecodeAccount(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return recs;
}

// Changes the first record with this name and returns true once it is written back. Reaching the
// end of the file without a match returns false with no test failure, so callers need to check the
// result.
bool ChangeAccountAsAnotherNode(std::string_view name,
                                const std::function<void(AccountRecord&)>& change,
                                const std::string& path) {
  platform::File f;
  if (f.Open(path, platform::OpenMode::kReadWrite) != 0) {
    ADD_FAILURE() << "cannot open " << path;
    return false;
  }
  AccountBytes buf;
  for (int64_t at = 0;; at += kAccountRecordSize) {
    std::size_t got = 0;
    if (f.ReadAt(at, buf.data(), buf.size(), &got) != 0 || got < buf.size()) return false;
    if (!(DecodeAccount(buf.data()).AccountName == name)) continue;
    if (f.TryLock(at, kAccountRecordSize) != 0) {
      ADD_FAILURE() << "the record of " << name << " is locked";
      return false;
    }
    // The search read the record without a lock, so another holder may have rewritten it since.
    // Reading again under the lock makes the change apply to the current contents.
    if (f.ReadExactAt(at, buf.data(), buf.size()) != 0) return false;
    AccountRecord rec = DecodeAccount(buf.data());
    change(rec);
    EncodeAccount(rec, buf.data());
    const bool ok = f.WriteAt(at, buf.data(), buf.size()) == 0;
    f.Unlock(at, kAccountRecordSize);
    return ok;
  }
}

void WriteJournal(const std::vector<BankBookEntry>& entries, const std::string& path) {
  std::string bytes;
  for (const BankBookEntry& e : entries) {
    uint8_t buf[kBankBookEntrySize] = {};
    EncodeBankBookEntry(e, buf);
    bytes.append(reinterpret_cast<const char*>(buf), sizeof buf);
  }
  WriteFile(path, bytes);
}

std::vector<BankBookEntry> ReadJournal(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<BankBookEntry> out;
  // The remainder check only records a failure; the whole entries before the fragment are still
  // decoded and returned.
  EXPECT_EQ(0u, bytes.size() % kBankBookEntrySize) << path << " ends in part of an entry";
  for (std::size_t at = 0; at + kBankBookEntrySize <= bytes.size(); at += kBankBookEntrySize) {
    out.push_back(DecodeBankBookEntry(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return out;
}

}  // namespace support
