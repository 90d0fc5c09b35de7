// vornupg run as the sysop runs it: the built program in a scratch bank directory,
// its standard output, its exit code and every file it leaves, byte for byte, the
// copies of the 1.0x files it keeps included.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_helpers.h"
#include "tests/support/files.h"
#include "tests/support/release_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

class UpgradeRunTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    support::WriteFile(dir_ / name, bytes);
  }

  Files Snapshot() const { return support::Snapshot(dir_.Path()); }

  // Starts vornupg in the directory with its standard output on *outFd (a pipe).
  pid_t Start(int* outFd) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      close(pipeFds[1]);
      if (chdir(dir_.Path().c_str()) != 0) _exit(126);
      unsetenv("LT_DEBUG");
      execl(VORN_BINARY_DIR "/vornupg", "vornupg", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    *outFd = pipeFds[0];
    return pid;
  }

  // Runs vornupg in the directory with standard input and output not a terminal;
  // returns the exit code, and what it wrote in *out.
  int Run(std::string* out) {
    int pipeFds[2];
    pid_t pid = Start(&pipeFds[0]);
    if (pid < 0) return -1;
    out->clear();
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out->append(buf, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  support::ScratchDir dir_{support::ScratchDir::Enter::kNo};
};

// An account of both releases: the six daily counters counter + 0 .. counter + 5,
// the last date in 1991, and a first minute notice in slot 3 when from is not empty.
support::AccountFields Holder(const std::string& name, int32_t time, int32_t kbytes, int counter,
                              int month, int day, const std::string& from, int amount,
                              int deleted) {
  support::AccountFields a;
  a.Name = name;
  a.Time = time;
  a.KBytes = kbytes;
  for (int i = 0; i < 6; ++i) a.Counters[i] = static_cast<int16_t>(counter + i);
  a.Month = static_cast<int16_t>(month);
  a.Day = static_cast<int16_t>(day);
  if (!from.empty()) a.TimeNotices = {{}, {}, {from, static_cast<uint16_t>(amount)}};
  a.Deleted = static_cast<uint8_t>(deleted);
  return a;
}

const support::AccountFields kHolders[] = {
    Holder("JOHN SMITH", 120, 300, 1, 11, 6, "", 0, 0),
    Holder("mary mc-donald", -5, 0, 10, 12, 31, "John Smith", 15, 0),
    Holder("SAM O'NEIL JR", 2000000, 65536, 100, 1, 1, "Mary Mc-Donald", 65535, 1),
};

const char kStart[] = "\xFE VORN Upgrade from V1.0x to V1.20\r\n\r\n\xFE Updating VORN.DAT...\r\n";
const char kEnd[] = "\r\n\xFE VORN Upgrade Complete\r\n\x1b[0m";
const char kWarning[] =
    "\a\xFE WARNING - Either the VORN.DAT file has already been updated to V1.20\r\n"
    "            or it is corrupt.\r\n";

TEST_F(UpgradeRunTest, ConvertsAccountsAndConfigurationsOnceAndThenChangesNothing) {
  std::string oldAccounts, newAccounts;
  for (support::AccountFields h : kHolders) {
    oldAccounts += support::OldAccount(h);
    h.Name = h.Name == "JOHN SMITH" ? "John Smith"
             : h.Name == "mary mc-donald" ? "Mary Mc-Donald"
                                          : "Sam O'neil Jr";
    newAccounts += support::NewAccount(h);
  }
  const std::string mainConfig = support::OldConfig(0);
  const std::string nodeConfig = support::OldConfig(5);
  const std::string newerConfig(1000, '\x11');
  Write("VORN.DAT", oldAccounts);
  Write("VORN.CFG", mainConfig);
  Write("VORN5.CFG", nodeConfig);
  Write("VORN7.CFG", newerConfig);

  std::string out;
  ASSERT_EQ(0, Run(&out));
  EXPECT_EQ(std::string(kStart) +
                "  V1.0x copy: VORN.10X\r\n"
                "\r\n  Done!\r\n"
                "\r\n\xFE Updating Configuration File(s)\r\n"
                "  Updating VORN.CFG (V1.0x copy: VORNCFG.10X)\r\n"
                "  Updating VORN5.CFG (V1.0x copy: VORN5.10X) Renaming to VORN05.CFG\r\n"
                "  Done!\r\n" +
                kEnd,
            out);
  // Balance limits 0 (none) and kilobyte transfers off: all of the new part is 0.
  // The 1.0x files are kept as they were.
  const Files converted = {
      {"VORN.10X", oldAccounts},
      {"VORN.CFG", mainConfig + std::string(765, '\0')},
      {"VORN.DAT", newAccounts},
      {"VORN05.CFG", nodeConfig + std::string(765, '\0')},
      {"VORN5.10X", nodeConfig},
      {"VORN7.CFG", newerConfig},
      {"VORNCFG.10X", mainConfig},
  };
  ASSERT_EQ(converted, Snapshot());

  ASSERT_EQ(0, Run(&out));
  EXPECT_EQ(std::string(kStart) + kWarning +
                "\r\n\xFE Updating Configuration File(s)\r\n  Done!\r\n" + kEnd,
            out);
  EXPECT_EQ(converted, Snapshot());

  // Going back as the manual page says gives release 1.0x its files as they were; a
  // later upgrade converts them the same way again.
  const std::pair<const char*, const char*> back[] = {
      {"VORN.10X", "VORN.DAT"}, {"VORNCFG.10X", "VORN.CFG"}, {"VORN5.10X", "VORN5.CFG"}};
  for (const auto& [copy, name] : back) ASSERT_EQ(0, std::rename((dir_ / copy).c_str(), (dir_ / name).c_str()));
  ASSERT_EQ(0, std::remove((dir_ / "VORN05.CFG").c_str()));
  EXPECT_EQ((Files{{"VORN.CFG", mainConfig},
                   {"VORN.DAT", oldAccounts},
                   {"VORN5.CFG", nodeConfig},
                   {"VORN7.CFG", newerConfig}}),
            Snapshot());
  ASSERT_EQ(0, Run(&out));
  EXPECT_EQ(converted, Snapshot());
}

// Any argument is answered and converts nothing: a sysop asking for help must not
// find the bank converted.
TEST_F(UpgradeRunTest, AnArgumentConvertsNothing) {
  const std::string oldAccounts = support::OldAccount(kHolders[0]);
  const std::string config = support::OldConfig(5);
  Write("VORN.DAT", oldAccounts);
  Write("VORN5.CFG", config);
  const Files before = Snapshot();
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out;  // what standard output begins with
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "usage: vornupg\n", ""},
      {{"-h"}, 0, "usage: vornupg\n", ""},
      {{"--version"}, 0, "vornupg (Vornex) " VORN_VERSION "\n", ""},
      {{"/N5"}, 2, "", "vornupg: takes no arguments; nothing was converted\nusage: vornupg\n"},
      {{"--force"}, 2, "", "vornupg: takes no arguments; nothing was converted\nusage: vornupg\n"},
      {{"--help", "now"}, 2, "", "vornupg: takes no arguments; nothing was converted\nusage: vornupg\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    e2e::RunOptions o;
    o.Fast = false;
    const e2e::RunResult r = e2e::RunTool("vornupg", dir_.Path(), c.args, o);
    EXPECT_EQ(c.code, r.ExitCode);
    EXPECT_EQ(0u, r.Out.rfind(c.out, 0)) << r.Out;
    EXPECT_EQ(0u, r.Err.rfind(c.err, 0)) << r.Err;
    EXPECT_EQ("", c.code == 0 ? r.Err : r.Out);
    EXPECT_FALSE(support::Contains(r.Out + r.Err, "Upgrade Complete"));
    EXPECT_EQ(before, Snapshot());
  }
}

TEST_F(UpgradeRunTest, AccountFilesItCannotConvertAreLeftAsTheyAre) {
  // 633 accounts of release 1.20: a length that is also 1000 records of 1.0x.
  std::string release120;
  for (int i = 0; i < 633; ++i) {
    support::AccountFields h = Holder("Caller " + std::to_string(i), i, 2 * i, 0, 1 + i % 12,
                                      1 + i % 28, i % 5 == 0 ? "Sam Sysop" : "", 5, 0);
    h.KBytesTransferred = static_cast<int16_t>(i % 7);
    release120 += support::NewAccount(h);
  }
  const std::string nodeConfig = support::OldConfig(0);

  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string outputStart;
    Files after;
  } cases[] = {
      {"633 accounts of 1.20", [&] { Write("VORN.DAT", release120); },
       std::string(kStart) + kWarning,
       {{"VORN.DAT", release120},
        {"VORN05.CFG", nodeConfig + std::string(765, '\0')},
        {"VORN5.10X", nodeConfig}}},
      {"empty VORN.DAT", [&] { Write("VORN.DAT", ""); },
       std::string(kStart) + "  V1.0x copy: VORN.10X\r\n\r\n  Done!\r\n",
       {{"VORN.10X", ""},
        {"VORN.DAT", ""},
        {"VORN05.CFG", nodeConfig + std::string(765, '\0')},
        {"VORN5.10X", nodeConfig}}},
      // Without VORN.DAT the program stops before the configuration files.
      {"no VORN.DAT", [] {}, std::string(kStart) + "\xFE VORN.DAT file not found\r\n\r\n\x1b[0m",
       {{"VORN5.CFG", nodeConfig}}},
  };
  for (const Case& c : cases) {
    dir_.Clear();
    c.setUp();
    Write("VORN5.CFG", nodeConfig);
    std::string out;
    EXPECT_EQ(0, Run(&out)) << c.what;
    EXPECT_EQ(0u, out.rfind(c.outputStart, 0)) << c.what << "\n" << out;
    EXPECT_EQ(c.after, Snapshot()) << c.what;
  }
}

// A crash at any moment of the conversion leaves VORN.DAT old or new and whole, and
// the node's configuration old under its old name or new under its new one, whole;
// a copy of a 1.0x file is that file whole or not there, and a converted file has it.
// The program is killed at moments spread over a run of a file large enough to take
// some time.
TEST_F(UpgradeRunTest, KilledAtAnyMomentLeavesEveryFileOldOrNewAndWhole) {
  std::string oldAccounts, newAccounts;
  for (int i = 0; i < 20000; ++i) {
    support::AccountFields h = Holder("CALLER " + std::to_string(i), i, 0, 0, 1, 1, "", 0, 0);
    oldAccounts += support::OldAccount(h);
    h.Name = "Caller " + std::to_string(i);
    newAccounts += support::NewAccount(h);
  }
  const std::string oldConfig = support::OldConfig(0);
  const std::string newConfig = oldConfig + std::string(765, '\0');

  // One whole run first: it must convert everything, and its length tells over what
  // span the kills are spread, so that a slow machine (a sanitizer build, a busy
  // CI) is covered as well as a fast one.
  dir_.Clear();
  Write("VORN.DAT", oldAccounts);
  Write("VORN5.CFG", oldConfig);
  const auto began = std::chrono::steady_clock::now();
  std::string out;
  ASSERT_EQ(0, Run(&out));
  const auto spanUs = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
  for (const auto& [name, bytes] : Snapshot()) {
    if (name == "VORN.DAT") {
      EXPECT_EQ(newAccounts, bytes);
    }
    if (name == "VORN05.CFG") {
      EXPECT_EQ(newConfig, bytes);
    }
    EXPECT_NE("VORN5.CFG", name);
  }

  for (int step = 0; step <= 20; ++step) {
    const int64_t delayUs = spanUs * step / 20;
    dir_.Clear();
    Write("VORN.DAT", oldAccounts);
    Write("VORN5.CFG", oldConfig);

    int outFd = -1;
    pid_t pid = Start(&outFd);
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(delayUs));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(outFd);

    std::string accounts, config5, config05, keptAccounts = "<none>", kept5 = "<none>";
    for (const auto& [name, bytes] : Snapshot()) {
      if (name == "VORN.DAT") accounts = bytes;
      if (name == "VORN5.CFG") config5 = bytes;
      if (name == "VORN05.CFG") config05 = bytes;
      if (name == "VORN.10X") keptAccounts = bytes;
      if (name == "VORN5.10X") kept5 = bytes;
    }
    EXPECT_TRUE(accounts == oldAccounts || accounts == newAccounts)
        << "after " << delayUs << " us: VORN.DAT of " << accounts.size() << " bytes";
    EXPECT_TRUE(accounts == oldAccounts ? keptAccounts == "<none>" || keptAccounts == oldAccounts
                                        : keptAccounts == oldAccounts)
        << "after " << delayUs << " us: VORN.10X of " << keptAccounts.size() << " bytes";
    EXPECT_TRUE(config05.empty() ? kept5 == "<none>" || kept5 == oldConfig : kept5 == oldConfig)
        << "after " << delayUs << " us: VORN5.10X of " << kept5.size() << " bytes";
    // Both at once while the old file waits to be removed; never a 1000-byte record
    // under the old name, which release 1.20 would not find.
    EXPECT_TRUE(config05.empty() ? config5 == oldConfig : config05 == newConfig)
        << "after " << delayUs << " us";
    EXPECT_TRUE(config5.empty() || config5 == oldConfig) << "after " << delayUs << " us";
  }
}

// Reads what the program writes into *out until it holds text; false when the output
// ends first.
bool ReadUntil(int fd, const std::string& text, std::string* out) {
  char buf[4096];
  while (out->find(text) == std::string::npos) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Killed during the conversion of each configuration file in turn, then run again:
// whatever the moment, the second run leaves every node's configuration new and
// whole under its 1.20 name, and no old one beside it. Among the files: VORN.CFG (no
// new name), a name that maps onto itself (VORN12.CFG), and one whose new name is a
// different file already there (VORN4.CFG beside VORN04.CFG), which keeps its name.
//
// Each kill follows the program's own progress: it comes once the program has said
// that it is updating the file aimed at, after a pause spread over the time one file
// takes, so that it lands in that file's steps (the write of the new file, its sync,
// the rename, the removal of the old one) or in a later file's, however busy the
// machine is.
TEST_F(UpgradeRunTest, KilledWhileConvertingConfigurationsARerunFinishesEveryNode) {
  Files old = {{"VORN.CFG", support::OldConfig(10)}, {"VORN12.CFG", support::OldConfig(12)}};
  for (int node = 1; node <= 9; ++node) {
    old.emplace_back("VORN" + std::to_string(node) + ".CFG",
                     support::OldConfig(static_cast<uint8_t>(node)));
  }
  const std::string otherFour(1000, '\x44');  // made for node 4 by the 1.20 editor
  // Each file's copy: VORN.CFG's is VORNCFG.10X, VORNn.CFG's VORNn.10X.
  auto copyOf = [](const std::string& name) {
    return name == "VORN.CFG" ? std::string("VORNCFG.10X") : name.substr(0, name.size() - 3) + "10X";
  };
  Files converted = {{"VORN.10X", ""}, {"VORN.DAT", ""}, {"VORN04.CFG", otherFour}};
  for (const auto& [name, bytes] : old) {
    std::string newName = name;
    if (name.size() == 9 && name != "VORN4.CFG") newName.insert(4, "0");
    converted.emplace_back(newName, bytes + std::string(765, '\0'));
    converted.emplace_back(copyOf(name), bytes);
  }
  std::sort(converted.begin(), converted.end());
  // The files the program converts, in the order it takes them (name order).
  std::vector<std::string> order;
  for (const auto& [name, bytes] : old) order.push_back(name);
  std::sort(order.begin(), order.end());
  auto setUp = [&] {
    dir_.Clear();
    Write("VORN.DAT", "");
    Write("VORN04.CFG", otherFour);
    for (const auto& [name, bytes] : old) Write(name, bytes);
  };
  // What a kill or a finished run may leave: the files above and a temporary of the
  // write that was cut off, under a hidden name no search of the BBS matches.
  auto visible = [this] {
    Files files;
    for (auto& file : Snapshot()) {
      if (file.first[0] != '.') files.push_back(std::move(file));
    }
    return files;
  };
  const std::string phase = "\xFE Updating Configuration File(s)\r\n";

  // A whole run first: it converts everything, leaves nothing else behind, and tells
  // about how long one file takes, over which the pauses before the kills are spread.
  setUp();
  int outFd = -1;
  pid_t pid = Start(&outFd);
  ASSERT_GT(pid, 0);
  std::string out;
  ASSERT_TRUE(ReadUntil(outFd, phase, &out)) << out;
  const auto began = std::chrono::steady_clock::now();
  ReadUntil(outFd, "\xFE VORN Upgrade Complete", &out);
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t fileUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - began)
                             .count() /
                         static_cast<int64_t>(order.size());
  close(outFd);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(converted, Snapshot());

  constexpr int kPauses = 5;  // per file: 0, 1/5, ... 4/5 of a file's time
  const int kills = static_cast<int>(order.size()) * kPauses;
  int cutShort = 0;
  for (int step = 0; step < kills; ++step) {
    const std::string& target = order[static_cast<std::size_t>(step) % order.size()];
    const int64_t delayUs = fileUs * (step / static_cast<int>(order.size())) / kPauses;
    setUp();
    pid = Start(&outFd);
    ASSERT_GT(pid, 0);
    out.clear();
    ASSERT_TRUE(ReadUntil(outFd, phase, &out)) << out;
    ASSERT_TRUE(ReadUntil(outFd, "  Updating " + target, &out)) << out;
    if (delayUs > 0) usleep(static_cast<useconds_t>(delayUs));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(outFd);
    if (WIFSIGNALED(status)) ++cutShort;
    const std::string when = "killed " + std::to_string(delayUs) + " us into " + target;

    // Right after the kill: each node's file old under its old name, or new and whole
    // under its new name (both while the old one waits to be removed); its copy the
    // old file whole, or not yet there while the file is old.
    std::map<std::string, std::string> left;
    for (auto& [name, bytes] : visible()) left[name] = bytes;
    for (const auto& [name, bytes] : old) {
      const std::string& oldNow = left[name];
      const bool kept = left.count(copyOf(name)) > 0;
      EXPECT_TRUE(!kept || left[copyOf(name)] == bytes) << copyOf(name) << ", " << when;
      if (name == "VORN.CFG" || name == "VORN12.CFG" || name == "VORN4.CFG") {
        EXPECT_TRUE(oldNow == bytes || oldNow == bytes + std::string(765, '\0'))
            << name << ", " << when;
        EXPECT_TRUE(kept || oldNow == bytes) << name << " converted without its copy, " << when;
        continue;
      }
      std::string newName = name;
      newName.insert(4, "0");
      const std::string& newNow = left[newName];
      EXPECT_TRUE(newNow.empty() ? oldNow == bytes : newNow == bytes + std::string(765, '\0'))
          << name << ", " << when;
      EXPECT_TRUE(oldNow.empty() || oldNow == bytes) << name << ", " << when;
      EXPECT_TRUE(kept || newNow.empty()) << name << " converted without its copy, " << when;
    }
    EXPECT_EQ(otherFour, left["VORN04.CFG"]);

    ASSERT_EQ(0, Run(&out));
    EXPECT_EQ(converted, visible()) << when << ":\n" << out;
  }
  // Most kills came while the program still had files to convert (one that lands
  // late, on a busy machine, may find it ended).
  std::printf("%d of %d kills cut the conversion short\n", cutShort, kills);
  EXPECT_GE(cutShort, kills / 2);
}

}  // namespace
