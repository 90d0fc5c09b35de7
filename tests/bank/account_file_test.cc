// The shared account file: creation, look-ups, updates under locks, replacement by
// the purge, and a damaged length.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/records.h"
#include "door/drop_files.h"
#include "platform/files.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/caller.h"

namespace {

using support::ReadAccounts;
using visit::RunInProgram;
using support::WriteAccounts;

class AccountFileTest : public VisitTest {};

TEST_F(AccountFileTest, FirstOpenCreatesAnEmptyFileAndCreateAppendsOneRecord) {
  EXPECT_EQ(0, RunInProgram([] { EXPECT_FALSE(FindAccount("Jane Doe", nullptr)); }));
  EXPECT_EQ(0, support::SizeOf("VORN.DAT"));
  EXPECT_NE(std::string::npos, LocalBytes().find("\xFE Creating New Data File - VORN.DAT"));

  fake.clock.Set({1992, 2, 29, 23, 59, 0, 0});
  fake.console.output.clear();
  EXPECT_EQ(0, RunInProgram([] { CreateAccount("Jane Doe", -15); }));
  EXPECT_EQ(std::string::npos, LocalBytes().find("Creating New Data File"));
  ASSERT_EQ(1000, support::SizeOf("VORN.DAT"));
  AccountRecord r = ReadAccounts()[0];
  EXPECT_EQ("Jane Doe", r.AccountName.str());
  EXPECT_EQ(-15, r.TimeBalance);
  EXPECT_EQ(0, r.KBytesBalance);
  EXPECT_EQ(1992, r.LastYear);
  EXPECT_EQ(2, r.LastMonth);
  EXPECT_EQ(29, r.LastDay);
  EXPECT_FALSE(r.Deleted);
  for (const auto& n : r.TimeTransferNotices) EXPECT_TRUE(n.FromName.empty());
}

TEST_F(AccountFileTest, CreateDoesNotDuplicateANameAndCutsLongNames) {
  WriteAccounts({support::MakeAccount("John Smith", 10)});
  bool appended = true;
  EXPECT_EQ(0, RunInProgram([&] {
    appended = AppendAccount("John Smith", 99);
    CreateAccount("john smith", 5);  // names match by exact case only
    CreateAccount(std::string(40, 'x'), 1);
    CreateAccount(std::string(35, 'x'), 2);  // the same name once cut
  }));
  EXPECT_FALSE(appended);
  auto recs = ReadAccounts();
  ASSERT_EQ(3u, recs.size());
  EXPECT_EQ(10, recs[0].TimeBalance);
  EXPECT_EQ("john smith", recs[1].AccountName.str());
  EXPECT_EQ(std::string(35, 'x'), recs[2].AccountName.str());
  EXPECT_EQ(1, recs[2].TimeBalance);
}

TEST_F(AccountFileTest, ScansVisitEveryRecordInOrderAndStopEarly) {
  std::vector<AccountRecord> many;
  for (int i = 0; i < 200; ++i) {
    many.push_back(support::MakeAccount("User " + std::to_string(i), i));
  }
  WriteAccounts(many);
  std::vector<int32_t> seen;
  EXPECT_EQ(0, RunInProgram([&] {
    ScanAccounts([&](int32_t index, const AccountRecord& rec) {
      EXPECT_EQ(index, rec.TimeBalance);
      seen.push_back(index);
      return true;
    });
  }));
  ASSERT_EQ(200u, seen.size());
  EXPECT_EQ(199, seen.back());

  AccountRecord found;
  int visited = 0;
  EXPECT_EQ(0, RunInProgram([&] {
    EXPECT_TRUE(FindAccount("User 130", &found));
    EXPECT_FALSE(FindAccount("User 1300", nullptr));
    ScanAccounts([&](int32_t index, const AccountRecord&) {
      ++visited;
      return index < 70;
    });
  }));
  EXPECT_EQ(130, found.TimeBalance);
  EXPECT_EQ(71, visited);
}

TEST_F(AccountFileTest, UpdateChangesTheFirstRecordOfTheNameOnly) {
  WriteAccounts({support::MakeAccount("Al", 1), support::MakeAccount("Bo", 2),
                 support::MakeAccount("Bo", 3)});
  bool missing = true;
  EXPECT_EQ(0, RunInProgram([&] {
    EXPECT_TRUE(UpdateAccountByName("Bo", [](AccountRecord& r) {
      r.TimeBalance += 40;
      return true;
    }));
    // A change that returns false writes nothing.
    EXPECT_TRUE(UpdateAccountByName("Al", [](AccountRecord& r) {
      r.TimeBalance = 999;
      return false;
    }));
    missing = UpdateAccountByName("bo", [](AccountRecord&) { return true; });
  }));
  EXPECT_FALSE(missing);
  auto recs = ReadAccounts();
  EXPECT_EQ(1, recs[0].TimeBalance);
  EXPECT_EQ(42, recs[1].TimeBalance);
  EXPECT_EQ(3, recs[2].TimeBalance);
}

// An update told where the record was found before locks and reads that record
// alone, so another node holding a record ahead of it does not stop it; a record
// moved since (by a purge) is found again by name, and where tells the new place.
TEST_F(AccountFileTest, AnUpdateToldWhereTheRecordWasNeedsOnlyItsLock) {
  WriteAccounts({support::MakeAccount("Al", 1), support::MakeAccount("Bo", 2),
                 support::MakeAccount("Cy", 3)});
  platform::File other;  // another node's descriptor, holding Al's record
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(0, 1000));
  int32_t where = 2;
  EXPECT_EQ(0, RunInProgram([&] {
    EXPECT_TRUE(UpdateAccountByName("Cy", [](AccountRecord& r) {
      r.TimeBalance += 40;
      return true;
    }, &where));
  }));
  EXPECT_EQ(2, where);
  EXPECT_EQ(43, ReadAccounts()[2].TimeBalance);
  other.Close();

  // Bo is gone; Cy is now the second record, and the place given is Bo's old one
  // beyond the end, or a record of another name.
  WriteAccounts({support::MakeAccount("Al", 1), support::MakeAccount("Cy", 43)});
  for (int32_t stale : {2, 0}) {
    where = stale;
    EXPECT_EQ(0, RunInProgram([&] {
      EXPECT_TRUE(UpdateAccountByName("Cy", [](AccountRecord& r) {
        r.TimeBalance += 1;
        return true;
      }, &where));
    }));
    EXPECT_EQ(1, where) << stale;
  }
  EXPECT_EQ(45, ReadAccounts()[1].TimeBalance);
  EXPECT_EQ(1, ReadAccounts()[0].TimeBalance);
}

// The lock of record 5 is bytes 5000 to 5999: free between another node's locks of
// records 4 and 6.
TEST_F(AccountFileTest, AnUpdateLocksExactlyItsRecord) {
  std::vector<AccountRecord> recs;
  for (int i = 0; i < 7; ++i) recs.push_back(support::MakeAccount("U" + std::to_string(i), i));
  WriteAccounts(recs);
  platform::File other;  // another node's descriptor
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(4000, 1000));
  ASSERT_EQ(0, other.TryLock(6000, 1000));
  int32_t where = 5;
  const int64_t before = fake.clock.DelayedMs();
  EXPECT_EQ(0, RunInProgram([&] {
    EXPECT_TRUE(UpdateAccountByName("U5", [](AccountRecord& r) {
      r.TimeBalance = 55;
      return true;
    }, &where));
  }));
  EXPECT_EQ(before, fake.clock.DelayedMs());  // had at the first try
  EXPECT_EQ(55, ReadAccounts()[5].TimeBalance);
  EXPECT_EQ(6, ReadAccounts()[6].TimeBalance);
}

TEST_F(AccountFileTest, ALockHeldByAnotherNodeEndsWithCodeNineAndChangesNothing) {
  WriteAccounts({support::MakeAccount("Al", 1), support::MakeAccount("Bo", 2)});
  platform::File other;
  ASSERT_EQ(0, other.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, other.TryLock(1000, 1000));
  EXPECT_EQ(9, RunInProgram([] {
    UpdateAccountByName("Bo", [](AccountRecord& r) {
      r.TimeBalance = 77;
      return true;
    });
  }));
  // The tries were spread over about two seconds of the clock.
  EXPECT_GE(fake.clock.DelayedMs(), 1900);
  EXPECT_LE(fake.clock.DelayedMs(), 2100);
  EXPECT_EQ(2, ReadAccounts()[1].TimeBalance);
  // The append lock taken by another node holds back a creation the same way.
  ASSERT_EQ(0, other.TryLock(int64_t{1} << 40, 1));
  EXPECT_EQ(9, RunInProgram([] { CreateAccount("Cy", 0); }));
  EXPECT_EQ(2u, ReadAccounts().size());
  other.Close();
  EXPECT_EQ(0, RunInProgram([] { CreateAccount("Cy", 0); }));
  EXPECT_EQ(3u, ReadAccounts().size());
}

// A lock of the whole file, as a purge holds it (or another program), is waited for
// longer than a record's two seconds, but a minute at most; the caller is watched all
// the while, so that a hang-up or the time used up ends the visit as soon as it
// happens.
TEST_F(AccountFileTest, AWholeFileLockIsWaitedForAMinuteAtMostWhileTheCallerIsWatched) {
  WriteAccounts({support::MakeAccount("Bo", 2)});
  platform::File purge;
  ASSERT_EQ(0, purge.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  ASSERT_EQ(0, purge.TryLock(0, (int64_t{1} << 40) + 1));
  const struct {
    const char* what;
    bool remote;
    int16_t minutesLeft;
    int64_t hangUpAfterMs;  // -1: the caller stays
    int code;
    int64_t waitedAtLeastMs, waitedAtMostMs;
  } cases[] = {
      {"nothing else happens", true, 60, -1, 9, 60000, 62100},
      {"the caller hangs up", true, 60, 5000, 1, 5000, 5100},
      // The first look counts a minute; the next boundary is 10:31:00, 45 s on.
      {"the time runs out", false, 2, -1, 2, 44900, 45100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clock.Set({1991, 11, 6, 10, 30, 15, 0});
    fake.comm.SetCarrier(true);
    fake.comm.DropCarrierAt(c.hangUpAfterMs < 0 ? -1 : fake.clock.MonotonicMs() + c.hangUpAfterMs);
    const int64_t before = fake.clock.DelayedMs();
    EXPECT_EQ(c.code, RunInProgram([&] {
      support::ChangeCaller([&](CallerRecord& caller) {
        caller.LocalMode = !c.remote;
        caller.MinutesLeft = c.minutesLeft;
      });
      UpdateAccountByName("Bo", [](AccountRecord& r) {
        r.TimeBalance = 77;
        return true;
      });
    }));
    EXPECT_GE(fake.clock.DelayedMs() - before, c.waitedAtLeastMs);
    EXPECT_LE(fake.clock.DelayedMs() - before, c.waitedAtMostMs);
    EXPECT_EQ(2, ReadAccounts()[0].TimeBalance);
  }
  // Once the lock goes, the same update goes through.
  purge.Close();
  EXPECT_EQ(0, RunInProgram([] {
    UpdateAccountByName("Bo", [](AccountRecord& r) {
      r.TimeBalance = 77;
      return true;
    });
  }));
  EXPECT_EQ(77, ReadAccounts()[0].TimeBalance);
}

TEST_F(AccountFileTest, PurgeRemovesMarkedRecordsAndReplacesTheFileWhole) {
  std::vector<AccountRecord> recs;
  for (int i = 0; i < 150; ++i) {
    AccountRecord r = support::MakeAccount("U" + std::to_string(i), i);
    r.Deleted = i % 3 == 0;
    recs.push_back(r);
  }
  WriteAccounts(recs);
  platform::File before;
  ASSERT_EQ(0, before.Open("VORN.DAT", platform::OpenMode::kReadWrite));
  int32_t removed = 0;
  EXPECT_EQ(0, RunInProgram([&] { removed = PurgeDeletedAccounts(); }));
  EXPECT_EQ(50, removed);
  auto kept = ReadAccounts();
  ASSERT_EQ(100u, kept.size());
  EXPECT_EQ("U1", kept[0].AccountName.str());
  EXPECT_EQ("U2", kept[1].AccountName.str());
  EXPECT_EQ("U149", kept[99].AccountName.str());
  EXPECT_FALSE(support::Exists("VORN.$$$"));
  // A node that held the old file open sees that it was replaced.
  EXPECT_FALSE(before.StillNames("VORN.DAT"));
}

TEST_F(AccountFileTest, AnUpdateOnAReplacedFileFindsItsRecordAgainByName) {
  WriteAccounts({support::MakeAccount("Al", 1), support::MakeAccount("Bo", 2)});
  EXPECT_EQ(0, RunInProgram([] {
    // The scan holds the old file open; meanwhile another node's purge renames a
    // new file over it, in which Bo has moved to record 0.
    ScanAccounts([](int32_t index, const AccountRecord&) {
      if (index != 0) return true;
      support::WriteAccounts({support::MakeAccount("Bo", 20)}, "NEW.DAT");
      EXPECT_EQ(0, platform::RenameFile("NEW.DAT", "VORN.DAT"));
      EXPECT_TRUE(UpdateAccountByName("Bo", [](AccountRecord& r) {
        r.TimeBalance += 5;
        return true;
      }));
      return false;
    });
  }));
  auto recs = ReadAccounts();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(25, recs[0].TimeBalance);
}

TEST_F(AccountFileTest, APartialTailIsIgnoredByScansAndKeptAsideByAnAppend) {
  WriteAccounts({support::MakeAccount("Al", 1), support::MakeAccount("Bo", 2)});
  std::string bytes = support::ReadFile("VORN.DAT");
  std::string tail(500, '\x37');
  tail[0] = 2;
  tail[1] = 'C';
  tail[2] = 'y';
  support::WriteFile("VORN.DAT", bytes + tail);
  EXPECT_EQ(0, RunInProgram([] {
    EXPECT_FALSE(FindAccount("Cy", nullptr));
    int n = 0;
    ScanAccounts([&](int32_t, const AccountRecord&) { return ++n, true; });
    EXPECT_EQ(2, n);
    CreateAccount("Dee", 4);
  }));
  EXPECT_EQ(3000, support::SizeOf("VORN.DAT"));
  auto recs = ReadAccounts();
  ASSERT_EQ(3u, recs.size());
  EXPECT_EQ("Dee", recs[2].AccountName.str());
  EXPECT_EQ(bytes, support::ReadFile("VORN.DAT").substr(0, 2000));
  EXPECT_EQ(tail, support::ReadFile("VORN.BAD"));
}

TEST_F(AccountFileTest, AnAccountFileThatCannotBeOpenedEndsWithSeven) {
  support::MakeDir("VORN.DAT");  // a directory where the file should be
  EXPECT_EQ(7, RunInProgram([] { FindAccount("Al", nullptr); }));
  EXPECT_NE(std::string::npos, LocalBytes().find("Unable to open VORN.DAT - ABORTING!"));
  // The failed open leaves nothing behind: the next run opens the file afresh.
  std::filesystem::remove("VORN.DAT");
  WriteAccounts({support::MakeAccount("Al", 1)});
  bool found = false;
  EXPECT_EQ(0, RunInProgram([&] { found = FindAccount("Al", nullptr); }));
  EXPECT_TRUE(found);
}

}  // namespace
