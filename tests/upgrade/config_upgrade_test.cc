// The configuration files' conversion, their two-digit names, and the copies of the
// 1.0x files kept beside them.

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

// A single character after VORN gets a 0 before it, two or three stay as they are, and the result
// is in capitals. A longer part is cut to eight characters: ABCDEFGHIJ becomes ABCDEFGH.
// VORN12.CFG maps onto itself, the case in which there is nothing to rename.
TEST(UpgradedConfigName, GivesOneDigitNodesTwoDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"VORN5.CFG", "VORN05.CFG"},   {"vorn7.cfg", "VORN07.CFG"},
      {"VORNX.CFG", "VORN0X.CFG"},   {"VORN12.CFG", "VORN12.CFG"},
      {"VORN123.CFG", "VORN123.CFG"}, {"VORNABCDEFGHIJ.CFG", "VORNABCDEFGH.CFG"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(want, UpgradedConfigName(name)) << name;
}

// The copies' names never meet: not each other's, not the account file's VORN.10X.
TEST(KeptCopyName, GivesEveryFileACopyOfItsOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"VORN.DAT", "VORN.10X"},   {"vorn.dat", "VORN.10X"},     {"VORN.CFG", "VORNCFG.10X"},
      {"Vorn.Cfg", "VORNCFG.10X"}, {"VORN5.CFG", "VORN5.10X"},  {"vorn5.cfg", "VORN5.10X"},
      {"VORN05.CFG", "VORN05.10X"}, {"VORN12.CFG", "VORN12.10X"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(want, KeptCopyName(name)) << name;
}

// Conversion leaves the old bytes alone and pads with zeros: 235 bytes and 765 more make the
// 1000-byte record.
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
                     "  Updating VORN05.CFG (V1.0x copy: VORN05.10X)\r\n"
                     "  Updating VORN12.CFG (V1.0x copy: VORN12.10X)\r\n"
                     "  Updating VORN5.CFG (V1.0x copy: VORN5.10X)\r\n"
                     "\a\xFE WARNING - VORN05.CFG already exists; VORN5.CFG keeps its name\r\n"
                     "  Done!\r\n"))
      << out;
  const std::vector<std::pair<std::string, std::string>> want = {
      {"VORN.10X", ""},
      {"VORN.DAT", ""},
      {"VORN05.10X", zeroFive},
      {"VORN05.CFG", Converted(zeroFive)},
      {"VORN12.10X", twelve},
      {"VORN12.CFG", Converted(twelve)},
      {"VORN5.10X", five},
      {"VORN5.CFG", Converted(five)},
  };
  EXPECT_EQ(want, support::Snapshot());
}

// A copy's name that holds something else is never written over, and the file whose
// copy it would be is then not converted; the others are.
TEST(UpgradeConfigFiles, LeavesAFileWhoseCopysNameIsTakenUnconverted) {
  support::ScratchDir dir;
  support::WriteFile("VORN.DAT", "");
  const std::string main = support::OldConfig(1);
  const std::string five = support::OldConfig(5);
  support::WriteFile("VORN.CFG", main);
  support::WriteFile("VORN5.CFG", five);
  support::WriteFile("VORNCFG.10X", "the sysop's own notes\n");

  std::string out;
  EXPECT_EQ(0, upgrade_test::RunUpgrade(&out));
  EXPECT_NE(std::string::npos,
            out.find("\xFE Updating Configuration File(s)\r\n"
                     "  Updating VORN.CFG\r\n"
                     "\a\xFE WARNING - VORNCFG.10X already exists and is no copy of VORN.CFG;\r\n"
                     "            VORN.CFG is not converted: move VORNCFG.10X away and run VORNUPG "
                     "again.\r\n"
                     "  Updating VORN5.CFG (V1.0x copy: VORN5.10X) Renaming to VORN05.CFG\r\n"
                     "  Done!\r\n"))
      << out;
  const std::vector<std::pair<std::string, std::string>> want = {
      {"VORN.10X", ""},
      {"VORN.CFG", main},
      {"VORN.DAT", ""},
      {"VORN05.CFG", Converted(five)},
      {"VORN5.10X", five},
      {"VORNCFG.10X", "the sysop's own notes\n"},
  };
  EXPECT_EQ(want, support::Snapshot());

  // Moved away, the next run converts it; what was converted already stays.
  std::filesystem::rename("VORNCFG.10X", "notes.txt");
  EXPECT_EQ(0, upgrade_test::RunUpgrade(&out));
  EXPECT_NE(std::string::npos, out.find("  Updating VORN.CFG (V1.0x copy: VORNCFG.10X)\r\n")) << out;
  EXPECT_EQ(Converted(main), support::ReadFile("VORN.CFG"));
  EXPECT_EQ(main, support::ReadFile("VORNCFG.10X"));
  EXPECT_EQ(five, support::ReadFile("VORN5.10X"));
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

  support::WriteFile("VORN5.10X", five);  // kept by that run before it converted
  std::string out;
  EXPECT_EQ(0, upgrade_test::RunUpgrade(&out));
  EXPECT_NE(std::string::npos,
            out.find("\xFE Updating Configuration File(s)\r\n"
                     "  Updating VORN5.CFG (V1.0x copy: VORN5.10X) Renaming to VORN05.CFG\r\n"
                     "  Updating VORN7.CFG (V1.0x copy: VORN7.10X) Renaming to VORN07.CFG\r\n"
                     "  Done!\r\n"))
      << out;
  const std::vector<std::pair<std::string, std::string>> want = {
      {"VORN.10X", ""},
      {"VORN.DAT", ""},
      {"VORN05.CFG", Converted(five)},
      {"VORN07.CFG", Converted(seven)},
      {"VORN5.10X", five},
      {"VORN7.10X", seven},
  };
  EXPECT_EQ(want, support::Snapshot());
  // The new file and the copy are no more readable than the old file.
  for (const char* name : {"VORN07.CFG", "VORN7.10X"}) {
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read,
              std::filesystem::status(name).permissions())
        << name;
  }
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
  // An assertion that stops the test, because the offsets below count from the end of this prefix.
  ASSERT_EQ(0u, out.find(prefix)) << out;
  // Nine characters: four hexadecimal digits, a colon and four more.
  const std::string address = out.substr(prefix.size(), 9);
  EXPECT_EQ(':', address[4]);
  EXPECT_EQ(std::string::npos, address.find_first_not_of("0123456789ABCDEF:")) << address;
  // Comparing all that remains also proves that nothing is printed after the report.
  EXPECT_EQ(".\r\n", out.substr(prefix.size() + 9));
}

}  // namespace
