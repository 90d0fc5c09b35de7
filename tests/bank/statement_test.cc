// What a remote caller receives for the account statement and the menu, byte for
// byte, in ANSI and in plain form; the work area and the in-place figure rewrite.
#include <gtest/gtest.h>

#include <string>

#include "bank/config.h"
#include "bank/records.h"
#include "bank/statement.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/door_bytes.h"
#include "tests/support/caller.h"

namespace {

using support::Sgr;

std::string Sp(int n) { return std::string(n, ' '); }

// The bytes between the first form feed (the statement's clear screen, with the
// status line on) and the next one.
std::string FirstScreen(const std::string& bytes) {
  std::size_t start = bytes.find('\x0c');
  if (start == std::string::npos) return {};
  std::size_t end = bytes.find('\x0c', start + 1);
  return bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

using support::Count;

// By then the banner's pause is over and the menu waits for a key.
constexpr int64_t kMenuShown = 5000;

class StatementTest : public VisitTest {
 protected:
  void SetUp() override {
    dorinfo.Port = "COM1";
    // Colours chosen so that every rule about the current colour shows: a figure
    // background that is not black, labels and keys apart.
    config.LabelColour = 3;
    config.MenuBackColour = 1;
    config.KeyColour = 14;
    config.ValueColour = 11;
    config.ValueBackColour = 4;
    config.RuleColour = 9;
    config.MaxTimeDeposit = 60;
    config.MaxTimeWithdraw = 45;
    config.MaxTimeTransfer = 30;
    config.MaxKBytesDeposit = 500;
    config.MaxKBytesWithdraw = 400;
    config.MaxKBytesTransfer = 300;
    config.MaxKBytesPurchase = 100;
    config.MaxTimeBalance = 0;
    config.MaxKBytesBalance = 40000;  // unsigned: above the signed 16-bit range
    AccountRecord a = support::MakeAccount("John Smith", 100000, 250);
    a.TimeDepositedToday = 12;
    a.KBytesDepositedToday = 34;
    a.TimeWithdrawnToday = 5;
    a.KBytesWithdrawnToday = 6;
    a.TimeTransferredToday = 7;
    a.KBytesTransferredToday = 8;
    a.KBytesPurchasedToday = 9;
    support::WriteAccounts({a});
  }
};

TEST_F(StatementTest, AnsiStatementAndMenuByteForByte) {
  WriteStandardBank();
  fake.comm.Type("Q", kMenuShown);
  ASSERT_EQ(0, RunVisit({}));

  const std::string dbl(77, '\xCD'), sgl(77, '\xC4');
  std::string e = "\x0c";
  // Title bar: "Brackwater Savings" (18) gives 30 spaces before, 29 after.
  e += Sgr(0, 7) + " " + Sgr(7, 0) + Sp(30) + "Brackwater Savings" + Sp(29) + Sgr(0, 7) + " \r\n";
  e += " " + Sgr(0, 9) + dbl + "\r\n";
  e += " " + Sp(22) + Sgr(0, 15) + "Account Statement For: " + Sgr(0, 12) + "John Smith\r\n";
  e += " " + Sgr(0, 9) + sgl + "\r\n";
  // A figure row: the gap takes the figure's foreground on black.
  auto row = [&](const std::string& l, const std::string& lf, const std::string& r,
                 const std::string& rf) {
    e += Sgr(0, 14) + l + Sgr(4, 11) + lf + Sgr(0, 11) + Sp(14) + Sgr(0, 14) + r + Sgr(4, 11) + rf +
         "\r\n";
  };
  auto lastRow = [&](const std::string& r, const std::string& rf) {
    e += Sgr(0, 14) + Sp(44) + r + Sgr(4, 11) + rf + "\r\n";
  };
  row("    Time Balance:        ", "ERROR", "K-Byte Balance:       ", "  250");
  row("    Time Deposited:      ", "   12", "K-Bytes Deposited:    ", "   34");
  row("    Time Withdrawn:      ", "    5", "K-Bytes Withdrawn:    ", "    6");
  row("    Time Transferred:    ", "    7", "K-Bytes Transfered:   ", "    8");
  lastRow("K-Bytes Purchased:    ", "    9");
  e += Sgr(0, 11) + " " + Sgr(0, 9) + dbl + "\r\n";
  e += " " + Sp(23) + Sgr(0, 15) + "Bank Limits For: " + Sgr(0, 12) + "BRACKWATER BBS\r\n";
  e += " " + Sgr(0, 9) + sgl + "\r\n";
  // Row 13: the gap in the figure colours.
  e += Sgr(0, 14) + "    Max Time Deposit:    " + Sgr(4, 11) + "   60" + Sp(14) + Sgr(0, 14) +
       "Max K-Byte Deposit:   " + Sgr(4, 11) + "  500\r\n";
  row("    Max Time Withdraw:   ", "   45", "Max K-Byte Withdraw:  ", "  400");
  row("    Max Time Transfer:   ", "   30", "Max K-Byte Transfer:  ", "  300");
  row("    Max Time Balance:    ", " None", "Max K-Byte Balance:   ", "40000");
  lastRow("Max K-Byte Purchase:  ", "  100");
  e += Sgr(0, 9) + " " + dbl + "\r\n";
  // The menu.
  const std::string key = Sgr(1, 14), label = Sgr(1, 3);
  e += Sgr(0, 15) + Sp(26) + "* Transaction Selections *\r\n";
  e += key + "  <H>" + label + "elp             " + key + "<D>" + label + "eposit          " + key +
       "<W>" + label + "ithdraw         " + key + "<T>" + label + "ransfer          \r\n";
  e += key + "  <L>" + label + "ist Accounts    " + key + "<P>" + label + "urchase K-Bytes " + key +
       "<V>" + label + "iew BankBook    " + key + "<Q>" + label + "uit Vornex      \r\n";
  e += "\r\n";
  e += Sgr(0, 3) + "  (" + Sgr(0, 14) + LongToStr(CallerInfo().MinutesLeft) + Sgr(0, 3) + " mins) " +
       key + "Transaction: ";
  e += Sgr(0, 15) + "Q";

  EXPECT_EQ(e, FirstScreen(CallerBytes()));
}

TEST_F(StatementTest, PlainStatementAndMenuByteForByte) {
  dorinfo.Graphics = "0";
  WriteStandardBank();
  fake.comm.Type("Q", kMenuShown);
  ASSERT_EQ(0, RunVisit({}));

  const std::string dbl(77, '='), sgl(77, '-');
  std::string e = "\x0c";
  e += " " + Sp(30) + "Brackwater Savings" + Sp(29) + " \r\n";
  e += " " + dbl + "\r\n";
  e += " " + Sp(22) + "Account Statement For: John Smith\r\n";
  e += " " + sgl + "\r\n";
  auto row = [&](const std::string& l, const std::string& lf, const std::string& r,
                 const std::string& rf) { e += l + lf + Sp(14) + r + rf + "\r\n"; };
  row("    Time Balance:        ", "ERROR", "K-Byte Balance:       ", "  250");
  row("    Time Deposited:      ", "   12", "K-Bytes Deposited:    ", "   34");
  row("    Time Withdrawn:      ", "    5", "K-Bytes Withdrawn:    ", "    6");
  row("    Time Transferred:    ", "    7", "K-Bytes Transfered:   ", "    8");
  e += Sp(44) + "K-Bytes Purchased:        9\r\n";
  e += " " + dbl + "\r\n";
  e += " " + Sp(23) + "Bank Limits For: BRACKWATER BBS\r\n";
  e += " " + sgl + "\r\n";
  row("    Max Time Deposit:    ", "   60", "Max K-Byte Deposit:   ", "  500");
  row("    Max Time Withdraw:   ", "   45", "Max K-Byte Withdraw:  ", "  400");
  row("    Max Time Transfer:   ", "   30", "Max K-Byte Transfer:  ", "  300");
  row("    Max Time Balance:    ", " None", "Max K-Byte Balance:   ", "40000");
  e += Sp(44) + "Max K-Byte Purchase:    100\r\n";
  e += " " + dbl + "\r\n";
  e += Sp(26) + "* Transaction Selections *\r\n";
  e += "  <H>elp             <D>eposit          <W>ithdraw         <T>ransfer          \r\n";
  e += "  <L>ist Accounts    <P>urchase K-Bytes <V>iew BankBook    <Q>uit Vornex      \r\n";
  e += "\r\n";
  e += "  (" + LongToStr(CallerInfo().MinutesLeft) + " mins) Transaction: Q";

  EXPECT_EQ(e, FirstScreen(CallerBytes()));
  EXPECT_EQ(std::string::npos, CallerBytes().find('\x1b'));
}

// The centring of the title and the BBS name, and the cut of a long BBS name.
TEST_F(StatementTest, TitleAndBbsNameCentring) {
  struct Case {
    std::string title, bbs;
    std::string titleBar;   // row 1 between its two outer spaces
    std::string limitsRow;  // row 11
  };
  const std::string t69(69, 'T'), b60 = std::string(42, 'B') + std::string(18, 'X');
  const Case cases[] = {
      {t69, "Brackwater BBS", Sp(4) + t69 + Sp(4),
       " " + Sp(23) + "Bank Limits For: BRACKWATER BBS"},
      {"", b60, Sp(77), " " + Sp(0) + "Bank Limits For: " + std::string(42, 'B')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.size());
    support::ScratchDir scratch;
    support::WriteAccounts({support::MakeAccount("John Smith")});
    dorinfo.Graphics = "0";
    dorinfo.BbsName = c.bbs;
    config.BankTitle = c.title;
    fake.comm.output.clear();
    WriteStandardBank();
    fake.comm.Type("Q", fake.clock.MonotonicMs() + kMenuShown);
    ASSERT_EQ(0, RunVisit({}));
    std::string screen = FirstScreen(CallerBytes());
    EXPECT_EQ(0u, screen.find("\x0c " + c.titleBar + " \r\n")) << screen.substr(0, 90);
    EXPECT_NE(std::string::npos, screen.find("\r\n" + c.limitsRow + "\r\n"));
  }
}

// With ANSI, an operation that works in the work area leaves the statement on
// screen: the next pass clears rows 19 to 23 and draws the menu alone.
TEST_F(StatementTest, AnsiNextPassDrawsOnlyTheMenu) {
  WriteStandardBank();
  fake.comm.Type("D", kMenuShown);
  fake.comm.Type("A", kMenuShown + 1000);
  fake.comm.Type("Q", kMenuShown + 2000);
  ASSERT_EQ(0, RunVisit({}));
  const std::string& out = CallerBytes();
  EXPECT_EQ(1, Count(out, "Account Statement For: "));
  EXPECT_EQ(2, Count(out, "* Transaction Selections *"));
  // The echo of the choice left white on black in force: no colour sequence.
  std::string clearWork;
  for (int row = 19; row <= 23; ++row) {
    clearWork += "\x1b[" + std::to_string(row) + ";1;H\x1b[K";
  }
  clearWork += "\x1b[19;1H";
  // Once before the sub-menu and once before the menu of the next pass.
  EXPECT_EQ(2, Count(out, clearWork));
  std::size_t sub = out.find("* Deposit *");
  ASSERT_NE(std::string::npos, sub);
  EXPECT_NE(std::string::npos, out.find(clearWork + Sp(26) + "* Transaction Selections *", sub));
}

// The in-place rewrite of a figure: cursor to its place, the figure in its colours.
TEST_F(StatementTest, UpdateStatementFigureRewritesInPlace) {
  // A local ANSI caller: the bytes go to the local stream.
  config.ValueColour = 11;
  config.ValueBackColour = 4;
  WriteStandardBank();
  DoorStartup();
  ApplyConfiguration(config);
  support::ChangeCaller([&](CallerRecord& caller) {
    caller.AnsiEnabled = true;
    caller.LocalMode = true;
  });
  fake.console.output.clear();
  UpdateStatementFigure(5, 26, 1234);
  EXPECT_EQ("\x1b[5;26H" + Sgr(4, 11) + " 1234", fake.console.output);
  fake.console.output.clear();
  support::ChangeCaller([&](CallerRecord& caller) { caller.AnsiEnabled = false; });
  UpdateStatementFigure(5, 26, 1234);
  EXPECT_EQ("", fake.console.output);
}

}  // namespace
