// A node that meets the sysop's purge waits for it to end instead of ending the visit
// with exit code 9: the purge holds the whole of VORN.DAT while it rewrites it, which
// on a large file takes longer than a record's lock retries.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "door/platform/files.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

// The purge's lock: every record, and the append lock at 2^40.
constexpr int64_t kWholeFile = (int64_t{1} << 40) + 1;

TEST(PurgeWait, ANodeWaitsForAPurgeAndAnOrdinaryHeldLockStillEndsWithNine) {
  e2e::BankDir dir;
  e2e::WriteStandardBank(dir.Path());
  e2e::WriteAccounts(dir / "VORN.DAT", {e2e::MakeAccount("John Smith", 120)});

  // The whole file held (as a purge holds it) for longer than the retries take on the
  // door's fast clock: the inquiry waits and then answers.
  {
    platform::File purge;
    ASSERT_EQ(0, purge.Open(dir / "VORN.DAT", platform::OpenMode::kReadWrite));
    ASSERT_EQ(0, purge.TryLock(0, kWholeFile));
    e2e::Running run = e2e::StartVorn(dir.Path(), {"/I"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    purge.Unlock(0, kWholeFile);
    e2e::RunResult r = e2e::Wait(run);
    EXPECT_EQ(7, r.ExitCode) << r.Out;
    EXPECT_EQ("JOHN SMITH:120\r\n", e2e::ReadFile(dir / "VORN.TYM"));
  }

  // Only the caller's record held, as a node that never lets go: exit code 9.
  {
    platform::File other;
    ASSERT_EQ(0, other.Open(dir / "VORN.DAT", platform::OpenMode::kReadWrite));
    ASSERT_EQ(0, other.TryLock(0, 1000));
    e2e::RunResult r = e2e::RunVorn(dir.Path(), {"/I"});
    EXPECT_EQ(9, r.ExitCode) << r.Out;
  }
}

}  // namespace
