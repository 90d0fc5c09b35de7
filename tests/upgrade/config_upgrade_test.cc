// The configuration files' conversion and their two-digit names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/door_exit.h"
#include "tests/fakes/fakes.h"
#include "tests/support/files.h"
#include "tests/support/release_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/upgrade/upgrade_helpers.h"
#include "upgrade/upgrade.h"

namespace {

TEST(UpgradedConfigName, GivesOneDigitNodesTwoDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"VORN5.CFG", "VORN05.CFG"},   {"vorn7.cfg", "VORN07.CFG"},
      {"VORNX.CFG", "VORN0X.CFG"},   {"VORN12.CFG", "VORN12.CFG"},
      {"VORN123.CFG", "VORN123.CFG"}, {"VORNABCDEFGHIJ.CFG", "VORNABCDEFGH.CFG"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(want, UpgradedConfigName(name)) << name;
}

std::string Converted(const std::string& old) { return old + std::string(765, '\0'); }

TEST(UpgradeConfigFiles, NeverRenamesOntoAnotherFile) {
  support::ScratchDir dir;
  support::WriteFile("VORN.DAT", "");
  const std::string five = support::OldConfig(5);
  const std::string zeroFive = support::OldConfig(50);
  const std::string twelve = support::OldConfig(12);
  support::WriteFile("VORN5.CFG", five);
  support::WriteFile("VORN05.CFG", zeroFive);  // the name VORN5.CFG would take
  support::WriteFile("VORN12.CFG", twelve);    // a name that maps onto itself

  std::string out;
  EXPECT_EQ(0, upgrade_test::RunUpgrade(&out));
  EXPECT_NE(std::string::npos,
            out.find("\xFE Updating Configuration File(s)\r\n"
                     "  Updating VORN05.CFG\r\n"
                     "  Updating VORN12.CFG\r\n"
                     "  Updating VORN5.CFG\r\n"
                     "\a\xFE WARNING - VORN05.CFG already exists; VORN5.CFG keeps its name\r\n"
                     "  Done!\r\n"))
      << out;
  const std::vector<std::pair<std::string, std::string>> want = {
      {"VORN.DAT", ""},
      {"VORN05.CFG", Converted(zeroFive)},
      {"VORN12.CFG", Converted(twelve)},
      {"VORN5.CFG", Converted(five)},
  };
  EXPECT_EQ(want, support::Snapshot());
}

// A run that ended after writing VORN05.CFG but before removing VORN5.CFG left both;
// the next run finishes the conversion instead of taking VORN05.CFG for another
// node's file. A new file keeps the permission bits of the old one.
TEST(UpgradeConfigFiles, FinishesAConversionThatEndedBeforeTheOldFileWasRemoved) {
  support::ScratchDir dir;
  support::WriteFile("VORN.DAT", "");
  const std::string five = support::OldConfig(5);
  const std::string seven = support::OldConfig(7);
  support::WriteFile("VORN5.CFG", five);
  support::WriteFile("VORN05.CFG", Converted(five));
  support::WriteFile("VORN7.CFG", seven);
  for (const char* name : {"VORN5.CFG", "VORN7.CFG"}) {
    std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  }

  std::string out;
  EXPECT_EQ(0, upgrade_test::RunUpgrade(&out));
  EXPECT_NE(std::string::npos,
            out.find("\xFE Updating Configuration File(s)\r\n"
                     "  Updating VORN5.CFG Renaming to VORN05.CFG\r\n"
                     "  Updating VORN7.CFG Renaming to VORN07.CFG\r\n"
                     "  Done!\r\n"))
      << out;
  const std::vector<std::pair<std::string, std::string>> want = {
      {"VORN.DAT", ""},
      {"VORN05.CFG", Converted(five)},
      {"VORN07.CFG", Converted(seven)},
  };
  EXPECT_EQ(want, support::Snapshot());
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read,
            std::filesystem::status("VORN07.CFG").permissions());
}

}  // namespace

namespace {

void FailingWrite() {
  SetExitHook(UpgradeExitHook);
  RunError(101);
}

TEST(UpgradeExitHook, ReportsARunTimeErrorWithItsNumberAndAddress) {
  fakes::FakePlatform fake;
  char name[] = "vornupg";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(101, RunProgram([](int, char**) { FailingWrite(); }, 1, argv));
  const std::string& out = fake.console.output;
  // After the console's colours are reset, the report with the failing address.
  const std::string prefix = "\x1b[0mRuntime error 101 at ";
  ASSERT_EQ(0u, out.find(prefix)) << out;
  const std::string address = out.substr(prefix.size(), 9);
  EXPECT_EQ(':', address[4]);
  EXPECT_EQ(std::string::npos, address.find_first_not_of("0123456789ABCDEF:")) << address;
  EXPECT_EQ(".\r\n", out.substr(prefix.size() + 9));
}

}  // namespace
