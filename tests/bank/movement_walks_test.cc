// What every movement of the menu must hold, walked across the movement kinds in one
// table each: a carrier lost at any byte moves the amount on both sides or on
// neither, and a drop file gone before the amount moves anything ends the visit with
// the account, the journal and the call as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bank/config.h"
#include "bank/movements.h"
#include "bank/records.h"
#include "bank/visit.h"
#include "bank/vorn.h"
#include "door/drop_files.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/caller.h"

namespace {

// John Smith, a remote caller on a plain screen with 60 minutes on the call and 500
// minutes and 400 kilobytes in the bank; Bob Smitty after him in VORN.DAT.
class MovementWalkTest : public VisitTest {
 protected:
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    config.MaxTimeTransfer = 60;
    config.MaxKBytesPurchase = 100;
    config.MinutesPerKByte = 2;
  }

  int Visit(const std::vector<std::string>& chunks) {
    WriteStandardBank();
    support::WriteAccounts({support::MakeAccount("John Smith", 500, 400),
                            support::MakeAccount("Bob Smitty", 7, 8)});
    TypeChunks(chunks);
    return RunVisit({});
  }

};

// How far a movement went, on each of its sides, after the visit.
struct Walk {
  const char* Name;
  const char* Keys;  // the movement typed at the menu (no Q)
  const char* From;  // the caller's bytes from which the carrier is dropped
  const char* To;    // and the line after which it is no longer (30 bytes past it)
  int Amount;
  int (*AccountSide)();  // what the caller's record moved
  int (*OtherSide)();    // what the call or the receiver moved
};

AccountRecord Record(int i) { return support::ReadAccounts().at(static_cast<std::size_t>(i)); }
support::ExitInfo ExitInfoNow() { return support::ReadExitInfo(); }

const Walk kWalks[] = {
    {"TimeDeposit", "DT10\r", "Deposit how much: ", "Recording transaction...\r\n", 10,
     [] { return Record(0).TimeBalance - 500; }, [] { return 60 - ExitInfoNow().TimeLimit; }},
    {"KBytesDeposit", "DK10\r", "Deposit how much: ", "Recording transaction...\r\n", 10,
     [] { return Record(0).KBytesBalance - 400; },
     [] { return static_cast<int>(ExitInfoNow().KBytesDownloadedToday); }},
    {"TimeWithdrawal", "WT10\r", "Withdraw how much: ", "Recording transaction...\r\n", 10,
     [] { return 500 - Record(0).TimeBalance; }, [] { return ExitInfoNow().TimeLimit - 60; }},
    {"KBytesWithdrawal", "WK10\r", "Withdraw how much: ", "Recording transaction...\r\n", 10,
     [] { return 400 - Record(0).KBytesBalance; },
     [] { return -static_cast<int>(ExitInfoNow().KBytesDownloadedToday); }},
    {"Purchase", "P10\r", " Purchase how much: ", " Recording transaction...\r\n", 10,
     [] { return (500 - Record(0).TimeBalance) / 2; },
     [] { return -static_cast<int>(ExitInfoNow().KBytesDownloadedToday); }},
    {"TimeTransfer", "TT25\rbob\rY", "Transfer to Bob Smitty? [y,n]: ",
     " minutes to the account for Bob Smitty\r\n", 25,
     [] { return 500 - Record(0).TimeBalance; }, [] { return Record(1).TimeBalance - 7; }},
};

class CarrierWalkTest : public MovementWalkTest, public ::testing::WithParamInterface<Walk> {};

TEST_P(CarrierWalkTest, ACarrierLostAtAnyByteMovesTheAmountOnBothSidesOrNeither) {
  const Walk& w = GetParam();
  NextCase();
  ASSERT_EQ(0, Visit({w.Keys, "Q"}));
  const std::size_t from = CallerBytes().find(w.From);
  const std::size_t done = CallerBytes().find(w.To, from);
  ASSERT_NE(std::string::npos, from) << CallerBytes();
  ASSERT_NE(std::string::npos, done) << CallerBytes();
  const std::size_t to = done + std::string_view(w.To).size() + 30;
  for (std::size_t n = from; n < to; ++n) {
    SCOPED_TRACE(n);
    support::ScratchDir scratch;
    NextCase();
    fake.comm.SetCarrier(true);
    fake.comm.DropCarrierAfterOutput(n);
    EXPECT_EQ(1, Visit({w.Keys}));  // no Q: keys left over would reach the next case
    const int moved = w.AccountSide();
    EXPECT_TRUE(moved == 0 || moved == w.Amount) << moved;
    EXPECT_EQ(moved, w.OtherSide());
    EXPECT_EQ(moved != 0 ? 1u : 0u, support::ReadJournal().size());
  }
}

INSTANTIATE_TEST_SUITE_P(Movements, CarrierWalkTest, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.Name); });

// The operation run by itself in the program, with the state set by hand, as the
// menu would start it.
struct Gone {
  const char* Name;
  void (*Operation)(::Visit&);
  int ExitCode;        // a missing EXITINFO.BBS: 5 for minutes, 7 for kilobytes
  const char* Offer;   // said before the amount is typed
  bool IgnoreEvents;   // a time withdrawal with /E reads no drop file before the amount
  bool WhileTyping;    // gone after the offer, before the Enter of the amount
};

const Gone kGone[] = {
    {"TimeDepositBefore", DepositTime, 5, "available for deposit", false, false},
    {"KBytesDepositBefore", DepositKBytes, 7, "available for deposit", false, false},
    {"TimeWithdrawalBefore", WithdrawTime, 5, "available for withdrawal", true, false},
    {"KBytesWithdrawalBefore", WithdrawKBytes, 7, "available for withdrawal", false, false},
    {"PurchaseBefore", PurchaseKBytes, 7, "available for purchase.", false, false},
    {"TimeDepositWhileTyping", DepositTime, 5, "available for deposit", false, true},
    {"KBytesDepositWhileTyping", DepositKBytes, 7, "available for deposit", false, true},
    {"TimeWithdrawalWhileTyping", WithdrawTime, 5, "available for withdrawal", false, true},
    {"KBytesWithdrawalWhileTyping", WithdrawKBytes, 7, "available for withdrawal", false, true},
    {"PurchaseWhileTyping", PurchaseKBytes, 7, "available for purchase.", false, true},
};

class DropFileGoneTest : public MovementWalkTest, public ::testing::WithParamInterface<Gone> {};

// A drop file that has gone missing before the movement, or while the caller types
// the amount after its offer: the visit ends with the drop file's exit code before the
// account, the journal or the call has changed, so that nothing is banked that the
// call did not give up and nothing leaves the account that the call does not get.
TEST_P(DropFileGoneTest, ADropFileGoneEndsTheVisitBeforeAnythingMoves) {
  const Gone& g = GetParam();
  WriteStandardBank();
  support::WriteAccounts({support::MakeAccount("John Smith", 500, 400)});
  ::Visit run;  // the fixture's Visit() runs a whole visit
  auto body = [&] {
    BankReset();
    ApplyConfiguration(config);
    if (g.IgnoreEvents) {
      char vorn[] = "vorn", ignore[] = "/E";
      char* args[] = {vorn, ignore};
      ParseCommandLine(2, args);
    }
    support::ChangeCaller([&](CallerRecord& caller) {
      caller.UserName = "John Smith";
      caller.MinutesLeft = 30;
    });
    run.WorkingAccount.TimeBalance = 500;
    run.WorkingAccount.KBytesBalance = 400;
    if (!g.WhileTyping) std::remove("EXITINFO.BBS");
    g.Operation(run);
  };
  // Before the Enter that ends the amount is read.
  if (g.WhileTyping) OnKey(1, [] { std::remove("EXITINFO.BBS"); });
  fake.console.Press("5\r", fake.clock.MonotonicMs() + 100);
  EXPECT_EQ(g.ExitCode, visit::RunInProgram(body));
  if (g.WhileTyping) {
    EXPECT_NE(std::string::npos, fake.console.output.find(g.Offer)) << fake.console.output;
  }
  EXPECT_EQ(500, run.WorkingAccount.TimeBalance);
  EXPECT_EQ(400, run.WorkingAccount.KBytesBalance);
  EXPECT_TRUE(static_cast<const DailyFigures&>(run.WorkingAccount) == DailyFigures{});
  EXPECT_EQ(500, support::ReadAccounts().at(0).TimeBalance);
  EXPECT_FALSE(support::Exists("BankBook.Dat"));
}

INSTANTIATE_TEST_SUITE_P(Movements, DropFileGoneTest, ::testing::ValuesIn(kGone),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
