// vorncheck, the built program: a sound bank, one with each kind of damage made by
// hand, the CSV of accounts and journal, and how it reads beside running nodes (it
// waits for a record another node holds without holding a lock of its own, and reads
// the new file when a purge replaces VORN.DAT). The many-node run of
// multinode_test.cc checks the bank with it while the nodes work.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bank/movements.h"
#include "bank/records.h"
#include "base/coding.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

e2e::RunResult Check(const support::ScratchDir& dir, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = args;
  all.push_back(dir.Path());
  return e2e::RunTool("vorncheck", "/", all);
}

BankBookEntry Entry(const std::string& name, int16_t time, int16_t kbytes, const std::string& what) {
  BankBookEntry e;
  e.EntryName = name;
  e.EntryDate = "11-06-91";
  e.EntryTime = "10:30";
  e.TimeAmount = time;
  e.KBytesAmount = kbytes;
  e.Description = what;
  e.TimeBalanceAfter = 100;
  e.KBytesBalanceAfter = 50;
  e.EntryDayNumber = -4242;
  return e;
}

void WriteJournal(const std::string& path, const std::vector<BankBookEntry>& entries) {
  std::string bytes;
  uint8_t buf[kBankBookEntrySize];
  for (const BankBookEntry& e : entries) {
    EncodeBankBookEntry(e, buf);
    bytes.append(reinterpret_cast<const char*>(buf), sizeof buf);
  }
  support::WriteFile(path, bytes);
}

// A sound bank: the sample's configuration, four accounts (one marked for deletion,
// two whose names differ only in case, one last seen on a leap day, one with notices
// waiting), three journal entries, and automatic deposits waiting in DEDIDIV.EXT.
void WriteSoundBank(const support::ScratchDir& dir) {
  support::WriteFile(dir / "VORN.CFG", support::ReadFile(std::string(VORN_SOURCE_DIR) + "/sample/VORN.CFG"));
  AccountRecord john = support::MakeAccount("John Smith", 100, 50);
  john.TimeTransferNotices[0].FromName = "Jane Doe";
  john.TimeTransferNotices[0].Amount = 10;
  john.KBytesTransferNotices[8].FromName = "Jane Doe";
  john.KBytesTransferNotices[8].Amount = 20;
  AccountRecord upper = support::MakeAccount("JOHN SMITH", 7, 0);
  upper.LastYear = 91;  // the short form of 1991, as release 1.0x may have stored it
  AccountRecord jane = support::MakeAccount("Jane Doe", 0, 2147000000);
  jane.LastYear = 1992;
  jane.LastMonth = 2;
  jane.LastDay = 29;
  AccountRecord gone = support::MakeAccount("Gone Away", 3, 4);
  gone.Deleted = true;
  support::WriteAccounts({john, upper, jane, gone}, dir / "VORN.DAT");
  WriteJournal(dir / "BankBook.Dat", {Entry("John Smith", 10, 0, "Deposit Time"),
                                       Entry("Jane Doe", 0, -5, "Withdraw KBytes"),
                                       Entry("John Smith", 3, 0, "T Xfer: Jane Doe")});
  support::WriteFile(dir / "DEDIDIV.EXT", "JOHN SMITH:30\r\n");
}

// Every file of the directory with its bytes, to see that nothing was changed.
std::map<std::string, std::string> Contents(const support::ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) {
    files[e.path().string()] = e.is_regular_file() ? support::ReadFile(e.path().string()) : "(dir)";
  }
  return files;
}

void Patch(const std::string& path, std::size_t at, const std::string& bytes) {
  std::string data = support::ReadFile(path);
  data.replace(at, bytes.size(), bytes);
  support::WriteFile(path, data);
}
void Append(const std::string& path, const std::string& bytes) {
  support::WriteFile(path, support::ReadFile(path) + bytes);
}
std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string I32(int32_t v) {
  std::string s(4, '\0');
  coding::PutI32(reinterpret_cast<uint8_t*>(s.data()), 0, v);
  return s;
}

TEST(Vorncheck, SoundBank) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  WriteSoundBank(dir);
  const auto before = Contents(dir);
  e2e::RunResult r = Check(dir);
  EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
  EXPECT_EQ("Bank directory " + dir.Path() + "\n"
            "Accounts: 4, marked for deletion: 1\n"
            "Minutes in the accounts: 110\n"
            "K-bytes in the accounts: 2147000054\n"
            "Journal entries: 3\n"
            "No findings.\n",
            r.Out);
  EXPECT_EQ("", r.Err);
  EXPECT_EQ(before, Contents(dir));

  // An empty directory: nothing to read, nothing made; without a configuration the
  // door cannot start, which is the one finding.
  support::ScratchDir empty{support::ScratchDir::Enter::kNo};
  e2e::RunResult e = Check(empty);
  EXPECT_EQ(1, e.ExitCode);
  EXPECT_TRUE(support::Contains(e.Out, "Accounts: none (no VORN.DAT yet: the first visit makes it)\n"));
  EXPECT_TRUE(support::Contains(e.Out, "Journal entries: none (no BankBook.Dat yet)\n"));
  EXPECT_TRUE(support::Contains(e.Out, "\nno configuration file: the door needs VORN.CFG"));
  EXPECT_TRUE(support::Contains(e.Out, "\n1 finding.\n"));
  EXPECT_TRUE(Contents(empty).empty());

  EXPECT_EQ(2, e2e::RunTool("vorncheck", "/", {dir / "no-such-dir"}).ExitCode);
  EXPECT_EQ(2, e2e::RunTool("vorncheck", "/", {"--csv", "ledger", dir.Path()}).ExitCode);
}

TEST(Vorncheck, EachKindOfDamage) {
  const std::string rec2 = "VORN.DAT record 2 \"JOHN SMITH\": ";
  const std::size_t r2 = 1000;  // where record 2 begins
  const struct {
    const char* what;
    std::function<void(const support::ScratchDir&)> damage;
    std::string finding;
  } cases[] = {
      {"cut-off record", [](const support::ScratchDir& d) { Append(d / "VORN.DAT", std::string(500, 'x')); },
       "VORN.DAT: 4500 bytes, not a whole number of 1000-byte records: the last 500 bytes are part of a record"},
      {"name too long", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2, "\x28"); },
       "VORN.DAT record 2 \"JOHN SMITH" + std::string(25, ' ') +
           "\": the name has a length of 40, above its 35 characters"},
      {"control code in the name", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 5, "\x07"); },
       "VORN.DAT record 2 \"JOHN\xE2\x80\xA2SMITH\": the name holds the control code 7"},
      {"empty name", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2, std::string(1, '\0')); },
       "VORN.DAT record 2 \"\": the name is empty"},
      {"thirteenth month", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 58, U16(13)); },
       rec2 + "the last visit's date 91-13-06 is not a date"},
      {"30 February", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 58, U16(2) + U16(30)); },
       rec2 + "the last visit's date 91-02-30 is not a date"},
      {"no date", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 56, std::string(6, '\0')); },
       rec2 + "the last visit's date 0-00-00 is not a date"},
      {"deletion mark", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 632, "\x02"); },
       rec2 + "the deletion mark is 2, not 0 or 1"},
      {"amount in a free slot", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 62 + 2 * 38 + 36, U16(5)); },
       rec2 + "minute notice 3 is a free slot with an amount of 5"},
      {"sender name too long", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 635 + 8 * 38, "\x24"); },
       rec2 + "K-byte notice 9's sender name has a length of 36, above its 35 characters"},
      {"negative minutes", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 36, I32(-1)); },
       rec2 + "the minute balance -1 is below 0"},
      {"too many K-bytes", [&](const support::ScratchDir& d) { Patch(d / "VORN.DAT", r2 + 40, I32(2147000001)); },
       rec2 + "the K-byte balance 2147000001 is above 2147000000"},
      {"a name twice", [](const support::ScratchDir& d) { Patch(d / "VORN.DAT", 3000, std::string("\x0AJohn Smith", 11)); },
       "VORN.DAT records 1 and 4 have the same name \"John Smith\" (the door uses the first)"},
      {"cut-off journal entry", [](const support::ScratchDir& d) { Append(d / "BankBook.Dat", std::string(37, 'x')); },
       "BankBook.Dat: ends in 37 bytes of an entry that was cut off"},
      {"journal date", [](const support::ScratchDir& d) { Patch(d / "BankBook.Dat", 100 + 37, "13"); },
       "BankBook.Dat entry 2 \"Jane Doe\": the date \"13-06-91\" is not MM-DD-YY"},
      {"journal time", [](const support::ScratchDir& d) { Patch(d / "BankBook.Dat", 200 + 46, "24"); },
       "BankBook.Dat entry 3 \"John Smith\": the time \"24:30\" is not HH:MM"},
      {"journal name", [](const support::ScratchDir& d) { Patch(d / "BankBook.Dat", 0, "\x32"); },
       "BankBook.Dat entry 1 \"John Smith" + std::string(25, ' ') +
           "\": the name has a length of 50, above its 35 characters"},
      {"purge cut off", [](const support::ScratchDir& d) { support::WriteFile(d / "VORN.$$$", std::string(1000, '\0')); },
       "VORN.$$$: 1000 bytes left by a purge that did not finish; VORN.DAT is the file the doors use"},
      {"upgrade cut off", [](const support::ScratchDir& d) { support::WriteFile(d / "VORN120.DAT", std::string(2000, '\0')); },
       "VORN120.DAT: 2000 bytes left by an upgrade (vornupg) that did not finish"},
      {"cut-off record kept", [](const support::ScratchDir& d) { support::WriteFile(d / "VORN.BAD", std::string(37, 'x')); },
       "VORN.BAD: 37 bytes that were cut off the end of VORN.DAT"},
      {"deposits claimed", [](const support::ScratchDir& d) { support::WriteFile(d / "DEDIDIV.0A1B2C3D", "JANE DOE:5\r\n"); },
       "/DEDIDIV.0A1B2C3D: automatic deposits that a node claimed and did not finish posting"},
      {"deposits claimed with stamps",
       [](const support::ScratchDir& d) { support::WriteFile(d / "DEDIDIV.0123456789ABCDEF", "JANE DOE:5\r\n"); },
       "/DEDIDIV.0123456789ABCDEF: automatic deposits that a node claimed and did not finish "
       "posting (the next door that posts finishes them)"},
      {"deposits claimed in a node's directory",
       [](const support::ScratchDir& d) {
         BankConfigRecord cfg = support::StandardConfig();
         cfg.ExtFileDirectory = "Ext\\";
         support::WriteConfig(cfg, d / "VORN02.CFG");
         std::filesystem::create_directory(d / "ext");
         support::WriteFile(d / "ext/dedidiv.12345678", "JANE DOE:5\r\n");
       },
       "/ext/dedidiv.12345678: automatic deposits that a node claimed"},
      {"release 1.0x configuration", [](const support::ScratchDir& d) { support::WriteFile(d / "VORN05.CFG", std::string(235, '\0')); },
       "VORN05.CFG: 235 bytes, shorter than the 1000-byte record the door reads (a file of release 1.0x: "
       "vornupg converts it)"},
      {"node file of one digit", [](const support::ScratchDir& d) { support::WriteConfig(support::StandardConfig(), d / "VORN5.CFG"); },
       "VORN5.CFG: no door reads this name"},
      {"colour", [](const support::ScratchDir& d) { Patch(d / "VORN.CFG", 219, "\x10"); },
       "VORN.CFG: LabelColour 16 is not a colour (0 to 15)"},
      {"background", [](const support::ScratchDir& d) { Patch(d / "VORN.CFG", 223, "\x08"); },
       "VORN.CFG: ValueBackColour 8 is not a background colour (0 to 7)"},
      {"title length", [](const support::ScratchDir& d) { Patch(d / "VORN.CFG", 142, "\x46"); },
       "VORN.CFG: BankTitle has a length of 70, above its 69 characters"},
      {"no configuration", [](const support::ScratchDir& d) { std::filesystem::remove(d / "VORN.CFG"); },
       "no configuration file: the door needs VORN.CFG (or VORNnn.CFG for a node started with /Nnn)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    WriteSoundBank(dir);
    c.damage(dir);
    const auto before = Contents(dir);
    // A claimed DEDIDIV file is given time to be posted: the clock runs fast.
    e2e::RunResult r = e2e::RunTool("vorncheck", "/", {dir.Path()});
    EXPECT_EQ(1, r.ExitCode) << r.Out << r.Err;
    // A finding about a file in a directory names it in full.
    const std::string finding = c.finding[0] == '/' ? dir.Path() + c.finding : c.finding;
    EXPECT_TRUE(support::Contains(r.Out, "\n" + finding)) << r.Out;
    EXPECT_TRUE(support::Contains(r.Out, "\n1 finding.\n")) << r.Out;
    EXPECT_EQ(before, Contents(dir));
  }
}

TEST(Vorncheck, AccountsAndJournalAsCsv) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  AccountRecord a = support::MakeAccount("Al \"Ace\" Smith, Jr", -3, 12);
  a.TimeDepositedToday = 4;
  a.KBytesTransferredToday = 9;
  a.TimeTransferNotices[2] = {"Bo", 7};
  a.TimeTransferNotices[5] = {"Cy", 8};
  a.KBytesTransferNotices[0] = {"Bo", 30};
  AccountRecord b = support::MakeAccount("B\x81rgi", 5, 0);  // CP437 u-umlaut
  b.Deleted = true;
  support::WriteAccounts({a, b}, dir / "VORN.DAT");
  // Dates of two centuries as the door writes them, MM-DD-YY, and one that is no date.
  std::vector<BankBookEntry> entries = {Entry("B\x81rgi", -2, 4, "Purchase KBytes")};
  for (const auto& [date, day] : std::vector<std::pair<std::string, int16_t>>{
           {"01-03-27", -28959}, {"02-29-00", 0}, {"12-31-79", 0}, {"01-01-80", 0}, {"13-01-27", 0}}) {
    entries.push_back(Entry("Al", 1, 0, "Deposit Time"));
    entries.back().EntryDate = date;
    entries.back().EntryDayNumber = day;
  }
  WriteJournal(dir / "BankBook.Dat", entries);
  e2e::RunResult acc = Check(dir, {"--csv", "accounts"});
  EXPECT_EQ(0, acc.ExitCode) << acc.Err;
  EXPECT_EQ(
      "Record,AccountName,TimeBalance,KBytesBalance,TimeDepositedToday,KBytesDepositedToday,"
      "KBytesWithdrawnToday,TimeWithdrawnToday,TimeTransferredToday,KBytesPurchasedToday,"
      "KBytesTransferredToday,LastDate,Deleted,TimeNotices,TimeNoticeMinutes,KBytesNotices,"
      "KBytesNoticeKBytes\n"
      "1,\"Al \"\"Ace\"\" Smith, Jr\",-3,12,4,0,0,0,0,0,9,1991-11-06,0,2,15,1,30\n"
      "2,\"B\xC3\xBCrgi\",5,0,0,0,0,0,0,0,0,1991-11-06,1,0,0,0,0\n",
      acc.Out);
  e2e::RunResult journal = Check(dir, {"--csv=journal"});
  EXPECT_EQ(0, journal.ExitCode) << journal.Err;
  // Dates in the accounts' form, YYYY-MM-DD: 80 to 99 are 19YY, 00 to 79 20YY. The
  // day number as the door stored it, a 16-bit figure that wraps.
  EXPECT_EQ("Entry,EntryName,EntryDate,EntryTime,TimeAmount,KBytesAmount,Description,"
            "TimeBalanceAfter,KBytesBalanceAfter,EntryDayNumber\n"
            "1,\"B\xC3\xBCrgi\",1991-11-06,\"10:30\",-2,4,\"Purchase KBytes\",100,50,-4242\n"
            "2,\"Al\",2027-01-03,\"10:30\",1,0,\"Deposit Time\",100,50,-28959\n"
            "3,\"Al\",2000-02-29,\"10:30\",1,0,\"Deposit Time\",100,50,0\n"
            "4,\"Al\",2079-12-31,\"10:30\",1,0,\"Deposit Time\",100,50,0\n"
            "5,\"Al\",1980-01-01,\"10:30\",1,0,\"Deposit Time\",100,50,0\n"
            "6,\"Al\",\"13-01-27\",\"10:30\",1,0,\"Deposit Time\",100,50,0\n",
            journal.Out);
  // The report reads the dates by the same rule: 2000 was a leap year.
  const e2e::RunResult report = Check(dir);
  EXPECT_FALSE(support::Contains(report.Out, "02-29-00")) << report.Out;
  EXPECT_TRUE(support::Contains(report.Out, "entry 6 \"Al\": the date \"13-01-27\" is not MM-DD-YY")) << report.Out;
  // No journal yet: the header alone.
  std::filesystem::remove(dir / "BankBook.Dat");
  EXPECT_EQ("Entry,EntryName,EntryDate,EntryTime,TimeAmount,KBytesAmount,Description,"
            "TimeBalanceAfter,KBytesBalanceAfter,EntryDayNumber\n",
            Check(dir, {"--csv", "journal"}).Out);
}

// Locks of VORN.DAT that conflict with an exclusive lock of [from, to), seen from a
// descriptor of the test's own.
struct SeenLock {
  bool any = false;
  short type = 0;
  off_t start = 0, length = 0;
};
SeenLock LockIn(int fd, off_t from, off_t to) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = from;
  fl.l_len = to - from;
  EXPECT_EQ(0, fcntl(fd, F_OFD_GETLK, &fl)) << std::strerror(errno);
  return {fl.l_type != F_UNLCK, fl.l_type, fl.l_start, fl.l_len};
}

bool Lock(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Bytes the process has read so far (/proc/<pid>/io), -1 when it has ended.
int64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Whether the process has not ended yet; it is left to Wait to collect.
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

TEST(Vorncheck, WaitsForAHeldRecordHoldingNoLockOfItsOwn) {
  constexpr int kRecords = 2000;
  constexpr int kHeld = 1500;  // in the sixth block of 256
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  WriteSoundBank(dir);
  std::vector<AccountRecord> recs;
  for (int i = 0; i < kRecords; ++i) recs.push_back(support::MakeAccount("Caller " + std::to_string(i), 1, 1));
  support::WriteAccounts(recs, dir / "VORN.DAT");

  // Another node updates record 1500: it holds the record's exclusive lock.
  const int node = open((dir / "VORN.DAT").c_str(), O_RDWR | O_CLOEXEC);
  const int probe = open((dir / "VORN.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(node, 0);
  ASSERT_GE(probe, 0);
  ASSERT_TRUE(Lock(node, off_t{kHeld} * 1000, 1000));

  e2e::RunOptions options;
  options.Fast = false;
  e2e::Running run = e2e::StartTool("vorncheck", dir.Path(), {}, options);
  // The blocks before the held record's are read...
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (BytesRead(run.Pid) < int64_t{1280} * 1000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(BytesRead(run.Pid), int64_t{1280} * 1000);
  // (the lock of the last block read goes just after the read)
  while (LockIn(probe, 0, off_t{kHeld} * 1000).any && std::chrono::steady_clock::now() < deadline) {
  }
  // ... and it waits for the held one, holding no lock: every record but the held one
  // can be locked by a node, the append lock and the purge's probe too.
  for (int look = 0; look < 20; ++look) {
    EXPECT_FALSE(LockIn(probe, 0, off_t{kHeld} * 1000).any);
    EXPECT_FALSE(LockIn(probe, off_t{kHeld + 1} * 1000, off_t{1} << 41).any);
    SeenLock held = LockIn(probe, off_t{kHeld} * 1000, off_t{kHeld + 1} * 1000);
    EXPECT_TRUE(held.any);
    EXPECT_EQ(F_WRLCK, held.type);  // the node's own
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(StillRunning(run.Pid));
  close(node);  // the node is done with the record
  e2e::RunResult r = e2e::Wait(run, 60);
  close(probe);
  EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
  EXPECT_TRUE(support::Contains(r.Out, "Accounts: 2000, marked for deletion: 0\n")) << r.Out;
}

// While vorncheck reads a large file, every lock of its that can be seen is a shared
// lock of one block of records at most.
TEST(Vorncheck, LocksNoMoreThanAScanBlock) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  WriteSoundBank(dir);
  std::vector<AccountRecord> recs;
  for (int i = 0; i < 10000; ++i) recs.push_back(support::MakeAccount("Caller " + std::to_string(i), 1, 1));
  support::WriteAccounts(recs, dir / "VORN.DAT");
  const int probe = open((dir / "VORN.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  // The locks come and go quickly; on a busy machine a run can pass without one being
  // seen, so runs are made until some are (within a generous deadline).
  int seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen == 0 && std::chrono::steady_clock::now() < deadline) {
    e2e::RunOptions options;
    options.Fast = false;
    e2e::Running run = e2e::StartTool("vorncheck", dir.Path(), {}, options);
    while (StillRunning(run.Pid)) {
      SeenLock l = LockIn(probe, 0, off_t{1} << 41);
      if (!l.any) continue;
      ++seen;
      EXPECT_EQ(F_RDLCK, l.type);
      EXPECT_LE(l.length, off_t{256} * 1000);
      EXPECT_EQ(0, l.start % 1000);
    }
    e2e::RunResult r = e2e::Wait(run, 60);
    EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
  }
  close(probe);
  EXPECT_GT(seen, 0);
}

// A purge holds all of VORN.DAT, writes VORN.$$$ and renames it over VORN.DAT.
// vorncheck waits for it, takes neither VORN.$$$ for a left-over nor the old file for
// the bank, and reports the accounts of the new file. It meets the purge either
// while VORN.$$$ is there (looking for left-overs) or while reading the accounts.
TEST(Vorncheck, ReadsTheNewFileAfterAPurge) {
  for (const std::string work : {"VORN.$$$", "elsewhere.tmp"}) {
    SCOPED_TRACE(work);
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    WriteSoundBank(dir);
    const int purge = open((dir / "VORN.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(purge, 0);
    ASSERT_TRUE(Lock(purge, 0, (off_t{1} << 40) + 1));
    std::vector<AccountRecord> kept = support::ReadAccounts(dir / "VORN.DAT");
    kept.pop_back();  // "Gone Away", marked for deletion
    support::WriteAccounts(kept, dir / work);

    e2e::RunOptions options;
    options.Fast = false;
    e2e::Running run = e2e::StartTool("vorncheck", dir.Path(), {}, options);
    // It has opened VORN.DAT (the old file) and waits for the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto opened = [&] {
      std::error_code ec;
      // Not before the exec: until then the child holds the test's own descriptors.
      const std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(run.Pid) + "/exe", ec);
      if (exe.size() < 10 || exe.compare(exe.size() - 10, 10, "/vorncheck") != 0) return false;
      for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(run.Pid) + "/fd", ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(e.path(), lec).string() == dir / "VORN.DAT") return true;
      }
      return false;
    };
    while (!opened() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(opened());
    EXPECT_TRUE(StillRunning(run.Pid));
    ASSERT_EQ(0, rename((dir / work).c_str(), (dir / "VORN.DAT").c_str()));
    close(purge);
    e2e::RunResult r = e2e::Wait(run, 60);
    EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
    EXPECT_TRUE(support::Contains(r.Out, "Accounts: 3, marked for deletion: 0\n")) << r.Out;
  }
}

}  // namespace

namespace {

// The sum of the balances of VORN.DAT's records: what a mend must keep.
std::pair<int64_t, int64_t> Books(const support::ScratchDir& dir) {
  int64_t minutes = 0, kbytes = 0;
  for (const AccountRecord& r : support::ReadAccounts(dir / "VORN.DAT")) {
    minutes += r.TimeBalance;
    kbytes += r.KBytesBalance;
  }
  return {minutes, kbytes};
}

// The sound bank with record 1, "John Smith" (100 minutes, 50 K-bytes, a minute
// notice), given a name length of 42 (0x0A with a bit flipped): the door finds the
// caller no more. With reopened, the door has since opened a new account of that
// name at the end, which a visit gave 5 minutes.
void DamageFirstRecord(const support::ScratchDir& dir, bool reopened) {
  WriteSoundBank(dir);
  if (reopened) {
    std::vector<AccountRecord> recs = support::ReadAccounts(dir / "VORN.DAT");
    recs.push_back(support::MakeAccount("John Smith", 5, 0));
    support::WriteAccounts(recs, dir / "VORN.DAT");
  }
  Patch(dir / "VORN.DAT", 0, "\x2A");
}

std::vector<BankBookEntry> Journal(const support::ScratchDir& dir) {
  std::vector<BankBookEntry> entries;
  const std::string bytes = support::ReadFile(dir / "BankBook.Dat");
  for (std::size_t at = 0; at + kBankBookEntrySize <= bytes.size(); at += kBankBookEntrySize) {
    entries.push_back(DecodeBankBookEntry(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return entries;
}

}  // namespace

// The report says what to run; the mend gives the balances back to the account the
// door finds by the name (the one it opened since, or the damaged record itself once
// its name is whole again), keeps the books, says so in the journal, and a second
// run changes nothing.
TEST(Vorncheck, MendsAnAccountTheDoorCannotFind) {
  for (bool reopened : {true, false}) {
    SCOPED_TRACE(reopened ? "the door opened a new account" : "no other account");
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    DamageFirstRecord(dir, reopened);
    const auto books = Books(dir);
    const e2e::RunResult report = Check(dir);
    EXPECT_EQ(1, report.ExitCode);
    EXPECT_TRUE(support::Contains(report.Out, ": the name has a length of 42, above its 35 characters; the door "
                                              "cannot find this account and opens a new one for its caller: "
                                              "vorncheck --mend 1 " + dir.Path() + " puts")) << report.Out;

    const e2e::RunResult mend = e2e::RunTool("vorncheck", "/", {"--mend", "1", dir.Path()});
    EXPECT_EQ(0, mend.ExitCode) << mend.Out << mend.Err;
    const std::vector<AccountRecord> recs = support::ReadAccounts(dir / "VORN.DAT");
    EXPECT_EQ(books, Books(dir));
    std::vector<BankBookEntry> journal = Journal(dir);
    ASSERT_EQ(4u, journal.size());
    EXPECT_EQ("John Smith", journal[3].EntryName.str());
    EXPECT_EQ("Mended record 1", journal[3].Description.str());
    if (reopened) {
      // The damaged record is gone; the new account holds both balances and the notice.
      ASSERT_EQ(4u, recs.size());
      EXPECT_EQ("JOHN SMITH", recs[0].AccountName.str());
      EXPECT_EQ("John Smith", recs[3].AccountName.str());
      EXPECT_EQ(105, recs[3].TimeBalance);
      EXPECT_EQ(50, recs[3].KBytesBalance);
      EXPECT_EQ("Jane Doe", recs[3].TimeTransferNotices[0].FromName.str());
      EXPECT_EQ(100, journal[3].TimeAmount);
      EXPECT_EQ(50, journal[3].KBytesAmount);
      EXPECT_EQ(105, journal[3].TimeBalanceAfter);
      EXPECT_TRUE(support::Contains(mend.Out, "its 100 minutes and 50 K-bytes are now in the account the door "
                                              "finds by that name (record 4, 105 minutes and 50 K-bytes)"))
          << mend.Out;
    } else {
      ASSERT_EQ(4u, recs.size());
      EXPECT_EQ("John Smith", recs[0].AccountName.str());
      EXPECT_EQ(100, recs[0].TimeBalance);
      EXPECT_EQ(0, journal[3].TimeAmount);
      EXPECT_EQ(100, journal[3].TimeBalanceAfter);
    }
    EXPECT_EQ(0, Check(dir).ExitCode) << Check(dir).Out;

    const auto mended = Contents(dir);
    const e2e::RunResult again = e2e::RunTool("vorncheck", "/", {"--mend", "1", dir.Path()});
    EXPECT_EQ(0, again.ExitCode);
    EXPECT_TRUE(support::Contains(again.Out, "has a sound name: nothing to mend")) << again.Out;
    EXPECT_EQ(mended, Contents(dir));
  }

  // Characters that are no name as the door writes one: the sysop names the caller.
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  DamageFirstRecord(dir, true);
  Patch(dir / "VORN.DAT", 20, "x");
  const auto before = Contents(dir);
  const e2e::RunResult untold = e2e::RunTool("vorncheck", "/", {"--mend", "1", dir.Path()});
  EXPECT_EQ(2, untold.ExitCode);
  EXPECT_TRUE(support::Contains(untold.Err, "give the caller's name with --name NAME")) << untold.Err;
  EXPECT_EQ(before, Contents(dir));
  EXPECT_EQ(2, e2e::RunTool("vorncheck", "/", {"--mend", "9", dir.Path()}).ExitCode);
  EXPECT_EQ(before, Contents(dir));
  const e2e::RunResult named = e2e::RunTool("vorncheck", "/", {"--mend", "1", "--name", "John Smith", dir.Path()});
  EXPECT_EQ(0, named.ExitCode) << named.Err;
  EXPECT_EQ(105, support::ReadAccounts(dir / "VORN.DAT")[3].TimeBalance);
}

// The mend holds all of VORN.DAT as a purge does: it waits for a record that a node
// holds, and changes nothing until it has it.
TEST(Vorncheck, AMendWaitsForARecordANodeHolds) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  DamageFirstRecord(dir, true);
  const auto books = Books(dir);
  const std::string before = support::ReadFile(dir / "VORN.DAT");
  const int node = open((dir / "VORN.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(node, 0);
  ASSERT_TRUE(Lock(node, 4000, 1000));  // the new account's record
  e2e::RunOptions options;
  options.Fast = false;
  e2e::Running run = e2e::StartTool("vorncheck", "/", {"--mend", "1", dir.Path()}, options);
  // It is waiting: between two tries of the lock it sleeps (clock_nanosleep or
  // nanosleep, as /proc tells the system call a process is in).
  auto sleeping = [&] {
    std::ifstream in("/proc/" + std::to_string(run.Pid) + "/syscall");
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(run.Pid) + "/exe", ec);
    long call = -1;
    return exe.size() >= 10 && exe.compare(exe.size() - 10, 10, "/vorncheck") == 0 && (in >> call) &&
           (call == 230 || call == 35);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!sleeping() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(sleeping());
  EXPECT_TRUE(StillRunning(run.Pid));
  EXPECT_EQ(before, support::ReadFile(dir / "VORN.DAT"));
  close(node);
  const e2e::RunResult r = e2e::Wait(run, 60);
  EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
  EXPECT_EQ(4u, support::ReadAccounts(dir / "VORN.DAT").size());
  EXPECT_EQ(books, Books(dir));
}

// Every file call of the mend that can fail, failing in turn: VORN.DAT is the old
// file or the mended one, whole, never part of each, and the books are kept.
TEST(Vorncheck, AMendThatFailsLeavesTheOldFileOrTheNew) {
  support::ScratchDir clean{support::ScratchDir::Enter::kNo};
  DamageFirstRecord(clean, true);
  const std::string old = support::ReadFile(clean / "VORN.DAT");
  ASSERT_EQ(0, e2e::RunTool("vorncheck", "/", {"--mend", "1", clean.Path()}).ExitCode);
  const std::string mended = support::ReadFile(clean / "VORN.DAT");
  int walked = 0;
  for (const char* call : {"pwrite", "fsync", "rename", "write", "read", "open"}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(nth));
      support::ScratchDir dir{support::ScratchDir::Enter::kNo};
      DamageFirstRecord(dir, true);
      const auto books = Books(dir);
      e2e::RunOptions options;
      options.Env = {std::string("VORN_FAULT=") + call + ":" + std::to_string(nth) + ":EIO"};
      const e2e::RunResult r = e2e::RunTool("vorncheck", "/", {"--mend", "1", dir.Path()}, options);
      const bool fired = support::Contains(r.Err, "VORN_FAULT:");
      const std::string now = support::ReadFile(dir / "VORN.DAT");
      EXPECT_TRUE(now == old || now == mended) << r.Err;
      EXPECT_EQ(books, Books(dir));
      EXPECT_FALSE(support::Exists(dir / "VORN.$$$"));
      if (now == old) {
        EXPECT_EQ(2, r.ExitCode) << r.Err;
      }
      if (!fired) {
        EXPECT_EQ(0, r.ExitCode) << r.Err;
        EXPECT_EQ(mended, now);
        break;
      }
      ++walked;
      ASSERT_LT(nth, 50);
    }
  }
  EXPECT_GT(walked, 5);
}
