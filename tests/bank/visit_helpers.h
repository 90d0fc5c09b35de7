// The in-process visit fixture of the bank's tests.
//
// A scratch bank directory (made with mkdtemp, entered with chdir, the old current
// directory restored afterwards), helpers that write the files a BBS and the sysop
// leave there (configuration record, DORINFO1.DEF, EXITINFO.BBS, VORN.DAT) and read
// them back, and `RunVisit`, which runs the whole of `vorn` in-process with the fake
// clock, comm channel and console of tests/fakes in place.
//
// Typical use:
//
//   class DepositTest : public VisitTest {};
//   TEST_F(DepositTest, TimeDeposit) {
//     WriteStandardBank();                    // VORN.CFG, DORINFO1.DEF, EXITINFO.BBS
//     WriteAccounts({MakeAccount("John Smith", 10)});
//     fake.console.Press("DT5\rQ");           // local caller: keys from the console
//     EXPECT_EQ(0, RunVisit({}));
//     EXPECT_EQ(15, ReadAccounts()[0].TimeBalance);
//   }
//
// With the port "COM0" (the default) the caller is local and types at the console
// (`fake.console.Press`); with "COM1" the caller is on the fake comm channel
// (`fake.comm.Type`, bytes sent in `fake.comm.output`). The local screen's cells are
// `LocalScreen` (door/local_screen.h); `LocalText()` gives its rows as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/bank.h"
#include "tests/fakes/fakes.h"

namespace visit {

// A fresh directory under /tmp, entered at construction; the old current directory
// is restored and the directory removed (recursively) at destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Plain files in the current directory (names as POSIX paths, relative or absolute).
void WriteFile(const std::string& name, std::string_view bytes);
std::string ReadFile(const std::string& name);  // empty when missing
bool Exists(const std::string& name);
int64_t SizeOf(const std::string& name);        // -1 when missing
void MakeDir(const std::string& name);

// A configuration that admits everybody and switches every operation on: empty
// directories (the current one), MinSecurity 0, generous daily limits, no ceilings,
// price 2 minutes a kilobyte, inactivity 5 minutes, colours of an ordinary setup.
BankConfigRecord StandardConfig();
// Writes cfg (1000 bytes, EncodeConfig) as name, e.g. "VORN.CFG" or "VORN05.CFG".
void WriteConfig(const BankConfigRecord& cfg, const std::string& name = "VORN.CFG");

// The twelve lines of DORINFO1.DEF.
struct DorInfo {
  std::string BbsName = "Brackwater BBS";
  std::string SysopFirst = "Sam";
  std::string SysopLast = "Sysop";
  std::string Port = "COM0";             // COM0: local caller; COM1..COM4: remote
  std::string Baud = "38400 BAUD,N,8,1";
  std::string Line6 = "0";
  std::string FirstName = "JOHN";
  std::string LastName = "SMITH";
  std::string Location = "Springfield";
  std::string Graphics = "1";            // "0": no ANSI
  std::string Security = "100";
  std::string Minutes = "60";
  std::string LineEnd = "\r\n";
};
std::string DorInfoText(const DorInfo& d);
// Writes dir + "DORINFO1.DEF" (dir empty or ending in '/').
void WriteDorInfo(const DorInfo& d, const std::string& dir = "");

// The EXITINFO.BBS fields the door reads or changes; every other byte is zero.
struct ExitInfo {
  uint8_t Flags[4] = {0, 0, 0, 0};       // 361..364
  int16_t KBytesDownloadedToday = 0;     // 385
  int16_t MinutesUsedToday = 0;          // 387
  uint16_t ScreenLength = 24;            // 389
  std::string EventTime = "00:00";       // 400, text of 5
  uint8_t EventSwitch = 0;               // 408
  std::string LoginTime = "10:00";       // 420, text of 5
  uint16_t TimeLimit = 60;               // 435
  std::string SecondTime = "10:30";      // 453, text of 5
};
constexpr int kExitInfoSize = 1493;
std::string ExitInfoBytes(const ExitInfo& e, int size = kExitInfoSize);
// Writes dir + "EXITINFO.BBS"; a size other than 1493 gives a short or long file.
void WriteExitInfo(const ExitInfo& e, const std::string& dir = "", int size = kExitInfoSize);
ExitInfo ReadExitInfo(const std::string& dir = "");

// Accounts. MakeAccount dates the record 1991-11-06, the fake clock's start day.
AccountRecord MakeAccount(std::string_view name, int32_t time = 0, int32_t kbytes = 0);
void WriteAccounts(const std::vector<AccountRecord>& recs, const std::string& name = "VORN.DAT");
// Whole records of VORN.DAT in file order (a partial tail is not returned).
std::vector<AccountRecord> ReadAccounts(const std::string& name = "VORN.DAT");

// What another node does to VORN.DAT while a visit runs: on a descriptor of its own,
// under the record's lock, the first record of that name is read, changed and
// written back. False when there is no such record. Never runs program code, so it
// is safe inside `VisitTest::OnKey`.
bool ChangeAccountAsAnotherNode(std::string_view name,
                                const std::function<void(AccountRecord&)>& change,
                                const std::string& file = "VORN.DAT");

// The entries of BankBook.Dat in file order (a cut-off last entry is not returned).
std::vector<BankBookEntry> ReadJournal();

// The offsets at which two EXITINFO.BBS images differ; a 16-bit field is named by its
// first byte (385, 387, 435).
std::vector<int> ChangedExitInfoFields(const std::string& a, const std::string& b);

// The lines of a CR LF text file (VORN_ERR.LOG, VORN.TYM), without their ends.
std::vector<std::string> ReadLines(const std::string& name);

// Runs body inside RunProgram after DoorStartup (no bank exit hook is installed), so
// that a `Halt` in it ends as in the program; returns the exit code.
int RunInProgram(const std::function<void()>& body);

}  // namespace visit

// The fixture: a scratch bank directory and the fakes, both fresh for each test.
class VisitTest : public ::testing::Test {
 protected:
  VisitTest();
  ~VisitTest() override;

  // VORN.CFG from StandardConfig(), DORINFO1.DEF and EXITINFO.BBS of a local caller
  // named John Smith with security 100 and 60 minutes. Tests change `config`,
  // `dorinfo` and `exitinfo` first when they need other values.
  void WriteStandardBank();

  // Runs `vorn` with args (argv[0] is supplied) through RunProgram with the fakes in
  // place; returns the exit code.
  int RunVisit(std::vector<std::string> args);

  // Runs action in the middle of the visit, just before the program reads its n-th
  // byte of key codes from the local keyboard (0 for the first; an extended key is
  // two bytes): the place for "another node changes VORN.DAT while this caller is in
  // the bank" and for looking at the files as they are during the visit.
  void OnKey(int n, std::function<void()> action);

  // A remote caller types: the chunks one after another from 6 s into the visit, 3 s
  // apart, each character 100 ms after the one before, so that each answer reaches
  // the prompt it is meant for rather than being taken by the output before it.
  void TypeChunks(const std::vector<std::string>& chunks);
  // A fresh start for one case of a table: the wall clock back at the start of the
  // visit's minute, the caller's bytes cleared.
  void NextCase();
  // Whether the caller received the text.
  bool Said(const std::string& text) const;

  // The local screen's 25 rows, trailing spaces removed, joined with '\n'.
  std::string LocalText() const;
  // The caller's bytes (remote caller) and the local byte stream.
  const std::string& CallerBytes() const { return fake.comm.output; }
  const std::string& LocalBytes() const { return fake.console.output; }

  visit::ScratchDir dir;
  fakes::FakePlatform fake;
  BankConfigRecord config;
  visit::DorInfo dorinfo;
  visit::ExitInfo exitinfo;

 private:
  class HookedConsole;
  HookedConsole* hooked_ = nullptr;
};
