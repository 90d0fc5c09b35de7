// The end of every run: the texts of the error log (reasons of exit codes, run-time
// error texts, addresses), and what the hook logs, shows and writes back for each way
// a visit ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank/config.h"
#include "bank/visit.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "bank/exit_hook.h"
#include "door/door_exit.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/local_screen.h"
#include "platform/files.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/caller.h"

namespace {

using support::Contains;
using support::MakeAccount;
using support::ReadAccounts;
using support::ReadLines;
using support::WriteAccounts;
using visit::ExpectThreeLineEntry;

TEST(ExitTexts, ErrorText) {
  const struct {
    int16_t code;
    const char* text;
  } cases[] = {
      {2, "DOS ERROR      :File not found"},
      {5, "DOS ERROR      :File access denied"},
      {17, "DOS ERROR      :Can't rename across drives"},
      {33, "DOS ERROR      :33"},
      {99, "DOS ERROR      :99"},
      {100, "I/O ERROR      :Disk read error, read past eof on Typed File"},
      {106, "I/O ERROR      :Bad numeric format"},
      {149, "I/O ERROR      :149"},
      {150, "CRITICAL ERROR :Disk is write-protected"},
      {162, "CRITICAL ERROR :Hardware failure"},
      {199, "CRITICAL ERROR :199"},
      {200, "FATAL ERROR    :Division by zero"},
      {203, "FATAL ERROR    :Heap overflow (Not enough memory to run)"},
      {207, "FATAL ERROR    :Bad floating point operation"},
      {249, "FATAL ERROR    :249"},
      {250, "UNKNOWN ERROR  :250"},
      {300, "UNKNOWN ERROR  :300"},
      {0, "UNKNOWN ERROR  :0"},
      {-1, "UNKNOWN ERROR  :-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ErrorText(c.code)) << c.code;
}

TEST(ExitTexts, ExitReasonText) {
  const struct {
    int16_t code;
    const char* text;
  } cases[] = {
      {1, "Carrier Lost"},      {2, "Time Limit Exceeded"},
      {3, "User Inactivity Timeout"}, {4, "Cannot Find Dorinfo1.def"},
      {5, "Cannot Find ExitInfo.Bbs"}, {6, "Directory Change/Read Error"},
      {7, "CTS Timeout"},       {8, "8"},
      {9, "File Lock Timeout"}, {42, "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ExitReasonText(c.code)) << c.code;
}

TEST(ExitTexts, HexWord) {
  EXPECT_EQ("0000", HexWord(0));
  EXPECT_EQ("000F", HexWord(15));
  EXPECT_EQ("1A2B", HexWord(0x1A2B));
  EXPECT_EQ("FFFF", HexWord(65535));
}

class ExitHookTest : public VisitTest {
 protected:
  // The local caller deposits 10 minutes, then starts a kilobyte deposit, and
  // EXITINFO.BBS goes just before it is looked for: the visit ends with exit code 7
  // after minutes have moved.
  void DepositTenMinutesThenLoseTheDropFile() {
    const int64_t start = fake.clock.MonotonicMs();
    const std::string first = "DT10\r";
    for (std::size_t i = 0; i < first.size(); ++i) {
      fake.console.Press(first.substr(i, 1), start + 6000 + 100 * static_cast<int64_t>(i));
    }
    fake.console.Press("D", start + 12000);
    fake.console.Press("K", start + 12100);
    OnKey(5, [] { std::remove("EXITINFO.BBS"); });
  }
};

TEST_F(ExitHookTest, CreditsFromAnotherNodeDuringTheVisitSurviveTheWriteBack) {
  config.MaxKBytesBalance = 100;
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 200, 150)});
  // While the caller is in the menu another node credits 30 minutes and 7 K.
  OnKey(0, [] {
    EXPECT_TRUE(support::ChangeAccountAsAnotherNode("John Smith", [](AccountRecord& r) {
      r.TimeBalance += 30;
      r.KBytesBalance += 7;
    }));
  });
  fake.console.Press("Q");
  EXPECT_EQ(0, RunVisit({}));
  AccountRecord r = ReadAccounts()[0];
  EXPECT_EQ(230, r.TimeBalance);
  // The ceiling cut of 50 K counts as the visit's change; the credit stays.
  EXPECT_EQ(107, r.KBytesBalance);
}

TEST_F(ExitHookTest, CarrierLostInTheMenuLogsAndStoresTheBalances) {
  dorinfo.Port = "COM1";
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  fake.comm.DropCarrierAt(fake.clock.MonotonicMs() + 60000);
  EXPECT_EQ(1, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "Carrier Lost");
  EXPECT_EQ(10, ReadAccounts()[0].TimeBalance);
  EXPECT_EQ(1u, ReadAccounts().size());
}

TEST_F(ExitHookTest, ALockRefusedAtRetrievalShowsOnlyItsLineAndWritesNothingBack) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("Jane Doe", 3), MakeAccount("John Smith", 10)});
  const std::string before = support::ReadFile("VORN.DAT");
  platform::File other;
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(1000, 1000));
  EXPECT_EQ(9, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "File Lock Timeout");
  EXPECT_TRUE(Contains(LocalBytes(), "\xFE Unable To Lock Record"));
  EXPECT_FALSE(Contains(LocalBytes(), "Thank You"));
  EXPECT_EQ(before, support::ReadFile("VORN.DAT"));
}

TEST_F(ExitHookTest, MissingConfigurationStillSaysReturningTo) {
  support::WriteDorInfo(dorinfo);
  support::WriteExitInfo(exitinfo);
  EXPECT_EQ(7, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
  EXPECT_EQ("Returning to", LocalScreen.RowText(1).substr(0, 12));
  EXPECT_EQ("Returning to ", LocalScreen.RowText(1).substr(0, 13));
  EXPECT_FALSE(Contains(LocalScreen.RowText(1), "BRACKWATER"));
}

TEST_F(ExitHookTest, MissingDropFilesEndWithFourAndFive) {
  support::WriteConfig(config);
  EXPECT_EQ(4, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "Cannot Find Dorinfo1.def");
  EXPECT_TRUE(Contains(LocalBytes(), "\xFE Cannot Find Dorinfo1.def"));
  // Inquiry mode needs the drop files as well.
  EXPECT_EQ(4, RunVisit({"/I"}));
  EXPECT_FALSE(support::Exists("VORN.TYM"));

  support::ScratchDir scratch;
  support::WriteConfig(config);
  support::WriteDorInfo(dorinfo);
  EXPECT_EQ(5, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "Cannot Find ExitInfo.Bbs");
  EXPECT_FALSE(support::Exists("VORN.DAT"));
}

// A file error nothing tests for (here the banned list, a directory where VORN.BUM
// should be, which cannot be read) is a run-time error: seven lines in the log with
// the same address for the same failure, and nothing written back.
TEST_F(ExitHookTest, ARunTimeErrorIsLoggedWithItsAddressAndNothingIsWritten) {
  WriteStandardBank();
  support::MakeDir("VORN.BUM");
  WriteAccounts({MakeAccount("John Smith", 10)});
  const std::string before = support::ReadFile("VORN.DAT");
  int code = RunVisit({});
  EXPECT_EQ(5, code);
  auto log = ReadLines("VORN_ERR.LOG");
  ASSERT_EQ(7u, log.size());
  EXPECT_EQ(0u, log[0].find("Date : 11-06-91 At "));
  EXPECT_EQ("Run-time error occurred", log[1]);
  EXPECT_EQ("Exitcode = 5", log[2]);
  EXPECT_EQ("DOS ERROR      :File access denied", log[3]);
  EXPECT_EQ("Address of error:", log[4]);
  EXPECT_EQ(0u, log[5].find("  Segment: "));
  EXPECT_EQ(15u, log[5].size());
  EXPECT_EQ(0u, log[6].find("  Offset:  "));
  EXPECT_EQ(15u, log[6].size());
  EXPECT_FALSE(ProgramExit().RunErrorOccurred);  // handled by the hook
  EXPECT_EQ(before, support::ReadFile("VORN.DAT"));
  // The same failure gives the same address.
  const std::vector<std::string> first = log;
  EXPECT_EQ(5, RunVisit({}));
  log = ReadLines("VORN_ERR.LOG");
  ASSERT_EQ(14u, log.size());
  EXPECT_EQ(first[5], log[12]);
  EXPECT_EQ(first[6], log[13]);
}

// An EXITINFO.BBS of a size the door reads no layout of (Synchronet's 903-byte
// QuickBBS 2.90 record, a cut file) is a set-up failure that says its size and the
// layouts the door reads: the CTS Timeout entry, nothing written.
TEST_F(ExitHookTest, AnExitInfoOfNoLayoutTheDoorReadsIsASetUpFailure) {
  for (int size : {903, 1000}) {
    SCOPED_TRACE(size);
    support::ScratchDir scratch;
    WriteStandardBank();
    support::WriteExitInfo(exitinfo, "EXITINFO.BBS", size);
    WriteAccounts({MakeAccount("John Smith", 10)});
    const std::string before = support::ReadFile("VORN.DAT");
    EXPECT_EQ(7, RunVisit({}));
    visit::ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
    EXPECT_TRUE(Contains(SetupFailureReason(), "EXITINFO.BBS in "));
    EXPECT_TRUE(Contains(SetupFailureReason(), " is " + std::to_string(size) + " bytes, a layout"));
    EXPECT_TRUE(Contains(SetupFailureReason(), "RemoteAccess 1.0x (1493 bytes)"));
    EXPECT_EQ(before, support::ReadFile("VORN.DAT"));
    EXPECT_EQ(static_cast<std::size_t>(size), support::ReadFile("EXITINFO.BBS").size());
  }
}

TEST_F(ExitHookTest, AnUnwritableLogNeitherChangesTheExitCodeNorLosesTheFigures) {
  WriteStandardBank();
  support::MakeDir("VORN_ERR.LOG");
  fake.console.Press("x");
  config.MinSecurity = 999;
  support::WriteConfig(config);
  WriteAccounts({MakeAccount("John Smith", 10)});
  const std::string before = support::ReadFile("VORN.DAT");
  EXPECT_EQ(7, RunVisit({}));  // the refusal's code, as the BBS expects it
  EXPECT_EQ(before, support::ReadFile("VORN.DAT"));

  // A visit that moved minutes and then ended abnormally still stores them.
  config.MinSecurity = 0;
  support::WriteConfig(config);
  DepositTenMinutesThenLoseTheDropFile();
  EXPECT_EQ(7, RunVisit({}));
  EXPECT_EQ(20, ReadAccounts()[0].TimeBalance);
}

// What the hook does for each exit code, from a visit whose account is loaded and
// whose caller was greeted: the record holds 500 minutes, the ceiling cut the working
// balance to 300 and nothing moved since, so only a closed visit stores 300.
TEST_F(ExitHookTest, EachExitCodeShowsItsReasonAndClosesTheVisitWhereItMay) {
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
  static int code;
  // The visit outlives the body, as `VornMain`'s does: the hook runs after the halt.
  static Visit run;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    support::ScratchDir scratch;
    WriteAccounts({MakeAccount("Jane Doe", 5), MakeAccount("John Smith", 500)});
    fake.console.output.clear();
    const int64_t delayed = fake.clock.DelayedMs();
    code = c.code;
    EXPECT_EQ(c.code & 0xFF, visit::RunInProgram([] {
      BankReset();
      BankConfigRecord config;
      config.LabelColour = 14;
      ApplyConfiguration(config);
      support::ChangeCaller([&](CallerRecord& caller) {
        caller.UserName = "John Smith";
        caller.BbsName = "Brackwater BBS";
      });
      run = Visit{};
      run.CallerGreeted = true;
      run.AccountLoaded = true;
      run.LoadedTimeBalance = 500;
      run.WorkingAccount.TimeBalance = 300;
      run.RetrievedFigures = run.WorkingAccount;
      SetStatusLineOn(true);
      SetExitHook([] { BankExitHook(run); });
      Halt(code);
    }));
    const std::string& local = LocalBytes();
    for (const char* line : {"\xFE Carrier lost", "\xFE Time limit exceeded", "\xFE User inactive",
                             "\xFE Cannot Find", "\xFE Unable To Lock Record"}) {
      EXPECT_EQ(c.shown != nullptr && std::string(c.shown).find(line) == 0, Contains(local, line))
          << line;
    }
    if (c.shown) {
      EXPECT_TRUE(Contains(local, c.shown));
    }
    if (c.logged) {
      ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), c.logged);
    } else {
      EXPECT_FALSE(support::Exists("VORN_ERR.LOG"));
    }
    EXPECT_EQ(c.closed ? 300 : 500, ReadAccounts()[1].TimeBalance);
    EXPECT_EQ(5, ReadAccounts()[0].TimeBalance);
    // The screen is cleared before the way back is shown; a lock refused shows its
    // line alone.
    if (c.code == 9) {
      EXPECT_FALSE(Contains(local, "Returning to"));
    } else {
      EXPECT_EQ("Returning to Brackwater BBS", LocalScreen.RowText(1).substr(0, 27)) << LocalText();
    }
    EXPECT_EQ(c.closed, Contains(LocalText(), "Thank You For Using Brackwater's Vornex"));
    if (c.closed) {
      EXPECT_FALSE(StatusLine().On);
    }
    EXPECT_EQ(c.paused ? MessageDelay() : 0, fake.clock.DelayedMs() - delayed);
  }
}

// An end that does not close the visit (here exit code 7: EXITINFO.BBS gone before a
// kilobyte deposit) still keeps the minutes the visit had already moved: the call
// lost them when they were deposited, so the account must have them.
TEST_F(ExitHookTest, AnEndThatDoesNotCloseTheVisitStillKeepsWhatItMoved) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  DepositTenMinutesThenLoseTheDropFile();
  EXPECT_EQ(7, RunVisit({}));
  ExpectThreeLineEntry(ReadLines("VORN_ERR.LOG"), "CTS Timeout");
  EXPECT_EQ(20, ReadAccounts()[0].TimeBalance);
  EXPECT_EQ(10, ReadAccounts()[0].TimeDepositedToday);
  EXPECT_FALSE(Contains(LocalBytes(), "Thank You"));
}

// Every one of the seven daily counters goes back into the record: at a closed end
// (exit code 0) all of them, and at an end that does not close the visit (exit code
// 7) each one that alone has moved since retrieval, the balances unchanged.
TEST_F(ExitHookTest, EveryDailyCounterIsWrittenBack) {
  int16_t DailyFigures::* const counters[] = {
      &DailyFigures::TimeDepositedToday,   &DailyFigures::KBytesDepositedToday,
      &DailyFigures::KBytesWithdrawnToday, &DailyFigures::TimeWithdrawnToday,
      &DailyFigures::TimeTransferredToday, &DailyFigures::KBytesPurchasedToday,
      &DailyFigures::KBytesTransferredToday,
  };
  // The visit outlives the body, as `VornMain`'s does: the hook runs after the halt.
  static Visit run;
  const auto endWith = [](int code, const std::function<void()>& move) {
    return visit::RunInProgram([&] {
      BankReset();
      support::ChangeCaller([&](CallerRecord& caller) { caller.UserName = "John Smith"; });
      run = Visit{};
      run.AccountLoaded = true;
      run.LoadedTimeBalance = 50;
      run.WorkingAccount.TimeBalance = 50;
      run.RetrievedFigures = run.WorkingAccount;
      move();
      SetExitHook([] { BankExitHook(run); });
      Halt(code);
    });
  };

  WriteAccounts({MakeAccount("John Smith", 50)});
  EXPECT_EQ(0, endWith(0, [&] {
              int16_t n = 11;
              for (auto counter : counters) run.WorkingAccount.*counter = n++;
            }));
  AccountRecord back = ReadAccounts()[0];
  int16_t n = 11;
  for (auto counter : counters) EXPECT_EQ(n++, back.*counter);

  for (auto counter : counters) {
    WriteAccounts({MakeAccount("John Smith", 50)});
    EXPECT_EQ(7, endWith(7, [&] { run.WorkingAccount.*counter = 3; }));
    back = ReadAccounts()[0];
    EXPECT_EQ(3, back.*counter);
    EXPECT_EQ(50, back.TimeBalance);
    // The other counters stay as retrieval left them.
    DailyFigures expected;
    expected.*counter = 3;
    EXPECT_TRUE(expected == static_cast<const DailyFigures&>(back));
  }
}

}  // namespace

namespace {

// An exception that escapes in the middle of a visit (here thrown by the keyboard
// after a deposit) ends it as run-time error 217: logged as one, with the deposit
// already made kept in VORN.DAT.
TEST_F(ExitHookTest, AnEscapedExceptionIsALoggedRunTimeErrorThatKeepsWhatMoved) {
  WriteStandardBank();
  WriteAccounts({MakeAccount("John Smith", 10)});
  const int64_t start = fake.clock.MonotonicMs();
  const std::string keys = "DT10\rV";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    fake.console.Press(keys.substr(i, 1), start + 6000 + 100 * static_cast<int64_t>(i));
  }
  OnKey(5, [] { throw std::logic_error("unexpected"); });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(217, RunVisit({}));
  EXPECT_TRUE(Contains(::testing::internal::GetCapturedStderr(), "unexpected"));
  const std::vector<std::string> log = ReadLines("VORN_ERR.LOG");
  ASSERT_EQ(7u, log.size());
  EXPECT_EQ("Run-time error occurred", log[1]);
  EXPECT_EQ("Exitcode = 217", log[2]);
  EXPECT_EQ("FATAL ERROR    :217", log[3]);
  EXPECT_EQ(20, ReadAccounts()[0].TimeBalance);
  EXPECT_EQ("50", ReadLines("DORINFO1.DEF").at(11));
  EXPECT_FALSE(ProgramExit().RunErrorOccurred);  // handled by the hook
}

}  // namespace
