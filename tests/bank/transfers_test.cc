// Transfers to another user's account through the caller's dialogue: the offer, the
// receiver found by part of the name and confirmed, the own account refused, the
// notice slots, the journal and the sender's figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/records.h"
#include "tests/bank/visit_helpers.h"

namespace {

// The caller is John Smith, remote, on a plain screen (see deposits_test.cc for the
// typing rhythm).
class TransferTest : public VisitTest {
 protected:
  // The three names all contain SMI, so one search text can be answered N or Y for each record in
  // turn. Tests address the records by index: 0 is the sender, 1 and 2 are possible receivers.
  // NoticeSlots also calls this by hand to start each case afresh.
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    config.MaxTimeTransfer = 60;
    config.MaxKBytesTransfer = 500;
    accounts = {support::MakeAccount("John Smith", 100, 400),
                support::MakeAccount("Jane Smithers", 5, 6),
                support::MakeAccount("Bob Smitty", 7, 8)};
  }

  // Writes the configuration and the accounts just before the visit, so a test must make its
  // changes to config, dorinfo and accounts before calling this. What the visit then changes is in
  // the files only.
  int Visit(const std::vector<std::string>& chunks) {
    WriteStandardBank();
    support::WriteAccounts(accounts);
    TypeChunks(chunks);
    return RunVisit({});
  }

  // The records after the visit, checked to be the same accounts in the same order.
  std::vector<AccountRecord> Stored() {
    // The size check does not stop the test, so the loop is bounded by both sizes and a lost or
    // added record is reported without reading past the end.
    std::vector<AccountRecord> recs = support::ReadAccounts();
    EXPECT_EQ(accounts.size(), recs.size());
    for (std::size_t i = 0; i < recs.size() && i < accounts.size(); ++i) {
      EXPECT_EQ(accounts[i].AccountName.str(), recs[i].AccountName.str());
    }
    return recs;
  }

  // The state before the visit: Visit writes it out, Stored compares names against it, and the
  // tests take unchanged balances and notices from it.
  std::vector<AccountRecord> accounts;
};

// SMI matches all three; N passes over the caller's own record and Jane Smithers,
// Y takes Bob Smitty. 030 is 30 minutes, confirmed as typed.
TEST_F(TransferTest, PartialNameConfirmedByYes) {
  // The first T picks the transfer from the main menu and the second picks minutes, where K would
  // pick kilobytes. Amount and name each end with Enter, while each offered match takes a single
  // key. The last Q leaves the menu.
  ASSERT_EQ(0, Visit({"TT030\rsmi\rNNY", "Q"}));
  EXPECT_TRUE(Said("Transfer up to 60 minutes from your account to another user's account\r\n"
                   "Transfer how much: 030\r\n"
                   "Enter all or part of the user name to transfer to: SMI\r\n\r\n"
                   "Transfer to John Smith? [y,n]: N\r\n"
                   "Transfer to Jane Smithers? [y,n]: N\r\n"
                   "Transfer to Bob Smitty? [y,n]: Y\r\n"
                   "\r\nTransferred 030 minutes to the account for Bob Smitty\r\n"))
      << CallerBytes();

  std::vector<AccountRecord> recs = Stored();
  // 100 less 30 leaves 70 with the sender, and Bob Smitty's 7 become 37.
  EXPECT_EQ(70, recs[0].TimeBalance);
  EXPECT_EQ(30, recs[0].TimeTransferredToday);
  EXPECT_EQ(5, recs[1].TimeBalance);
  EXPECT_TRUE(recs[1].TimeTransferNotices[0].FromName.empty());
  EXPECT_EQ(37, recs[2].TimeBalance);
  EXPECT_EQ(8, recs[2].KBytesBalance);
  EXPECT_EQ("John Smith", recs[2].TimeTransferNotices[0].FromName.str());
  EXPECT_EQ(30, recs[2].TimeTransferNotices[0].Amount);
  EXPECT_TRUE(recs[2].TimeTransferNotices[1].FromName.empty());
  EXPECT_EQ(0, recs[2].TimeTransferredToday);  // the receiver's counters are not touched

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(1u, journal.size());
  EXPECT_EQ("T Xfer: Bob Smitty", journal[0].Description.str());
  EXPECT_EQ("John Smith", journal[0].EntryName.str());
  EXPECT_EQ(30, journal[0].TimeAmount);
  EXPECT_EQ(0, journal[0].KBytesAmount);
  // The balances in the entry are the sender's after the transfer: 100 - 30 = 70 minutes, and the
  // 400 kilobytes as they were.
  EXPECT_EQ(70, journal[0].TimeBalanceAfter);
  EXPECT_EQ(400, journal[0].KBytesBalanceAfter);
}

TEST_F(TransferTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    // Also selects the caller's starting balance in the loop below.
    int16_t transferredToday;
    std::string keys;
    const char* expected;
    // Null when there is no text whose absence matters.
    const char* notExpected;
  };
  const Case cases[] = {
      {"offer is the balance", 20, "TT30\r", "Transfer up to 25 minutes from your account",
       nullptr},
      {"more than offered", 20, "TT30\r", "\r\n\r\nYou Cannot Transfer That Much!\r\n", nullptr},
      {"not a number", 0, "TT1x\r", "\r\n\r\nIllegal value!\r\n", nullptr},
      {"below 0", 0, "TT-5\r", "\r\n\r\nIllegal value!\r\n", nullptr},
      {"zero: back without a word", 0, "TT0\r", "Transfer how much: 0\r\n",
       "Enter all or part of the user name"},
      {"own name typed", 0, "TT10\rjohn smith\r",
       "\r\n\r\nYou cannot transfer time to your own account!\r\n", "Transfer to "},
      {"own record confirmed", 0, "TT10\rsmith\rY",
       "Transfer to John Smith? [y,n]: Y\r\n\r\nYou cannot transfer time to your own account!\r\n",
       "Transferred "},
      {"nobody confirmed", 0, "TT10\rsmi\rNNN",
       "\r\nUnable to complete transfer to SMI\r\n", "Transferred "},
      {"no such name", 0, "TT10\rzorro\r", "\r\nUnable to complete transfer to ZORRO\r\n",
       "Transfer to "},
      {"limit reached", 60, "TT\r", "\r\nYou have already transferred 60 minutes today\r\n",
       "Transfer up to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, so the check for a missing journal cannot be upset by
    // files from the case before.
    support::ScratchDir scratch;
    NextCase();
    // With 20 minutes already transferred the day's limit leaves 60 - 20 = 40, but the balance of
    // 25 is lower and becomes the offer, so a request for 30 is refused. The other cases have 100
    // minutes, so the balance is not what stops them.
    accounts[0].TimeBalance = c.transferredToday == 20 ? 25 : 100;
    accounts[0].TimeTransferredToday = c.transferredToday;
    ASSERT_EQ(0, Visit({c.keys, "Q"}));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    if (c.notExpected) {
      EXPECT_FALSE(Said(c.notExpected)) << CallerBytes();
    }
    std::vector<AccountRecord> recs = Stored();
    EXPECT_EQ(accounts[0].TimeBalance, recs[0].TimeBalance);
    EXPECT_EQ(c.transferredToday, recs[0].TimeTransferredToday);
    EXPECT_EQ(5, recs[1].TimeBalance);
    EXPECT_EQ(7, recs[2].TimeBalance);
    EXPECT_FALSE(support::Exists("BankBook.Dat"));
  }
}

TEST_F(TransferTest, SwitchedOff) {
  // A limit of 0 disables the function, with a message different from the one for a limit used up
  // during the day.
  config.MaxTimeTransfer = 0;
  ASSERT_EQ(0, Visit({"TT\r", "Q"}));
  EXPECT_TRUE(Said("This function is disabled\r\n")) << CallerBytes();
}

// The notice goes into the first free slot; with every slot taken the amount is
// credited all the same, and no notice is overwritten. Deleted accounts are credited
// like any other.
TEST_F(TransferTest, NoticeSlots) {
  struct Case {
    const char* name;
    bool kilobytes;
    std::vector<int> takenSlots;  // 0-based
    int expectedSlot;             // -1: no notice left
    bool deleted;
  };
  // Filled from the slot constants, so that these cases take every slot there is.
  std::vector<int> allTime, allK;
  for (int i = 0; i < kTimeNoticeSlots; ++i) allTime.push_back(i);
  for (int i = 0; i < kKBytesNoticeSlots; ++i) allK.push_back(i);
  const Case cases[] = {
      {"time: first free is the second", false, {0, 2}, 1, false},
      {"time: all 15 taken", false, allTime, -1, false},
      {"K: first free is the first", true, {1}, 0, true},
      {"K: all 9 taken", true, allK, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    // Rebuilds the accounts; otherwise the notices put into Bob's record by one case would still
    // be there in the next.
    SetUp();
    AccountRecord& bob = accounts[2];
    bob.Deleted = c.deleted;
    // Points into the fixture's own record, so filling slots here changes what Visit writes. It
    // stays valid after the visit and then serves as the expected content.
    TransferNotice* slots = c.kilobytes ? bob.KBytesTransferNotices : bob.TimeTransferNotices;
    for (int i : c.takenSlots) {
      // Name and amount differ from slot to slot, so a notice that was moved or overwritten shows
      // up in the comparison.
      slots[i].FromName = "Sender " + std::to_string(i);
      slots[i].Amount = static_cast<uint16_t>(i + 1);
    }
    std::string kind = c.kilobytes ? "K" : "T";
    ASSERT_EQ(0, Visit({"T" + kind + "25\rbob\rY", "Q"}));

    // A copy, because Stored returns a temporary vector and the pointers below must outlive it.
    AccountRecord after = Stored()[2];
    // Only the chosen kind grows by 25: 7 becomes 32 minutes, or 8 becomes 33 kilobytes.
    EXPECT_EQ(c.kilobytes ? 7 : 32, after.TimeBalance);
    EXPECT_EQ(c.kilobytes ? 33 : 8, after.KBytesBalance);
    EXPECT_EQ(c.deleted, after.Deleted);
    const TransferNotice* got = c.kilobytes ? after.KBytesTransferNotices : after.TimeTransferNotices;
    int count = c.kilobytes ? kKBytesNoticeSlots : kTimeNoticeSlots;
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      // With an expected slot of -1 this never holds, so every slot must equal its content before
      // the visit.
      if (i == c.expectedSlot) {
        EXPECT_EQ("John Smith", got[i].FromName.str());
        EXPECT_EQ(25, got[i].Amount);
      } else {
        EXPECT_EQ(slots[i].FromName.str(), got[i].FromName.str());
        EXPECT_EQ(slots[i].Amount, got[i].Amount);
      }
    }
    // The other kind of notice is left alone.
    const TransferNotice* other = c.kilobytes ? after.TimeTransferNotices : after.KBytesTransferNotices;
    EXPECT_TRUE(other[0].FromName.empty());
  }
}

// The K-byte transfer's own texts, journal entry and statement figures (ANSI).
TEST_F(TransferTest, KBytesTransferOnAnsiScreen) {
  dorinfo.Graphics = "1";
  accounts[2].AccountName = "Bartholomew Fitzgerald";
  ASSERT_EQ(0, Visit({"TK150\rfitz\rY", "Q"}));
  std::string out = CallerBytes();
  for (const char* text : {"Transfer up to ", " K-Bytes from your account to another user's account",
                           "Transfer how many: ", " K-Bytes to the account for "}) {
    EXPECT_NE(std::string::npos, out.find(text)) << text;
  }
  std::size_t done = out.find(" K-Bytes to the account for ");
  ASSERT_NE(std::string::npos, done);
  // The statement was already drawn before the transfer, so only output after the confirmation can
  // show that the figures were rewritten.
  std::string after = out.substr(done);
  // Column 67 follows the left label (25), its figure (5), the gap (14) and the right label (22).
  // Row 5 holds the kilobyte balance, now 400 - 150 = 250, and row 8 the kilobytes transferred
  // today, now 150.
  EXPECT_NE(std::string::npos, after.find("\x1b[5;67H")) << after;
  EXPECT_NE(std::string::npos, after.find("\x1b[8;67H")) << after;
  EXPECT_NE(std::string::npos, after.find("  250")) << after;
  EXPECT_NE(std::string::npos, after.find("  150")) << after;

  std::vector<AccountRecord> recs = Stored();
  EXPECT_EQ(250, recs[0].KBytesBalance);
  EXPECT_EQ(150, recs[0].KBytesTransferredToday);
  EXPECT_EQ(100, recs[0].TimeBalance);
  EXPECT_EQ(158, recs[2].KBytesBalance);
  EXPECT_EQ(150, recs[2].KBytesTransferNotices[0].Amount);

  std::vector<BankBookEntry> journal = support::ReadJournal();
  ASSERT_EQ(1u, journal.size());
  // The prefix takes 8 characters, which leaves 12 for the name: Bartholomew and the space after
  // it.
  EXPECT_EQ("K Xfer: Bartholomew ", journal[0].Description.str());  // cut to 20
  EXPECT_EQ(0, journal[0].TimeAmount);
  EXPECT_EQ(150, journal[0].KBytesAmount);
  EXPECT_EQ(250, journal[0].KBytesBalanceAfter);
}

}  // namespace
