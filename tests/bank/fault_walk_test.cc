// Every file call of a path made to fail in turn: the movements of minutes and
// kilobytes with the caller's record, the other side and their journal entry, the
// automatic deposits and the sysop's purge. Each path is run once to count its calls;
// then once per call with that call failing (ENOSPC, EIO, EACCES, a write cut short),
// with the disk full from that call on, and (the movements) with each lock held by
// another node past its tries. Whatever the failing call, the end is a defined exit with its log entry
// (or the error on standard error where the log could not be written), no record is
// left half-written, and no minute or kilobyte is moved twice or lost between
// VORN.DAT, BankBook.Dat and the drop files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/auto_deposits.h"
#include "bank/config.h"
#include "bank/movements.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "bank/exit_hook.h"
#include "door/door_exit.h"
#include "platform/console.h"
#include "platform/file_faults.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/fault_walk.h"
#include "tests/support/key_hook_console.h"

namespace {

using platform::FileCall;
using platform::FileFault;

using support::FaultKind;
using support::WalkEveryCall;
using CallCounts = support::FileCallCounts;

CallCounts CountsNow() { return support::FileCallsNow(); }

// A lock that another node holds for longer than the 1000 tries of a record lock,
// then lets go: the visit ends with exit code 9 where that lock was wanted.
const FaultKind kLockHeldPastItsTries = {FileCall::kLock, EAGAIN, false, false, 1000};

using support::KeyHookConsole;

// The files of the bank directory that are neither the bank's nor the BBS's: the
// temporaries of a whole-file write, VORN.$$$, a claimed DEDIDIV.EXT.
std::vector<std::string> Leftovers() {
  static const std::vector<std::string> kExpected = {
      "VORN.CFG", "DORINFO1.DEF", "EXITINFO.BBS", "VORN.DAT", "BankBook.Dat", "VORN_ERR.LOG",
      "DEDIDIV.EXT"};
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    bool known = false;
    for (const std::string& k : kExpected) known = known || k == name;
    if (!known) out.push_back(name);
  }
  return out;
}

// The end of a run: a run-time error logged as one, or (where the log itself could
// not be written) said on standard error; exit code 0 otherwise.
void ExpectDefinedEnd(int code, const std::vector<std::string>& log,
                      const std::string& stderrText) {
  if (code == 0) return;
  // A failure inside the exit hook (the record's write-back, when the disk stays
  // full) is logged after the entry of the end that came first, and ends the program
  // with its own code.
  std::vector<std::vector<std::string>> entries;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t lines = at + 1 < log.size() && log[at + 1] == "Run-time error occurred" ? 7 : 3;
    entries.emplace_back(log.begin() + static_cast<long>(at),
                         log.begin() + static_cast<long>(std::min(at + lines, log.size())));
    at += lines;
  }
  if (entries.empty()) {
    EXPECT_NE(std::string::npos, stderrText.find("VORN_ERR.LOG cannot be written"))
        << "exit code " << code << " with no log entry and nothing said: " << stderrText;
    return;
  }
  // After the entry of the end come those of the failures met while it was under way
  // (a movement whose take-back could not be written), and last the entry of a failure
  // inside the hook itself, whose code then ends the program; otherwise the exit code
  // is the first entry's.
  const bool hookFailed = stderrText.find("Exit handling failed") != std::string::npos;
  EXPECT_LE(entries.size(), hookFailed ? 3u : 2u) << "one entry a failure";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const std::vector<std::string>& entry = entries[i];
    const bool decides = hookFailed ? i + 1 == entries.size() : i == 0;
    ASSERT_GE(entry.size(), 3u);
    if (entry[1] == "Abnormal Program Termination") {
      // The ends the bank decides on: VORN.DAT that cannot be opened (7), a lock that
      // cannot be had (9).
      if (decides) {
        EXPECT_TRUE(code == 7 || code == 9) << code;
        EXPECT_EQ(ExitReasonText(static_cast<int16_t>(code)), entry[2]);
      }
      EXPECT_EQ(3u, entry.size()) << "a three-line entry";
    } else {
      EXPECT_EQ("Run-time error occurred", entry[1]);
      if (decides) {
        EXPECT_EQ("Exitcode = " + std::to_string(code), entry[2]);
      }
      EXPECT_EQ(7u, entry.size()) << "a seven-line entry";
    }
  }
}

// ---------------------------------------------------------------------------------
// The movements and their journal entry.

struct Movement {
  const char* Name;
  const char* Keys;        // typed at the local keyboard; the last one sets it going
  int32_t Time, KBytes;    // the caller's account
  int CallMinutes;         // the call's time limit in EXITINFO.BBS
  int DownloadedK;         // kilobytes downloaded today in EXITINFO.BBS
  int32_t ReceiverTime, ReceiverKBytes;
  int JournalTime, JournalKBytes;  // the amounts of the entry
};

const Movement kMovements[] = {
    {"time deposit", "DT30\r", 30, 0, -30, 0, 0, 0, 30, 0},
    {"K-byte deposit", "DK40\r", 0, 40, 0, 40, 0, 0, 0, 40},
    {"time withdrawal", "WT20\r", -20, 0, 20, 0, 0, 0, -20, 0},
    {"K-byte withdrawal", "WK25\r", 0, -25, 0, -25, 0, 0, 0, -25},
    {"purchase", "P10\r", -20, 0, 0, -10, 0, 0, -20, 10},
    {"time transfer", "TT15\rMARY\rY", -15, 0, 0, 0, 15, 0, 15, 0},
    {"K-byte transfer", "TK12\rMARY\rY", 0, -12, 0, 0, 0, 12, 0, 12},
};

struct MovementEnd {
  int Code = -1;
  std::string Stderr;
  // The caller's record when the menu asked again after the movement (none when the
  // visit ended inside it), and every record at the end.
  bool MenuAgain = false;
  AccountRecord AtMenu;
  std::vector<AccountRecord> Accounts;
  support::ExitInfo Exit;
  std::string DorinfoMinutes;
  std::vector<BankBookEntry> Journal;
  int64_t JournalBytes = 0;
  std::vector<std::string> Leftovers;
};

class MovementFaultsTest : public ::testing::Test {
 protected:
  // One visit of John Smith (100 minutes and 50 K in the bank, a 60-minute call) who
  // makes the movement and quits. The faults are armed as the movement's last key is
  // read and disarmed (unless they last) when the menu asks again: the walk covers
  // the movement, not the visit's start or its write-back.
  CallCounts Run(const Movement& m, const std::vector<FileFault>& faults) {
    support::ScratchDir dir;
    fakes::FakePlatform fake;
    KeyHookConsole console(&fake.console);
    platform::SetConsole(&console);
    support::WriteConfig(support::StandardConfig());
    support::WriteDorInfo(support::DorInfo{});
    support::WriteExitInfo(support::ExitInfo{});
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 50),
                          support::MakeAccount("Mary Smithers", 5, 6)});
    // One key every half second from 6 s on, when the menu is waiting: each reaches
    // the prompt it is meant for.
    const std::string keys = std::string(m.Keys) + "Q";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      fake.console.Press(keys.substr(i, 1), 6000 + 500 * static_cast<int64_t>(i));
    }
    CallCounts counts{};
    const int last = static_cast<int>(keys.size()) - 2;
    const bool lasting = !faults.empty() && faults[0].AndAfter;
    console.At(last, [&] { platform::SetFileFaults(faults); });
    end.MenuAgain = false;
    console.At(last + 1, [&] {
      counts = CountsNow();
      if (!lasting) platform::ClearFileFaults();
      end.MenuAgain = true;
      end.AtMenu = support::ReadAccounts().at(0);
    });

    ::testing::internal::CaptureStderr();
    char name[] = "vorn";
    char* argv[] = {name, nullptr};
    end.Code = RunProgram(VornMain, 1, argv);
    platform::ClearFileFaults();
    end.Stderr = ::testing::internal::GetCapturedStderr();
    platform::SetConsole(&fake.console);

    end.Accounts = support::ReadAccounts();
    end.Exit = support::ReadExitInfo();
    const std::vector<std::string> dorinfo = support::ReadLines("DORINFO1.DEF");
    end.DorinfoMinutes = dorinfo.size() >= 12 ? dorinfo[11] : "<missing>";
    end.JournalBytes = std::max<int64_t>(0, support::SizeOf("BankBook.Dat"));
    end.Journal.clear();
    const std::string bytes = support::ReadFile("BankBook.Dat");
    for (std::size_t at = 0; at + kBankBookEntrySize <= bytes.size(); at += kBankBookEntrySize) {
      end.Journal.push_back(
          DecodeBankBookEntry(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    }
    end.Leftovers = Leftovers();
    ExpectDefinedEnd(end.Code, support::ReadLines("VORN_ERR.LOG"), end.Stderr);

    return counts;
  }

  // The movement happened whole or not at all, and the account, the call and the
  // journal agree about which. With the disk full from then on, the journal may lack
  // the entry of a movement that could not be taken back, and where not even the
  // account could be written back at the end, the program has said so.
  void CheckBooks(const Movement& m, bool lasting) {
    ASSERT_EQ(2u, end.Accounts.size());
    const AccountRecord& john = end.Accounts[0];
    const AccountRecord& mary = end.Accounts[1];
    const int32_t dTime = john.TimeBalance - 100;
    const int32_t dK = john.KBytesBalance - 50;
    const bool moved = dTime != 0 || dK != 0;
    const bool callMoved = end.Exit.TimeLimit != 60 || end.Exit.KBytesDownloadedToday != 0 ||
                           mary.TimeBalance != 5 || mary.KBytesBalance != 6;
    const int f = moved || callMoved ? 1 : 0;
    if (lasting && moved != callMoved) {
      EXPECT_NE(std::string::npos, end.Stderr.find("Exit handling failed"))
          << "the account and the other side disagree, and nothing said so: " << end.Stderr;
      return;
    }
    EXPECT_EQ(f * m.Time, dTime) << "exit " << end.Code;
    EXPECT_EQ(f * m.KBytes, dK) << "exit " << end.Code;
    EXPECT_EQ(f * m.CallMinutes, end.Exit.TimeLimit - 60) << "exit " << end.Code;
    EXPECT_EQ(f * m.DownloadedK, end.Exit.KBytesDownloadedToday) << "exit " << end.Code;
    EXPECT_EQ(f * m.ReceiverTime, mary.TimeBalance - 5) << "exit " << end.Code;
    EXPECT_EQ(f * m.ReceiverKBytes, mary.KBytesBalance - 6) << "exit " << end.Code;
    if (f == 0) {
      EXPECT_NE(0, end.Code) << "nothing moved, yet the visit ended as if it had";
    }

    int journalTime = 0, journalK = 0;
    for (const BankBookEntry& e : end.Journal) {
      journalTime += e.TimeAmount;
      journalK += e.KBytesAmount;
    }
    if (!lasting) {
      EXPECT_EQ(std::to_string(end.Exit.TimeLimit), end.DorinfoMinutes) << "the drop files disagree";
      EXPECT_EQ(f * m.JournalTime, journalTime) << "exit " << end.Code;
      EXPECT_EQ(f * m.JournalKBytes, journalK) << "exit " << end.Code;
      EXPECT_EQ(0, end.JournalBytes % kBankBookEntrySize) << "BankBook.Dat ends in part of an entry";
    } else {
      EXPECT_TRUE(journalTime == 0 || journalTime == f * m.JournalTime) << journalTime;
      EXPECT_TRUE(journalK == 0 || journalK == f * m.JournalKBytes) << journalK;
      EXPECT_LE(end.JournalBytes, kBankBookEntrySize);
    }
    EXPECT_TRUE(end.Leftovers.empty()) << end.Leftovers.front();
    // A movement made is in the caller's record before the visit ends, and the end
    // writes nothing of it again.
    if (end.MenuAgain) {
      EXPECT_EQ(john.TimeBalance, end.AtMenu.TimeBalance);
      EXPECT_EQ(john.KBytesBalance, end.AtMenu.KBytesBalance);
      EXPECT_TRUE(static_cast<const DailyFigures&>(john) ==
                  static_cast<const DailyFigures&>(end.AtMenu));
    }
  }

  MovementEnd end;
};

TEST_F(MovementFaultsTest, EveryCallOfEveryMovementFailing) {
  for (const Movement& m : kMovements) {
    SCOPED_TRACE(m.Name);
    // The path as it goes without a fault: the movement made and journalled.
    const CallCounts counts = Run(m, {});
    ASSERT_EQ(0, end.Code) << end.Stderr;
    CheckBooks(m, false);
    ASSERT_EQ(1u, end.Journal.size()) << m.Name;
    ASSERT_GT(counts[static_cast<int>(FileCall::kWrite)], 0) << "no journal append counted";

    WalkEveryCall([&](const std::vector<FileFault>& faults) { return Run(m, faults); },
                  [&](const FaultKind& k) { CheckBooks(m, k.AndAfter); }, true,
                  {kLockHeldPastItsTries});
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------------
// The automatic deposits.

class AutoDepositFaultsTest : public ::testing::Test {
 protected:
  // DEDIDIV.EXT posted in inquiry mode: a deposit into an existing account, one that
  // creates an account, one more into the first. Faults armed from the start.
  CallCounts Run(const std::vector<FileFault>& faults) {
    support::ScratchDir dir;
    fakes::FakePlatform fake;
    support::WriteConfig(support::StandardConfig());
    support::WriteDorInfo(support::DorInfo{});
    support::WriteExitInfo(support::ExitInfo{});
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 0)});
    support::WriteFile("DEDIDIV.EXT", "JOHN SMITH:30\r\njane doe:15\r\nJohn Smith:7\r\n");
    ::testing::internal::CaptureStderr();
    const int code = visit::RunInProgram([&] {
      BankReset();
      // No visit: nothing of the caller's is loaded, the hook only logs the end.
      static Visit none;
      none = Visit{};
      SetExitHook([] { BankExitHook(none); });
      ReadConfiguration();
      platform::SetFileFaults(faults);
      ProcessAutoDeposits();
    });
    const CallCounts counts = CountsNow();
    platform::ClearFileFaults();
    stderrText = ::testing::internal::GetCapturedStderr();
    exitCode = code;

    john = jane = 0;
    janeAccounts = 0;
    for (const AccountRecord& r : support::ReadAccounts()) {
      if (r.AccountName.view() == "John Smith") john += r.TimeBalance - 100;
      if (r.AccountName.view() == "Jane Doe") {
        jane += r.TimeBalance;
        ++janeAccounts;
      }
    }
    left = support::ReadFile("DEDIDIV.EXT");
    log = support::ReadLines("VORN_ERR.LOG");

    leftovers = Leftovers();
    leftoverBytes = 0;
    for (const std::string& name : leftovers) leftoverBytes += support::SizeOf(name);
    accountBytes = support::SizeOf("VORN.DAT");
    return counts;
  }

  // Every line of DEDIDIV.EXT is posted exactly once: posted, or still waiting in
  // DEDIDIV.EXT for the next run. Never both, never neither.
  void CheckPostedOnce() {
    ExpectDefinedEnd(exitCode, log, stderrText);
    const bool first = left.find("JOHN SMITH:30") == std::string::npos;
    const bool second = left.find("jane doe:15") == std::string::npos;
    const bool third = left.find("John Smith:7") == std::string::npos;
    EXPECT_EQ((first ? 30 : 0) + (third ? 7 : 0), john) << "left: " << left;
    EXPECT_EQ(second ? 15 : 0, jane) << "left: " << left;
    EXPECT_LE(janeAccounts, 1) << "the account was created twice";
    EXPECT_EQ(0, accountBytes % kAccountRecordSize) << "VORN.DAT ends in part of a record";
    if (exitCode == 0) {
      EXPECT_TRUE(left.empty()) << left;
    }
    // A claimed file that could not be deleted once every line was posted is left
    // empty.
    for (const std::string& name : leftovers) {
      EXPECT_TRUE(name.rfind("DEDIDIV.", 0) == 0 && first && second && third) << name;
    }
    EXPECT_EQ(0, leftoverBytes);
  }

  int exitCode = -1;
  std::string stderrText;
  int32_t john = 0, jane = 0;
  int janeAccounts = 0;
  std::string left;
  std::vector<std::string> log;
  std::vector<std::string> leftovers;
  int64_t leftoverBytes = 0;
  int64_t accountBytes = 0;
};

TEST_F(AutoDepositFaultsTest, EveryCallFailingPostsEachLineExactlyOnce) {
  Run({});
  ASSERT_EQ(0, exitCode) << stderrText;
  CheckPostedOnce();
  EXPECT_EQ(37, john);
  EXPECT_EQ(15, jane);
  WalkEveryCall([&](const std::vector<FileFault>& faults) { return Run(faults); },
                [&](const FaultKind&) { CheckPostedOnce(); }, false);
}

// ---------------------------------------------------------------------------------
// The sysop's purge.

class PurgeFaultsTest : public ::testing::Test {
 protected:
  // Five accounts, the second and fourth marked; the last record cut short by an
  // earlier failed append, so that the purge also saves the damaged tail.
  CallCounts Run(const std::vector<FileFault>& faults) {
    support::ScratchDir dir;
    fakes::FakePlatform fake;
    std::vector<AccountRecord> recs;
    for (int i = 0; i < 5; ++i) {
      recs.push_back(support::MakeAccount("Caller " + std::to_string(i), 10 * i, i));
      recs.back().Deleted = i == 1 || i == 3;
    }
    support::WriteAccounts(recs);
    support::WriteFile("VORN.DAT", support::ReadFile("VORN.DAT") + std::string(300, 'x'));
    ::testing::internal::CaptureStderr();
    exitCode = visit::RunInProgram([&] {
      BankReset();
      // No visit: nothing of the caller's is loaded, the hook only logs the end.
      static Visit none;
      none = Visit{};
      SetExitHook([] { BankExitHook(none); });
      platform::SetFileFaults(faults);
      PurgeDeletedAccounts();
    });
    const CallCounts counts = CountsNow();
    platform::ClearFileFaults();
    stderrText = ::testing::internal::GetCapturedStderr();
    names.clear();
    for (const AccountRecord& r : support::ReadAccounts()) names.push_back(r.AccountName.str());
    accountBytes = support::SizeOf("VORN.DAT");
    leftovers = Leftovers();
    log = support::ReadLines("VORN_ERR.LOG");
    return counts;
  }

  // VORN.DAT is the old file or the new one, whole; nothing of the purge is left.
  void CheckOldOrNew() {
    const std::vector<std::string> before = {"Caller 0", "Caller 1", "Caller 2", "Caller 3",
                                             "Caller 4"};
    const std::vector<std::string> after = {"Caller 0", "Caller 2", "Caller 4"};
    ExpectDefinedEnd(exitCode, log, stderrText);
    if (exitCode == 0) {
      EXPECT_EQ(after, names);
    } else {
      EXPECT_TRUE(names == before || names == after) << names.size();
    }
    if (names == after) {
      EXPECT_EQ(3000, accountBytes);
    }
    EXPECT_TRUE(leftovers.empty() ||
                (leftovers.size() == 1 && leftovers[0] == "VORN.BAD"))
        << leftovers.front();
  }

  int exitCode = -1;
  std::string stderrText;
  std::vector<std::string> names;
  int64_t accountBytes = 0;
  std::vector<std::string> leftovers;
  std::vector<std::string> log;
};

TEST_F(PurgeFaultsTest, EveryCallFailingLeavesTheOldFileOrTheNewOne) {
  Run({});
  ASSERT_EQ(0, exitCode) << stderrText;
  CheckOldOrNew();
  WalkEveryCall([&](const std::vector<FileFault>& faults) { return Run(faults); },
                [&](const FaultKind&) { CheckOldOrNew(); });
}

}  // namespace
