// Visits of the built `vorn` that end in the middle: each movement is in VORN.DAT as
// soon as it is made, so a visit ended by a lock another process holds (exit code 9),
// or killed outright, keeps every movement it had made, and the account, the journal
// and the drop files agree about them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bank/records.h"
#include "platform/files.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

using support::Contains;

// John Smith (100 minutes) calls with 60 minutes on the call; Mary Smithers has an
// account after his.
void WriteBank(const support::ScratchDir& dir) {
  e2e::WriteStandardBank(dir.Path());
  support::WriteAccounts(
      {support::MakeAccount("John Smith", 100), support::MakeAccount("Mary Smithers", 5)},
      dir / "VORN.DAT");
}

// A deposit, then a transfer to Mary Smithers, whose record another process holds
// from before the transfer to after the end: the transfer ends the visit with exit
// code 9, and the deposit made before is in VORN.DAT as it is in the journal and the
// drop files.
TEST(InterruptedVisit, ALockRefusedInATransferKeepsTheDepositMadeBefore) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  WriteBank(dir);
  platform::File other;
  ASSERT_EQ(0, other.Open(dir / "VORN.DAT", platform::OpenMode::kReadWrite));
  const std::vector<e2e::Step> steps = {
      {"Transaction: ", "D"},
      {"Choice: ", "T"},
      {"Deposit how much: ", "10\r"},
      {"Transaction: ", "T",
       [&other](const e2e::Running&) { ASSERT_EQ(0, other.TryLock(1000, 1000)); }},
      {"Choice: ", "T"},
      {"Transfer how much: ", "15\r"},
      {"Enter all or part of the user name to transfer to: ", "MARY\r"},
  };
  e2e::RunResult r = e2e::Converse(dir.Path(), {}, steps);
  EXPECT_EQ(9, r.ExitCode) << r.Out << r.Err;
  EXPECT_TRUE(Contains(r.Out, "\xFE Unable To Lock Record\r\n")) << r.Out;
  EXPECT_EQ("", r.Err);
  const auto log = support::ReadLines(dir / "VORN_ERR.LOG");
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("File Lock Timeout", log[2]);

  const auto recs = support::ReadAccounts(dir / "VORN.DAT");
  ASSERT_EQ(2u, recs.size());
  EXPECT_EQ(110, recs[0].TimeBalance);
  EXPECT_EQ(10, recs[0].TimeDepositedToday);
  EXPECT_EQ(0, recs[0].TimeTransferredToday);
  EXPECT_EQ(5, recs[1].TimeBalance);
  const auto journal = support::ReadJournal(dir / "BankBook.Dat");
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("Deposit Time", journal[0].Description.str());
  EXPECT_EQ(10, journal[0].TimeAmount);
  EXPECT_EQ(50, support::ReadExitInfo(dir / "EXITINFO.BBS").TimeLimit);
  EXPECT_EQ("50", support::ReadLines(dir / "DORINFO1.DEF").at(11));
}

// Kills the program with SIGKILL as soon as the journal holds its first entry, the
// last part of a movement to be written; fails when it does not come.
void KillOnceJournalled(const std::string& journal, const e2e::Running& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (support::SizeOf(journal) < kBankBookEntrySize) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no journal entry";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(run.Pid, SIGKILL);
}

// A visit killed right after a movement (a BBS that kills its door on a hang-up
// time-out, the out-of-memory killer) has already put it into the account: the
// account, the journal and the drop files agree.
TEST(InterruptedVisit, AVisitKilledRightAfterAMovementHasItInTheAccount) {
  const struct {
    const char* name;
    const char* menu;
    const char* prompt;
    int amount;
    int sign;  // +1 into the account, -1 out of it
  } cases[] = {
      {"time deposit", "D", "Deposit how much: ", 10, +1},
      {"time withdrawal", "W", "Withdraw how much: ", 20, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    WriteBank(dir);
    const std::string journal = dir / "BankBook.Dat";
    const std::vector<e2e::Step> steps = {
        {"Transaction: ", c.menu},
        {"Choice: ", "T"},
        {c.prompt, std::to_string(c.amount) + "\r"},
        {"", "", [&journal](const e2e::Running& run) { KillOnceJournalled(journal, run); }},
    };
    e2e::RunResult r = e2e::Converse(dir.Path(), {}, steps);
    EXPECT_EQ(-1, r.ExitCode) << "not killed: " << r.Out;

    const int moved = c.sign * c.amount;
    const auto recs = support::ReadAccounts(dir / "VORN.DAT");
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(100 + moved, recs[0].TimeBalance);
    EXPECT_EQ(c.sign > 0 ? c.amount : 0, recs[0].TimeDepositedToday);
    EXPECT_EQ(c.sign < 0 ? c.amount : 0, recs[0].TimeWithdrawnToday);
    const auto entries = support::ReadJournal(journal);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(moved, entries[0].TimeAmount);
    EXPECT_EQ(100 + moved, entries[0].TimeBalanceAfter);
    EXPECT_EQ(60 - moved, support::ReadExitInfo(dir / "EXITINFO.BBS").TimeLimit);
    EXPECT_EQ(std::to_string(60 - moved), support::ReadLines(dir / "DORINFO1.DEF").at(11));
  }
}

}  // namespace
