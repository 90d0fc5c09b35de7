// The window routines, checked against the cells of the local screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/local_screen.h"
#include "door/windows.h"
#include "tests/fakes/fakes.h"

namespace {

// A console that keeps a copy of the cells at every presentation.
class RecordingConsole : public fakes::FakeConsole {
 public:
  // The frame is stored as a copy, because the same screen cells go on changing with the next step
  // of the window.
  void Present(const platform::ScreenImage& image) override {
    FakeConsole::Present(image);
    frames.push_back(image);
  }
  std::vector<platform::ScreenImage> frames;
};

class WindowsTest : public ::testing::Test {
 protected:
  // The recorder must be the current console before anything is drawn. LocalScreen is shared by
  // all tests, so the reset removes what an earlier one drew.
  void SetUp() override {
    platform::SetConsole(&console_);
    LocalScreen.Reset();
  }
  // Every cell holds '.' in attribute 1Eh, so that untouched cells show.
  void FillWithDots() {
    // The cells are set directly, not through the window routines under test.
    for (auto& row : LocalScreen.Image().cells) {
      for (auto& cell : row) cell = {'.', 0x1E};
    }
  }
  fakes::FakePlatform fake_;
  RecordingConsole console_;
};

struct Box {
  int x1, y1, x2, y2;
  bool operator==(const Box&) const = default;
};

// The smallest rectangle around the cells of one attribute.
Box Extent(const platform::ScreenImage& image, uint8_t attr) {
  // The box starts inside out, so the first matching cell sets all four sides; if no cell matches,
  // it stays {99, 99, 0, 0}. The cells are indexed from 0, the box counts from 1 like the
  // arguments of the window routines.
  Box b{99, 99, 0, 0};
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (image.cells[r - 1][c - 1].attr != attr) continue;
      b.x1 = std::min(b.x1, c);
      b.y1 = std::min(b.y1, r);
      b.x2 = std::max(b.x2, c);
      b.y2 = std::max(b.y2, r);
    }
  }
  return b;
}

std::string Dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }

TEST(FillTextTest, CountsAboveTheScreenWidthGiveOneCopy) {
  EXPECT_EQ(FillText(0, 'x'), "");
  EXPECT_EQ(FillText(-3, 'x'), "");
  EXPECT_EQ(FillText(1, 'x'), "x");
  EXPECT_EQ(FillText(80, '-'), std::string(80, '-'));
  EXPECT_EQ(FillText(81, ' '), " ");
  // The background goes into the upper four bits: 14 on 1 is 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(TextAttribute(15, 0), 0x0F);
  EXPECT_EQ(TextAttribute(0, 7), 0x70);
  EXPECT_EQ(TextAttribute(14, 1), 0x1E);
}

// Styles 0 to 4 pick a set of characters. In the cases with a larger number, that number is itself
// the character used for every part: 42 is '*' and 219 is 0xDB.
struct StyleCase {
  int style;
  const char* chars;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
};

TEST_F(WindowsTest, DrawFrameUsesTheStyleCharacters) {
  const StyleCase cases[] = {
      {0, "      "},
      {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
      {3, "\xD6\xB7\xD3\xBD\xC4\xBA"},
      {4, "\xD5\xB8\xD4\xBE\xCD\xB3"},
      {42, "******"},
      {219, "\xDB\xDB\xDB\xDB\xDB\xDB"},
  };
  for (const StyleCase& c : cases) {
    FillWithDots();
    DrawFrame(10, 5, 15, 8, 12, 1, c.style);
    const std::string ch = c.chars;
    // Columns 10 to 15 leave four between the corners.
    const std::string h(4, ch[4]);
    // Eight characters from offset 8 are columns 9 to 16, so one dot on either side shows that the
    // frame stays within its columns.
    EXPECT_EQ(LocalScreen.RowText(5).substr(8, 8), "." + ch.substr(0, 1) + h + ch.substr(1, 1) + ".")
        << c.style;
    for (int row : {6, 7}) {
      EXPECT_EQ(LocalScreen.RowText(row).substr(8, 8), "." + ch.substr(5, 1) + "...." + ch.substr(5, 1) + ".")
          << c.style;
    }
    EXPECT_EQ(LocalScreen.RowText(8).substr(8, 8), "." + ch.substr(2, 1) + h + ch.substr(3, 1) + ".")
        << c.style;
    EXPECT_EQ(LocalScreen.RowText(4), Dots(80));
    EXPECT_EQ(LocalScreen.RowText(9), Dots(80));
    // The frame is drawn in 12 on 1, which is 0x1C, to differ from the 0x1E of the dots.
    EXPECT_EQ(LocalScreen.AttrAt(5, 10), 0x1C);
    EXPECT_EQ(LocalScreen.AttrAt(7, 15), 0x1C);
    EXPECT_EQ(LocalScreen.AttrAt(6, 12), 0x1E);  // inside: not touched
  }
}

// With only two rows there is no row between the edges, so no side pieces or filling may appear.
// The first box also reaches column 80 of the last row, where one character too many would run off
// the screen.
TEST_F(WindowsTest, TwoRowBoxDrawsTopAndBottomEdgesOnly) {
  FillWithDots();
  FramedBox(1, 24, 80, 25, 0, 7, 0);
  EXPECT_EQ(LocalScreen.RowText(23), Dots(80));
  for (int row : {24, 25}) {
    EXPECT_EQ(LocalScreen.RowText(row), std::string(80, ' '));
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(LocalScreen.AttrAt(row, col), 0x70) << row << "," << col;
  }

  FillWithDots();
  FramedBox(5, 3, 10, 4, 15, 0, 1);
  EXPECT_EQ(LocalScreen.RowText(2), Dots(80));
  EXPECT_EQ(LocalScreen.RowText(3), Dots(4) + "\xDA\xC4\xC4\xC4\xC4\xBF" + Dots(70));
  EXPECT_EQ(LocalScreen.RowText(4), Dots(4) + "\xC0\xC4\xC4\xC4\xC4\xD9" + Dots(70));
  EXPECT_EQ(LocalScreen.RowText(5), Dots(80));
}

TEST_F(WindowsTest, FramedBoxFillsInsideAndFillBoxStopsAtColumn80) {
  FillWithDots();
  FramedBox(3, 2, 7, 5, 15, 1, 2);
  EXPECT_EQ(LocalScreen.RowText(3).substr(2, 5), "\xBA   \xBA");
  EXPECT_EQ(LocalScreen.AttrAt(3, 4), 0x1F);

  FillWithDots();
  // Columns 75 to 90 are cut to the six up to column 80. Without the cut, the other ten cells of
  // each row would land at the start of the next one, since WriteAt runs on.
  FillBox(75, 3, 90, 4, 0, 3);
  EXPECT_EQ(LocalScreen.RowText(3), Dots(74) + "      ");
  EXPECT_EQ(LocalScreen.RowText(4), Dots(74) + "      ");
  EXPECT_EQ(LocalScreen.RowText(5), Dots(80));  // nothing ran on into the next row
  EXPECT_EQ(LocalScreen.AttrAt(4, 80), 0x30);
  FillBox(1, 10, 80, 9, 0, 3);  // bottom above top: nothing
  EXPECT_EQ(LocalScreen.RowText(9), Dots(80));
  EXPECT_EQ(LocalScreen.RowText(10), Dots(80));
}

TEST_F(WindowsTest, WritesRunOnInScreenOrderAndNeverLeaveTheCells) {
  FillWithDots();
  // Three characters fit in columns 78 to 80 and the other two go on in row 2.
  WriteAt(78, 1, 0x4F, "ABCDE");
  EXPECT_EQ(LocalScreen.RowText(1), Dots(77) + "ABC");
  EXPECT_EQ(LocalScreen.RowText(2), "DE" + Dots(78));
  EXPECT_EQ(LocalScreen.AttrAt(2, 2), 0x4F);
  // Only two cells are left on the screen, so "YZ" is dropped; nothing wraps round to the top.
  WriteAt(79, 25, 0x4F, "WXYZ");
  EXPECT_EQ(LocalScreen.RowText(25), Dots(78) + "WX");
  // The seven characters take columns -5 to 1, so only the last one is on the screen.
  WriteAt(-5, 1, 0x4F, "1234567");  // only the cells from (1, 1) on are written
  EXPECT_EQ(LocalScreen.RowText(1).substr(0, 2), "7.");
  // A start beyond the last row writes nothing; it is not moved back to row 25, which still ends
  // in "WX".
  WriteAt(1, 30, 0x4F, "far");
  WriteAt(1000000, 1000000, 0x4F, "far");
  EXPECT_EQ(LocalScreen.RowText(25), Dots(78) + "WX");

}

// The screen is left as Reset made it, in attribute 0x07, so Extent finds just the cells painted
// in the window's 0x0F.
TEST_F(WindowsTest, ExplodeWindowGrowsFromTheMiddle) {
  // The information window: wide, so it grows one column a side per step.
  ExplodeWindow(1, 2, 79, 14, 15, 0, 2);
  std::vector<Box> steps;
  for (const auto& frame : console_.frames) steps.push_back(Extent(frame, 0x0F));
  ASSERT_GE(steps.size(), 6u);
  EXPECT_EQ(steps[0], (Box{39, 7, 42, 10}));
  EXPECT_EQ(steps[1], (Box{38, 6, 43, 11}));
  EXPECT_EQ(steps[4], (Box{35, 3, 46, 14}));
  // The first box lies one row above and two rows below the middle row 8, so the bottom reaches 14
  // at step 4 and stays there while the top still moves from 3 to 2.
  EXPECT_EQ(steps[5], (Box{34, 2, 47, 14}));
  for (std::size_t i = 1; i < steps.size(); ++i) {
    EXPECT_LE(steps[i].x1, steps[i - 1].x1);
    EXPECT_GE(steps[i].x2, steps[i - 1].x2);
  }
  EXPECT_EQ(steps.back(), (Box{1, 2, 79, 14}));
  EXPECT_EQ(LocalScreen.RowText(2), "\xC9" + std::string(77, '\xCD') + "\xBB ");
  EXPECT_EQ(LocalScreen.RowText(8), "\xBA" + std::string(77, ' ') + "\xBA ");
  EXPECT_EQ(LocalScreen.RowText(14), "\xC8" + std::string(77, '\xCD') + "\xBC ");
  EXPECT_EQ(LocalScreen.AttrAt(8, 40), 0x0F);
  // Column 80 and the rows just above and below the window keep the attribute from the reset.
  EXPECT_EQ(LocalScreen.AttrAt(8, 80), 0x07);
  EXPECT_EQ(LocalScreen.AttrAt(1, 1), 0x07);
  EXPECT_EQ(LocalScreen.AttrAt(15, 1), 0x07);
}

TEST_F(WindowsTest, ExplodeWindowOfANarrowBoxStartsAtFullWidth) {
  ExplodeWindow(10, 3, 12, 15, 14, 1, 1);
  std::vector<Box> steps;
  for (const auto& frame : console_.frames) steps.push_back(Extent(frame, 0x1E));
  // The three columns are there from the first frame, and only the height grows. The top needs
  // five steps from 8 to 3, the bottom four from 11 to 15.
  const std::vector<Box> expected = {
      {10, 8, 12, 11}, {10, 7, 12, 12}, {10, 6, 12, 13}, {10, 5, 12, 14},
      {10, 4, 12, 15}, {10, 3, 12, 15},
  };
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(LocalScreen.RowText(3).substr(9, 3), "\xDA\xC4\xBF");
  EXPECT_EQ(LocalScreen.RowText(9).substr(9, 3), "\xB3 \xB3");
  EXPECT_EQ(LocalScreen.RowText(15).substr(9, 3), "\xC0\xC4\xD9");

  // A tall box grows two columns a side per step, one row.
  console_.frames.clear();
  // The window drawn before has the same 0x1E, so its cells would be counted in every extent of
  // the next one.
  LocalScreen.Reset();
  ExplodeWindow(10, 3, 21, 20, 14, 1, 1);
  steps.clear();
  for (const auto& frame : console_.frames) steps.push_back(Extent(frame, 0x1E));
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], (Box{14, 10, 17, 13}));
  EXPECT_EQ(steps[1], (Box{12, 9, 19, 14}));
  EXPECT_EQ(steps[2], (Box{10, 8, 21, 15}));
  EXPECT_EQ(steps[3], (Box{10, 7, 21, 16}));
  EXPECT_EQ(steps.back(), (Box{10, 3, 21, 20}));
  // The full width is reached at step 2, but the top needs seven steps from row 10 to row 3; with
  // the first frame that makes eight.
  EXPECT_EQ(steps.size(), 8u);

  // A rectangle given inside out ends after its one step and the final box.
  const std::size_t before = console_.frames.size();
  ExplodeWindow(20, 20, 10, 10, 14, 1, 1);
  EXPECT_EQ(console_.frames.size() - before, 2u);
}

}  // namespace
