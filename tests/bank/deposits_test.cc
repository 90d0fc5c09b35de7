// Deposits of minutes and kilobytes through the caller's dialogue: the offers, the
// refusals, what reaches the account, the journal and the drop files.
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
#include "base/coding.h"
#include "door/drop_files.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/caller.h"

namespace {

// EXITINFO.BBS with every byte the door neither reads nor changes set to a pattern,
// so that a rewrite that loses or moves any of them shows.
std::string PatternedExitInfo(const support::ExitInfo& e) {
  std::string bytes = support::ExitInfoBytes(e);
  // Offsets count from 0 and both ends of a range belong to it. The fields the tests below expect
  // to change, at 385, 387 and 435, lie inside these ranges and so keep their real values.
  auto named = [](int i) {
    return (i >= 361 && i <= 364) || (i >= 385 && i <= 390) || (i >= 400 && i <= 408) ||
           (i >= 420 && i <= 425) || (i >= 435 && i <= 436) || (i >= 453 && i <= 458);
  };
  for (int i = 0; i < support::kExitInfoSize; ++i) {
    // Neighbouring bytes differ, for instance 11 at offset 0 and 48 at offset 1. As 37 is odd, the
    // pattern repeats only after 256 bytes, so a block moved by less than that no longer matches.
    if (!named(i)) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  }
  return bytes;
}

// The five characters written at a statement figure's place: after the cursor
// sequence, past any colour sequences.
std::string FigureAt(const std::string& out, int row, int col) {
  std::string cursor = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  // This finds the first write to the position. A caller interested in a later one has to pass the
  // output from that point on.
  std::size_t at = out.find(cursor);
  if (at == std::string::npos) return "<no cursor>";
  at += cursor.size();
  while (out.compare(at, 2, "\x1b[") == 0) at = out.find('m', at) + 1;
  return out.substr(at, 5);
}

// `n` counts from 1. A file that is too short gives "<missing>", so the comparison fails with a
// readable text instead of an index past the end.
std::string DorInfoLine(int n) {
  std::vector<std::string> lines = support::ReadLines("DORINFO1.DEF");
  return n <= static_cast<int>(lines.size()) ? lines[n - 1] : "<missing>";
}

// A remote caller on a plain screen: every menu key typed ahead is taken, and the
// caller's bytes are text without colour sequences.
class DepositTest : public VisitTest {
 protected:
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    // These opening balances, 100 minutes and 50 K, are the base of the totals expected below,
    // such as 110 minutes after a deposit of 10.
    account = support::MakeAccount("John Smith", 100, 50);
  }

  // The minutes the caller has at the menu: the drop files say one more, since the
  // door's first poll of the clock counts as a minute passed.
  void SetMinutes(int minutes) {
    dorinfo.Minutes = std::to_string(minutes + 1);
    exitinfo.TimeLimit = static_cast<uint16_t>(minutes + 1);
  }

  // Writes the bank and runs one visit with the keys typed.
  int Visit(const std::vector<std::string>& chunks) {
    // The bank is written from the fixture's records at this point, so a test must change
    // `config`, `dorinfo`, `exitinfo` and `account` before it calls `Visit`. The patterned
    // EXITINFO.BBS goes in afterwards, so that it is the one the door finds.
    WriteStandardBank();
    support::WriteFile("EXITINFO.BBS", PatternedExitInfo(exitinfo));
    support::WriteAccounts({account});
    // Taken after the last write and before the run, so any difference found later was made by the
    // visit.
    exitBefore = support::ReadFile("EXITINFO.BBS");
    TypeChunks(chunks);
    return RunVisit({});
  }

  // Reads the record back from disk; `account` keeps the values from before the visit.
  AccountRecord Stored() { return support::ReadAccounts().at(0); }

  AccountRecord account;
  std::string exitBefore;
};

// The offer is the smallest of three figures: the time left less 5 minutes, what remains of the
// day limit, and the room under the ceiling, where a ceiling of 0 means none. With 60 minutes
// left, a limit of 30 and a balance of 95 under a ceiling of 100, these are 55, 30 and 5, so 5 are
// offered.
TEST_F(DepositTest, TimeOffers) {
  struct Case {
    const char* name;
    int minutesLeft;
    int16_t dayLimit;
    int16_t depositedToday;
    uint16_t ceiling;
    int32_t balance;
    uint8_t minUse;
    const char* expected;
  };
  const Case cases[] = {
      {"limit below time", 60, 30, 0, 0, 100, 0, "There are 30 minutes available for deposit\r\n"},
      {"5-minute reserve", 20, 30, 0, 0, 100, 0, "There are 15 minutes available for deposit\r\n"},
      {"nothing above reserve", 5, 30, 0, 0, 100, 0,
       "Sorry but there are 0 minutes available for deposit\r\n"},
      {"rest of today's limit", 100, 30, 20, 0, 100, 0,
       "There are 10 minutes available for deposit\r\n"},
      {"ceiling near", 60, 30, 0, 100, 95, 0, "There are 5 minutes available for deposit\r\n"},
      {"ceiling reached", 60, 30, 0, 100, 100, 0, "There are 0 minutes available for deposit\r\n"},
      {"limit reached before use rule", 60, 30, 30, 0, 100, 200,
       "You have already deposited 30 minutes today\r\n"},
      {"switched off", 60, 0, 0, 0, 100, 0, "This function is disabled\r\n"},
      {"too little use", 60, 30, 0, 0, 100, 31,
       "You must use the BBS for at least 31 minutes before making a deposit\r\n"},
      {"just enough use", 60, 30, 0, 0, 100, 30, "There are 30 minutes available for deposit\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works in a directory of its own; a journal left by an earlier one would upset the
    // check that BankBook.Dat does not exist.
    support::ScratchDir scratch;
    NextCase();
    SetMinutes(c.minutesLeft);
    config.MaxTimeDeposit = c.dayLimit;
    config.MaxTimeBalance = c.ceiling;
    config.MinMinutesBeforeDeposit = c.minUse;  // used 10:00 to 10:30: 30 minutes
    account = support::MakeAccount("John Smith", c.balance, 0);
    account.TimeDepositedToday = c.depositedToday;
    exitinfo.LoginTime = "10:00";
    exitinfo.SecondTime = "10:30";
    // The bare Enter after `DT` answers the offer with nothing, so the balance must stay as it was
    // and no journal may appear.
    ASSERT_EQ(0, Visit({"DT\r", "Q"}));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    EXPECT_EQ(c.balance, Stored().TimeBalance);
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
  }
}

// The clock times carry no date, so a later time that is smaller means the next day: 23:50 to
// 00:10 is 10 minutes to midnight and 10 after it, 20 in all. Equal times count as one minute,
// which is why a minimum of 1 admits the caller and 2 does not.
TEST_F(DepositTest, MinutesUsedAcrossMidnightAndEqualTimes) {
  struct Case {
    const char* login;
    const char* later;
    uint8_t minUse;
    bool admitted;
  };
  const Case cases[] = {
      {"23:50", "00:10", 20, true}, {"23:50", "00:10", 21, false},
      {"10:15", "10:15", 1, true},  {"10:15", "10:15", 2, false},
      {"9:05", "10:00", 55, true},  // an hour of one digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.login) + " " + c.later + " min " + std::to_string(c.minUse));
    support::ScratchDir scratch;
    NextCase();
    exitinfo.LoginTime = c.login;
    exitinfo.SecondTime = c.later;
    config.MinMinutesBeforeDeposit = c.minUse;
    ASSERT_EQ(0, Visit({"DT\r", "\r", "Q"}));
    EXPECT_EQ(c.admitted, Said("minutes available for deposit")) << CallerBytes();
    EXPECT_EQ(!c.admitted, Said("You must use the BBS for at least ")) << CallerBytes();
  }
}

// VORNUSE.TXT takes the place of the built-in refusal, and the pause for a key still follows it.
TEST_F(DepositTest, MinimumUseScreenFromFile) {
  config.MinMinutesBeforeDeposit = 60;
  support::WriteFile("VORNUSE.TXT", "Stay a while first.\r\n");
  ASSERT_EQ(0, Visit({"DT\r", "\r", "Q"}));
  EXPECT_TRUE(Said("Stay a while first.")) << CallerBytes();
  EXPECT_FALSE(Said("You must use the BBS"));
  EXPECT_TRUE(Said("Press any key to continue"));
}

// A deposit of 010 is 10 minutes: the account, the journal, both drop files.
TEST_F(DepositTest, TimeDepositReachesAccountJournalAndDropFiles) {
  exitinfo.MinutesUsedToday = 30;
  // The leading zero must not make the number octal, which would turn 010 into 8.
  ASSERT_EQ(0, Visit({"DT010\r", "Q"}));
  EXPECT_TRUE(Said("Recording transaction...\r\n"));

  AccountRecord rec = Stored();
  EXPECT_EQ(110, rec.TimeBalance);
  EXPECT_EQ(10, rec.TimeDepositedToday);

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("Deposit Time", journal[0].Description.str());
  EXPECT_EQ("John Smith", journal[0].EntryName.str());
  EXPECT_EQ(10, journal[0].TimeAmount);
  EXPECT_EQ(0, journal[0].KBytesAmount);
  EXPECT_EQ(110, journal[0].TimeBalanceAfter);
  EXPECT_EQ(50, journal[0].KBytesBalanceAfter);

  support::ExitInfo after = support::ReadExitInfo();
  // Deposited minutes count as used and also come off the limit: 30 + 10 = 40 here, 60 - 10 = 50
  // below.
  EXPECT_EQ(40, after.MinutesUsedToday);
  EXPECT_EQ(50, after.TimeLimit);
  EXPECT_EQ(0, after.KBytesDownloadedToday);
  // Minutes used today and the time limit are the two fields that may differ. With the pattern in
  // place, this also shows that the rewrite kept the bytes around them.
  EXPECT_EQ((std::vector<int>{387, 435}),
            support::ChangedExitInfoFields(exitBefore, support::ReadFile("EXITINFO.BBS")));
  EXPECT_EQ("50", DorInfoLine(12));
  EXPECT_EQ("Springfield", DorInfoLine(9));
}

TEST_F(DepositTest, BadAnswersChangeNothing) {
  struct Case {
    const char* typed;
    bool illegal;
  };
  // The offer is 30 (the day limit); 4 characters at most are taken.
  const Case cases[] = {{"12x", true}, {"-3", true}, {"31", true}, {"", false}, {" ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    support::ScratchDir scratch;
    NextCase();
    config.MaxTimeDeposit = 30;
    ASSERT_EQ(0, Visit({std::string("DT") + c.typed + "\r", "Q"}));
    EXPECT_EQ(c.illegal, Said("\r\n\r\nIllegal value!\r\n")) << CallerBytes();
    EXPECT_EQ(100, Stored().TimeBalance);
    EXPECT_EQ(0, Stored().TimeDepositedToday);
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
    // The whole file is compared, so even a rewrite that altered an unrelated byte would fail.
    EXPECT_EQ(exitBefore, support::ReadFile("EXITINFO.BBS"));
    EXPECT_EQ("60", DorInfoLine(12));
  }
}

// 0 passes the test and is journalled as a deposit of nothing.
TEST_F(DepositTest, ZeroIsJournalled) {
  ASSERT_EQ(0, Visit({"DT0\r", "Q"}));
  std::vector<BankBookEntry> journal = support::ReadJournal();
  // Compare the empty answer above, which leaves no journal at all.
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ(0, journal[0].TimeAmount);
  EXPECT_EQ(100, Stored().TimeBalance);
  EXPECT_EQ(60, support::ReadExitInfo().TimeLimit);
}

TEST_F(DepositTest, KBytesDepositReachesAccountJournalAndDropFile) {
  exitinfo.KBytesDownloadedToday = 250;
  ASSERT_EQ(0, Visit({"DK100\r", "Q"}));
  EXPECT_TRUE(Said("There are 500 kilobytes available for deposit\r\n")) << CallerBytes();
  AccountRecord rec = Stored();
  EXPECT_EQ(150, rec.KBytesBalance);
  EXPECT_EQ(100, rec.KBytesDepositedToday);
  EXPECT_EQ(100, rec.TimeBalance);

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("Deposit KBytes", journal[0].Description.str());
  EXPECT_EQ(0, journal[0].TimeAmount);
  EXPECT_EQ(100, journal[0].KBytesAmount);
  EXPECT_EQ(150, journal[0].KBytesBalanceAfter);
  EXPECT_EQ(100, journal[0].TimeBalanceAfter);

  // Kilobytes put in the bank are charged to the call as if downloaded: 250 + 100 = 350.
  EXPECT_EQ(350, support::ReadExitInfo().KBytesDownloadedToday);
  EXPECT_EQ((std::vector<int>{385}),
            support::ChangedExitInfoFields(exitBefore, support::ReadFile("EXITINFO.BBS")));
  // A kilobyte deposit leaves the caller's minutes alone.
  EXPECT_EQ("60", DorInfoLine(12));
}

TEST_F(DepositTest, KBytesOffers) {
  struct Case {
    const char* name;
    int16_t dayLimit;
    int16_t depositedToday;
    uint16_t ceiling;
    int32_t balance;
    int16_t downloaded;
    const char* expected;
  };
  // The day limit and the ceiling work as they do for minutes: 500 - 120 = 380, and 1000 - 600 =
  // 400. A further bound comes from the signed 16-bit field the deposit is added to: with 32700
  // already in it, 32767 - 32700 leaves 67, and a larger deposit would overflow it.
  const Case cases[] = {
      {"rest of today's limit", 500, 120, 0, 50, 0, "There are 380 kilobytes available for deposit"},
      {"ceiling", 500, 0, 1000, 600, 0, "There are 400 kilobytes available for deposit"},
      {"ceiling reached: 0 offered", 500, 0, 1000, 1000, 0,
       "There are 0 kilobytes available for deposit"},
      {"downloaded-today field near its top", 500, 0, 0, 50, 32700,
       "There are 67 kilobytes available for deposit"},
      {"limit reached", 500, 500, 0, 50, 0, "You have already deposited 500 kilobytes today"},
      {"switched off", 0, 0, 0, 50, 0, "This function is disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    config.MaxKBytesDeposit = c.dayLimit;
    config.MaxKBytesBalance = c.ceiling;
    exitinfo.KBytesDownloadedToday = c.downloaded;
    account = support::MakeAccount("John Smith", 100, c.balance);
    account.KBytesDepositedToday = c.depositedToday;
    ASSERT_EQ(0, Visit({"DK\r", "Q"}));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    EXPECT_EQ(c.balance, Stored().KBytesBalance);
  }
}

// On an ANSI screen the deposit rewrites its two figures of the statement in place,
// and the next pass draws only the menu.
TEST_F(DepositTest, AnsiRewritesStatementFigures) {
  // `SetUp` chose a plain screen; this turns the colour and cursor sequences on.
  dorinfo.Graphics = "1";
  config.ValueColour = 11;
  config.ValueBackColour = 0;
  ASSERT_EQ(0, Visit({"DT25\r", "Q"}));
  const std::string& out = CallerBytes();
  std::size_t recorded = out.find("Recording transaction...");
  ASSERT_NE(std::string::npos, recorded);
  // The statement drawn at the start wrote to the same positions, so the search begins where the
  // deposit is recorded.
  std::string after = out.substr(recorded);
  // Figures are right-aligned in five columns: the balance, 100 + 25, is on row 5 and today's
  // deposits, 0 + 25, on row 6.
  EXPECT_EQ("  125", FigureAt(after, 5, 26)) << after;
  EXPECT_EQ("   25", FigureAt(after, 6, 26)) << after;
  // Colour 11 is 8 + 3: the 8 gives the bright attribute 1 and the 3 is cyan, 36 in ANSI.
  // Background 0 is black, 40.
  EXPECT_NE(std::string::npos, after.find("\x1b[5;26H\x1b[0;1;36;40m")) << after;
  // The heading would appear again if the statement were redrawn in full.
  EXPECT_EQ(std::string::npos, after.find("Account Statement For")) << after;
}

}  // namespace
