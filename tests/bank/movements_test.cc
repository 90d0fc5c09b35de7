// A movement reaches the caller's record when it is made: what another node credits
// meanwhile stays, the end of the visit writes no movement a second time, a lock
// refused in the middle of the visit keeps what moved before, and no balance wraps
// past the top of its signed 32-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bank/records.h"
#include "platform/files.h"
#include "tests/bank/visit_helpers.h"

namespace {

using support::Contains;

constexpr int32_t kTop = INT32_MAX;

// The local byte stream without its colour and cursor sequences.
std::string Plain(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

// John Smith, a local caller with 60 minutes on the call, and Mary Smithers after
// him in VORN.DAT.
class MovementTest : public VisitTest {
 protected:
  MovementTest() {
    dorinfo.Graphics = "0";
    john = support::MakeAccount("John Smith", 100, 50);
    mary = support::MakeAccount("Mary Smithers", 5, 6);
  }

  // The chunks of keys typed one after another from 10 s into the visit (after the
  // pauses of the banner and of a ceiling's message), 3 s apart, each key half a
  // second after the one before: each reaches the prompt it is meant for. OnKey(n)
  // runs before the nth key is read.
  int Visit(const std::vector<std::string>& chunks) {
    WriteStandardBank();
    support::WriteAccounts({john, mary});
    int64_t at = fake.clock.MonotonicMs() + 10000;
    for (const std::string& chunk : chunks) {
      for (std::size_t i = 0; i < chunk.size(); ++i, at += 500) {
        fake.console.Press(chunk.substr(i, 1), at);
      }
      at += 3000;
    }
    return RunVisit({});
  }

  static AccountRecord Record(int i) { return support::ReadAccounts().at(static_cast<std::size_t>(i)); }

  std::string Shown() const { return Plain(LocalBytes()); }

  AccountRecord john, mary;
};

void Credit(const char* name, int32_t minutes, int32_t kbytes) {
  EXPECT_TRUE(support::ChangeAccountAsAnotherNode(name, [=](AccountRecord& r) {
    r.TimeBalance += minutes;
    r.KBytesBalance += kbytes;
  }));
}

// Each kind of movement is in the caller's record by the time the menu asks again,
// with its daily counter; another node's credits, before and after it, stay; and the
// end writes nothing of it a second time.
TEST_F(MovementTest, EachMovementIsInTheRecordWhenItIsMade) {
  const struct {
    const char* name;
    const char* keys;
    int32_t time, kbytes;          // the caller's account
    int16_t DailyFigures::*counter;
    int16_t counted;
    int32_t maryTime, maryKBytes;  // the receiver's
  } cases[] = {
      {"time deposit", "DT30\r", 30, 0, &DailyFigures::TimeDepositedToday, 30, 0, 0},
      {"K-byte deposit", "DK40\r", 0, 40, &DailyFigures::KBytesDepositedToday, 40, 0, 0},
      {"time withdrawal", "WT20\r", -20, 0, &DailyFigures::TimeWithdrawnToday, 20, 0, 0},
      {"K-byte withdrawal", "WK25\r", 0, -25, &DailyFigures::KBytesWithdrawnToday, 25, 0, 0},
      {"purchase", "P10\r", -20, 0, &DailyFigures::KBytesPurchasedToday, 10, 0, 0},
      {"time transfer", "TT15\rMARY\rY", -15, 0, &DailyFigures::TimeTransferredToday, 15, 15, 0},
      {"K-byte transfer", "TK12\rMARY\rY", 0, -12, &DailyFigures::KBytesTransferredToday, 12, 0,
       12},
  };
  int keysRead = 0;  // the console's key count runs on across the cases
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    const std::string keys = c.keys;
    AccountRecord mid, maryMid;
    OnKey(keysRead, [] { Credit("John Smith", 7, 7); });
    OnKey(keysRead + static_cast<int>(keys.size()), [&] {
      mid = Record(0);
      maryMid = Record(1);
      Credit("John Smith", 1000, 1000);
    });
    keysRead += static_cast<int>(keys.size()) + 1;
    ASSERT_EQ(0, Visit({keys, "Q"}));

    EXPECT_EQ(107 + c.time, mid.TimeBalance);
    EXPECT_EQ(57 + c.kbytes, mid.KBytesBalance);
    EXPECT_EQ(c.counted, mid.*c.counter);
    EXPECT_EQ(5 + c.maryTime, maryMid.TimeBalance);
    EXPECT_EQ(6 + c.maryKBytes, maryMid.KBytesBalance);

    const AccountRecord end = Record(0);
    EXPECT_EQ(1107 + c.time, end.TimeBalance);
    EXPECT_EQ(1057 + c.kbytes, end.KBytesBalance);
    EXPECT_TRUE(static_cast<const DailyFigures&>(mid) == static_cast<const DailyFigures&>(end));
    EXPECT_EQ(1u, support::ReadJournal().size());
  }
}

// The ceiling cut of retrieval reaches the record with the first movement, and once.
TEST_F(MovementTest, TheCeilingCutReachesTheRecordWithTheFirstMovement) {
  config.MaxTimeBalance = 300;
  john = support::MakeAccount("John Smith", 500, 50);
  AccountRecord before, after;
  OnKey(0, [&] { before = Record(0); });
  OnKey(5, [&] { after = Record(0); });
  ASSERT_EQ(0, Visit({"WT10\r", "Q"})) << Shown();
  EXPECT_EQ(500, before.TimeBalance);
  EXPECT_EQ(290, after.TimeBalance);
  EXPECT_EQ(290, Record(0).TimeBalance);
  EXPECT_EQ(10, Record(0).TimeWithdrawnToday);
}

// A deposit, then another node holds a record for good: the visit ends with exit
// code 9, and the deposit is in VORN.DAT as in the journal and the drop files. When
// the record held is the caller's own, the second deposit, whose record could not be
// written, has moved nothing at all: its minutes are still on the call and the
// journal has no entry for it.
TEST_F(MovementTest, ALockRefusedInTheMiddleOfAVisitKeepsWhatMovedBefore) {
  const struct {
    const char* name;
    int record;        // the record the other node holds
    const char* keys;  // after the deposit of 10
  } cases[] = {
      // The search for the receiver meets the lock before the caller is asked.
      {"the receiver's record, in a transfer", 1, "TT15\rMARY\r"},
      {"the caller's own record, in a second deposit", 0, "DT5\r"},
  };
  int keysRead = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    auto other = std::make_shared<platform::File>();
    OnKey(keysRead + 5, [other, &c] {
      ASSERT_EQ(0, other->Open("VORN.DAT", platform::OpenMode::kReadWrite));
      ASSERT_EQ(0, other->TryLock(1000 * c.record, 1000));
    });
    EXPECT_EQ(9, Visit({"DT10\r", c.keys}));
    keysRead += 5 + static_cast<int>(std::string(c.keys).size());
    visit::ExpectThreeLineEntry(support::ReadLines("VORN_ERR.LOG"), "File Lock Timeout");
    other->Close();

    EXPECT_EQ(110, Record(0).TimeBalance);
    EXPECT_EQ(10, Record(0).TimeDepositedToday);
    EXPECT_EQ(5, Record(1).TimeBalance);
    const std::vector<BankBookEntry> journal = support::ReadJournal();
    ASSERT_EQ(1u, journal.size());
    EXPECT_EQ(10, journal[0].TimeAmount);
    EXPECT_EQ(50, support::ReadExitInfo().TimeLimit);
    EXPECT_EQ("50", support::ReadLines("DORINFO1.DEF").at(11));
  }
}

// A transfer whose receiver's record another node holds past every try ends with
// exit code 9 and moves nothing, however the call's clock goes meanwhile: a minute of
// the call that passes while the door waits for the lock is the clock's, not a part
// of the movement, and the sender's record gets its minutes back.
TEST_F(MovementTest, ALockRefusedForTheReceiverMovesNothingWhileAMinutePasses) {
  const struct {
    const char* name;
    int second;  // of the wall clock when the door starts to wait for the lock
  } cases[] = {
      {"no minute passes during the wait", 10},
      {"a minute passes during the wait", 59},
  };
  int keysRead = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    auto other = std::make_shared<platform::File>();
    const std::string keys = "TT15\rMARY\rY";
    // Before the confirmation is read: the scan has read Mary's record and let it go.
    OnKey(keysRead + static_cast<int>(keys.size()) - 1, [this, other, &c] {
      ASSERT_EQ(0, other->Open("VORN.DAT", platform::OpenMode::kReadWrite));
      ASSERT_EQ(0, other->TryLock(1000, 1000));
      platform::DateTime now = fake.clock.Now();
      now.second = c.second;
      fake.clock.Set(now);
    });
    keysRead += static_cast<int>(keys.size());
    EXPECT_EQ(9, Visit({keys}));
    other->Close();
    EXPECT_EQ(100, Record(0).TimeBalance);
    EXPECT_EQ(0, Record(0).TimeTransferredToday);
    EXPECT_EQ(5, Record(1).TimeBalance);
    EXPECT_TRUE(Record(1).TimeTransferNotices[0].FromName.empty());
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
  }
}

// With every movement written when it was made, the end of the visit has nothing
// left to write and does not wait for the caller's record: another node holding it
// for good does not keep the visit from ending as the caller ended it.
TEST_F(MovementTest, AnEndWithNothingLeftToWriteNeedsNoLock) {
  auto other = std::make_shared<platform::File>();
  OnKey(5, [other] {
    ASSERT_EQ(0, other->Open("VORN.DAT", platform::OpenMode::kReadWrite));
    ASSERT_EQ(0, other->TryLock(0, 1000));
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, Visit({"DT10\r", "Q"}));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  other->Close();
  EXPECT_TRUE(Contains(Shown(), "Thank You For Using Brackwater's Vornex")) << Shown();
  EXPECT_FALSE(support::Exists("VORN_ERR.LOG"));
  EXPECT_EQ(110, Record(0).TimeBalance);
  EXPECT_EQ(10, Record(0).TimeDepositedToday);
}

// A balance at or near the top of its range takes no more than it can hold: the
// deposits offer only the room left, a transfer to a receiver that cannot hold it is
// refused before anything moves, and a record raised by another node since the offer
// refuses the amount. Whatever is refused leaves the account, the receiver, the call
// and the journal as they were.
TEST_F(MovementTest, ABalanceNearTheTopOfItsRangeNeverWraps) {
  const struct {
    const char* name;
    int32_t johnTime, johnK, maryTime, maryK;
    std::vector<std::string> keys;
    const char* shown;
    int32_t raiseJohn, raiseMary;  // another node, just before the last key
    int32_t endJohnTime, endJohnK, endMaryTime, endMaryK;
    int minutesMoved;              // off the call (deposits), into it (withdrawals)
    std::size_t journalled;
  } cases[] = {
      {"time deposit into the top", kTop, 50, 5, 6, {"DT3\r"},
       "There are 0 minutes available for deposit\r\nDeposit how much: 3\r\n\r\nIllegal value!",
       0, 0, kTop, 50, 5, 6, 0, 0},
      {"time deposit up to the top", kTop - 2, 50, 5, 6, {"DT3\r", "DT2\r"},
       "There are 2 minutes available for deposit", 0, 0, kTop, 50, 5, 6, -2, 1},
      {"K-byte deposit into the top", 100, kTop, 5, 6, {"DK3\r"},
       "There are 0 kilobytes available for deposit\r\nDeposit how much: 3\r\n\r\nIllegal value!",
       0, 0, 100, kTop, 5, 6, 0, 0},
      {"K-byte deposit up to the top", 100, kTop - 1, 5, 6, {"DK3\r", "DK1\r"},
       "There are 1 kilobytes available for deposit", 0, 0, 100, kTop, 5, 6, 0, 1},
      {"time transfer to a receiver near the top", 100, 50, kTop - 1, 6, {"TT3\rMARY\rY"},
       "Transfer to Mary Smithers? [y,n]: Y\r\n\r\nUnable to complete transfer to MARY", 0, 0,
       100, 50, kTop - 1, 6, 0, 0},
      {"K-byte transfer to a receiver near the top", 100, 50, 5, kTop - 2, {"TK3\rMARY\rY"},
       "Unable to complete transfer to MARY", 0, 0, 100, 50, 5, kTop - 2, 0, 0},
      {"the caller's record raised since the offer", kTop - 10, 50, 5, 6, {"DT3\r"},
       "There are 10 minutes available for deposit\r\nDeposit how much: 3\r\n\r\nIllegal value!",
       10, 0, kTop, 50, 5, 6, 0, 0},
      {"the receiver raised since it was confirmed", 100, 50, kTop - 10, 6, {"TT3\rMARY\rY"},
       "Unable to complete transfer to MARY", 0, 10, 100, 50, kTop, 6, 0, 0},
  };
  int keysRead = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    fake.console.output.clear();
    john = support::MakeAccount("John Smith", c.johnTime, c.johnK);
    mary = support::MakeAccount("Mary Smithers", c.maryTime, c.maryK);
    int keys = 0;
    for (const std::string& chunk : c.keys) keys += static_cast<int>(chunk.size());
    OnKey(keysRead + keys - 1, [&c] {
      if (c.raiseJohn) Credit("John Smith", c.raiseJohn, 0);
      if (c.raiseMary) Credit("Mary Smithers", c.raiseMary, 0);
    });
    keysRead += keys + 1;
    std::vector<std::string> chunks = c.keys;
    chunks.push_back("Q");
    ASSERT_EQ(0, Visit(chunks)) << Shown();
    EXPECT_TRUE(Contains(Shown(), c.shown)) << Shown();

    EXPECT_EQ(c.endJohnTime, Record(0).TimeBalance);
    EXPECT_EQ(c.endJohnK, Record(0).KBytesBalance);
    EXPECT_EQ(0, Record(0).TimeTransferredToday);
    EXPECT_EQ(c.endMaryTime, Record(1).TimeBalance);
    EXPECT_EQ(c.endMaryK, Record(1).KBytesBalance);
    EXPECT_TRUE(Record(1).TimeTransferNotices[0].FromName.empty());
    EXPECT_TRUE(Record(1).KBytesTransferNotices[0].FromName.empty());
    EXPECT_EQ(60 + c.minutesMoved, support::ReadExitInfo().TimeLimit);
    EXPECT_EQ(c.journalled, support::ReadJournal().size());
  }
}

}  // namespace
