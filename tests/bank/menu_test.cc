// The transaction menu: the hot keys while the statement is drawn, the sub-menus of
// D, W and T, help, and the sysop's "*".
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bank/config.h"
#include "bank/statement.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/door_bytes.h"
#include "tests/support/caller.h"

namespace {

using support::Sgr;

using support::Count;

// The bytes from the first form feed (the statement's clear screen) on.
std::string FromFirstScreen(const std::string& bytes) {
  std::size_t start = bytes.find('\x0c');
  return start == std::string::npos ? std::string() : bytes.substr(start);
}

// By then the banner's pause is over and the menu waits for a key.
constexpr int64_t kMenuShown = 5000;

class MenuTest : public VisitTest {
 protected:
  void SetUp() override {
    dorinfo.Port = "COM1";
    config.LabelColour = 3;
    config.MenuBackColour = 1;
    config.KeyColour = 14;
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 50)});
  }
};

// On an ANSI screen H, L and Q typed ahead cut the statement at its first
// character and are taken as the choice; only the menu's line ends still go out.
TEST_F(MenuTest, AnsiHotKeyCutsTheStatement) {
  for (char typed : {'h', 'L', 'Q'}) {
    SCOPED_TRACE(typed);
    support::ScratchDir scratch;
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 50)});
    WriteStandardBank();
    fake.comm.output.clear();
    int64_t now = fake.clock.MonotonicMs();
    fake.comm.Type(std::string(1, typed));
    // What help and the listing ask afterwards: a name filter (Enter: everybody),
    // then a key for the closing prompt; the menu ignores a stray Enter.
    fake.comm.Type("\r", now + kMenuShown);
    fake.comm.Type("x", now + kMenuShown + 1000);
    fake.comm.Type("Q", now + kMenuShown + 2000);
    ASSERT_EQ(0, RunVisit({}));
    std::string screen = FromFirstScreen(CallerBytes());
    const char upper = static_cast<char>(std::toupper(typed));
    EXPECT_EQ(0u, screen.find("\x0c" + Sgr(0, 7) + " \r\n\r\n\r\n" + Sgr(0, 15) + upper))
        << screen.substr(0, 60);
    // The statement is never drawn whole before the choice.
    EXPECT_GT(screen.find("Account Statement For"), screen.find(std::string(1, upper)));
  }
}

// The other menu keys typed while an ANSI screen is drawn are lost: the statement
// is drawn whole and the menu waits for a new key.
TEST_F(MenuTest, AnsiOtherKeysTypedAheadAreLost) {
  WriteStandardBank();
  fake.comm.Type("DWTPV");
  fake.comm.Type("Q", kMenuShown);
  ASSERT_EQ(0, RunVisit({}));
  const std::string& out = CallerBytes();
  EXPECT_EQ(1, Count(out, "Account Statement For: "));
  EXPECT_NE(std::string::npos, out.find("Transaction: " + Sgr(0, 15) + "Q"));
  for (const char* never :
       {"* Deposit *", "* WithDraw *", "* Transfer *", "Bank Book", "No Previous Transactions"}) {
    EXPECT_EQ(std::string::npos, out.find(never)) << never;
  }
}

// On a plain screen every menu key is hot: D typed ahead opens its sub-menu.
TEST_F(MenuTest, PlainMenuKeyTypedAheadIsTaken) {
  dorinfo.Graphics = "0";
  WriteStandardBank();
  // A key typed while the echo of the choice goes out would be lost like any other
  // key typed during output: the rest comes later.
  fake.comm.Type("D");
  fake.comm.Type("A", kMenuShown);
  fake.comm.Type("Q", kMenuShown + 1000);
  ASSERT_EQ(0, RunVisit({}));
  const std::string& out = CallerBytes();
  std::size_t sub = out.find("* Deposit *");
  ASSERT_NE(std::string::npos, sub);
  // The first statement was cut: the sub-menu comes before any complete statement.
  EXPECT_EQ(1, Count(out, "Account Statement For: "));
  EXPECT_LT(sub, out.find("Account Statement For: "));
}

TEST_F(MenuTest, SubMenusAnsiBytesAndAbort) {
  struct Case {
    char key;
    const char* title;
  };
  for (const Case& c :
       {Case{'D', "* Deposit *"}, Case{'W', "* WithDraw *"}, Case{'T', "* Transfer *"}}) {
    SCOPED_TRACE(c.key);
    support::ScratchDir scratch;
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 50)});
    WriteStandardBank();
    fake.comm.output.clear();
    // The first key waits for the statement; X and Q are no sub-menu keys.
    // Times from now: the fake clock goes on from the previous case.
    int64_t now = fake.clock.MonotonicMs();
    fake.comm.Type(std::string(1, c.key), now + kMenuShown);
    fake.comm.Type("XQA", now + kMenuShown + 1000);
    fake.comm.Type("Q", now + kMenuShown + 2000);
    ASSERT_EQ(0, RunVisit({}));

    std::string key = Sgr(1, 14), label = Sgr(1, 3);
    // The echo of the choice left white on black in force: no colour sequence.
    std::string e;
    for (int row = 19; row <= 23; ++row) e += "\x1b[" + std::to_string(row) + ";1;H\x1b[K";
    e += "\x1b[19;1H" + std::string(32, ' ') + c.title + "\r\n";
    e += key + "  <T>" + label + " Time             " + key + "<K>" + label + " K-Bytes          " +
         key + "<A>" + label + " Abort            \r\n\r\n";
    e += Sgr(0, 3) + "  (" + Sgr(0, 14) + LongToStr(CallerInfo().MinutesLeft) + Sgr(0, 3) +
         " mins) " + key + "Choice: " + Sgr(0, 15) + "A";
    const std::string& out = CallerBytes();
    EXPECT_NE(std::string::npos, out.find(e));
    // A returns to the menu with nothing done.
    EXPECT_EQ(2, Count(out, "* Transaction Selections *"));
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
    ASSERT_EQ(1u, support::ReadAccounts().size());
    EXPECT_EQ(100, support::ReadAccounts()[0].TimeBalance);
    EXPECT_EQ(50, support::ReadAccounts()[0].KBytesBalance);
  }
}

TEST_F(MenuTest, HelpShowsTheHelpFileAndRedrawsTheStatement) {
  support::WriteFile("VORN.HLP", "How the bank works\r\nDeposit what you do not use\r\n");
  WriteStandardBank();
  fake.comm.Type("H", kMenuShown);
  fake.comm.Type("x", kMenuShown + 1000);  // the key prompt
  fake.comm.Type("Q", kMenuShown + 2000);
  ASSERT_EQ(0, RunVisit({}));
  const std::string& out = CallerBytes();
  std::size_t help = out.find("How the bank works\r\nDeposit what you do not use\r\n");
  ASSERT_NE(std::string::npos, help);
  const std::string prompt = "Press any key to continue";
  std::string erase;
  for (std::size_t i = 0; i < prompt.size(); ++i) erase += "\b \b";
  EXPECT_NE(std::string::npos, out.find("\r\n" + Sgr(0, 13) + prompt + erase, help));
  // Help took the whole screen: the statement is drawn again after it.
  EXPECT_EQ(2, Count(out, "Account Statement For: "));
  EXPECT_NE(std::string::npos, out.find("Account Statement For: ", help));
}

TEST_F(MenuTest, HelpWithoutHelpFileSaysSoAndStillPrompts) {
  WriteStandardBank();
  fake.comm.Type("H", kMenuShown);
  fake.comm.Type("x", kMenuShown + 1000);
  fake.comm.Type("Q", kMenuShown + 2000);
  ASSERT_EQ(0, RunVisit({}));
  const std::string& out = CallerBytes();
  std::size_t missing = out.find("File Not Found : VORN.HLP\r\n");
  ASSERT_NE(std::string::npos, missing);
  EXPECT_NE(std::string::npos, out.find("Press any key to continue", missing));
}

// "*" is the sysop's key: shown and taken only when the caller's name is exactly
// the sysop's name.
TEST_F(MenuTest, SysopHintAndStarOnlyForTheSysop) {
  const std::string hint =
      Sgr(1, 3) + "<" + Sgr(1, 14) + "*" + Sgr(1, 3) + ">=Sysop, " + Sgr(1, 14) + "Transaction: ";
  {
    SCOPED_TRACE("caller");
    WriteStandardBank();
    fake.comm.Type("*", kMenuShown);
    fake.comm.Type("Q", kMenuShown + 1000);
    ASSERT_EQ(0, RunVisit({}));
    EXPECT_EQ(std::string::npos, CallerBytes().find(">=Sysop, "));
    EXPECT_EQ(std::string::npos, CallerBytes().find("Sysop Administration Menu"));
    EXPECT_NE(std::string::npos, CallerBytes().find("Transaction: " + Sgr(0, 15) + "Q"));
  }
  {
    SCOPED_TRACE("sysop");
    support::ScratchDir scratch;
    dorinfo.FirstName = "SAM";
    dorinfo.LastName = "SYSOP";
    support::WriteAccounts({support::MakeAccount("Sam Sysop", 100, 50)});
    WriteStandardBank();
    fake.comm.output.clear();
    int64_t now = fake.clock.MonotonicMs();
    fake.comm.Type("*", now + kMenuShown);
    fake.comm.Type("Q", now + kMenuShown + 1000);  // leaves the administration menu
    fake.comm.Type("Q", now + kMenuShown + 2000);
    ASSERT_EQ(0, RunVisit({}));
    const std::string& out = CallerBytes();
    EXPECT_NE(std::string::npos, out.find(hint + Sgr(0, 15) + "*"));
    EXPECT_NE(std::string::npos, out.find("Sysop Administration Menu"));
    EXPECT_EQ(2, Count(out, "Account Statement For: "));
  }
}

// A name that differs from the sysop's only in letter case is not the sysop's.
TEST_F(MenuTest, NameDifferingInCaseIsNoSysop) {
  DoorStartup();
  ApplyConfiguration(config);
  support::ChangeCaller([&](CallerRecord& caller) {
    caller.LocalMode = true;
    caller.AnsiEnabled = false;
    caller.SysopName = "Sam Sysop";
    caller.UserName = "Sam SysOp";
  });
  fake.console.output.clear();
  ShowSelections();
  EXPECT_EQ(std::string::npos, fake.console.output.find(">=Sysop, "));
  support::ChangeCaller([&](CallerRecord& caller) { caller.UserName = "Sam Sysop"; });
  fake.console.output.clear();
  ShowSelections();
  EXPECT_NE(std::string::npos, fake.console.output.find("<*>=Sysop, Transaction: "));
}

}  // namespace
