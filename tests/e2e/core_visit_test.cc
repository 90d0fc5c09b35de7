// Visits of the built `vorn` as the BBS starts it: a first visit in local mode, a
// caller on the door's own standard input and output, and inquiry mode.
#include <gtest/gtest.h>

#include <string>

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
