// Visits of the built `vorn` as the BBS starts it: a first visit in local mode, a
// caller on the door's own standard input and output, and inquiry mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

using support::Contains;

TEST(CoreVisit, FirstLocalVisitCreatesTheAccount) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, e2e::Keys("Q"));
  EXPECT_EQ(0, r.ExitCode) << r.Out;
  EXPECT_TRUE(support::Contains(r.Out, "\xFE Creating New Data File - VORN.DAT"));
  EXPECT_TRUE(support::Contains(r.Out, "The Teller is retrieving your account information...\r\n"));
  EXPECT_TRUE(support::Contains(r.Out, "Thank You For Using "));
  EXPECT_FALSE(support::Contains(r.Out, "Fossil"));
  auto recs = support::ReadAccounts(dir / "VORN.DAT");
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ("John Smith", recs[0].AccountName.str());
  EXPECT_EQ(0, recs[0].TimeBalance);
  EXPECT_FALSE(support::Exists(dir / "VORN_ERR.LOG"));
}

TEST(CoreVisit, CallerOnStandardIoSeesNoticesAndTheCeiling) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  BankConfigRecord cfg = support::StandardConfig();
  cfg.MaxTimeBalance = 300;
  support::WriteConfig(cfg, dir / "VORN.CFG");
  support::WriteDorInfo(e2e::Caller("JOHN", "SMITH", "COM1"), dir / "DORINFO1.DEF");
  support::WriteExitInfo(support::ExitInfo{}, dir / "EXITINFO.BBS");
  AccountRecord mine = support::MakeAccount("John Smith", 500);
  mine.TimeTransferNotices[0].FromName = "Jane Doe";
  mine.TimeTransferNotices[0].Amount = 25;
  support::WriteAccounts({mine}, dir / "VORN.DAT");
  // The caller's keys: one for the notice prompt, then Q in the menu.
  e2e::RunOptions keys = e2e::Keys("xQ", {"LT_COM1=stdio"});
  keys.HoldInput = true;
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, keys);
  EXPECT_EQ(0, r.ExitCode) << r.Out;
  EXPECT_TRUE(support::Contains(r.Out, " has transferred ")) << r.Out;
  EXPECT_TRUE(support::Contains(r.Out, "Your Time Balance Exceeds the Authorized Limit!"));
  EXPECT_TRUE(support::Contains(r.Out, "The Sysop Has Set A Limit Of 300"));
  auto recs = support::ReadAccounts(dir / "VORN.DAT");
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(300, recs[0].TimeBalance);
  EXPECT_TRUE(recs[0].TimeTransferNotices[0].FromName.empty());
}

TEST(CoreVisit, InquiryPostsDepositsWritesTheBalanceAndEndsWithSeven) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  support::WriteAccounts({support::MakeAccount("John Smith", 120)}, dir / "VORN.DAT");
  support::WriteFile(dir / "DEDIDIV.EXT", "JOHN SMITH:30\njane doe:15\n");
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {"/I"});
  EXPECT_EQ(7, r.ExitCode) << r.Out;
  EXPECT_EQ("JOHN SMITH:150\r\n", support::ReadFile(dir / "VORN.TYM"));
  EXPECT_FALSE(support::Exists(dir / "DEDIDIV.EXT"));
  EXPECT_TRUE(
      support::Contains(r.Out, "\xFE Auto-depositing 30 minutes in account for John Smith\r\n"));
  EXPECT_TRUE(support::Contains(r.Out, "\xFE Inquire: JOHN SMITH:150\r\n"));
  auto recs = support::ReadAccounts(dir / "VORN.DAT");
  ASSERT_EQ(2u, recs.size());
  EXPECT_EQ("Jane Doe", recs[1].AccountName.str());
  EXPECT_EQ(15, recs[1].TimeBalance);
  auto log = support::ReadLines(dir / "VORN_ERR.LOG");
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("CTS Timeout", log[2]);
}

}  // namespace

namespace {

// The real program walked through its file calls: VORN_FAULT makes the first write(2)
// of the run, the journal entry of a deposit, fail as on a full disk. The deposit is
// taken back (the account and the drop files as they were), the end is run-time error
// 101 in VORN_ERR.LOG, and the program says on standard error that the fault fired.
TEST(CoreVisit, AJournalThatCannotBeWrittenTakesTheDepositBack) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  support::WriteAccounts({support::MakeAccount("John Smith", 120)}, dir / "VORN.DAT");
  const std::string exitInfo = support::ReadFile(dir / "EXITINFO.BBS");
  const std::vector<e2e::Step> deposit = {{"Transaction: ", "D"},
                                           {"Choice: ", "T"},
                                           {"Deposit how much: ", "30\r"},
                                           {"Transaction: ", "Q"}};
  e2e::RunOptions faulty;
  faulty.Env = {"VORN_FAULT=write:1:ENOSPC"};
  e2e::RunResult r = e2e::Converse(dir.Path(), {}, {deposit.begin(), deposit.end() - 1}, faulty);
  EXPECT_EQ(101, r.ExitCode) << r.Out << r.Err;
  EXPECT_TRUE(Contains(r.Err, "VORN_FAULT: write 1 failed: ENOSPC")) << r.Err;
  auto log = support::ReadLines(dir / "VORN_ERR.LOG");
  ASSERT_EQ(7u, log.size());
  EXPECT_EQ("Exitcode = 101", log[2]);
  EXPECT_EQ("I/O ERROR      :Disk write error", log[3]);
  EXPECT_EQ(120, support::ReadAccounts(dir / "VORN.DAT").at(0).TimeBalance);
  EXPECT_EQ(exitInfo, support::ReadFile(dir / "EXITINFO.BBS"));
  EXPECT_EQ("60", support::ReadLines(dir / "DORINFO1.DEF").at(11));
  EXPECT_EQ(0u, support::ReadFile(dir / "BankBook.Dat").size());

  // Without the fault the same keys make the deposit.
  support::WriteFile(dir / "VORN_ERR.LOG", "");
  r = e2e::Converse(dir.Path(), {}, deposit);
  EXPECT_EQ(0, r.ExitCode) << r.Out;
  EXPECT_EQ(150, support::ReadAccounts(dir / "VORN.DAT").at(0).TimeBalance);
  EXPECT_EQ("30", support::ReadLines(dir / "DORINFO1.DEF").at(11));
  EXPECT_EQ(100u, support::ReadFile(dir / "BankBook.Dat").size());
}

// A VORN_FAULT that cannot be read is refused before the program touches anything.
TEST(CoreVisit, AnUnreadableFaultIsRefused) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, e2e::Keys("Q", {"VORN_FAULT=write:first:EIO"}));
  EXPECT_EQ(7, r.ExitCode);
  EXPECT_TRUE(Contains(r.Err, "VORN_FAULT cannot be read")) << r.Err;
  EXPECT_FALSE(support::Exists(dir / "VORN.DAT"));
}

}  // namespace
