// The small text and date helpers every part uses.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/text_utils.h"
#include "door/time_keeping.h"
#include "tests/fakes/fakes.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

// Checks the text, date and directory helpers against fixed inputs and outputs, mostly at their
// edges: empty texts, negative counts, bytes above 127 and texts that are too long. The last test
// runs DoorStartup under different values of one environment variable and then looks at the
// defaults it leaves behind.
TEST(TextUtils, ProperCase) {
  // A blank or a hyphen starts a new word, an apostrophe does not. A byte above 127 is left alone
  // but still counts as the first letter, so the N after it becomes small.
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN MC-DONALD", "John Mc-Donald"}, {"jane doe", "Jane Doe"},
      {"o'NEIL", "O'neil"},                 {"  two  spaces", "  Two  Spaces"},
      {"\x81NIVERSAL", "\x81niversal"},     {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, ProperCase(in)) << in;
}

// The lowest bit is the leftmost character: 5 is 1 + 4, which marks the first and third places.
TEST(TextUtils, FlagsText) {
  EXPECT_EQ("--------", FlagsText(0));
  EXPECT_EQ("X-------", FlagsText(1));
  EXPECT_EQ("X-X-----", FlagsText(5));
  EXPECT_EQ("-------X", FlagsText(128));
  EXPECT_EQ("XXXXXXXX", FlagsText(255));
}

TEST(TextUtils, TrimPadRepeat) {
  EXPECT_EQ("ab  ", TrimLeft("  ab  "));
  EXPECT_EQ("  ab", TrimRight("  ab  "));
  EXPECT_EQ("   ab", PadLeft("ab", 5));
  // Both pads also cut, and both keep the start of the text, even the one that fills on the left.
  EXPECT_EQ("abc", PadLeft("abcdef", 3));
  EXPECT_EQ("ab   ", PadRight("ab", 5));
  EXPECT_EQ("abc", PadRight("abcdef", 3));
  EXPECT_EQ("", PadRight("abc", 0));
  EXPECT_EQ("***", RepeatChar(3, '*'));
  EXPECT_EQ("", RepeatChar(-2, '*'));
  // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
  // written directly.
  EXPECT_EQ("-2147483648", LongToStr(-2147483647 - 1));
  EXPECT_EQ("JOHN \x82T\xE9", UpperCase("john \x82t\xE9"));
}

TEST(TextUtils, TextsAreCutAtTheirMaximum) {
  Text<5> t = "abcdefgh";
  EXPECT_EQ("abcde", t.str());
  t = "xy";
  EXPECT_EQ(2u, t.size());
}

TEST(TextUtils, DateAndTimeTexts) {
  fakes::FakePlatform fake({1995, 3, 9, 7, 5, 3, 0});
  EXPECT_EQ("03-09-95", DateText());
  EXPECT_EQ("07:05:03", TimeText());
  fake.clock.Set({2005, 12, 31, 23, 59, 59, 0});
  EXPECT_EQ("12-31-05", DateText());
  EXPECT_EQ("23:59:59", TimeText());
}

TEST(TextUtils, DirectorySearchFinds) {
  support::ScratchDir dir;
  support::WriteFile("VORN.HLP", "help");
  support::MakeDir("Sub");
  // Names match in either case, patterns work and a directory counts as a find; an empty name or a
  // missing directory finds nothing.
  EXPECT_TRUE(DirectorySearchFinds("vorn.hlp"));
  EXPECT_TRUE(DirectorySearchFinds("*.HLP"));
  EXPECT_TRUE(DirectorySearchFinds("SUB"));
  EXPECT_FALSE(DirectorySearchFinds(""));
  EXPECT_FALSE(DirectorySearchFinds("NODIR\\VORN.HLP"));
  EXPECT_FALSE(DirectorySearchFinds("*.TXT"));
}

TEST(DoorStartupTest, Switches) {
  fakes::FakePlatform fake;
  const std::pair<const char*, bool> cases[] = {
      {"on", true}, {"ON", true}, {"On", true}, {"ON1", false}, {"", false}, {"off", false}};
  for (const auto& [value, on] : cases) {
    setenv("OUTBUFF", value, 1);
    // The variable is read at startup, so each new value needs another DoorStartup to take effect.
    DoorStartup();
    EXPECT_EQ(on, Writers().OutBuffOn) << value;
  }
  unsetenv("OUTBUFF");
  DoorStartup();
  EXPECT_FALSE(Writers().OutBuffOn);
  EXPECT_EQ(5, CallerInfo().MinutesLeft);
  EXPECT_EQ("01", StatusLine().ConfigNode.str());
  EXPECT_EQ("1", CallerInfo().NodeText.str());
  EXPECT_EQ(15, Writers().ColourCache.Foreground);
  EXPECT_EQ("11-06-91", CallClock().StartDate.str());
  EXPECT_EQ("10:30:15", CallClock().StartTime.str());
}

}  // namespace
