// The account listing: display names, dots, figures and marks, the filter, the
// caller's own current balances, paging, S to stop, and /NOLIST.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/records.h"
#include "tests/bank/visit_helpers.h"

namespace {

using support::Count;

// One account line as a plain screen shows it.
std::string Line(const std::string& shown, const std::string& time, const std::string& kbytes,
                 bool deleted = false) {
  std::string name = shown + std::string(35 - shown.size(), '.');
  return name + "   " + time + "   " + kbytes + "   11-06-1991" + (deleted ? "  *DELETED*" : "") +
         "\r\n";
}

// The caller John Smith, remote, on a plain screen (see deposits_test.cc for the
// typing rhythm).
class ListingTest : public VisitTest {
 protected:
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    AccountRecord gone = support::MakeAccount("Hal Smithers", 12345678, 3);
    gone.Deleted = true;
    accounts = {support::MakeAccount("John Smith", 100, 50), support::MakeAccount("Zorro", 1, 2),
                gone, support::MakeAccount("John Q Public", 0, -4)};
  }

  int Visit(const std::vector<std::string>& chunks, std::vector<std::string> args = {}) {
    WriteStandardBank();
    support::WriteAccounts(accounts);
    TypeChunks(chunks);
    return RunVisit(args);
  }


  std::vector<AccountRecord> accounts;
};

TEST_F(ListingTest, EveryAccountWithDisplayNamesAndMarks) {
  ASSERT_EQ(0, Visit({"L\r", "\r", "Q"}));
  std::string expected =
      "Enter part of name to match on or <ENTER> for all: \r\n\x0c"
      " Account Name                         Time      K-Bytes   Last Date  \r\n"
      "-----------------------------------   -------   -------   ----------\r\n" +
      Line("Smith, John", "    100", "     50") + Line("Zorro", "      1", "      2") +
      Line("Smithers, Hal", "  ERROR", "      3", true) + Line("Q Public, John", "      0", "     -4") +
      "Press any key to continue";
  EXPECT_TRUE(Said(expected)) << CallerBytes();
}

TEST_F(ListingTest, FilterMatchesWithinTheName) {
  ASSERT_EQ(0, Visit({"L", "smith\r", "\r", "Q"}));
  EXPECT_TRUE(Said(Line("Smith, John", "    100", "     50") +
                   Line("Smithers, Hal", "  ERROR", "      3", true) + "Press any key"))
      << CallerBytes();
  EXPECT_FALSE(Said("Zorro"));
  EXPECT_FALSE(Said("Q Public"));
}

// After a deposit in this visit the caller's own line shows the new balance, which
// the record receives only at the visit's end.
TEST_F(ListingTest, OwnLineShowsTheVisitsBalances) {
  ASSERT_EQ(0, Visit({"DT10\r", "Ljohn s\r", "\r", "Q"}));
  EXPECT_TRUE(Said(Line("Smith, John", "    110", "     50"))) << CallerBytes();
}

// A screen of 5 lines: the prompt after 4 account lines, then after every 5. Enter
// and Y go on; N returns at once without the closing prompt.
TEST_F(ListingTest, Paging) {
  exitinfo.ScreenLength = 5;
  accounts.clear();
  for (int i = 0; i < 12; ++i) {
    accounts.push_back(support::MakeAccount("User " + std::to_string(i)));
  }
  {
    ASSERT_EQ(0, Visit({"L\r", "\r", "Y", "\r", "Q"}));
    std::string out = CallerBytes();
    EXPECT_EQ(2, Count(out, "More? [Y,n]"));
    std::size_t first = out.find("More? [Y,n]");
    std::size_t second = out.find("More? [Y,n]", first + 1);
    EXPECT_EQ(4, Count(out.substr(0, first), "11-06-1991"));
    EXPECT_EQ(5, Count(out.substr(first, second - first), "11-06-1991"));
    // Three more users and the caller's own account, created by the visit.
    EXPECT_EQ(4, Count(out.substr(second), "11-06-1991"));
    EXPECT_TRUE(Said("More? [Y,n]Y\r\n" + Line("4, User", "      0", "      0"))) << out;
    EXPECT_TRUE(Said("Press any key to continue"));
  }
  {
    support::ScratchDir scratch;
    fake.clock.Set({1991, 11, 6, 10, 30, 15, 0});
    fake.comm.output.clear();
    ASSERT_EQ(0, Visit({"L\r", "N", "Q"}));
    std::string out = CallerBytes();
    EXPECT_TRUE(Said("More? [Y,n]N\r\n")) << out;
    EXPECT_EQ(4, Count(out, "11-06-1991"));
    EXPECT_FALSE(Said("Press any key to continue"));
  }
}

// S stops the listing at once: no further line, no closing prompt.
TEST_F(ListingTest, SStopsTheListing) {
  exitinfo.ScreenLength = 5;
  accounts.clear();
  for (int i = 0; i < 12; ++i) {
    accounts.push_back(support::MakeAccount("User " + std::to_string(i)));
  }
  WriteStandardBank();
  support::WriteAccounts(accounts);
  int64_t at = fake.clock.MonotonicMs() + 6000;
  fake.comm.Type("L", at);
  fake.comm.Type("\r", at + 100);
  // Y at the first prompt with S right behind it: the next line is cut.
  fake.comm.Type("YS", at + 3000);
  fake.comm.Type("Q", at + 6000);
  ASSERT_EQ(0, RunVisit({}));
  std::string out = CallerBytes();
  std::size_t prompt = out.find("More? [Y,n]Y\r\n");
  ASSERT_NE(std::string::npos, prompt) << out;
  std::string rest = out.substr(prompt);
  EXPECT_EQ(0, Count(rest, "11-06-1991")) << rest;
  EXPECT_EQ(1, Count(out, "More? [Y,n]"));
  EXPECT_FALSE(Said("Press any key to continue"));
}

TEST_F(ListingTest, SwitchedOffByNolist) {
  ASSERT_EQ(0, Visit({"L", "Q"}, {"/NOLIST"}));
  EXPECT_TRUE(Said("This function is disabled\r\n")) << CallerBytes();
  EXPECT_FALSE(Said("Enter part of name"));
}

}  // namespace
