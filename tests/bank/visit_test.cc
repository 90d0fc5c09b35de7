// Whole visits in-process: admission and refusals, the account brought up to date,
// inquiry mode, automatic deposits and the exit hook's log and write-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/auto_deposits.h"
#include "bank/bank.h"
#include "bank/exit_hook.h"
#include "door/door.h"
#include "door/local_screen.h"
#include "door/platform/files.h"
#include "tests/bank/visit_helpers.h"

namespace {

using visit::MakeAccount;
using visit::ReadAccounts;
using visit::ReadLines;
using visit::WriteAccounts;

bool Has(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping occurrences count as well: "aa"
// is found twice in "aaa".
int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The three-line entry of an abnormal end, dated by the fake clock's day.
void ExpectThreeLineEntry(const std::vector<std::string>& log, const std::string& reason) {
  // Stops the indexing below from running past the end. A failed ASSERT leaves only this helper;
  // the test that called it carries on.
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(0u, log[0].find("Date : 11-06-91 At ")) << log[0];
  // The prefix checked above has 19 characters, which leaves 8 for the time of day. Its value is
  // not checked, only its width.
  EXPECT_EQ(27u, log[0].size()) << log[0];
  EXPECT_EQ("Abnormal Program Termination", log[1]);
  EXPECT_EQ(reason, log[2]);
}

class VisitFlowTest : public VisitTest {};

TEST_F(VisitFlowTest, FirstVisitCreatesTheAccountAndQuitsNormally) {
  // No VORN.DAT is written beforehand, so the visit has to create the file and then the caller's
  // account in it, with a balance of 0 and the fake clock's date.
  WriteStandardBank();
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  auto recs = ReadAccounts();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ("John Smith", recs[0].AccountName.str());
  EXPECT_EQ(0, recs[0].TimeBalance);
  EXPECT_EQ(1991, recs[0].LastYear);
  EXPECT_FALSE(visit::Exists("VORN_ERR.LOG"));
  const std::string& local = LocalBytes();
  EXPECT_TRUE(Has(local, "\xFE Creating New Data File - VORN.DAT"));
  EXPECT_TRUE(Has(local, "V1.20"));
  EXPECT_TRUE(Has(local, "Nov 6, 1991"));
  EXPECT_TRUE(Has(local, "The Teller is checking your credit history..."));
  EXPECT_TRUE(Has(local, "The Teller is retrieving your account information..."));
  EXPECT_FALSE(Has(local, "has transferred"));
  EXPECT_FALSE(Has(local, "Fossil"));  // local mode: no driver check
  EXPECT_EQ("Returning to BRACKWATER BBS", LocalScreen.RowText(1).substr(0, 27));
  EXPECT_TRUE(Has(LocalText(), "Thank You For Using Brackwater's Vornex"));
  // The sysop's key help on status page 9.
  EXPECT_EQ(73u, StatusTexts[8][0].size());
  EXPECT_EQ(73u, StatusTexts[8][1].size());
}

TEST_F(VisitFlowTest, NodeSwitchNamesTheNode) {
  // WriteStandardBank is not used here because it writes VORN.CFG. The configuration exists only
  // under the node's name, so the visit can succeed only if /N7 is padded to two digits and leads
  // to VORN07.CFG.
  visit::WriteConfig(config, "VORN07.CFG");
  visit::WriteDorInfo(dorinfo);
  visit::WriteExitInfo(exitinfo);
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({"/N7"}));
  EXPECT_EQ("07", CallerInfo.NodeText.str());
}

TEST_F(VisitFlowTest, RemoteCallerIsGreetedAfterTheDriverAnswers) {
  dorinfo.Port = "COM2";
  WriteStandardBank();
  fake.comm.Type("Q");
  EXPECT_EQ(0, RunVisit({}));
  // The driver counts ports from 0, so COM2 reaches it as 1.
  EXPECT_EQ(1, fake.lastComPort);
  EXPECT_TRUE(Has(LocalBytes(), "Fossil Active\r\n"));
  EXPECT_TRUE(Has(CallerBytes(), "Nov 6, 1991"));
  EXPECT_TRUE(Has(CallerBytes(), "Thank You For Using "));
}

TEST_F(VisitFlowTest, NoDriverEndsWithSevenBeforeAnyGreeting) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  // The driver's refusal ends the run before the greeting and before the account file is created,
  // which the absence of V1.20 and of VORN.DAT shows.
  fake.comm.initialiseAnswer = false;
  EXPECT_EQ(7, RunVisit({}));
  // The literal is split because F is a hexadecimal digit: written in one piece, the escape would
  // take it in and give the character 7F in place of the bell followed by an F.
  EXPECT_TRUE(Has(LocalBytes(), "\x07" "Fossil not installed\r\n"));
  EXPECT_FALSE(Has(CallerBytes(), "V1.20"));
  EXPECT_FALSE(visit::Exists("VORN.DAT"));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
}

// Each refusal: its message, exit code 7, the log entry, VORN.DAT untouched.
TEST_F(VisitFlowTest, Refusals) {
  // Each row trips one check and leaves the others open. The caller has security 100 and brings 60
  // minutes, so 101 and 61 are refused, while the ban rows set both limits to 0 and depend on
  // VORN.BUM alone.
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
    // A new directory for each row, because the log grows from run to run and a VORN.BUM left by
    // an earlier row would refuse the caller for the wrong reason.
    visit::ScratchDir scratch;
    config.MinSecurity = c.minSecurity;
    config.MinMinutesToEnter = c.minMinutes;
    WriteStandardBank();
    WriteAccounts({MakeAccount("John Smith", 25)});
    const std::string before = visit::ReadFile("VORN.DAT");
    // The caller stands on the second line, so the search has to go on past a name that does not
    // match.
    if (c.banLine) visit::WriteFile("VORN.BUM", std::string("Someone Else\r\n") + c.banLine + "\r\n");
    // The fake console is shared by all rows. Without this, the text of an earlier refusal would
    // satisfy the checks of a later one.
    fake.console.output.clear();
    fake.console.Press("x");
    EXPECT_EQ(7, RunVisit({}));
    EXPECT_TRUE(Has(LocalBytes(), c.message));
    // The refusal for minutes is put out in pieces with the number between them, so it can't be
    // looked up as one string. The positions prove the order: opening words, then 61, then the
    // rest of the sentence.
    if (c.minMinutes) {
      const std::string& local = LocalBytes();
      auto at = local.find("Sorry, but you must have at least ");
      ASSERT_NE(std::string::npos, at);
      EXPECT_LT(local.find("61", at), local.find(c.message));
    }
    EXPECT_TRUE(Has(LocalBytes(), "Press any key to continue"));
    EXPECT_FALSE(Has(LocalBytes(), "retrieving your account"));
    EXPECT_EQ(before, visit::ReadFile("VORN.DAT"));
    ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
    // The caller sees the cleared screen and the way back.
    EXPECT_EQ("Returning to BRACKWATER BBS", LocalScreen.RowText(1).substr(0, 27));
    EXPECT_FALSE(Has(LocalText(), "Thank You"));
  }
}

TEST_F(VisitFlowTest, TheLimitsThemselvesAdmit) {
  // Both limits are met exactly, which must admit the caller; Refusals covers the values above
  // them.
  config.MinSecurity = 100;       // the caller's level
  config.MinMinutesToEnter = 60;
  dorinfo.Minutes = "61";         // the first poll of the time keeping counts a minute
  WriteStandardBank();
  visit::WriteFile("VORN.BUM", "JOHN SMITH \r\nJOHN\nSMITH JOHN\r\n");  // trailing space: no match
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_EQ(1, Count(LocalBytes(), "The Teller is checking your credit history..."));
  EXPECT_FALSE(Has(LocalBytes(), "not allowed"));
  EXPECT_EQ(1u, ReadAccounts().size());
}

TEST_F(VisitFlowTest, ANameListedTwiceIsRefusedTwiceAndTextScreensReplaceTheMessages) {
  // The list is read to its end and not left at the first match. Each matching line shows the
  // screen and waits for a key, so two lines need two keys, here 30 s apart.
  WriteStandardBank();
  visit::WriteFile("VORN.BUM", "John Smith\r\nJOHN SMITH\r\n");
  visit::WriteFile("VORNBUM.TXT", "Go away, you scoundrel.\r\n");
  // The keys come once each screen has been shown, so that its display cannot take
  // them.
  fake.console.Press("x", fake.clock.MonotonicMs() + 30000);
  fake.console.Press("y", fake.clock.MonotonicMs() + 60000);
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_EQ(2, Count(LocalBytes(), "Go away, you scoundrel."));
  EXPECT_FALSE(Has(LocalBytes(), "Sorry but you're not allowed"));

  // The second half needs a directory without VORN.BUM and VORNBUM.TXT, so that the refusal comes
  // from the security level and its own text screen, VORNMIN.TXT.
  visit::ScratchDir scratch;
  config.MinSecurity = 500;
  WriteStandardBank();
  visit::WriteFile("VORNMIN.TXT", "Come back when you are older.\r\n");
  fake.console.output.clear();
  // The fake clock runs on from the first visit, so the time of the key is worked out from the
  // present reading again.
  fake.console.Press("x", fake.clock.MonotonicMs() + 30000);
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_TRUE(Has(LocalBytes(), "Come back when you are older."));
  EXPECT_FALSE(Has(LocalBytes(), "Your security level"));
}

TEST_F(VisitFlowTest, TransferNoticesAreAnnouncedAndTheCeilingCutsOnlyTheWorkingCopy) {
  config.MaxTimeBalance = 300;
  WriteStandardBank();
  AccountRecord mine = MakeAccount("John Smith", 500, 40);
  // The slots before this one are empty, and so are those before slot 8 below: a search for
  // notices that stopped at the first empty slot would announce neither.
  mine.TimeTransferNotices[3].FromName = "Jane Doe";
  mine.TimeTransferNotices[3].Amount = 25;
  mine.KBytesTransferNotices[8].FromName = "Peter Brown";
  // Above 32767, so the amount is shown correctly only if it is treated as unsigned.
  mine.KBytesTransferNotices[8].Amount = 40000;
  WriteAccounts({MakeAccount("Jane Doe", 5), mine});
  AccountRecord during;
  // Key 0 is the x that ends the notices and key 1 is the Q. The record is therefore copied while
  // the caller is in the menu, after the notices were cleared and before the exit writes the
  // balance back.
  OnKey(1, [&] { during = ReadAccounts()[1]; });
  fake.console.Press("xQ");  // the key after the notices, then Q in the menu
  EXPECT_EQ(0, RunVisit({}));

  const std::string& local = LocalBytes();
  EXPECT_TRUE(Has(local, "Jane Doe"));
  EXPECT_TRUE(Has(local, " has transferred "));
  EXPECT_TRUE(Has(local, "25"));
  EXPECT_TRUE(Has(local, " minutes into your account"));
  EXPECT_TRUE(Has(local, "40000"));
  EXPECT_TRUE(Has(local, " K-Bytes into your account"));
  EXPECT_TRUE(Has(local, "Your Time Balance Exceeds the Authorized Limit!"));
  EXPECT_TRUE(Has(local, "The Sysop Has Set A Limit Of 300"));
  EXPECT_TRUE(Has(local, " Minutes."));
  EXPECT_FALSE(Has(local, "K-Byte Balance Exceeds"));
  // The notices are announced before the ceiling is mentioned.
  EXPECT_LT(local.find("into your account"), local.find("Exceeds the Authorized Limit"));

  // During the visit the notices are gone from the record, the balance is not cut.
  EXPECT_TRUE(during.TimeTransferNotices[3].FromName.empty());
  // Clearing a notice empties the amount along with the name.
  EXPECT_EQ(0, during.TimeTransferNotices[3].Amount);
  EXPECT_TRUE(during.KBytesTransferNotices[8].FromName.empty());
  EXPECT_EQ(500, during.TimeBalance);
  // WorkingAccount is the program's own global and keeps its last values after the run, so the cut
  // figure can be compared with the 500 that stood in the record during the visit.
  EXPECT_EQ(300, WorkingAccount.TimeBalance);
  // At the end the cut working balance is stored.
  auto after = ReadAccounts();
  EXPECT_EQ(300, after[1].TimeBalance);
  EXPECT_EQ(40, after[1].KBytesBalance);
  EXPECT_EQ(5, after[0].TimeBalance);
}

TEST_F(VisitFlowTest, NoCeilingWhenTheLimitIsZeroOrNotExceeded) {
  // Two ways not to be cut: a limit of 0 means no limit, and a K-byte balance of 40 equals its
  // limit without exceeding it. The time balance of 70000 would also not fit in 16 bits.
  config.MaxTimeBalance = 0;
  config.MaxKBytesBalance = 40;
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 70000, 40)});
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_FALSE(Has(LocalBytes(), "Exceeds the Authorized Limit"));
  EXPECT_FALSE(Has(LocalBytes(), "Press any key"));  // no notices either
  EXPECT_EQ(70000, ReadAccounts()[0].TimeBalance);
}

TEST_F(VisitFlowTest, CreditsFromAnotherNodeDuringTheVisitSurviveTheWriteBack) {
  // The ceiling takes the working K-byte balance from 150 to 100, a change of -50 made by the
  // visit itself. The time balance is left at 200.
  config.MaxKBytesBalance = 100;
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 200, 150)});
  // While the caller is in the menu another node credits 30 minutes and 7 K.
  OnKey(0, [] {
    EXPECT_TRUE(visit::ChangeAccountAsAnotherNode("John Smith", [](AccountRecord& r) {
      r.TimeBalance += 30;
      r.KBytesBalance += 7;
    }));
  });
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  // The write-back applies the visit's change to the record as it now stands and does not
  // overwrite it. Time is 200 + 30 with no change, giving 230; K-bytes are 150 + 7 - 50, giving
  // 107. Storing the working copy outright would lose both credits.
  AccountRecord r = ReadAccounts()[0];
  EXPECT_EQ(230, r.TimeBalance);
  // The ceiling cut of 50 K counts as the visit's change; the credit stays.
  EXPECT_EQ(107, r.KBytesBalance);
}

TEST_F(VisitFlowTest, NewDayZeroesTheCountersAndTheSameDayKeepsThem) {
  WriteStandardBank();
  AccountRecord yesterday = MakeAccount("John Smith", 10);
  // The fake clock stands at 6 November 1991, so this record was last used the day before. The
  // other one keeps the date MakeAccount gave it, which counts as today.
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

  // The second caller arrives on the same day, so her counters must survive both in the record and
  // in the working copy. The upper-case name from the drop file still has to find Jane Doe and not
  // open a third account.
  dorinfo.FirstName = "JANE";
  dorinfo.LastName = "DOE";
  visit::WriteDorInfo(dorinfo);
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  r = ReadAccounts()[1];
  EXPECT_EQ(21, r.TimeDepositedToday);
  EXPECT_EQ(22, r.KBytesPurchasedToday);
  EXPECT_EQ(21, WorkingAccount.TimeDepositedToday);
}

TEST_F(VisitFlowTest, AnInvalidLastDateCountsAsANewDay) {
  WriteStandardBank();
  AccountRecord r = MakeAccount("John Smith", 10);
  // Zeros form no valid date. The visit must neither fail on them nor take them for today: it
  // clears the counters and stores its own date.
  r.LastYear = r.LastMonth = r.LastDay = 0;
  r.TimeWithdrawnToday = 9;
  WriteAccounts({r});
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  r = ReadAccounts()[0];
  EXPECT_EQ(0, r.TimeWithdrawnToday);
  EXPECT_EQ(1991, r.LastYear);
}

TEST_F(VisitFlowTest, CarrierLostInTheMenuLogsAndStoresTheBalances) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  // Nothing is typed, so the caller is still waiting when the carrier goes. Exit code 1 tells this
  // end apart from the time limit (2) and inactivity (3), which could also end an idle visit.
  fake.comm.DropCarrierAt(fake.clock.MonotonicMs() + 60000);
  EXPECT_EQ(1, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "Carrier Lost");
  EXPECT_EQ(10, ReadAccounts()[0].TimeBalance);
  // The write-back updates the existing record and appends no second one for the same name.
  EXPECT_EQ(1u, ReadAccounts().size());
}

TEST_F(VisitFlowTest, ALockRefusedAtRetrievalShowsOnlyItsLineAndWritesNothingBack) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("Jane Doe", 3), MakeAccount("John Smith", 10)});
  const std::string before = visit::ReadFile("VORN.DAT");
  // The second handle stays open and keeps its lock during the whole visit, as another node would.
  // The visit has to give up with 9 by itself, and its exit must not attempt a write-back for an
  // account it never retrieved.
  platform::File other;
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(1000, 1000));
  EXPECT_EQ(9, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "File Lock Timeout");
  EXPECT_TRUE(Has(LocalBytes(), "\xFE Unable To Lock Record"));
  EXPECT_FALSE(Has(LocalBytes(), "Thank You"));
  EXPECT_EQ(before, visit::ReadFile("VORN.DAT"));
}

TEST_F(VisitFlowTest, MissingConfigurationStillSaysReturningTo) {
  // Only the configuration is absent. The run ends before the name of the BBS is known, although
  // the drop files are there, so the closing line stops after its first words.
  visit::WriteDorInfo(dorinfo);
  visit::WriteExitInfo(exitinfo);
  EXPECT_EQ(7, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
  EXPECT_EQ("Returning to", LocalScreen.RowText(1).substr(0, 12));
  EXPECT_EQ("Returning to ", LocalScreen.RowText(1).substr(0, 13));
  EXPECT_FALSE(Has(LocalScreen.RowText(1), "BRACKWATER"));
}

TEST_F(VisitFlowTest, MissingDropFilesEndWithFourAndFive) {
  // Neither drop file exists, and the result is 4 and not 5: DORINFO1.DEF is looked for first.
  visit::WriteConfig(config);
  EXPECT_EQ(4, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "Cannot Find Dorinfo1.def");
  EXPECT_TRUE(Has(LocalBytes(), "\xFE Cannot Find Dorinfo1.def"));
  // Inquiry mode needs the drop files as well.
  EXPECT_EQ(4, RunVisit({"/I"}));
  EXPECT_FALSE(visit::Exists("VORN.TYM"));

  // The log already holds the entries of two runs, and ExpectThreeLineEntry accepts exactly three
  // lines, so the case for exit code 5 starts in an empty directory.
  visit::ScratchDir scratch;
  visit::WriteConfig(config);
  visit::WriteDorInfo(dorinfo);
  EXPECT_EQ(5, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "Cannot Find ExitInfo.Bbs");
  EXPECT_FALSE(visit::Exists("VORN.DAT"));
}

TEST_F(VisitFlowTest, AShortExitInfoIsALoggedRunTimeErrorAndNothingIsWritten) {
  WriteStandardBank();
  // The file is there but ends too early, so the failure comes while reading it. That makes it a
  // run-time error with code 100 and not the end with 5 for a file that can't be found.
  visit::WriteExitInfo(exitinfo, "", 1000);
  WriteAccounts({MakeAccount("John Smith", 10)});
  const std::string before = visit::ReadFile("VORN.DAT");
  int code = RunVisit({});
  EXPECT_EQ(100, code);
  auto log = ReadLines("VORN_ERR.LOG");
  ASSERT_EQ(7u, log.size());
  EXPECT_EQ(0u, log[0].find("Date : 11-06-91 At "));
  EXPECT_EQ("Run-time error occurred", log[1]);
  EXPECT_EQ("Exitcode = 100", log[2]);
  EXPECT_EQ("I/O ERROR      :Disk read error, read past eof on Typed File", log[3]);
  EXPECT_EQ("Address of error:", log[4]);
  EXPECT_EQ(0u, log[5].find("  Segment: "));
  // The label takes 11 characters and leaves 4 for the number; the offset line below has the same
  // widths. The numbers themselves are not fixed here, only compared between two runs.
  EXPECT_EQ(15u, log[5].size());
  EXPECT_EQ(0u, log[6].find("  Offset:  "));
  EXPECT_EQ(15u, log[6].size());
  EXPECT_FALSE(ProgramExit.RunErrorOccurred);  // handled by the hook
  EXPECT_EQ(before, visit::ReadFile("VORN.DAT"));
  // The same failure gives the same address.
  const std::vector<std::string> first = log;
  // The second run appends its seven lines to the same log, so its address lines are 7 + 5 = 12
  // and 7 + 6 = 13. The first entry was copied because log is assigned again.
  EXPECT_EQ(100, RunVisit({}));
  log = ReadLines("VORN_ERR.LOG");
  ASSERT_EQ(14u, log.size());
  EXPECT_EQ(first[5], log[12]);
  EXPECT_EQ(first[6], log[13]);
}

TEST_F(VisitFlowTest, AnUnwritableLogNeitherChangesTheExitCodeNorLosesTheFigures) {
  WriteStandardBank();
  // A directory under the log's name makes opening the log as a file fail, in both visits of this
  // test.
  visit::MakeDir("VORN_ERR.LOG");
  fake.console.Press("x");
  config.MinSecurity = 999;
  visit::WriteConfig(config);
  WriteAccounts({MakeAccount("John Smith", 10)});
  const std::string before = visit::ReadFile("VORN.DAT");
  EXPECT_EQ(7, RunVisit({}));  // the refusal's code, as the BBS expects it
  EXPECT_EQ(before, visit::ReadFile("VORN.DAT"));

  // A visit that moved minutes and then ended abnormally still stores them.
  config.MinSecurity = 0;
  visit::WriteConfig(config);
  const int64_t start = fake.clock.MonotonicMs();
  const std::string first = "DT10\r";
  // One key every 100 ms from 6 s on, the rhythm of TypeChunks but at the local keyboard, so that
  // output shown earlier does not swallow the keys.
  for (std::size_t i = 0; i < first.size(); ++i) {
    fake.console.Press(first.substr(i, 1), start + 6000 + 100 * static_cast<int64_t>(i));
  }
  fake.console.Press("D", start + 12000);
  fake.console.Press("K", start + 12100);
  // DT10 and Enter are keys 0 to 4, so this runs just before the second D is read. The ten minutes
  // are deposited by then, and the K-byte deposit that follows finds EXITINFO.BBS gone and ends
  // the visit with 7. The account must still show 10 + 10 = 20.
  OnKey(5, [] { std::remove("EXITINFO.BBS"); });
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_EQ(20, ReadAccounts()[0].TimeBalance);
}

// What the hook does for each exit code, from a visit whose account is loaded and
// whose caller was greeted: the record holds 500 minutes, the ceiling cut the working
// balance to 300 and nothing moved since, so only a closed visit stores 300.
TEST_F(VisitFlowTest, EachExitCodeShowsItsReasonAndClosesTheVisitWhereItMay) {
  // The text on the screen and the text in the log are separate columns because they differ in
  // wording or capitals, and some codes have only one of them. Code 8 has no text of its own, so
  // the log gets the number.
  const struct {
    int code;
    const char* shown;   // nullptr: no reason line
    const char* logged;  // nullptr: no log entry
    bool closed;         // written back, closing lines
    bool paused;
  } cases[] = {
      {0, nullptr, nullptr, true, false},
      {1, "\xFE Carrier lost\r\n", "Carrier Lost", true, false},
      {2, "\xFE Time limit exceeded\r\n", "Time Limit Exceeded", true, true},
      {3, "\xFE User inactive\r\n", "User Inactivity Timeout", true, false},
      {4, "\xFE Cannot Find Dorinfo1.def\r\n", "Cannot Find Dorinfo1.def", true, false},
      {5, "\xFE Cannot Find Exitinfo.Bbs\r\n", "Cannot Find ExitInfo.Bbs", true, false},
      {6, nullptr, "Directory Change/Read Error", true, false},
      {7, nullptr, "CTS Timeout", false, false},
      {8, nullptr, "8", true, false},
      {9, "\xFE Unable To Lock Record\r\n", "File Lock Timeout", false, false},
      {256 + 7, nullptr, "263", false, false},  // shown by its low byte
  };
  // Static, so that the lambda below can read it without a capture; it is set anew in each round
  // before the run.
  static int code;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    visit::ScratchDir scratch;
    WriteAccounts({MakeAccount("Jane Doe", 5), MakeAccount("John Smith", 500)});
    fake.console.output.clear();
    // The total of the fake clock's delays grows over all rows, so each row measures only its own
    // share.
    const int64_t delayed = fake.clock.DelayedMs();
    code = c.code;
    // A process hands back only the low byte of its code: 263 arrives as 7. The log still shows
    // 263, and the visit is left unclosed just as with 7.
    EXPECT_EQ(c.code & 0xFF, visit::RunInProgram([] {
      // Must come first: it clears what the preceding row left in the globals, and would also wipe
      // the values set below if it came after them.
      BankReset();
      BankConfig.LabelColour = 14;
      CallerInfo.UserName = "John Smith";
      CallerInfo.BbsName = "Brackwater BBS";
      CallerGreeted = true;
      AccountLoaded = true;
      LoadedTimeBalance = 500;
      WorkingAccount.TimeBalance = 300;
      // Copied after the balance is set to 300, so the two are equal and the visit counts as
      // having moved nothing. LoadedTimeBalance keeps the 500 from before the cut, and a visit
      // that is closed stores the difference of -200.
      RetrievedFigures = WorkingAccount;
      StatusLineOn = true;
      // RunInProgram installs no exit hook, so the hook under test is put in by hand before Halt.
      ExitHook = BankExitHook;
      Halt(code);
    }));
    const std::string& local = LocalBytes();
    for (const char* line : {"\xFE Carrier lost", "\xFE Time limit exceeded", "\xFE User inactive",
                             "\xFE Cannot Find", "\xFE Unable To Lock Record"}) {
      // True on both sides only for the row's own reason, so a line that belongs to another code
      // fails the test. "Cannot Find" serves codes 4 and 5; the full text is compared below.
      EXPECT_EQ(c.shown != nullptr && std::string(c.shown).find(line) == 0, Has(local, line)) << line;
    }
    if (c.shown) {
      EXPECT_TRUE(Has(local, c.shown));
    }
    if (c.logged) {
      ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), c.logged);
    } else {
      EXPECT_FALSE(visit::Exists("VORN_ERR.LOG"));
    }
    // The stored balance shows whether the hook wrote back: 300 is the cut figure and 500 the
    // record as it was.
    EXPECT_EQ(c.closed ? 300 : 500, ReadAccounts()[1].TimeBalance);
    EXPECT_EQ(5, ReadAccounts()[0].TimeBalance);
    // The screen is cleared before the way back is shown; a lock refused shows its
    // line alone.
    if (c.code == 9) {
      EXPECT_FALSE(Has(local, "Returning to"));
    } else {
      EXPECT_EQ("Returning to Brackwater BBS", LocalScreen.RowText(1).substr(0, 27)) << LocalText();
    }
    EXPECT_EQ(c.closed, Has(LocalText(), "Thank You For Using Brackwater's Vornex"));
    if (c.closed) {
      EXPECT_FALSE(StatusLineOn);
    }
    // Only the time limit pauses after its line; the other ends must add no delay at all.
    EXPECT_EQ(c.paused ? MessageDelay : 0, fake.clock.DelayedMs() - delayed);
  }
}

// ---------------------------------------------------------------------------------
// Inquiry mode and automatic deposits.

class InquiryTest : public VisitTest {};

TEST_F(InquiryTest, PostsTheDepositsWritesTheBalanceAndEndsWithSeven) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 120)});
  // One line is for an existing account and one for a name not yet known. The first adds 30 to
  // 120; the second opens an account with 15 and stores the name with capitals. Neither spelling
  // in the file matches the stored form exactly.
  visit::WriteFile("DEDIDIV.EXT", "JOHN SMITH:30\r\njane doe:15\r\n");
  // Inquiry mode ends with 7 even when all went well, which is why the log gets an entry here too.
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_FALSE(visit::Exists("DEDIDIV.EXT"));
  auto recs = ReadAccounts();
  ASSERT_EQ(2u, recs.size());
  EXPECT_EQ(150, recs[0].TimeBalance);
  EXPECT_EQ("Jane Doe", recs[1].AccountName.str());
  EXPECT_EQ(15, recs[1].TimeBalance);
  EXPECT_EQ("JOHN SMITH:150\r\n", visit::ReadFile("VORN.TYM"));
  const std::string& local = LocalBytes();
  EXPECT_TRUE(Has(local, "The Teller is processing automatic deposits..."));
  EXPECT_TRUE(Has(local, "\xFE Auto-depositing 30 minutes in account for John Smith\r\n"));
  EXPECT_FALSE(Has(local, "for Jane Doe"));  // a new account is not announced
  EXPECT_TRUE(Has(local, "\xFE Inquire: JOHN SMITH:150\r\n"));
  EXPECT_FALSE(Has(local, "V1.20"));         // nobody is greeted
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
  // No directory entry of a claimed file is left behind.
  EXPECT_FALSE(platform::FileExists("DEDIDIV.*"));
}

TEST_F(InquiryTest, ACallerWithoutAnAccountGetsZeroAndNoAccount) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("Jane Doe", -5)});
  // Longer than the new answer, so a file overwritten without being cut would still show the end
  // of the old text.
  visit::WriteFile("VORN.TYM", "old contents that are longer\r\n");
  EXPECT_EQ(7, RunVisit({"/i"}));
  EXPECT_EQ("JOHN SMITH:0\r\n", visit::ReadFile("VORN.TYM"));
  // An inquiry only looks the caller up; a missing account is reported as 0 and not created.
  EXPECT_EQ(1u, ReadAccounts().size());

  dorinfo.FirstName = "jane";
  dorinfo.LastName = "doe";
  visit::WriteDorInfo(dorinfo);
  EXPECT_EQ(7, RunVisit({"/I"}));
  // A negative balance is passed on with its sign, and the name is in capitals although the drop
  // file has it in small letters.
  EXPECT_EQ("JANE DOE:-5\r\n", visit::ReadFile("VORN.TYM"));
}

// VORN.TYM is made anew before the account is looked up: an inquiry that cannot read
// the account leaves no balance of an earlier inquiry behind for the BBS to take.
TEST_F(InquiryTest, AnInquiryThatFailsLeavesNoOldAnswer) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 120)});
  visit::WriteFile("VORN.TYM", "JOHN SMITH:999\r\n");
  // Holds a lock during the inquiry, so the account can't be read and the run ends with 9. By then
  // the old 999 must be gone, leaving an empty file.
  platform::File other;
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(0, 1000));
  EXPECT_EQ(9, RunVisit({"/I"}));
  EXPECT_TRUE(visit::Exists("VORN.TYM"));
  EXPECT_EQ("", visit::ReadFile("VORN.TYM"));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "File Lock Timeout");
}

TEST_F(InquiryTest, TheBalanceReportedIsTheStoredOneWithoutTheCeiling) {
  // A normal visit would cut 500 to 100. The inquiry must report the stored figure and leave the
  // ceiling alone.
  config.MaxTimeBalance = 100;
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 500)});
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_EQ("JOHN SMITH:500\r\n", visit::ReadFile("VORN.TYM"));
}

TEST_F(InquiryTest, DepositLinesOfEveryShape) {
  // The configured directory is written with a backslash, while the test creates and checks the
  // file through a forward slash; both must lead to the same place.
  config.ExtFileDirectory = "ext\\";
  WriteStandardBank();
  visit::MakeDir("ext");
  const std::string longName(40, 'q');
  // The account with an empty name receives the line without a colon, worth 0, and so stays at 7.
  // The last account has a 35-character name, the length to which the 40-character name in the
  // file is cut before matching.
  WriteAccounts({MakeAccount("John Smith", 100), MakeAccount("", 7),
                 MakeAccount("Q" + std::string(34, 'q'), 0)});
  visit::WriteFile("ext/DEDIDIV.EXT",
                   "john smith:-10\n"           // LF alone, negative
                   "JOHN SMITH:5\r\n"           // the same name again
                   "John Smith:30 \r\n"         // trailing space: 0
                   "John Smith:$1F\r\n"         // hexadecimal
                   "John Smith:  +4\r\n"        // leading spaces and a sign
                   "nocolon 12\r\n"             // no colon: empty name, 0
                   + longName + ":3\r\n"        // cut to 35 before matching
                   + "new caller   :abc\r\n");  // a new account with 0
  EXPECT_EQ(7, RunVisit({"/I"}));
  EXPECT_FALSE(visit::Exists("ext/DEDIDIV.EXT"));
  auto recs = ReadAccounts();
  // Only "new caller" opens an account. A fifth record would mean that the cut name or the empty
  // one had failed to match.
  ASSERT_EQ(4u, recs.size());
  // The lines for John Smith are applied in turn: -10, 5, 0 for the trailing space, 31 for $1F and
  // 4, which takes 100 to 130. VORN.TYM below reports the same total.
  EXPECT_EQ(100 - 10 + 5 + 0 + 31 + 4, recs[0].TimeBalance);
  EXPECT_EQ(7, recs[1].TimeBalance);
  EXPECT_EQ(3, recs[2].TimeBalance);
  EXPECT_EQ("New Caller", recs[3].AccountName.str());
  EXPECT_EQ(0, recs[3].TimeBalance);
  EXPECT_TRUE(Has(LocalBytes(), "\xFE Auto-depositing 0 minutes in account for John Smith"));
  EXPECT_TRUE(Has(LocalBytes(), "\xFE Auto-depositing -10 minutes in account for John Smith"));
  EXPECT_EQ("JOHN SMITH:130\r\n", visit::ReadFile("VORN.TYM"));
}

TEST_F(InquiryTest, NormalModePostsDepositsAfterTheAdmissionChecks) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  visit::WriteFile("DEDIDIV.EXT", "John Smith:20\r\n");
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  EXPECT_EQ(30, ReadAccounts()[0].TimeBalance);
  // The deposits are posted before the account is retrieved, so the working copy already has the
  // 20 minutes.
  EXPECT_EQ(30, WorkingAccount.TimeBalance);
  const std::string& local = LocalBytes();
  EXPECT_LT(local.find("checking your credit history"), local.find("processing automatic deposits"));

  // A banned caller's run posts nothing.
  visit::WriteFile("DEDIDIV.EXT", "John Smith:20\r\n");
  visit::WriteFile("VORN.BUM", "John Smith\r\n");
  fake.console.Press("x");
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_TRUE(visit::Exists("DEDIDIV.EXT"));
  EXPECT_EQ(30, ReadAccounts()[0].TimeBalance);
}

TEST(AutoDepositLines, Minutes) {
  // Text that is not a whole number gives 0, as does a value outside 32 bits: 2147483647 is
  // accepted and 2147483648 is not. Leading spaces, a sign and a $ for hexadecimal are allowed; a
  // trailing space is not. The lowest value is written as a subtraction because 2147483648 does
  // not fit an int.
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
  // Trailing spaces of the name are dropped. A capital follows a space or a hyphen but not an
  // apostrophe, hence "O'brien".
  AutoDepositLine line = ParseAutoDepositLine("mary-ann o'BRIEN  :123456789012345");
  EXPECT_EQ("Mary-Ann O'brien", line.Name);
  EXPECT_EQ(123456789, ParseMinutes("123456789"));
  EXPECT_EQ(0, line.Minutes);  // 12 characters taken: "123456789012" overflows
  // Without a colon the line has no name, and its digits are not taken as minutes either.
  line = ParseAutoDepositLine("12345678901234");
  EXPECT_EQ("", line.Name);
  EXPECT_EQ(0, line.Minutes);
  // The first colon ends the name. The rest, "b:5", is not a number and gives 0.
  line = ParseAutoDepositLine("a:b:5");
  EXPECT_EQ("A", line.Name);
  EXPECT_EQ(0, line.Minutes);
}

}  // namespace

// An end that does not close the visit (here exit code 7: EXITINFO.BBS gone before a
// kilobyte deposit) still keeps the minutes the visit had already moved: the call
// lost them when they were deposited, so the account must have them.
TEST_F(VisitFlowTest, AnEndThatDoesNotCloseTheVisitStillKeepsWhatItMoved) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  const int64_t start = fake.clock.MonotonicMs();
  // The same typing as in the test with the unwritable log, but here the log can be written and
  // its entry is checked.
  const std::string first = "DT10\r";
  for (std::size_t i = 0; i < first.size(); ++i) {
    fake.console.Press(first.substr(i, 1), start + 6000 + 100 * static_cast<int64_t>(i));
  }
  fake.console.Press("D", start + 12000);
  fake.console.Press("K", start + 12100);
  // Five keys complete the deposit, so this runs before key 5, the second D. The file is still
  // there for the time deposit and missing for the K-byte one.
  OnKey(5, [] { std::remove("EXITINFO.BBS"); });
  EXPECT_EQ(7, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
  EXPECT_EQ(20, ReadAccounts()[0].TimeBalance);
  // The day's counter is kept along with the balance. If only the balance were stored, the caller
  // could deposit the same allowance again on the next visit that day.
  EXPECT_EQ(10, ReadAccounts()[0].TimeDepositedToday);
  // The closing words belong to a visit that is closed, and code 7 does not close one; storing the
  // moved minutes does not depend on them.
  EXPECT_FALSE(Has(LocalBytes(), "Thank You"));
}
