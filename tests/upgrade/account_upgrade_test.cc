// The account file's conversion: one record byte for byte, the recognition of the
// file's layout, and what vornupg says and leaves behind in each case, the copy of
// the 1.0x file in VORN.10X included.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "tests/support/files.h"
#include "tests/support/release_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/upgrade/upgrade_helpers.h"
#include "upgrade/upgrade.h"

namespace {

using support::AccountFields;
using support::NewAccount;
using support::OldAccount;

// Values a conversion could easily spoil: a hyphenated name in capitals, a negative balance, a
// leap day, an amount using all 16 bits and a record marked deleted.
AccountFields Sample() {
  AccountFields a;
  a.Name = "JOHN MC-DONALD";
  a.Time = 1234567;
  a.KBytes = -42;
  for (int i = 0; i < 6; ++i) a.Counters[i] = static_cast<int16_t>(10 * (i + 1));
  a.Year = 1992;
  a.Month = 2;
  a.Day = 29;
  a.TimeNotices = {{"Mary Jones", 15}, {"Sam Sysop", 65535}};
  a.Deleted = 1;
  return a;
}

// The expected record comes from NewAccount, not from the converter. The two stray bytes are set
// in both images: the 14-character name ends at offset 14, so 20 lies beyond it, and 600 falls in
// the last time notice slot, which starts at 594.
TEST(ConvertAccountRecord, KeepsTheOldBytesProperCasesTheNameAndZeroesTheNewFields) {
  std::string old = OldAccount(Sample());
  old[20] = 'z';   // a position after the name's length: kept as it is
  old[600] = 7;    // a byte inside an empty notice slot: kept as it is

  AccountFields expected = Sample();
  expected.Name = "John Mc-Donald";
  std::string want = NewAccount(expected);
  want[20] = 'z';
  want[600] = 7;

  // Filled with a nonzero pattern, so that any byte the conversion fails to write, above all in
  // 633 to 999, shows up as a difference from the expected zeros.
  std::string got(1000, '\xAA');
  ConvertAccountRecord(reinterpret_cast<const uint8_t*>(old.data()),
                       reinterpret_cast<uint8_t*>(got.data()));
  EXPECT_EQ(want, got);
}

std::string Repeat(const std::function<std::string(int)>& record, int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += record(i);
  return bytes;
}

// Names are in capitals, as the conversion has yet to change them; accounts 0, 3, 6 and so on
// carry a notice, so a file mixes used and empty slots.
AccountFields Numbered(int i) {
  AccountFields a;
  a.Name = "CALLER " + std::to_string(i);
  a.Time = i;
  if (i % 3 == 0) a.TimeNotices = {{"Sam Sysop", 5}};
  return a;
}

// 1.20 accounts whose new fields are in use, as a converted and used file holds them.
AccountFields NumberedNew(int i) {
  // Starts from the same figures as Numbered, but with the name already in the case the conversion
  // gives it.
  AccountFields a = Numbered(i);
  a.Name = "Caller " + std::to_string(i);
  // Runs from 0 to 49 and starts over, so some records still hold zero in the new field.
  a.KBytesTransferred = static_cast<int16_t>(i % 50);
  if (i % 4 == 0) a.KBytesNotices = {{"Mary Jones", 100}};
  return a;
}

// Three records give 1899 or 3000 bytes, and each length divides by only one record size. 633
// records of 1000 bytes and 1000 records of 633 bytes are both 633000 bytes long, so there the
// contents must decide; a file of nothing but zeros is then not taken for 1.0x.
TEST(RecogniseAccountFile, TellsTheLayoutFromTheLengthAndWhereThatFitsBothFromTheRecords) {
  struct Case {
    const char* what;
    std::string bytes;
    AccountFileForm form;
  } cases[] = {
      {"empty", "", AccountFileForm::kRelease10x},
      {"three 1.0x accounts", Repeat([](int i) { return OldAccount(Numbered(i)); }, 3),
       AccountFileForm::kRelease10x},
      {"three 1.20 accounts", Repeat([](int i) { return NewAccount(NumberedNew(i)); }, 3),
       AccountFileForm::kNotRelease10x},
      {"633 1.20 accounts", Repeat([](int i) { return NewAccount(NumberedNew(i)); }, 633),
       AccountFileForm::kNotRelease10x},
      {"633 1.20 accounts, new fields unused",
       Repeat([](int i) { return NewAccount(Numbered(i)); }, 633),
       AccountFileForm::kNotRelease10x},
      {"1000 1.0x accounts", Repeat([](int i) { return OldAccount(Numbered(i)); }, 1000),
       AccountFileForm::kRelease10x},
      {"633000 zero bytes", std::string(633000, '\0'), AccountFileForm::kNotRelease10x},
  };
  // One directory serves all cases, since WriteFile replaces the whole file each time.
  support::ScratchDir dir;
  for (const Case& c : cases) {
    support::WriteFile("VORN.DAT", c.bytes);
    platform::File f;
    // Fatal, because the recognition below needs an open file.
    ASSERT_EQ(0, f.Open("VORN.DAT", platform::OpenMode::kRead));
    EXPECT_EQ(c.form, RecogniseAccountFile(f, static_cast<int64_t>(c.bytes.size()))) << c.what;
  }
}

// The expected output is put together from these pieces; the runs that stop early leave out the
// configuration part and the closing line, but each one ends with the colour reset.
const char kHeader[] = "\xFE VORN Upgrade from V1.0x to V1.20\r\n\r\n\xFE Updating VORN.DAT...\r\n";
const char kConfigPart[] = "\r\n\xFE Updating Configuration File(s)\r\n  Done!\r\n";
const char kComplete[] = "\r\n\xFE VORN Upgrade Complete\r\n";
const char kReset[] = "\x1b[0m";

// Each case prepares a directory, runs the upgrade there and compares the complete output, then
// the account file and its copy.
TEST(UpgradeAccountFile, SaysWhatHappenedAndLeavesWhatItCannotConvert) {
  const std::string old = Repeat([](int i) { return OldAccount(Numbered(i)); }, 3);
  const std::string converted = Repeat([](int i) { return NewAccount(NumberedNew(i)); }, 3);
  // What converting old must yield: proper-cased names and zeros in the new fields. It differs
  // from converted, where those fields are in use.
  const std::string convertedOld = Repeat(
      [](int i) {
        AccountFields a = Numbered(i);
        a.Name = "Caller " + std::to_string(i);
        return NewAccount(a);
      },
      3);
  // Expected for the empty file too, which goes through the same steps as a file with accounts.
  const std::string kept = "  V1.0x copy: VORN.10X\r\n";
  const std::string done = "\r\n  Done!\r\n";
  const std::string copyTaken =
      "\a\xFE WARNING - VORN.10X already exists and is no copy of VORN.DAT;\r\n"
      "            VORN.DAT is not converted: move VORN.10X away and run VORNUPG again.\r\n";
  struct Case {
    const char* what;
    // Called once the case's scratch directory is current, so plain file names land in it.
    std::function<void()> setUp;
    std::string output;
    std::string accountsAfter;  // VORN.DAT afterwards
    std::string copyAfter;      // VORN.10X afterwards ("" when there is none)
  } cases[] = {
      {"missing VORN.DAT", [] {},
       std::string(kHeader) + "\xFE VORN.DAT file not found\r\n\r\n" + kReset, "", ""},
      {"empty VORN.DAT", [] { support::WriteFile("VORN.DAT", ""); },
       std::string(kHeader) + kept + done + kConfigPart + kComplete + kReset, "", ""},
      {"VORN.DAT of 1.0x", [&] { support::WriteFile("VORN.DAT", old); },
       std::string(kHeader) + kept + done + kConfigPart + kComplete + kReset, convertedOld, old},
      // An earlier run kept the copy and was cut short before the conversion.
      {"VORN.10X holding this VORN.DAT",
       [&] {
         support::WriteFile("VORN.DAT", old);
         support::WriteFile("VORN.10X", old);
       },
       std::string(kHeader) + kept + done + kConfigPart + kComplete + kReset, convertedOld, old},
      // A copy of other accounts (an older try, or a converted file) is never written
      // over, and this VORN.DAT is then not converted without one.
      {"VORN.10X holding other accounts",
       [&] {
         support::WriteFile("VORN.DAT", old);
         // The lower-case name checks that an existing copy is found whatever its case, while the
         // warning still spells it in capitals.
         support::WriteFile("vorn.10x", OldAccount(Numbered(7)));
       },
       std::string(kHeader) + copyTaken + kConfigPart + kComplete + kReset, old,
       OldAccount(Numbered(7))},
      {"VORN.DAT of 1.20", [&] { support::WriteFile("VORN.DAT", converted); },
       std::string(kHeader) +
           "\a\xFE WARNING - Either the VORN.DAT file has already been updated to V1.20\r\n"
           "            or it is corrupt.\r\n" +
           kConfigPart + kComplete + kReset,
       converted, ""},
      {"VORN120.DAT cannot be created",
       [&] {
         support::WriteFile("VORN.DAT", OldAccount(Numbered(1)));
         // A directory holding the name makes creating the file fail without relying on
         // permissions, which would not stop a test run as root.
         std::filesystem::create_directory("VORN120.DAT");
       },
       std::string(kHeader) + "\a\xFE Unable to create VORN120.DAT\r\n\r\n" + kReset,
       OldAccount(Numbered(1)), ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, as a VORN.10X left by one would change the outcome of the next.
    support::ScratchDir dir;
    c.setUp();
    std::string out;
    // The exit code is 0 even where the upgrade refuses or stops early, so only the output and the
    // files tell the cases apart.
    EXPECT_EQ(0, upgrade_test::RunUpgrade(&out)) << c.what;
    EXPECT_EQ(c.output, out) << c.what;
    EXPECT_EQ(c.accountsAfter, support::ReadFile("VORN.DAT")) << c.what;
    // Compares contents instead of asking Exists, since in the last case a directory of that name
    // is still there.
    EXPECT_EQ("", support::ReadFile("VORN120.DAT")) << c.what;
    // Looks under the name the case used, because on a file system that tells case apart the
    // capital name would not be found.
    const std::string copyName = support::Exists("vorn.10x") ? "vorn.10x" : "VORN.10X";
    EXPECT_EQ(c.copyAfter, support::ReadFile(copyName)) << c.what;
    // No run may leave this file behind, whether it converted, refused or failed.
    EXPECT_FALSE(support::Exists("VORNUPG.$$$")) << c.what;
  }
}

}  // namespace
