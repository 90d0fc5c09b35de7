// The status line's pages, checked against the two bottom rows of the local screen.

#include <gtest/gtest.h>

#include <string>

#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/local_screen.h"
#include "door/windows.h"
#include "tests/fakes/fakes.h"
#include "tests/support/caller.h"

namespace {

// Drives the status line by building, selecting and redrawing its pages, then reads rows 24 and 25
// of the local screen back as text and attributes. The fixture fills in the caller, the node and
// the program title, paints row 23 with dots and parks the cursor, so that ExpectStatusRows can
// also tell whether a redraw disturbed its surroundings. Where a test changes the caller and then
// checks page 1, it calls BuildStatusPages again before selecting the page. Texts given through
// SetStatusTexts have their placeholders filled in by the time the page is on the screen.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A status row: the text from column 2, spaces to column 80.
std::string StatusRow(const std::string& text) {
  // Column 1 stays blank, so a text may have at most 79 characters; a longer one makes the count
  // negative, which turns into a huge length. "Sysop Name: Ann Sysop" has 21, giving 1 + 21 + 58 =
  // 80.
  return " " + text + Spaces(79 - static_cast<int>(text.size()));
}

class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorStartup();  // fake clock: 11-06-91 10:30:15
    // The caller is filled in after DoorStartup, which sets its own figures, such as 5 minutes
    // left.
    support::ChangeCaller([&](CallerRecord& caller) {
      caller.UserName = "John Smith";
      caller.Location = "OSLO, NORWAY";
      caller.BaudText = "14400 BAUD,N,8,1";
      caller.SecurityLevel = 100;
      caller.MinutesLeft = 42;
      caller.AnsiEnabled = true;
      caller.BbsName = "THE BIG BOARD";
      caller.SysopName = "Ann Sysop";
      caller.FlagsText[0] = "X-------";
      caller.FlagsText[1] = "--------";
      caller.FlagsText[2] = "XXXXXXXX";
      caller.FlagsText[3] = "-X-X----";
    });
    SetConfigNode("03");
    SetProgramTitle("Vornex 1.20    ");
    WriteAt(1, 23, 0x1E, std::string(80, '.'));
    LocalGotoXY(7, 12);
  }

  // The ASSERT leaves only this helper at the first wrong cell, which avoids up to 160 failures
  // for one bad redraw; the calling test goes on.
  void ExpectStatusRows(const std::string& top, const std::string& bottom) {
    EXPECT_EQ(LocalScreen.RowText(24), StatusRow(top));
    EXPECT_EQ(LocalScreen.RowText(25), StatusRow(bottom));
    for (int row : {24, 25}) {
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(LocalScreen.AttrAt(row, col), 0x70) << row << "," << col;
    }
    EXPECT_EQ(LocalScreen.RowText(23), std::string(80, '.'));
    EXPECT_EQ(LocalCursorCol(), 7);
    EXPECT_EQ(LocalCursorRow(), 12);
  }

  // Being a member, it is constructed before SetUp runs, so DoorStartup already reads the fake
  // clock.
  fakes::FakePlatform fake_;
};

TEST_F(StatusLineTest, PagesOneToThreeShowTheCallersFigures) {
  BuildStatusPages();
  SelectStatusPage(1);
  EXPECT_TRUE(StatusLine().On);
  // Both rows end at character 77 of the text: 40 + 28 + 9 here and 43 + 23 + 11 below. The title
  // ends level with the line number although it was set with four trailing blanks.
  ExpectStatusRows("John Smith of Oslo, Norway at 14400 Bps " + Spaces(28) + "[Line 03]",
                   "Security: 100    Time : 42 Min       [ANSI]" + Spaces(23) + "Vornex 1.20");

  SelectStatusPage(2);
  ExpectStatusRows("BBS Name:   The Big Board", "Sysop Name: Ann Sysop");

  // Page 3 is rebuilt at every redraw: the clock and the snoop switch move.
  fake_.clock.Advance(5 * 60 * 1000);
  // Switching the local display off does not stop the status rows from being painted; it shows
  // only in the snoop field.
  SetLocalDisplay(false);
  SelectStatusPage(3);
  ExpectStatusRows("Program started on: 11-06-91 at 10:30   Current Time : 10:35   42 Min   Left",
                   "Flags:  A:[X-------]  B:[--------]  C:[XXXXXXXX]  D:[-X-X----]   [Snoop OFF]");
  SetLocalDisplay(true);
  // Negative minutes are shown as they are, and the redraw alone picks them up, without
  // BuildStatusPages.
  support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = -7; });
  UpdateStatusLine();
  ExpectStatusRows("Program started on: 11-06-91 at 10:30   Current Time : 10:35   -7 Min   Left",
                   "Flags:  A:[X-------]  B:[--------]  C:[XXXXXXXX]  D:[-X-X----]   [Snoop ON]");
}

TEST_F(StatusLineTest, LongNamesLeaveNoGapAndTheRowIsCutAt78) {
  support::ChangeCaller([&](CallerRecord& caller) {
    caller.UserName = "Abcdefghijklmnopqrstuvwxyzabcd";  // 30
    caller.Location = "Abcdefghijklmnopqrstuvwxy";       // 25
    caller.AnsiEnabled = false;
  });
  SetProgramTitle("A Title Longer Than Twenty");
  BuildStatusPages();
  SelectStatusPage(1);
  ExpectStatusRows("Abcdefghijklmnopqrstuvwxyzabcd of Abcdefghijklmnopqrstuvwxy at 14400 Bps [Line",
                   "Security: 100    Time : 42 Min       " + Spaces(6) + Spaces(15) + "A Title Longer Than");
}

struct TildeCase {
  const char* baud;
  std::string text;
  std::string shown;
};

// A tilde with a known capital letter becomes a value padded to a fixed width, and any other tilde
// becomes "?". In "~~R" the first tilde has no letter, so it turns into "?" and the second still
// starts a placeholder. After 70 dots the first "~R" fills the row to 78 and the second is lost.
TEST_F(StatusLineTest, PlaceholdersAndTheQuestionMarkRule) {
  const TildeCase cases[] = {
      {"14400 BAUD", "~R|~S|~C|~A|~B|", "42 Min  |100  |10:30|[ANSI]|14400 Bps |"},
      {"14400 BAUD", "~x ~r ~ at end~", "?x ?r ? at end?"},
      {"14400 BAUD", "~~R", "?42 Min  "},
      {"14400 BAUD", "~A~A", "[ANSI][ANSI]"},
      {"14400 BAUD", std::string(70, '.') + "~R~R", std::string(70, '.') + "42 Min  "},
      {"~R x", "<~B>", "<?r Bps    >"},  // a value that itself starts with "~"
      {"LOCAL", "<~B>", "< Bps      >"},  // a connect text without a rate
      {"2400 baud", "<~B>", "<2400 Bps  >"},
  };
  for (const TildeCase& c : cases) {
    support::ChangeCaller([&](CallerRecord& caller) { caller.BaudText = c.baud; });
    SetStatusTexts(9, c.text, "");
    SelectStatusPage(9);
    EXPECT_EQ(LocalScreen.RowText(24), StatusRow(c.shown)) << c.text;
  }

  // A tilde in the caller's name or location is read as a placeholder too.
  support::ChangeCaller([&](CallerRecord& caller) {
    caller.BaudText = "14400 BAUD";
    caller.UserName = "Bob ~Ace";
    caller.Location = "~Z town";
    caller.AnsiEnabled = false;
  });
  BuildStatusPages();
  // The index counts from 0, so Texts[0][0] is the top text of page 1. It is kept as built while
  // the bottom text is replaced, to show that "~A" leaves six blanks when ANSI is off.
  SetStatusTexts(1, StatusLine().Texts[0][0], "~A|");
  SelectStatusPage(1);
  ExpectStatusRows("Bob ?ace of ?z Town at 14400 Bps " + Spaces(35) + "[Line 03]", "      |");
}

TEST_F(StatusLineTest, PageTenHidesTheStatusLine) {
  BuildStatusPages();
  SelectStatusPage(4);  // an empty page still paints the grey rows
  EXPECT_TRUE(StatusLine().On);
  ExpectStatusRows("", "");

  // Page 1 comes first so that page 10 has text to clear as well as the grey colour.
  SelectStatusPage(1);
  SelectStatusPage(10);
  EXPECT_FALSE(StatusLine().On);
  EXPECT_EQ(StatusLine().Page, 10);
  for (int row : {24, 25}) {
    EXPECT_EQ(LocalScreen.RowText(row), Spaces(80));
    EXPECT_EQ(LocalScreen.AttrAt(row, 1), 0x07);
    EXPECT_EQ(LocalScreen.AttrAt(row, 80), 0x07);
  }
  EXPECT_EQ(LocalCursorCol(), 7);
  EXPECT_EQ(LocalCursorRow(), 12);

  // A sysop key handler redraws without looking at the switch: two empty grey rows.
  UpdateStatusLine();
  EXPECT_FALSE(StatusLine().On);
  ExpectStatusRows("", "");
}

}  // namespace
