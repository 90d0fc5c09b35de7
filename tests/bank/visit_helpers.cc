#include "tests/bank/visit_helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/coding.h"
#include "door/door.h"
#include "door/local_screen.h"
#include "door/platform/console.h"
#include "door/platform/files.h"

namespace visit {

ScratchDir::ScratchDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  char tmpl[] = "/tmp/vorn-bank-XXXXXX";
  char* made = mkdtemp(tmpl);
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = made;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir " << path_ << " failed";
}

ScratchDir::~ScratchDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    ADD_FAILURE() << "chdir back failed";
  }
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << name;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

int64_t SizeOf(const std::string& name) {
  std::error_code ec;
  auto n = std::filesystem::file_size(name, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

void MakeDir(const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(name, ec);
  if (ec) ADD_FAILURE() << "cannot make " << name;
}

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

void WriteConfig(const BankConfigRecord& cfg, const std::string& name) {
  uint8_t buf[kConfigRecordSize] = {};
  EncodeConfig(cfg, buf);
  WriteFile(name, std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

std::string DorInfoText(const DorInfo& d) {
  const std::string* lines[] = {&d.BbsName,   &d.SysopFirst, &d.SysopLast, &d.Port,
                                &d.Baud,      &d.Line6,      &d.FirstName, &d.LastName,
                                &d.Location,  &d.Graphics,   &d.Security,  &d.Minutes};
  std::string out;
  for (const std::string* l : lines) out += *l + d.LineEnd;
  return out;
}

void WriteDorInfo(const DorInfo& d, const std::string& dir) {
  WriteFile(dir + "DORINFO1.DEF", DorInfoText(d));
}

std::string ExitInfoBytes(const ExitInfo& e, int size) {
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

void WriteExitInfo(const ExitInfo& e, const std::string& dir, int size) {
  WriteFile(dir + "EXITINFO.BBS", ExitInfoBytes(e, size));
}

ExitInfo ReadExitInfo(const std::string& dir) {
  std::string bytes = ReadFile(dir + "EXITINFO.BBS");
  ExitInfo e;
  if (bytes.size() < static_cast<std::size_t>(kExitInfoSize)) {
    ADD_FAILURE() << "EXITINFO.BBS holds " << bytes.size() << " bytes";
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

void WriteAccounts(const std::vector<AccountRecord>& recs, const std::string& name) {
  std::string bytes;
  AccountBytes buf;
  for (const AccountRecord& r : recs) {
    buf.fill(0);
    EncodeAccount(r, buf.data());
    bytes.append(reinterpret_cast<const char*>(buf.data()), buf.size());
  }
  WriteFile(name, bytes);
}

std::vector<AccountRecord> ReadAccounts(const std::string& name) {
  std::string bytes = ReadFile(name);
  std::vector<AccountRecord> recs;
  for (std::size_t at = 0; at + kAccountRecordSize <= bytes.size(); at += kAccountRecordSize) {
    recs.push_back(DecodeAccount(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return recs;
}

bool ChangeAccountAsAnotherNode(std::string_view name,
                                const std::function<void(AccountRecord&)>& change,
                                const std::string& file) {
  platform::File f;
  if (f.Open(file, platform::OpenMode::kReadWrite) != 0) {
    ADD_FAILURE() << "cannot open " << file;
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
    if (f.ReadExactAt(at, buf.data(), buf.size()) != 0) return false;
    AccountRecord rec = DecodeAccount(buf.data());
    change(rec);
    EncodeAccount(rec, buf.data());
    bool ok = f.WriteAt(at, buf.data(), buf.size()) == 0;
    f.Unlock(at, kAccountRecordSize);
    return ok;
  }
}

std::vector<BankBookEntry> ReadJournal() {
  std::string bytes = ReadFile("BankBook.Dat");
  std::vector<BankBookEntry> out;
  EXPECT_EQ(0u, bytes.size() % kBankBookEntrySize) << "BankBook.Dat ends in part of an entry";
  for (std::size_t at = 0; at + kBankBookEntrySize <= bytes.size(); at += kBankBookEntrySize) {
    out.push_back(DecodeBankBookEntry(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return out;
}

std::vector<int> ChangedExitInfoFields(const std::string& a, const std::string& b) {
  std::vector<int> out;
  EXPECT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    int at = static_cast<int>(i);
    if (at == 386 || at == 388 || at == 436) --at;
    if (out.empty() || out.back() != at) out.push_back(at);
  }
  return out;
}

std::vector<std::string> ReadLines(const std::string& name) {
  std::string text = ReadFile(name);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

int RunInProgram(const std::function<void()>& body) {
  static const std::function<void()>* current;
  current = &body;
  char name[] = "vorn";
  char* argv[] = {name, nullptr};
  return RunProgram(
      [](int, char**) {
        DoorStartup();
        (*current)();
      },
      1, argv);
}

}  // namespace visit

// Forwards to the fake console and runs the test's actions as keys are handed out.
class VisitTest::HookedConsole : public platform::Console {
 public:
  explicit HookedConsole(fakes::FakeConsole* target) : t_(target) {}
  void Output(const char* d, std::size_t n) override { t_->Output(d, n); }
  void Present(const platform::ScreenImage& s) override { t_->Present(s); }
  bool KeyWaiting() override { return t_->KeyWaiting(); }
  int ReadKey() override {
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
      if (it->first == keys_) {
        auto action = std::move(it->second);
        actions_.erase(it);
        action();
        break;
      }
    }
    ++keys_;
    return t_->ReadKey();
  }
  void Suspend() override { t_->Suspend(); }
  std::vector<std::pair<int, std::function<void()>>> actions_;

 private:
  fakes::FakeConsole* t_;
  int keys_ = 0;
};

VisitTest::VisitTest() : config(visit::StandardConfig()) {}

VisitTest::~VisitTest() {
  if (hooked_) {
    platform::SetConsole(&fake.console);
    delete hooked_;
  }
}

void VisitTest::OnKey(int n, std::function<void()> action) {
  if (!hooked_) {
    hooked_ = new HookedConsole(&fake.console);
    platform::SetConsole(hooked_);
  }
  hooked_->actions_.emplace_back(n, std::move(action));
}

void VisitTest::WriteStandardBank() {
  visit::WriteConfig(config);
  visit::WriteDorInfo(dorinfo);
  visit::WriteExitInfo(exitinfo);
}

int VisitTest::RunVisit(std::vector<std::string> args) {
  std::vector<std::string> store;
  store.push_back("vorn");
  for (auto& a : args) store.push_back(a);
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  return RunProgram(VornMain, static_cast<int>(store.size()), argv.data());
}

void VisitTest::TypeChunks(const std::vector<std::string>& chunks) {
  int64_t at = fake.clock.MonotonicMs() + 6000;
  for (const std::string& chunk : chunks) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      fake.comm.Type(chunk.substr(i, 1), at + 100 * static_cast<int64_t>(i));
    }
    at += 3000;
  }
}

void VisitTest::NextCase() {
  fake.clock.Set({1991, 11, 6, 10, 30, 15, 0});
  fake.comm.output.clear();
}

bool VisitTest::Said(const std::string& text) const {
  return CallerBytes().find(text) != std::string::npos;
}

std::string VisitTest::LocalText() const {
  std::string out;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string line = LocalScreen.RowText(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (row > 1) out += '\n';
    out += line;
  }
  return out;
}
