// Whole visits in-process: admission and refusals, the greeting, and the caller's
// account found or created and brought up to date (transfer notices, balance
// ceilings, the new day).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/vorn.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/local_screen.h"
#include "tests/bank/visit_helpers.h"

namespace {

using support::Contains;
using support::MakeAccount;
using support::ReadAccounts;
using support::ReadLines;
using support::WriteAccounts;
using visit::ExpectThreeLineEntry;
using support::Count;

class VisitFlowTest : public VisitTest {};

// No VORN.DAT is written beforehand, so the visit has to create both the file and the caller's
// record. `LocalBytes` keeps the whole stream of the visit, while `LocalScreen` holds only what is
// left on the screen at the end.
TEST_F(VisitFlowTest, FirstVisitCreatesTheAccountAndQuitsNormally) {
  WriteStandardBank();
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  auto recs = ReadAccounts();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ("John Smith", recs[0].AccountName.str());
  EXPECT_EQ(0, recs[0].TimeBalance);
  EXPECT_EQ(1991, recs[0].LastYear);
  EXPECT_FALSE(support::Exists("VORN_ERR.LOG"));
  const std::string& local = LocalBytes();
  EXPECT_TRUE(Contains(local, "\xFE Creating New Data File - VORN.DAT"));
  EXPECT_TRUE(Contains(local, "V1.20"));
  EXPECT_TRUE(Contains(local, "Nov 6, 1991"));
  EXPECT_TRUE(Contains(local, "The Teller is checking your credit history..."));
  EXPECT_TRUE(Contains(local, "The Teller is retrieving your account information..."));
  EXPECT_FALSE(Contains(local, "has transferred"));
  EXPECT_FALSE(Contains(local, "Fossil"));  // local mode: no driver check
  // The text compared is 27 characters long; the rest of the row is left out of the check.
  EXPECT_EQ("Returning to BRACKWATER BBS", LocalScreen.RowText(1).substr(0, 27));
  EXPECT_TRUE(Contains(LocalText(), "Thank You For Using Brackwater's Vornex"));
  // The sysop's key help on status page 9.
  EXPECT_EQ(73u, StatusLine().Texts[8][0].size());
  EXPECT_EQ(73u, StatusLine().Texts[8][1].size());
}

TEST_F(VisitFlowTest, NodeSwitchNamesTheNode) {
  // The only config written is the node's own, VORN07.CFG, with 7 padded to two digits, the same
  // form that `NodeText` must take.
  support::WriteConfig(config, "VORN07.CFG");
  support::WriteDorInfo(dorinfo);
  support::WriteExitInfo(exitinfo);
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({"/N7"}));
  EXPECT_EQ("07", CallerInfo().NodeText.str());
}

TEST_F(VisitFlowTest, RemoteCallerIsGreetedAfterTheDriverAnswers) {
  dorinfo.Port = "COM2";
  WriteStandardBank();
  fake.comm.Type("Q");
  EXPECT_EQ(0, RunVisit({}));
  // Ports are counted from zero at the comm channel, so COM2 arrives there as 1.
  EXPECT_EQ(1, fake.lastComPort);
  EXPECT_TRUE(Contains(LocalBytes(), "Fossil Active\r\n"));
  EXPECT_TRUE(Contains(CallerBytes(), "Nov 6, 1991"));
  EXPECT_TRUE(Contains(CallerBytes(), "Thank You For Using "));
}

TEST_F(VisitFlowTest, NoDriverEndsWithSevenBeforeAnyGreeting) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  // With the driver failing to answer, the visit must end before the accounts are opened: unlike
  // in the first-visit test, no VORN.DAT is created, and the caller gets no version line.
  fake.comm.initialiseAnswer = false;
  EXPECT_EQ(7, RunVisit({}));
  // The literal is split because F is a hex digit: written in one piece, "\x07F" would be read as
  // the single character 0x7F instead of a bell followed by the word.
  EXPECT_TRUE(Contains(LocalBytes(), "\x07" "Fossil not installed\r\n"));
  EXPECT_FALSE(Contains(CallerBytes(), "V1.20"));
  EXPECT_FALSE(support::Exists("VORN.DAT"));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
}

// Each refusal: its message, exit code 7, the log entry, VORN.DAT untouched.
TEST_F(VisitFlowTest, Refusals) {
  // Each row breaks one rule by the smallest step: level 101 is asked of a caller with 100, and 61
  // minutes of a caller with 60. The limits not under test are 0, which admits everyone. The two
  // bans differ only in case, and neither is spelled as the stored account name is.
  const struct {
    const char* what;
    uint16_t minSecurity;
    uint8_t minMinutes;
    const char* banLine;  // nullptr: no VORN.BUM
    const char* message;
  } cases[] = {
      {"security", 101, 0, nullptr,
       "Your security level does not allow you to access the Vornex"},
      {"minutes", 0, 61, nullptr, " minutes remaining to enter!"},
      {"banned, lower case", 0, 0, "john smith", "Sorry but you're not allowed to use the Vornex"},
      {"banned, upper case", 0, 0, "JOHN SMITH", "Sorry but you're not allowed to use the Vornex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps the previous case's VORN.BUM and VORN_ERR.LOG out of
    // this one; a second entry in the log would break the check for exactly three lines.
    support::ScratchDir scratch;
    config.MinSecurity = c.minSecurity;
    config.MinMinutesToEnter = c.minMinutes;
    WriteStandardBank();
    WriteAccounts({MakeAccount("John Smith", 25)});
    const std::string before = support::ReadFile("VORN.DAT");
    // The banned name stands on the second line, so the search has to go on past an entry that
    // does not match.
    if (c.banLine) support::WriteFile("VORN.BUM", std::string("Someone Else\r\n") + c.banLine + "\r\n");
    // The fake console is shared by all cases and its output adds up, so without this a message
    // from an earlier case could satisfy the checks below.
    fake.console.output.clear();
    // This key answers the pause after the refusal; the menu is not reached.
    fake.console.Press("x");
    EXPECT_EQ(7, RunVisit({}));
    EXPECT_TRUE(Contains(LocalBytes(), c.message));
    if (c.minMinutes) {
      const std::string& local = LocalBytes();
      auto at = local.find("Sorry, but you must have at least ");
      ASSERT_NE(std::string::npos, at);
      // The message in the table is only the tail of the sentence, so the number must stand
      // between the two parts. If "61" were missing, find would return npos, which is not below
      // any position, and the check would fail.
      EXPECT_LT(local.find("61", at), local.find(c.message));
    }
    EXPECT_TRUE(Contains(LocalBytes(), "Press any key to continue"));
    EXPECT_FALSE(Contains(LocalBytes(), "retrieving your account"));
    // The whole file is compared, so even a new date or a zeroed counter in the record would show.
    EXPECT_EQ(before, support::ReadFile("VORN.DAT"));
    ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
    // The caller sees the cleared screen and the way back.
    EXPECT_EQ("Returning to BRACKWATER BBS", LocalScreen.RowText(1).substr(0, 27));
    EXPECT_FALSE(Contains(LocalText(), "Thank You"));
  }
}

// Being exactly at a limit is enough. The caller's 61 minutes become 60 after the first poll,
// equal to `MinMinutesToEnter`, and level 100 meets a minimum of 100.
TEST_F(VisitFlowTest, TheLimitsThemselvesAdmit) {
  config.MinSecurity = 100;       // the caller's level
  config.MinMinutesToEnter = 60;
  dorinfo.Minutes = "61";         // the first poll of the time keeping counts a minute
  WriteStandardBank();
  // A ban must match the whole line: neither the first name alone nor the names in reverse order
  // may refuse John Smith.
  support::WriteFile("VORN.BUM", "JOHN SMITH \r\nJOHN\nSMITH JOHN\r\n");  // trailing space: no match
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_EQ(1, Count(LocalBytes(), "The Teller is checking your credit history..."));
  EXPECT_FALSE(Contains(LocalBytes(), "not allowed"));
  // VORN.DAT did not exist before, so the single record shows that the caller got past the checks
  // and was given an account.
  EXPECT_EQ(1u, ReadAccounts().size());
}

// The ban list is read to its end and each matching line shows the refusal again with its own
// pause, hence two keys and a count of 2. A VORNBUM.TXT or VORNMIN.TXT in the directory is shown
// in place of the built-in message.
TEST_F(VisitFlowTest, ANameListedTwiceIsRefusedTwiceAndTextScreensReplaceTheMessages) {
  WriteStandardBank();
  support::WriteFile("VORN.BUM", "John Smith\r\nJOHN SMITH\r\n");
  support::WriteFile("VORNBUM.TXT", "Go away, you scoundrel.\r\n");
  // The keys come once each screen has been shown, so that its display cannot take
  // them.
  fake.console.Press("x", fake.clock.MonotonicMs() + 30000);
  fake.console.Press("y", fake.clock.MonotonicMs() + 60000);
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_EQ(2, Count(LocalBytes(), "Go away, you scoundrel."));
  EXPECT_FALSE(Contains(LocalBytes(), "Sorry but you're not allowed"));

  // Entering a second directory leaves the ban list behind, so that the security level alone
  // causes the next refusal. The standard files have to be written again there.
  support::ScratchDir scratch;
  config.MinSecurity = 500;
  WriteStandardBank();
  support::WriteFile("VORNMIN.TXT", "Come back when you are older.\r\n");
  fake.console.output.clear();
  fake.console.Press("x", fake.clock.MonotonicMs() + 30000);
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_TRUE(Contains(LocalBytes(), "Come back when you are older."));
  EXPECT_FALSE(Contains(LocalBytes(), "Your security level"));
}

TEST_F(VisitFlowTest, TransferNoticesAreAnnouncedAndTheCeilingCutsOnlyTheWorkingCopy) {
  config.MaxTimeBalance = 300;
  WriteStandardBank();
  // The account starts with 500 minutes, 200 above the ceiling, and 40 kilobytes. The notices sit
  // in slots 3 and 8 with empty ones before them, so the visit must look through the slots instead
  // of stopping at the first empty one.
  AccountRecord mine = MakeAccount("John Smith", 500, 40);
  mine.TimeTransferNotices[3].FromName = "Jane Doe";
  mine.TimeTransferNotices[3].Amount = 25;
  mine.KBytesTransferNotices[8].FromName = "Peter Brown";
  mine.KBytesTransferNotices[8].Amount = 40000;
  // The caller's record is second in the file; the first belongs to someone else and must come
  // through the visit unchanged.
  WriteAccounts({MakeAccount("Jane Doe", 5), mine});
  AccountRecord during;
  // Key 0 is the "x" that ends the pause, so the hook for key 1 runs just before "Q" is read. By
  // then the notices have been shown and cleared in the file, but the closing update has not yet
  // happened.
  OnKey(1, [&] { during = ReadAccounts()[1]; });
  fake.console.Press("xQ");  // the key after the notices, then Q in the menu
  EXPECT_EQ(0, RunVisit({}));

  const std::string& local = LocalBytes();
  EXPECT_TRUE(Contains(local, "Jane Doe"));
  EXPECT_TRUE(Contains(local, " has transferred "));
  EXPECT_TRUE(Contains(local, "25"));
  EXPECT_TRUE(Contains(local, " minutes into your account"));
  EXPECT_TRUE(Contains(local, "40000"));
  EXPECT_TRUE(Contains(local, " K-Bytes into your account"));
  EXPECT_TRUE(Contains(local, "Your Time Balance Exceeds the Authorized Limit!"));
  EXPECT_TRUE(Contains(local, "The Sysop Has Set A Limit Of 300"));
  EXPECT_TRUE(Contains(local, " Minutes."));
  EXPECT_FALSE(Contains(local, "K-Byte Balance Exceeds"));
  // The notices have to come before the warning about the ceiling.
  EXPECT_LT(local.find("into your account"), local.find("Exceeds the Authorized Limit"));

  // During the visit the notices are gone from the record, the balance is not cut.
  EXPECT_TRUE(during.TimeTransferNotices[3].FromName.empty());
  EXPECT_EQ(0, during.TimeTransferNotices[3].Amount);
  EXPECT_TRUE(during.KBytesTransferNotices[8].FromName.empty());
  EXPECT_EQ(500, during.TimeBalance);
  // The visit's state outlives `RunVisit`, so the working copy can still be looked at here: 300,
  // while the file held 500 at the menu.
  EXPECT_EQ(300, VornVisit().WorkingAccount.TimeBalance);
  // At the end the cut working balance is stored.
  auto after = ReadAccounts();
  EXPECT_EQ(300, after[1].TimeBalance);
  EXPECT_EQ(40, after[1].KBytesBalance);
  EXPECT_EQ(5, after[0].TimeBalance);
}

// A limit of 0 means no ceiling, and a balance equal to its limit (40 of 40) does not exceed it.
// With 70000 minutes the test also shows that a balance too large for 16 bits is read and stored
// whole.
TEST_F(VisitFlowTest, NoCeilingWhenTheLimitIsZeroOrNotExceeded) {
  config.MaxTimeBalance = 0;
  config.MaxKBytesBalance = 40;
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 70000, 40)});
  // One key is enough, since with neither notices nor warnings there is no pause before the menu.
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_FALSE(Contains(LocalBytes(), "Exceeds the Authorized Limit"));
  EXPECT_FALSE(Contains(LocalBytes(), "Press any key"));  // no notices either
  EXPECT_EQ(70000, ReadAccounts()[0].TimeBalance);
}

TEST_F(VisitFlowTest, NewDayZeroesTheCountersAndTheSameDayKeepsThem) {
  WriteStandardBank();
  AccountRecord yesterday = MakeAccount("John Smith", 10);
  // The fake clock stands at 6 November 1991, so a last visit on the 5th makes this a new day.
  // Only the daily counters are reset; the balance of 10 stays.
  yesterday.LastDay = 5;
  yesterday.TimeDepositedToday = 11;
  yesterday.KBytesTransferredToday = 12;
  AccountRecord today = MakeAccount("Jane Doe", 10);
  today.TimeDepositedToday = 21;
  today.KBytesPurchasedToday = 22;
  WriteAccounts({yesterday, today});
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  AccountRecord r = ReadAccounts()[0];
  EXPECT_EQ(6, r.LastDay);
  EXPECT_EQ(0, r.TimeDepositedToday);
  EXPECT_EQ(0, r.KBytesTransferredToday);
  EXPECT_EQ(10, r.TimeBalance);

  // The drop file now gives the name in capitals while the record has "Jane Doe". The visit must
  // find that record regardless of case, or the counters of 21 and 22 would not be in the working
  // account.
  dorinfo.FirstName = "JANE";
  dorinfo.LastName = "DOE";
  support::WriteDorInfo(dorinfo);
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  r = ReadAccounts()[1];
  EXPECT_EQ(21, r.TimeDepositedToday);
  EXPECT_EQ(22, r.KBytesPurchasedToday);
  EXPECT_EQ(21, VornVisit().WorkingAccount.TimeDepositedToday);
}

TEST_F(VisitFlowTest, AnInvalidLastDateCountsAsANewDay) {
  WriteStandardBank();
  AccountRecord r = MakeAccount("John Smith", 10);
  // Zeros do not form a valid date. The counter must still be cleared and the record given the
  // clock's date, so that the next visit has a real day to compare with.
  r.LastYear = r.LastMonth = r.LastDay = 0;
  r.TimeWithdrawnToday = 9;
  WriteAccounts({r});
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  r = ReadAccounts()[0];
  EXPECT_EQ(0, r.TimeWithdrawnToday);
  EXPECT_EQ(1991, r.LastYear);
}

}  // namespace
