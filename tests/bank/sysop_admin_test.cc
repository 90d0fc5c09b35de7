// Sysop administration: the change dialogue with its limits, marking for deletion,
// the purge on Q (order kept, no VORN.$$$ left), the listing under /NOLIST, and the
// bank book of any user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/config.h"
#include "bank/records.h"
#include "tests/bank/visit_helpers.h"

namespace {

std::vector<std::string> Names(const std::vector<AccountRecord>& recs) {
  std::vector<std::string> out;
  for (const AccountRecord& r : recs) out.push_back(r.AccountName.str());
  return out;
}

// The caller is the sysop, Sam Sysop, remote on a plain screen (see deposits_test.cc
// for the typing rhythm). "*" opens the administration menu.
class SysopAdminTest : public VisitTest {
 protected:
  void SetUp() override {
    dorinfo.Port = "COM1";
    dorinfo.Graphics = "0";
    dorinfo.FirstName = "SAM";
    dorinfo.LastName = "SYSOP";
    accounts = {support::MakeAccount("Sam Sysop", 10, 20),
                support::MakeAccount("John Smith", 100, 50),
                support::MakeAccount("Mary Smithers", 5, 6),
                support::MakeAccount("Bob Jones", 7, 8)};
  }

  int Visit(const std::vector<std::string>& chunks, std::vector<std::string> args = {}) {
    WriteStandardBank();
    support::WriteAccounts(accounts);
    TypeChunks(chunks);
    return RunVisit(args);
  }


  std::vector<AccountRecord> accounts;
};

TEST_F(SysopAdminTest, MenuAndOrdinaryCallerShutOut) {
  ASSERT_EQ(0, Visit({"*", "Q", "Q"}));
  EXPECT_TRUE(Said("\r\n\r\nSysop Administration Menu\r\n-------------------------\r\n"
                   "<C>hange Account\r\n<D>elete Account\r\n<L>ist Accounts\r\n"
                   "<B>ankBook Records\r\n\r\n<Q>uit\r\n\r\nSelect: Q\r\n"))
      << CallerBytes();

  support::ScratchDir scratch;
  NextCase();
  dorinfo.FirstName = "JOHN";
  dorinfo.LastName = "SMITH";
  ASSERT_EQ(0, Visit({"*", "Q"}));
  EXPECT_FALSE(Said("Sysop Administration Menu"));
}

// SMI offers John Smith (N) and then Mary Smithers (Y): both balances changed, the
// highest legal value accepted; nothing journalled, the counters untouched.
TEST_F(SysopAdminTest, ChangeBothBalances) {
  accounts[2].TimeDepositedToday = 3;
  ASSERT_EQ(0, Visit({"*Csmi\rNY", "Y2147000000\r", "Y77\r", "Q", "Q"}));
  EXPECT_TRUE(Said("Change account for John Smith? [y,n]: N\r\n"
                   "Change account for Mary Smithers? [y,n]: Y\r\n"
                   "\r\nCurrent Time Balance: 5\r\n\r\nChange balance? [y,n]: Y\r\n"
                   "Enter new balance (<ENTER> to abort): 2147000000\r\n"
                   "Balance has been changed\r\n"
                   "\r\nCurrent Kilobyte Balance: 6\r\n\r\nChange balance? [y,n]: Y\r\n"
                   "Enter new balance (<ENTER> to abort): 77\r\n"
                   "Balance has been changed\r\n"))
      << CallerBytes();
  EXPECT_FALSE(Said("No account changes made"));
  std::vector<AccountRecord> recs = support::ReadAccounts();
  ASSERT_EQ(4u, recs.size());
  EXPECT_EQ(100, recs[1].TimeBalance);
  EXPECT_EQ(2147000000, recs[2].TimeBalance);
  EXPECT_EQ(77, recs[2].KBytesBalance);
  EXPECT_EQ(3, recs[2].TimeDepositedToday);
  EXPECT_FALSE(support::Exists("BankBook.Dat"));
}

TEST_F(SysopAdminTest, ChangeDialogueCases) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int32_t johnTime, johnK, maryTime;
    const char* expected;
    const char* notExpected;
  };
  const Case cases[] = {
      {"below 0 is illegal", {"*Cjohn\rY", "Y-5\r", "N", "Q", "Q"}, 100, 50, 5,
       "Enter new balance (<ENTER> to abort): -5\r\n\r\nIllegal value!\r\n", nullptr},
      {"above the highest is illegal", {"*Cjohn\rY", "Y2147000001\r", "N", "Q", "Q"}, 100, 50, 5,
       "Illegal value!\r\n", nullptr},
      {"Enter keeps the minutes and goes on to the kilobytes", {"*Cjohn\rYY\r", "Y9\r", "Q", "Q"},
       100, 9, 5, "Enter new balance (<ENTER> to abort): \r\n\r\nCurrent Kilobyte Balance: 50",
       nullptr},
      {"N to the kilobytes ends the search", {"*Csmi\rYNN", "Q", "Q"}, 100, 50, 5,
       "Change account for John Smith? [y,n]: Y\r\n", "Mary Smithers"},
      {"an empty kilobyte answer goes on to the next match", {"*Csmi\rYNY\r", "YY1\r", "N", "Q", "Q"},
       100, 50, 1, "Change account for Mary Smithers? [y,n]: Y\r\n", "No account changes made"},
      {"own account", {"*Csam\rY", "Q", "Q"}, 100, 50, 5,
       "Change account for Sam Sysop? [y,n]: Y\r\nYou cannot edit your own account!\r\n"
       "\r\nNo account changes made\r\n",
       "Current Time Balance"},
      {"no match", {"*Czorro\r", "Q", "Q"}, 100, 50, 5, "\r\n\r\nNo account changes made\r\n",
       "Change account for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScratchDir scratch;
    NextCase();
    ASSERT_EQ(0, Visit(c.keys));
    EXPECT_TRUE(Said(c.expected)) << CallerBytes();
    if (c.notExpected) {
      EXPECT_FALSE(Said(c.notExpected)) << CallerBytes();
    }
    std::vector<AccountRecord> recs = support::ReadAccounts();
    ASSERT_EQ(4u, recs.size());
    EXPECT_EQ(c.johnTime, recs[1].TimeBalance);
    EXPECT_EQ(c.johnK, recs[1].KBytesBalance);
    EXPECT_EQ(c.maryTime, recs[2].TimeBalance);
    EXPECT_EQ(10, recs[0].TimeBalance);
  }
}

// Two accounts marked, Enter keeping one; Q purges the marked ones, the others stay
// in their order, and no VORN.$$$ is left.
TEST_F(SysopAdminTest, MarkAndPurgeOnQuit) {
  accounts.push_back(support::MakeAccount("Ann Smithson", 1, 1));
  ASSERT_EQ(0, Visit({"*Dsmi\rY", "\rY", "Q", "Q"}));
  EXPECT_TRUE(Said("\r\nDelete user: ...John Smith... [y,N,q]: Y\r\n\r\nRecord marked for deletion\r\n"))
      << CallerBytes();
  EXPECT_TRUE(Said("Delete user: ...Mary Smithers... [y,N,q]: N\r\n"));
  EXPECT_TRUE(Said("Delete user: ...Ann Smithson... [y,N,q]: Y\r\n"));
  EXPECT_TRUE(Said("Select: Q\r\nPurging deleted accounts....\r\n"));
  EXPECT_EQ((std::vector<std::string>{"Sam Sysop", "Mary Smithers", "Bob Jones"}),
            Names(support::ReadAccounts()));
  EXPECT_FALSE(support::Exists("VORN.$$$"));
}

// Q at "[y,N,q]" stops the search at once; a mark of an earlier use of the menu is
// not purged by a Q without a mark in this one.
TEST_F(SysopAdminTest, QuitWithoutMarkLeavesTheFile) {
  accounts[3].Deleted = true;
  ASSERT_EQ(0, Visit({"*Do\r", "Q", "Q", "Q"}));
  EXPECT_TRUE(Said("Delete user: ...Sam Sysop... [y,N,q]: Q\r\n")) << CallerBytes();
  EXPECT_FALSE(Said("John Smith..."));
  EXPECT_FALSE(Said("Purging"));
  std::vector<AccountRecord> recs = support::ReadAccounts();
  EXPECT_EQ((std::vector<std::string>{"Sam Sysop", "John Smith", "Mary Smithers", "Bob Jones"}),
            Names(recs));
  EXPECT_TRUE(recs[3].Deleted);
}

// The sysop's listing works under /NOLIST; B shows the bank book of any user, each
// entry under its owner's name.
TEST_F(SysopAdminTest, ListingAndBankBook) {
  std::vector<BankBookEntry> journal;
  for (const char* owner : {"John Smith", "Bob Jones", "Hal Smithers"}) {
    BankBookEntry e;
    e.EntryName = owner;
    e.EntryDate = "11-06-91";
    e.EntryTime = "10:00";
    e.TimeAmount = 12;
    e.Description = "Deposit Time";
    journal.push_back(e);
  }
  support::WriteJournal(journal);
  ASSERT_EQ(0, Visit({"*L\r", "\r", "Bsmith\r", "\r", "Q", "Q"}, {"/NOLIST"}));
  EXPECT_TRUE(Said("Smithers, Mary")) << CallerBytes();
  EXPECT_FALSE(Said("This function is disabled"));
  EXPECT_TRUE(Said("Enter user name to View <RETURN> For ALL: SMITH\r\n")) << CallerBytes();
  EXPECT_TRUE(Said("Bank Book Transaction Records for SMITH\r\n"));
  EXPECT_TRUE(Said("John Smith\r\n11-06-91 10:00"));
  EXPECT_TRUE(Said("Hal Smithers\r\n11-06-91 10:00"));
  EXPECT_FALSE(Said("Bob Jones\r\n"));
  EXPECT_FALSE(Settings().ListingEnabled);  // put back as /NOLIST set it
}

}  // namespace
