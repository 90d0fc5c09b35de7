// The K-byte purchase through the caller's dialogue: the offer by price, balance and
// day limit, the journal (one entry per 32767 minutes of cost at most), the drop file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bank/config.h"
#include "bank/visit.h"
#include "bank/movements.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "door/drop_files.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/caller.h"

namespace {

// A remote caller on a plain screen (see deposits_test.cc for the typing rhythm).
class PurchaseTest : public VisitTest {
 protected:
  // With these figures the full day limit costs 100 * 2 = 200 of the 500 minutes, so the limit and
  // not the balance bounds the offer until a test changes them.
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    config.MaxKBytesPurchase = 100;
    config.MinutesPerKByte = 2;
    account = support::MakeAccount("John Smith", 500, 7);
  }

  // The account goes to disk here, so a test has to finish changing it before the call. The result
  // is the exit code of the visit, 0 for one that ended normally.
  int Visit(const std::vector<std::string>& chunks) {
    WriteStandardBank();
    support::WriteAccounts({account});
    TypeChunks(chunks);
    return RunVisit({});
  }

  // Reads the file again at each call, so the checks see what the visit wrote and not the
  // fixture's own copy in account.
  AccountRecord Stored() { return support::ReadAccounts().at(0); }

  AccountRecord account;
};

// The offer is the smaller of what is left of the day limit and what the balance pays for: 51
// minutes at 2 give 25, and 100 less 40 already bought gives 60. A price of 0 must not be divided
// by and leaves just the limit. The wide case costs 1000 * 60 = 60000 minutes, which a signed
// 16-bit product could not hold.
TEST_F(PurchaseTest, Offers) {
  struct Case {
    const char* name;
    int16_t dayLimit;
    int16_t price;
    int16_t boughtToday;
    int32_t balance;
    const char* expected;
  };
  const Case cases[] = {
      {"day limit", 100, 2, 0, 500, " There are 100 download kilobytes available for purchase.\r\n"},
      {"balance pays 25", 100, 2, 0, 51, " There are 25 download kilobytes available for purchase.\r\n"},
      {"rest of today's limit", 100, 2, 40, 500,
       " There are 60 download kilobytes available for purchase.\r\n"},
      {"free", 100, 0, 0, 0, " There are 100 download kilobytes available for purchase.\r\n"},
      {"wide cost", 1000, 60, 0, 70000,
       " There are 1000 download kilobytes available for purchase.\r\n"},
      {"balance below the price", 100, 2, 0, 1, "You may not purchase any more download K today\r\n"},
      {"limit reached", 100, 2, 100, 500, "You may not purchase any more download K today\r\n"},
      {"switched off", 0, 2, 0, 500, "This function is disabled\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    config.MaxKBytesPurchase = c.dayLimit;
    config.MinutesPerKByte = c.price;
    // Built afresh so that the amount bought in the case before does not count against this one's
    // limit.
    account = support::MakeAccount("John Smith", c.balance, 7);
    account.KBytesPurchasedToday = c.boughtToday;
    // Return without digits names no amount, so even where an offer is made the balance stays and
    // no journal file appears.
    ASSERT_EQ(0, Visit({"P\r", "Q"}));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    EXPECT_EQ(c.balance, Stored().TimeBalance);
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
  }
}

TEST_F(PurchaseTest, PurchaseReachesAccountJournalAndDropFile) {
  // Bought kilobytes are taken off the day's download count, 300 - 100 = 200, which leaves the
  // caller more to download. They do not enter the account, whose own K balance stays at 7 while
  // the minutes fall by 100 * 2.
  exitinfo.KBytesDownloadedToday = 300;
  ASSERT_EQ(0, Visit({"P100\r", "Q"}));
  EXPECT_TRUE(Said(" The defined daily purchaseable download K is: 100K \r\n"
                   " Each download K costs 2 minutes\r\n"))
      << CallerBytes();
  EXPECT_TRUE(Said(" Recording transaction...\r\n"));
  AccountRecord rec = Stored();
  EXPECT_EQ(300, rec.TimeBalance);
  EXPECT_EQ(7, rec.KBytesBalance);
  EXPECT_EQ(100, rec.KBytesPurchasedToday);

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(1u, journal.size());  // no second entry from the drop-file change
  EXPECT_EQ("Purchase KBytes", journal[0].Description.str());
  EXPECT_EQ(-200, journal[0].TimeAmount);
  EXPECT_EQ(100, journal[0].KBytesAmount);
  EXPECT_EQ(300, journal[0].TimeBalanceAfter);
  EXPECT_EQ(7, journal[0].KBytesBalanceAfter);
  EXPECT_EQ(200, support::ReadExitInfo().KBytesDownloadedToday);
}

// 1000 K at 60 minutes cost 60000 minutes, more than the journal's 16-bit figure
// holds: two entries, each exact, with the balances after each, adding up.
TEST_F(PurchaseTest, CostWiderThanTheJournalFigureIsSplit) {
  config.MaxKBytesPurchase = 1000;
  config.MinutesPerKByte = 60;
  account = support::MakeAccount("John Smith", 70000, 0);
  ASSERT_EQ(0, Visit({"P1000\r", "Q"}));
  EXPECT_EQ(10000, Stored().TimeBalance);
  EXPECT_EQ(1000, Stored().KBytesPurchasedToday);
  // The count started at 0 and goes below it: a purchase larger than what was downloaded is kept
  // as a negative figure, not stopped at zero.
  EXPECT_EQ(-1000, support::ReadExitInfo().KBytesDownloadedToday);

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(2u, journal.size());
  // The sums are int because the total of 60000 minutes would not fit the 16-bit amounts being
  // added.
  int time = 0, kbytes = 0;
  for (const BankBookEntry& e : journal) {
    EXPECT_EQ("Purchase KBytes", e.Description.str());
    // An entry must hold whole kilobytes at the full price. At 60 minutes that allows at most 546
    // K, or 32760 minutes, in one entry; 547 K would need 32820. The test leaves open where the
    // split falls, as long as both parts fit and add up.
    EXPECT_EQ(-60 * e.KBytesAmount, e.TimeAmount);
    time += e.TimeAmount;
    kbytes += e.KBytesAmount;
  }
  EXPECT_EQ(-60000, time);
  EXPECT_EQ(1000, kbytes);
  // The first entry shows the balance between the two parts, not the final one, so the journal can
  // be followed line by line.
  EXPECT_EQ(70000 + journal[0].TimeAmount, journal[0].TimeBalanceAfter);
  EXPECT_EQ(10000, journal[1].TimeBalanceAfter);
}

// 101 is one above the offer although 500 minutes would pay for it, -1 would turn the purchase
// into a credit, and 5k must not be read as 5. After the refusal Q still ends the visit with exit
// code 0.
TEST_F(PurchaseTest, BadAnswersChangeNothing) {
  for (const char* typed : {"101", "-1", "5k"}) {
    SCOPED_TRACE(typed);
    support::ScratchDir scratch;
    NextCase();
    ASSERT_EQ(0, Visit({std::string("P") + typed + "\r", "Q"}));
    EXPECT_TRUE(Said(" Illegal value!\r\n")) << CallerBytes();
    EXPECT_EQ(500, Stored().TimeBalance);
    EXPECT_EQ(0, Stored().KBytesPurchasedToday);
    EXPECT_EQ(0, support::ReadExitInfo().KBytesDownloadedToday);
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
  }
}

}  // namespace
