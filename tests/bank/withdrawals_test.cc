// Withdrawals of minutes and kilobytes through the caller's dialogue: the offers with
// the event margin and /E, the refusals, and what reaches the account, the journal and
// the drop files.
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
class WithdrawTest : public VisitTest {
 protected:
  // Runs before each test body, so a test can still replace the account or the drop-file values;
  // they reach the disk only in `Visit`.
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    account = support::MakeAccount("John Smith", 500, 150);
  }

  // The minutes at the menu; the door's first clock poll counts one minute.
  void SetMinutes(int minutes) {
    // Both drop files get the same number, one more than asked: `SetMinutes(25)` writes 26, and 25
    // are left when the menu appears.
    dorinfo.Minutes = std::to_string(minutes + 1);
    exitinfo.TimeLimit = static_cast<uint16_t>(minutes + 1);
  }

  // Writes everything the visit reads, queues the typing and runs it. EXITINFO.BBS is written
  // twice: the standard version is replaced by one whose first 300 bytes hold a pattern, so that a
  // visit which cleared or rebuilt that part would be noticed. `exitBefore` keeps the exact image
  // for comparison afterwards.
  int Visit(const std::vector<std::string>& chunks, std::vector<std::string> args = {}) {
    WriteStandardBank();
    std::string bytes = support::ExitInfoBytes(exitinfo);
    for (int i = 0; i < 300; ++i) bytes[i] = static_cast<char>(i * 7 + 1);  // kept as written
    support::WriteFile("EXITINFO.BBS", bytes);
    support::WriteAccounts({account});
    exitBefore = bytes;
    TypeChunks(chunks);
    return RunVisit(args);
  }

  // `at(0)` throws when there are no accounts, which fails the test instead of reading past the
  // end.
  AccountRecord Stored() { return support::ReadAccounts().at(0); }

  AccountRecord account;
  std::string exitBefore;
};

TEST_F(WithdrawTest, TimeOffers) {
  // The visit runs at 10:30; an event at 11:00 gives `MinutesToNextEvent` 25.
  struct Case {
    const char* name;
    bool event;
    bool ignoreEvents;
    int minutesLeft;
    int32_t balance;
    int16_t withdrawnToday;
    int16_t dayLimit;
    const char* expected;
  };
  // Without an event the offer is the smaller of the balance and the rest of the day limit. With
  // 40 of 60 already withdrawn, 20 remain: a balance of 460 gives an offer of 20, a balance of 15
  // gives 15. A day limit of 0 turns the function off, which is a different answer from a limit
  // that has been used up.
  const Case cases[] = {
      {"no event: the day limit", false, false, 30, 500, 0, 60,
       "There are 60 minutes available for withdrawal\r\n"},
      {"rest of today's limit", false, false, 30, 460, 40, 60,
       "There are 20 minutes available for withdrawal\r\n"},
      {"balance below the rest", false, false, 30, 15, 40, 60,
       "There are 15 minutes available for withdrawal\r\n"},
      {"event limits: room less one", true, false, 10, 500, 0, 60,
       "There are 9 minutes available for withdrawal\r\n"},
      {"event already too near", true, false, 25, 500, 0, 60,
       "Sorry but there are 0 minutes available for withdrawal\r\n"
       "A System Even is scheduled in 25 minutes\r\n"},
      {"/E ignores the event", true, true, 10, 500, 0, 60,
       "There are 60 minutes available for withdrawal\r\n"},
      {"switched off", false, false, 30, 500, 0, 0, "This function is disabled\r\n"},
      {"limit reached", false, false, 30, 500, 60, 60,
       "You have already withdrawn 60 minutes today\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    // Puts the clock back to 10:30 so that each case is equally far from the 11:00 event, and
    // clears the caller's bytes so that `Said` cannot find an earlier case's offer.
    NextCase();
    SetMinutes(c.minutesLeft);
    exitinfo.EventSwitch = c.event ? 1 : 0;
    exitinfo.EventTime = "11:00";
    config.MaxTimeWithdraw = c.dayLimit;
    account = support::MakeAccount("John Smith", c.balance, 0);
    account.TimeWithdrawnToday = c.withdrawnToday;
    std::vector<std::string> args;
    if (c.ignoreEvents) args.push_back("/E");
    // Return alone at the amount prompt withdraws nothing, which is why the balance is expected
    // unchanged below.
    ASSERT_EQ(0, Visit({"WT\r", "Q"}, args));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    EXPECT_EQ(c.balance, Stored().TimeBalance);
  }
}

// Nothing in the account and no event: the "Sorry" line without the event notice.
TEST_F(WithdrawTest, EmptyBalanceWithoutEventNotice) {
  account = support::MakeAccount("John Smith", 0, 0);
  ASSERT_EQ(0, Visit({"WT\r", "Q"}));
  // The empty line directly after the sentence belongs to the match: an event notice would have
  // come in between.
  EXPECT_TRUE(Said("Sorry but there are 0 minutes available for withdrawal\r\n\r\n"))
      << CallerBytes();
  EXPECT_FALSE(Said("A System Even"));
}

TEST_F(WithdrawTest, TimeWithdrawalReachesAccountJournalAndDropFiles) {
  exitinfo.MinutesUsedToday = 30;
  // The amount is typed with a leading zero and must be read as decimal 20.
  ASSERT_EQ(0, Visit({"WT020\r", "Q"}));
  AccountRecord rec = Stored();
  EXPECT_EQ(480, rec.TimeBalance);
  EXPECT_EQ(20, rec.TimeWithdrawnToday);

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("Withdraw Time", journal[0].Description.str());
  EXPECT_EQ(-20, journal[0].TimeAmount);
  EXPECT_EQ(0, journal[0].KBytesAmount);
  EXPECT_EQ(480, journal[0].TimeBalanceAfter);
  EXPECT_EQ(150, journal[0].KBytesBalanceAfter);

  support::ExitInfo after = support::ReadExitInfo();
  // The withdrawn minutes go to the call in both places: minutes used fall from 30 to 10, and the
  // limit rises from 60 to 80.
  EXPECT_EQ(10, after.MinutesUsedToday);
  EXPECT_EQ(80, after.TimeLimit);
  // No other field of the file may differ, and the pattern written by `Visit` must still be there.
  EXPECT_EQ((std::vector<int>{387, 435}),
            support::ChangedExitInfoFields(exitBefore, support::ReadFile("EXITINFO.BBS")));
  EXPECT_EQ("80", support::ReadLines("DORINFO1.DEF").at(11));
}

TEST_F(WithdrawTest, KBytesWithdrawal) {
  struct Case {
    const char* typed;
    int32_t balanceAfter;
    int16_t downloadedAfter;
    bool illegal;
  };
  // 150 are offered (the balance, below the day limit of 500).
  const Case cases[] = {{"200", 150, 400, true}, {"100", 50, 300, false}, {"0", 150, 400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    support::ScratchDir scratch;
    NextCase();
    exitinfo.KBytesDownloadedToday = 400;
    ASSERT_EQ(0, Visit({std::string("WK") + c.typed + "\r", "Q"}));
    EXPECT_TRUE(Said("There are 150 kilobytes available for withdrawal\r\n")) << CallerBytes();
    EXPECT_EQ(c.illegal, Said("Illegal value!\r\n"));
    EXPECT_EQ(c.balanceAfter, Stored().KBytesBalance);
    EXPECT_EQ(c.downloadedAfter, support::ReadExitInfo().KBytesDownloadedToday);
    std::vector<BankBookEntry> journal = support::ReadJournal();
    // A refused amount leaves no trace: no journal entry, and EXITINFO.BBS the same byte for byte.
    // An accepted 0, by contrast, is still entered in the journal.
    if (c.illegal) {
      EXPECT_TRUE(journal.empty());
      EXPECT_EQ(exitBefore, support::ReadFile("EXITINFO.BBS"));
      continue;
    }
    ASSERT_EQ(1u, journal.size());
    EXPECT_EQ("Withdraw KBytes", journal[0].Description.str());
    EXPECT_EQ(0, journal[0].TimeAmount);
    EXPECT_EQ(static_cast<int16_t>(c.balanceAfter - 150), journal[0].KBytesAmount);
    EXPECT_EQ(c.balanceAfter, journal[0].KBytesBalanceAfter);
    // Wrapping "0" in a std::string makes this compare the text, not two pointers. For 0 the file
    // must show no changed field.
    EXPECT_EQ(c.typed == std::string("0") ? std::vector<int>{} : std::vector<int>{385},
              support::ChangedExitInfoFields(exitBefore, support::ReadFile("EXITINFO.BBS")));
  }
}

TEST_F(WithdrawTest, KBytesRefusals) {
  struct Case {
    int16_t dayLimit;
    int16_t withdrawnToday;
    int16_t downloaded;
    const char* expected;
  };
  // The balance of 150 is above every offer here, so the other limits decide: 100 - 30 = 70 from
  // the day limit, and -32700 - 68 = -32768, the lowest value a 16-bit field can hold, from the
  // downloaded total.
  const Case cases[] = {{0, 0, 0, "This function is disabled\r\n"},
                        {100, 100, 0, "You have already withdrawn 100 kilobytes today\r\n"},
                        {100, 30, 0, "There are 70 kilobytes available for withdrawal\r\n"},
                        // The downloaded-today field may not wrap below -32768.
                        {100, 0, -32700, "There are 68 kilobytes available for withdrawal\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    support::ScratchDir scratch;
    NextCase();
    config.MaxKBytesWithdraw = c.dayLimit;
    account.KBytesWithdrawnToday = c.withdrawnToday;
    exitinfo.KBytesDownloadedToday = c.downloaded;
    ASSERT_EQ(0, Visit({"WK\r", "Q"}));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    EXPECT_EQ(150, Stored().KBytesBalance);
  }
}

}  // namespace
