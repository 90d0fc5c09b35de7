// Automatic deposits from DEDIDIV.EXT and the balance inquiry: a run with /I posts
// the deposits, answers in VORN.TYM and ends; a normal visit posts them after the
// admission checks; and the lines of the file, every shape of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/vorn.h"
#include "bank/account_file.h"
#include "bank/auto_deposits.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "platform/files.h"
#include "tests/bank/visit_helpers.h"

namespace {

using support::Contains;
using support::MakeAccount;
using support::ReadAccounts;
using support::ReadLines;
using support::WriteAccounts;
using visit::ExpectThreeLineEntry;

class InquiryTest : public VisitTest {};

TEST_F(InquiryTest, PostsTheDepositsWritesTheBalanceAndEndsWithSeven) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 120)});
  support::WriteFile("DEDIDIV.EXT", "JOHN SMITH:30\r\njane doe:15\r\n");
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_FALSE(support::Exists("DEDIDIV.EXT"));
  auto recs = ReadAccounts();
  ASSERT_EQ(2u, recs.size());
  EXPECT_EQ(150, recs[0].TimeBalance);
  EXPECT_EQ("Jane Doe", recs[1].AccountName.str());
  EXPECT_EQ(15, recs[1].TimeBalance);
  EXPECT_EQ("JOHN SMITH:150\r\n", support::ReadFile("VORN.TYM"));
  const std::string& local = LocalBytes();
  EXPECT_TRUE(Contains(local, "The Teller is processing automatic deposits..."));
  EXPECT_TRUE(Contains(local, "\xFE Auto-depositing 30 minutes in account for John Smith\r\n"));
  EXPECT_FALSE(Contains(local, "for Jane Doe"));  // a new account is not announced
  EXPECT_TRUE(Contains(local, "\xFE Inquire: JOHN SMITH:150\r\n"));
  EXPECT_FALSE(Contains(local, "V1.20"));         // nobody is greeted
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
  // No directory entry of a claimed file is left behind.
  EXPECT_FALSE(platform::FileExists("DEDIDIV.*"));
}

TEST_F(InquiryTest, ACallerWithoutAnAccountGetsZeroAndNoAccount) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("Jane Doe", -5)});
  support::WriteFile("VORN.TYM", "old contents that are longer\r\n");
  EXPECT_EQ(7, RunVisit({"/i"}));
  EXPECT_EQ("JOHN SMITH:0\r\n", support::ReadFile("VORN.TYM"));
  EXPECT_EQ(1u, ReadAccounts().size());

  dorinfo.FirstName = "jane";
  dorinfo.LastName = "doe";
  support::WriteDorInfo(dorinfo);
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_EQ("JANE DOE:-5\r\n", support::ReadFile("VORN.TYM"));
}

// VORN.TYM is made anew before the account is looked up: an inquiry that cannot read
// the account leaves no balance of an earlier inquiry behind for the BBS to take.
TEST_F(InquiryTest, AnInquiryThatFailsLeavesNoOldAnswer) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 120)});
  support::WriteFile("VORN.TYM", "JOHN SMITH:999\r\n");
  platform::File other;
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(0, 1000));
  EXPECT_EQ(9, RunVisit({"/I"}));
  EXPECT_TRUE(support::Exists("VORN.TYM"));
  EXPECT_EQ("", support::ReadFile("VORN.TYM"));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "File Lock Timeout");
}

TEST_F(InquiryTest, TheBalanceReportedIsTheStoredOneWithoutTheCeiling) {
  config.MaxTimeBalance = 100;
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 500)});
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_EQ("JOHN SMITH:500\r\n", support::ReadFile("VORN.TYM"));
}

TEST_F(InquiryTest, DepositLinesOfEveryShape) {
  config.ExtFileDirectory = "ext\\";
  WriteStandardBank();
  support::MakeDir("ext");
  const std::string longName(40, 'q');
  WriteAccounts({MakeAccount("John Smith", 100), MakeAccount("", 7),
                 MakeAccount("Q" + std::string(34, 'q'), 0)});
  support::WriteFile("ext/DEDIDIV.EXT",
                     "john smith:-10\n"           // LF alone, negative
                     "JOHN SMITH:5\r\n"           // the same name again
                     "John Smith:30 \r\n"         // trailing space: 0
                     "John Smith:$1F\r\n"         // hexadecimal
                     "John Smith:  +4\r\n"        // leading spaces and a sign
                     "nocolon 12\r\n"             // no colon: empty name, 0
                     + longName + ":3\r\n"        // cut to 35 before matching
                     + "new caller   :abc\r\n");  // a new account with 0
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_FALSE(support::Exists("ext/DEDIDIV.EXT"));
  auto recs = ReadAccounts();
  ASSERT_EQ(4u, recs.size());
  EXPECT_EQ(100 - 10 + 5 + 0 + 31 + 4, recs[0].TimeBalance);
  EXPECT_EQ(7, recs[1].TimeBalance);
  EXPECT_EQ(3, recs[2].TimeBalance);
  EXPECT_EQ("New Caller", recs[3].AccountName.str());
  EXPECT_EQ(0, recs[3].TimeBalance);
  EXPECT_TRUE(Contains(LocalBytes(), "\xFE Auto-depositing 0 minutes in account for John Smith"));
  EXPECT_TRUE(Contains(LocalBytes(), "\xFE Auto-depositing -10 minutes in account for John Smith"));
  EXPECT_EQ("JOHN SMITH:130\r\n", support::ReadFile("VORN.TYM"));
}

TEST_F(InquiryTest, NormalModePostsDepositsAfterTheAdmissionChecks) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  support::WriteFile("DEDIDIV.EXT", "John Smith:20\r\n");
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_EQ(30, ReadAccounts()[0].TimeBalance);
  EXPECT_EQ(30, VornVisit().WorkingAccount.TimeBalance);
  const std::string& local = LocalBytes();
  EXPECT_LT(local.find("checking your credit history"), local.find("processing automatic deposits"));

  // A banned caller's run posts nothing.
  support::WriteFile("DEDIDIV.EXT", "John Smith:20\r\n");
  support::WriteFile("VORN.BUM", "John Smith\r\n");
  fake.console.Press("x");
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_TRUE(support::Exists("DEDIDIV.EXT"));
  EXPECT_EQ(30, ReadAccounts()[0].TimeBalance);
}

// A node killed while it posted left its claim behind, with some of its lines in
// their records (each record stamped with the claim and the last line posted into
// it, as the posting writes them). The next run finishes the claim before it posts
// anything else: each line is in exactly once, whatever the killed node had done.
TEST_F(InquiryTest, AClaimLeftByAKilledNodeIsFinishedExactly) {
  const std::string lines = "JOHN SMITH:30\r\njane doe:15\r\nJohn Smith:7\r\n";
  const int32_t at[] = {0, 15, 28};  // where each line begins
  for (int done = 0; done <= 3; ++done) {
    SCOPED_TRACE(std::to_string(done) + " lines posted before the kill");
    NextCase();
    WriteStandardBank();
    AccountRecord john = MakeAccount("John Smith", 100 + (done >= 1 ? 30 : 0) + (done >= 3 ? 7 : 0));
    if (done >= 1) john.LastAutoDeposit = {0xAB, done >= 3 ? at[2] : at[0]};
    std::vector<AccountRecord> accounts = {john};
    if (done >= 2) {
      AccountRecord jane = MakeAccount("Jane Doe", 15);
      jane.LastAutoDeposit = {0xAB, at[1]};
      accounts.push_back(jane);
    }
    WriteAccounts(accounts);
    support::WriteFile("DEDIDIV.00000000000000AB", lines);
    // A file another program left since is posted after it.
    support::WriteFile("DEDIDIV.EXT", "JANE DOE:1\r\n");
    EXPECT_EQ(7, RunVisit({"/I"}));
    const std::vector<AccountRecord> recs = ReadAccounts();
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(137, recs[0].TimeBalance);
    EXPECT_EQ("Jane Doe", recs[1].AccountName.str());
    EXPECT_EQ(16, recs[1].TimeBalance);
    EXPECT_FALSE(platform::FileExists("DEDIDIV.*"));
  }
}

// The claim alone is work: a left claim is finished by the next run even when no
// DEDIDIV.EXT waits. A claimed file of any other name is nobody's to post.
TEST_F(InquiryTest, ALeftClaimIsFinishedWithoutADedidivExt) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 100)});
  support::WriteFile("DEDIDIV.0123456789abcdef", "John Smith:5\r\n");
  support::WriteFile("DEDIDIV.83B98E46", "John Smith:1000\r\n");
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_EQ(105, ReadAccounts()[0].TimeBalance);
  EXPECT_FALSE(support::Exists("DEDIDIV.0123456789abcdef"));
  EXPECT_TRUE(support::Exists("DEDIDIV.83B98E46"));
}

// The nodes post one at a time: while another node holds the automatic deposits'
// lock, a run posts nothing and leaves DEDIDIV.EXT for the next one.
TEST_F(InquiryTest, WhileAnotherNodePostsNothingIsPosted) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 100)});
  support::WriteFile("DEDIDIV.EXT", "John Smith:5\r\n");
  {
    platform::File other;
    ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
    ASSERT_EQ(0, other.TryLock(kAccountAutoDepositLock, 1));
    EXPECT_EQ(7, RunVisit({"/I"}));
    EXPECT_TRUE(support::Exists("DEDIDIV.EXT"));
    EXPECT_EQ("JOHN SMITH:100\r\n", support::ReadFile("VORN.TYM"));
  }
  NextCase();
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_FALSE(support::Exists("DEDIDIV.EXT"));
  EXPECT_EQ(105, ReadAccounts()[0].TimeBalance);
}

TEST(AutoDepositLines, Minutes) {
  const struct {
    const char* text;
    int32_t minutes;
  } cases[] = {
      {"30", 30},        {"  30", 30},     {"30 ", 0},         {"-10", -10},
      {"+7", 7},         {"$1F", 31},      {"-$10", -16},      {"$", 0},
      {"", 0},           {"+", 0},         {"1a", 0},          {"2147483647", 2147483647},
      {"2147483648", 0}, {"-2147483648", -2147483647 - 1},    {"$7FFFFFFF", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(c.minutes, ParseMinutes(c.text)) << c.text;
  AutoDepositLine line = ParseAutoDepositLine("mary-ann o'BRIEN  :123456789012345");
  EXPECT_EQ("Mary-Ann O'brien", line.Name);
  EXPECT_EQ(123456789, ParseMinutes("123456789"));
  EXPECT_EQ(0, line.Minutes);  // 12 characters taken: "123456789012" overflows
  line = ParseAutoDepositLine("12345678901234");
  EXPECT_EQ("", line.Name);
  EXPECT_EQ(0, line.Minutes);
  line = ParseAutoDepositLine("a:b:5");
  EXPECT_EQ("A", line.Name);
  EXPECT_EQ(0, line.Minutes);
}

}  // namespace
