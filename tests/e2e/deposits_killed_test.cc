// A door killed (SIGKILL, a power loss) while it posts a DEDIDIV.EXT: the next run of
// any node finishes the posting, and every line of the file ends up posted exactly
// once, however far the killed one had come.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

constexpr int kAccounts = 20;
constexpr int kLines = 1500;

int64_t TotalMinutes(const std::string& path) {
  int64_t total = 0;
  for (const AccountRecord& r : support::ReadAccounts(path)) total += r.TimeBalance;
  return total;
}

TEST(DepositsKilled, ARunAfterAKillPostsEveryLineOnce) {
  // Killed when about a tenth, half and nine tenths of the lines are posted.
  for (const int share : {10, 50, 90}) {
    SCOPED_TRACE("killed at " + std::to_string(share) + "%");
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    e2e::WriteStandardBank(dir.Path());
    std::vector<AccountRecord> accounts;
    for (int i = 0; i < kAccounts; ++i) accounts.push_back(support::MakeAccount("Caller " + std::to_string(i), 100));
    support::WriteAccounts(accounts, dir / "VORN.DAT");
    // Lines for every account in turn, and a few for accounts still to be created.
    std::string text;
    int64_t minutes = 0;
    for (int l = 0; l < kLines; ++l) {
      const std::string name = l % 500 == 7 ? "NEWCOMER " + std::to_string(l) : "CALLER " + std::to_string(l % kAccounts);
      const int m = 1 + l % 3;
      text += name + ":" + std::to_string(m) + "\r\n";
      minutes += m;
    }
    support::WriteFile(dir / "DEDIDIV.EXT", text);
    const int64_t before = TotalMinutes(dir / "VORN.DAT");

    // An inquiry posts the file at once; it is killed once that share has reached
    // VORN.DAT (a condition on the file, with a generous deadline).
    e2e::Running run = e2e::StartVorn(dir.Path(), {"/I"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool reached = false;
    std::string said;  // the local screen, read as it comes so that the door never waits
    char buf[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      for (ssize_t n; (n = read(run.OutFd, buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
      if (TotalMinutes(dir / "VORN.DAT") - before >= minutes * share / 100) {
        reached = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(run.Pid, SIGKILL);
    const e2e::RunResult killed = e2e::Wait(run);
    ASSERT_TRUE(reached) << said << killed.Out << killed.Err;
    ASSERT_EQ(-1, killed.ExitCode) << "the run ended before it was killed: " << said << killed.Out;

    // The next run, of any node and caller, finishes what the killed one began.
    support::WriteDorInfo(e2e::Caller("CALLER", "1"), dir / "DORINFO1.DEF");
    const e2e::RunResult next = e2e::RunVorn(dir.Path(), {"/I"});
    EXPECT_EQ(7, next.ExitCode) << next.Out << next.Err;
    EXPECT_EQ(before + minutes, TotalMinutes(dir / "VORN.DAT"));
    EXPECT_EQ(kAccounts + kLines / 500, static_cast<int>(support::ReadAccounts(dir / "VORN.DAT").size()));
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      EXPECT_NE(0u, e.path().filename().string().rfind("DEDIDIV", 0)) << e.path().filename();
    }
  }
}

}  // namespace
