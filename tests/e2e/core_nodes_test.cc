// Many nodes at once on one VORN.DAT: real `vorn` processes in inquiry and normal
// mode, one line of the BBS per thread, while another program keeps leaving
// DEDIDIV.EXT files. Afterwards every deposit is in its account exactly once, and
// no account exists twice.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

constexpr int kLines = 12;          // nodes running at once
constexpr int kRunsPerLine = 8;     // visits one after the other on each node
constexpr int kDepositFiles = 24;
constexpr int kLinesPerFile = 6;

std::string NodeText(int node) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", node);
  return buf;
}

// A caller of the BBS: "CALLER 3" in the drop file is the account "Caller 3".
struct Caller {
  std::string first, last, account;
};

std::vector<Caller> Callers() {
  std::vector<Caller> out;
  for (int i = 0; i < 6; ++i) out.push_back({"CALLER", std::to_string(i), "Caller " + std::to_string(i)});
  for (int i = 0; i < 3; ++i) out.push_back({"NEWBIE", std::to_string(i), "Newbie " + std::to_string(i)});
  return out;
}

TEST(CoreNodes, ManyNodesNeitherLoseNorDoublePostNorDuplicateAccounts) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  std::map<std::string, int64_t> expected;
  std::vector<AccountRecord> initial;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    initial.push_back(support::MakeAccount(name, 1000));
    expected[name] = 1000;
  }
  support::WriteAccounts(initial, dir / "VORN.DAT");
  for (int line = 1; line <= kLines; ++line) {
    BankConfigRecord cfg = support::StandardConfig();
    cfg.DropFileDirectory = "node" + NodeText(line) + "\\";
    support::WriteConfig(cfg, dir / ("VORN" + NodeText(line) + ".CFG"));
    std::filesystem::create_directory(dir / ("node" + NodeText(line)));
    support::WriteExitInfo(support::ExitInfo{}, dir / ("node" + NodeText(line) + "/EXITINFO.BBS"));
  }
  const std::vector<Caller> callers = Callers();
  for (const Caller& c : callers) expected.emplace(c.account, 0);

  // The other program: publishes each file only while no DEDIDIV.EXT is waiting
  // (link() never replaces), so that none of its own files is overwritten. It stops
  // when the nodes are done; only the files it published count.
  std::mt19937 random(12345);
  std::vector<std::pair<std::string, std::map<std::string, int64_t>>> files;
  for (int f = 0; f < kDepositFiles; ++f) {
    std::string text;
    std::map<std::string, int64_t> amounts;
    for (int l = 0; l < kLinesPerFile; ++l) {
      const int pick = static_cast<int>(random() % 12);
      std::string name = pick < 9 ? callers[pick].account : "Extra " + std::to_string(pick - 9);
      const int amount = static_cast<int>(random() % 60) - 10;
      amounts[name] += amount;
      if (l % 2) {
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      text += name + ":" + std::to_string(amount) + (l % 3 ? "\r\n" : "\n");
    }
    files.emplace_back(text, amounts);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> published{0};
  std::thread writer([&] {
    for (std::size_t f = 0; f < files.size() && !stop; ++f) {
      const std::string tmp = dir / ("deposit.tmp" + std::to_string(f));
      support::WriteFile(tmp, files[f].first);
      bool done = false;
      while (!stop && !(done = link(tmp.c_str(), (dir / "DEDIDIV.EXT").c_str()) == 0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      unlink(tmp.c_str());
      if (!done) break;
      ++published;
    }
  });

  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> lines;
  for (int line = 1; line <= kLines; ++line) {
    lines.emplace_back([&, line] {
      for (int run = 0; run < kRunsPerLine; ++run) {
        const Caller& c = callers[(line * 7 + run * 5) % callers.size()];
        const std::string drop = dir / ("node" + NodeText(line));
        support::WriteDorInfo(e2e::Caller(c.first, c.last), drop + "/DORINFO1.DEF");
        const bool inquiry = (line + run) % 2 == 0;
        std::vector<std::string> args = {"/N" + NodeText(line)};
        if (inquiry) args.push_back("/I");
        e2e::RunResult r = e2e::RunVorn(dir.Path(), args, e2e::Keys(inquiry ? "" : "Q"));
        const int want = inquiry ? 7 : 0;
        if (r.ExitCode != want) {
          std::lock_guard<std::mutex> lock(mu);
          failures.push_back("node " + NodeText(line) + " run " + std::to_string(run) +
                             ": exit code " + std::to_string(r.ExitCode) + "\n" + r.Out);
        }
      }
    });
  }
  for (std::thread& t : lines) t.join();
  stop = true;
  writer.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  for (int f = 0; f < published; ++f) {
    for (const auto& [name, amount] : files[static_cast<std::size_t>(f)].second) expected[name] += amount;
  }
  std::printf("deposit files published while the nodes ran: %d of %d\n",
              published.load(), kDepositFiles);

  // A last inquiry posts what the nodes left waiting.
  support::WriteDorInfo(e2e::Caller("CALLER", "0"), dir / "node01/DORINFO1.DEF");
  EXPECT_EQ(7, e2e::RunVorn(dir.Path(), {"/N01", "/I"}).ExitCode);
  EXPECT_FALSE(support::Exists(dir / "DEDIDIV.EXT"));

  EXPECT_EQ(0u, support::ReadFile(dir / "VORN.DAT").size() % 1000);
  std::map<std::string, int64_t> found;
  for (const AccountRecord& rec : support::ReadAccounts(dir / "VORN.DAT")) {
    EXPECT_EQ(0u, found.count(rec.AccountName.str())) << "twice: " << rec.AccountName.str();
    found[rec.AccountName.str()] = rec.TimeBalance;
  }
  EXPECT_EQ(expected, found);

  // No claimed deposit file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(0u, name.rfind("DEDIDIV", 0)) << name;
  }
}

}  // namespace
