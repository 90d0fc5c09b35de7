// Every file call of vornupg made to fail in turn: the copies of the 1.0x files kept
// through VORNUPG.$$$, the account file streamed through VORN120.DAT and renamed over
// VORN.DAT, and the configuration files rewritten and given their 1.20 names.
// Whatever the failing call, the run ends as the program says (exit code 0 with its
// messages, or the run-time error report with the error's number as the exit code),
// every file is the old one or the new one and whole, a file that is new has its
// whole old copy beside it, a copy is the old file or not there at all, nothing of
// the work is left behind, and a run after it finishes the upgrade.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "door/door_exit.h"
#include "platform/file_faults.h"
#include "tests/fakes/fakes.h"
#include "tests/support/fault_walk.h"
#include "tests/support/files.h"
#include "tests/support/release_files.h"
#include "tests/support/scratch_dir.h"
#include "upgrade/upgrade.h"

namespace {

using Files = std::map<std::string, std::string>;

// The configurations converted: VORN.CFG (no new name), VORN5.CFG (VORN05.CFG),
// VORN12.CFG (its own name), VORN4.CFG (whose new name is another file already there,
// so it keeps its own). VORN7.CFG is of 1.20 already and stays as it is.
struct Node {
  const char* Name;
  const char* NewName;
  uint8_t Seed;
};
const Node kNodes[] = {
    {"VORN.CFG", "VORN.CFG", 10},
    {"VORN12.CFG", "VORN12.CFG", 12},
    {"VORN4.CFG", "VORN4.CFG", 4},
    {"VORN5.CFG", "VORN05.CFG", 5},
};

class UpgradeFaultsTest : public ::testing::Test {
 protected:
  UpgradeFaultsTest() {
    // More accounts than one read and write of the conversion take, so that the
    // walk also fails a batch in the middle of the file.
    for (int i = 0; i < 300; ++i) {
      support::AccountFields a;
      a.Name = "CALLER " + std::to_string(i);
      a.Time = 10 * i;
      a.KBytes = i;
      oldAccounts_ += support::OldAccount(a);
      a.Name = "Caller " + std::to_string(i);
      newAccounts_ += support::NewAccount(a);
    }
    for (const Node& n : kNodes) {
      before_[n.Name] = support::OldConfig(n.Seed);
      after_[n.NewName] = before_[n.Name] + std::string(765, '\0');
      after_[KeptCopyName(n.Name)] = before_[n.Name];
    }
    before_["VORN04.CFG"] = after_["VORN04.CFG"] = std::string(1000, '\x44');
    before_["VORN7.CFG"] = after_["VORN7.CFG"] = std::string(1000, '\x77');
    before_["VORN.DAT"] = oldAccounts_;
    after_["VORN.DAT"] = newAccounts_;
    after_["VORN.10X"] = oldAccounts_;
  }

  // A copy is the old file whole, or not there; a file that is converted has it.
  void CheckCopy(const std::string& name, bool converted) {
    const std::string copy = KeptCopyName(name);
    if (left_.count(copy)) {
      EXPECT_EQ(before_[name], left_[copy]) << copy;
    } else {
      EXPECT_FALSE(converted) << name << " converted without its copy " << copy;
    }
  }

  // vornupg in the bank's directory as the setup left it, the faults armed from its
  // start.
  support::FileCallCounts Run(const std::vector<platform::FileFault>& faults) {
    dir_.Clear();
    for (const auto& [name, bytes] : before_) support::WriteFile(name, bytes);
    support::FileCallCounts counts{};
    code_ = RunOnce(faults, &out_, &counts);
    left_.clear();
    for (auto& [name, bytes] : support::Snapshot()) left_[name] = std::move(bytes);
    return counts;
  }

  int RunOnce(const std::vector<platform::FileFault>& faults, std::string* out,
              support::FileCallCounts* counts = nullptr) {
    fakes::FakePlatform fake;
    char name[] = "vornupg";
    char* argv[] = {name, nullptr};
    platform::SetFileFaults(faults);
    const int code = RunProgram(UpgradeMain, 1, argv);
    if (counts) *counts = support::FileCallsNow();
    fired_ = platform::FileFaultsFired();
    platform::ClearFileFaults();
    *out = fake.console.output;
    return code;
  }

  // The end the program gave, and the files as it left them.
  void CheckEnd() {
    EXPECT_GE(fired_, 1) << "the call that was to fail was not made";
    const bool accountsOld = left_["VORN.DAT"] == oldAccounts_;
    EXPECT_TRUE(accountsOld || left_["VORN.DAT"] == newAccounts_)
        << "VORN.DAT of " << left_["VORN.DAT"].size() << " bytes";
    CheckCopy("VORN.DAT", !accountsOld);

    for (const Node& n : kNodes) {
      const std::string& old = before_[n.Name];
      const std::string& converted = after_[n.NewName];
      const std::string oldNow = left_.count(n.Name) ? left_[n.Name] : "<none>";
      if (std::string(n.Name) == n.NewName || std::string(n.Name) == "VORN4.CFG") {
        EXPECT_TRUE(oldNow == old || oldNow == old + std::string(765, '\0')) << n.Name;
        CheckCopy(n.Name, oldNow != old);
        continue;
      }
      // Old under the old name, or new under the new one; both while the old one
      // waits to be removed.
      const std::string newNow = left_.count(n.NewName) ? left_[n.NewName] : "<none>";
      EXPECT_TRUE(newNow == "<none>" ? oldNow == old : newNow == converted) << n.Name;
      EXPECT_TRUE(oldNow == "<none>" || oldNow == old) << n.Name;
      CheckCopy(n.Name, newNow != "<none>");
    }
    EXPECT_EQ(before_["VORN04.CFG"], left_["VORN04.CFG"]);
    EXPECT_EQ(before_["VORN7.CFG"], left_["VORN7.CFG"]);

    // Nothing else: no VORN120.DAT, no VORNUPG.$$$, no temporary of a whole-file
    // write.
    std::set<std::string> known;
    for (const auto& [name, bytes] : before_) known.insert(name);
    for (const auto& [name, bytes] : after_) known.insert(name);
    for (const auto& [name, bytes] : left_) EXPECT_TRUE(known.count(name)) << "left behind: " << name;

    const std::string complete = "\r\n\xFE VORN Upgrade Complete\r\n";
    if (code_ == 0) {
      if (support::Contains(out_, "\xFE VORN.DAT file not found\r\n") ||
          support::Contains(out_, "\a\xFE Unable to create VORN120.DAT\r\n")) {
        // Stopped before anything changed.
        EXPECT_FALSE(support::Contains(out_, complete)) << out_;
        for (const auto& [name, bytes] : before_) EXPECT_EQ(bytes, left_[name]) << name;
      } else {
        EXPECT_TRUE(support::Contains(out_, complete)) << out_;
        // A file it could not read is left alone with the warning; everything else is
        // done.
        const bool warned = support::Contains(out_, "\a\xFE WARNING - Either the VORN.DAT file");
        EXPECT_EQ(warned, accountsOld) << out_;
        Files expected = after_;
        if (warned) expected["VORN.DAT"] = oldAccounts_;
        EXPECT_EQ(expected, left_) << out_;
      }
    } else {
      // The run-time error report, with the error's number as the exit code, and
      // nothing after it.
      const std::string report = "Runtime error " + std::to_string(code_) + " at ";
      const std::size_t at = out_.find(report);
      ASSERT_NE(std::string::npos, at) << "exit code " << code_ << ": " << out_;
      const std::string rest = out_.substr(at + report.size());
      // "XXXX:YYYY." and the line end, the last the program writes.
      ASSERT_EQ(12u, rest.size()) << rest;
      for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
        EXPECT_NE(std::string::npos, std::string("0123456789ABCDEF").find(rest[i])) << rest;
      }
      EXPECT_EQ(":", rest.substr(4, 1));
      EXPECT_EQ(".\r\n", rest.substr(9));
      EXPECT_FALSE(support::Contains(out_, complete)) << out_;
    }
  }

  // A run with nothing failing finishes what the one before left.
  void CheckRerunFinishes() {
    std::string out;
    EXPECT_EQ(0, RunOnce({}, &out)) << out;
    Files now;
    for (auto& [name, bytes] : support::Snapshot()) now[name] = std::move(bytes);
    EXPECT_EQ(after_, now) << out;
  }

  support::ScratchDir dir_;
  std::string oldAccounts_, newAccounts_;
  Files before_, after_;
  int code_ = -1;
  int64_t fired_ = 0;
  std::string out_;
  Files left_;
};

TEST_F(UpgradeFaultsTest, EveryCallFailingLeavesOldOrNewFilesAndARerunFinishes) {
  Run({});
  ASSERT_EQ(0, code_) << out_;
  ASSERT_EQ(after_, left_) << out_;
  support::WalkEveryCall(
      [&](const std::vector<platform::FileFault>& faults) { return Run(faults); },
      [&](const support::FaultKind&) {
        CheckEnd();
        CheckRerunFinishes();
      });
}

}  // namespace
