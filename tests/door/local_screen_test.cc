// The ANSI interpreter of the local screen, checked against the cells it leaves.

#include <gtest/gtest.h>

#include <string>

#include "door/local_screen.h"
#include "door/windows.h"
#include "tests/fakes/fakes.h"

namespace {

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A row's text as the screen holds it: the given start and spaces to column 80.
std::string Row(const std::string& start) { return start + Spaces(80 - static_cast<int>(start.size())); }

struct Cursor {
  int row, col;
};

Cursor CursorOf(const AnsiScreen& s) { return {s.Image().cursorRow, s.Image().cursorCol}; }

// Fills every row with its own letter, 'A' for row 1, in attribute 1Eh.
void FillLetters(AnsiScreen& s) {
  s.Feed("\x1b[0;1;33;44m");
  for (int r = 1; r <= 25; ++r) {
    s.Feed("\x1b[" + std::to_string(r) + ";1H" + std::string(r == 25 ? 79 : 80, static_cast<char>('A' + r - 1)));
  }
  s.Feed("\x1b[m");
}

struct SgrCase {
  const char* seq;
  uint8_t attr;
};

TEST(AnsiScreenTest, SgrSetsTheAttributeOfFollowingText) {
  const SgrCase cases[] = {
      {"\x1b[0;1;33;40m", 0x0E},               // yellow on black
      {"\x1b[0;1;37;40m", 0x0F},               // white
      {"\x1b[0;0;32;40m", 0x02},               // green: bold off by the reset
      {"\x1b[1;5;31;40m", 0x8C},               // blinking light red
      {"\x1b[0;0;36;44m", 0x13},               // cyan on blue
      {"\x1b[35;46m", 0x35},                   // magenta on cyan, from 07
      {"\x1b[1;31m\x1b[m", 0x07},              // empty SGR resets
      {"\x1b[1;34m\x1b[39m", 0x0F},            // default foreground keeps bold
      {"\x1b[41m\x1b[49m", 0x07},              // default background
      {"\x1b[1;5m\x1b[22;25m", 0x07},          // bold and blink off
      {"\x1b[7m", 0x70},                       // reverse
      {"\x1b[7m\x1b[31m", 0x40},               // colour while reversed lands behind
      {"\x1b[7m\x1b[31m\x1b[27m", 0x04},       // reverse off
      {"\x1b[1;33;44m\x1b[0m", 0x07},          // reset
  };
  for (const SgrCase& c : cases) {
    AnsiScreen s;
    s.Feed(c.seq);
    s.Feed("X");
    EXPECT_EQ(s.RowText(1), Row("X")) << c.seq;
    EXPECT_EQ(s.AttrAt(1, 1), c.attr) << c.seq;
    EXPECT_EQ(s.Attribute(), c.attr) << c.seq;
  }
}

struct MoveCase {
  const char* seq;
  int row, col;
};

TEST(AnsiScreenTest, CursorPositionAndMovesStayOnTheScreen) {
  const MoveCase cases[] = {
      {"\x1b[5;10H", 5, 10},
      {"\x1b[5;10f", 5, 10},
      {"\x1b[5;10H\x1b[H", 1, 1},
      {"\x1b[;7H", 1, 7},
      {"\x1b[9H", 9, 1},
      {"\x1b[0;0H", 1, 1},
      {"\x1b[30;90H", 25, 80},
      {"\x1b[10;10H\x1b[3A", 7, 10},
      {"\x1b[10;10H\x1b[A", 9, 10},
      {"\x1b[10;10H\x1b[2B", 12, 10},
      {"\x1b[10;10H\x1b[C", 10, 11},
      {"\x1b[10;10H\x1b[0D", 10, 9},
      {"\x1b[10;10H\x1b[99A", 1, 10},
      {"\x1b[10;10H\x1b[99B", 25, 10},
      {"\x1b[10;10H\x1b[99C", 10, 80},
      {"\x1b[10;10H\x1b[99D", 10, 1},
      {"\x1b[10;10H\x1b[99999999999999999999A", 1, 10},
      {"\x1b[4;6H\x1b[s\x1b[20;70H\x1b[u", 4, 6},
      {"\x1b[4;6H\x1b" "7\x1b[20;70H\x1b" "8", 4, 6},
  };
  for (const MoveCase& c : cases) {
    AnsiScreen s;
    s.Feed(c.seq);
    EXPECT_EQ(CursorOf(s).row, c.row) << c.seq;
    EXPECT_EQ(CursorOf(s).col, c.col) << c.seq;
    EXPECT_EQ(s.RowText(1), Row("")) << c.seq;
  }
}

TEST(AnsiScreenTest, ErasesClearInTheCurrentAttribute) {
  {
    AnsiScreen s;
    FillLetters(s);
    s.Feed("\x1b[44m\x1b[3;5H\x1b[2J");
    EXPECT_EQ(CursorOf(s).row, 1);
    EXPECT_EQ(CursorOf(s).col, 1);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.RowText(r), Row("")) << r;
    EXPECT_EQ(s.AttrAt(25, 80), 0x17);
  }
  {
    AnsiScreen s;
    FillLetters(s);
    s.Feed("\x1b[3;5H\x1b[J");
    EXPECT_EQ(s.RowText(2), std::string(80, 'B'));
    EXPECT_EQ(s.RowText(3), Row("CCCC"));
    EXPECT_EQ(s.RowText(4), Row(""));
    EXPECT_EQ(s.AttrAt(3, 5), 0x07);
    EXPECT_EQ(s.AttrAt(3, 4), 0x1E);
    EXPECT_EQ(CursorOf(s).row, 3);
    EXPECT_EQ(CursorOf(s).col, 5);
  }
  {
    AnsiScreen s;
    FillLetters(s);
    s.Feed("\x1b[3;5H\x1b[1J");
    EXPECT_EQ(s.RowText(2), Row(""));
    EXPECT_EQ(s.RowText(3), Spaces(5) + std::string(75, 'C'));
    EXPECT_EQ(s.RowText(4), std::string(80, 'D'));
  }
  {
    AnsiScreen s;
    FillLetters(s);
    s.Feed("\x1b[3;5H\x1b[K\x1b[4;5H\x1b[1K\x1b[5;5H\x1b[2K");
    EXPECT_EQ(s.RowText(3), Row("CCCC"));
    EXPECT_EQ(s.RowText(4), Spaces(5) + std::string(75, 'D'));
    EXPECT_EQ(s.RowText(5), Row(""));
    EXPECT_EQ(s.RowText(6), std::string(80, 'F'));
    EXPECT_EQ(CursorOf(s).row, 5);
    EXPECT_EQ(CursorOf(s).col, 5);
  }
  {
    AnsiScreen s;
    FillLetters(s);
    s.Feed("\x1b[1;32;41m\x1b[7;7H\x0c");
    EXPECT_EQ(s.RowText(7), Row(""));
    EXPECT_EQ(s.AttrAt(7, 7), 0x4A);
    EXPECT_EQ(CursorOf(s).row, 1);
    EXPECT_EQ(CursorOf(s).col, 1);
  }
}

TEST(AnsiScreenTest, ControlCharacters) {
  AnsiScreen s;
  s.Feed("abc\rX");  // CR back to column 1
  EXPECT_EQ(s.RowText(1), Row("Xbc"));
  s.Feed("\nY");  // LF keeps the column
  EXPECT_EQ(s.RowText(2), Row(" Y"));
  s.Feed("\r\b\b\bZ");  // BS never passes column 1
  EXPECT_EQ(s.RowText(2), Row("ZY"));
  s.Feed("\x1b[3;1H\tT\tU");  // TAB to the next multiple of 8
  EXPECT_EQ(s.RowText(3), Row(Spaces(8) + "T" + Spaces(7) + "U"));
  s.Feed("\x1b[4;79H\t\tV");  // TAB stops at column 80 on the same row
  EXPECT_EQ(CursorOf(s).row, 5);
  EXPECT_EQ(s.CharAt(4, 80), 'V');
  s.Feed(std::string("\x1b[6;1H\a\0\x01\x7f\x80\xfe\x0b", 13));
  EXPECT_EQ(s.BellCount(), 1);
  EXPECT_EQ(s.RowText(6), Row("\x01\x7f\x80\xfe\x0b"));
}

TEST(AnsiScreenTest, TextWrapsAtColumn80AndScrollsAtRow25) {
  AnsiScreen s;
  s.Feed(std::string(80, 'a') + "b");
  EXPECT_EQ(s.RowText(1), std::string(80, 'a'));
  EXPECT_EQ(s.RowText(2), Row("b"));

  AnsiScreen t;
  FillLetters(t);
  t.Feed("\x1b[0;1;37;41m\x1b[25;80HZ");  // the last cell: the screen scrolls at once
  EXPECT_EQ(t.RowText(1), std::string(80, 'B'));
  EXPECT_EQ(t.RowText(23), std::string(80, 'X'));
  EXPECT_EQ(t.RowText(24), std::string(79, 'Y') + "Z");
  EXPECT_EQ(t.AttrAt(24, 80), 0x4F);
  EXPECT_EQ(t.AttrAt(24, 1), 0x1E);
  EXPECT_EQ(t.RowText(25), Row(""));
  EXPECT_EQ(t.AttrAt(25, 1), 0x4F);  // the new row in the current attribute
  EXPECT_EQ(CursorOf(t).row, 25);
  EXPECT_EQ(CursorOf(t).col, 1);
  t.Feed("\n\n");
  EXPECT_EQ(t.RowText(22), std::string(79, 'Y') + "Z");
}

// The text of a row as the image holds it, in screen order.
std::string ImageRow(const AnsiScreen& s, int row) {
  std::string text;
  for (const platform::Cell& c : s.Image().cells[row - 1]) text.push_back(static_cast<char>(c.ch));
  return text;
}

TEST(AnsiScreenTest, ManyScrollsLeaveTheRowsInScreenOrder) {
  AnsiScreen s;
  // Each line wraps once: a row of 80 letters and a row with the line's digit.
  for (int i = 0; i < 60; ++i) {
    s.Feed(std::string(80, static_cast<char>('a' + i % 26)) + std::to_string(i % 10) + "\r\n");
  }
  // Lines 48 to 59 are left on rows 1 to 24; the cursor is on the blank row 25.
  for (int k = 0; k < 12; ++k) {
    const int line = 48 + k;
    EXPECT_EQ(s.RowText(2 * k + 1), std::string(80, static_cast<char>('a' + line % 26))) << k;
    EXPECT_EQ(s.RowText(2 * k + 2), Row(std::to_string(line % 10))) << k;
  }
  EXPECT_EQ(s.RowText(25), Row(""));
  EXPECT_EQ(CursorOf(s).row, 25);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(ImageRow(s, r), s.RowText(r)) << r;

  // A change made in the image itself scrolls with the text that follows.
  s.Image().cells[4][0].ch = '#';
  s.Feed("\n\nend");
  EXPECT_EQ(s.CharAt(3, 1), '#');
  EXPECT_EQ(s.RowText(1), std::string(80, static_cast<char>('a' + 49 % 26)));
  EXPECT_EQ(s.RowText(25), Row("end"));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(ImageRow(s, r), s.RowText(r)) << r;
}

// Long texts are put into the cells many bytes at a time; the same bytes fed one at
// a time (each a run of one) must leave the same cells, attributes and cursor: runs
// of every length ending at every kind of byte, starting at every column, with
// control bytes the screen shows as glyphs, high bytes, wraps and scrolls.
TEST(AnsiScreenTest, TextFedWholeOrByteByByteLeavesTheSameScreen) {
  const char kPieces[] = {'a', 'b', 'Z', '\x01', '\x1f', '\xb0', '\xfe', ' ', '\r', '\n', '\a', '\t', '\b'};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 200; ++round) {
    std::string text = "\x1b[" + std::to_string(1 + next(25)) + ";" + std::to_string(1 + next(80)) + "H";
    const int length = static_cast<int>(next(300));
    for (int i = 0; i < length; ++i) {
      // Mostly letters, so that long plain runs come up, with any other byte among them.
      text += next(4) != 0 ? static_cast<char>('a' + next(26)) : kPieces[next(sizeof kPieces)];
      if (next(40) == 0) text += "\x1b[0;1;3" + std::to_string(next(8)) + "m";
    }
    AnsiScreen whole, bytewise;
    whole.Feed(text);
    for (char c : text) bytewise.Feed(std::string_view(&c, 1));
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(whole.RowText(row), bytewise.RowText(row)) << "round " << round << " row " << row;
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(whole.AttrAt(row, col), bytewise.AttrAt(row, col))
            << "round " << round << " row " << row << " col " << col;
      }
    }
    ASSERT_EQ(CursorOf(whole).row, CursorOf(bytewise).row) << "round " << round;
    ASSERT_EQ(CursorOf(whole).col, CursorOf(bytewise).col) << "round " << round;
    ASSERT_EQ(whole.BellCount(), bytewise.BellCount());
  }
}

// The scroll above the status line moves the rows of the screen's table: rows 1 to 22
// take the cells of the row below them, row 23 is blank, the status rows stay, however
// the table's rows lie after earlier scrolls of the whole screen.
TEST(AnsiScreenTest, ScrollingRowsAboveTheStatusLine) {
  auto fill = [](AnsiScreen& s, int turns) {
    s.Reset();
    for (int i = 0; i < turns; ++i) s.Feed("\x1b[25;1H\n");
    for (int r = 1; r <= 25; ++r) {
      s.Feed("\x1b[" + std::to_string(r) + ";1H\x1b[0;1;3" + std::to_string(r % 8) + ";4" +
             std::to_string((r / 8) % 8) + "m" + std::string(r == 25 ? 79 : 80, static_cast<char>('A' + r - 1)));
    }
    s.Feed("\x1b[24;7H");
  };
  AnsiScreen before;
  fill(before, 0);
  for (int turns = 0; turns <= 30; ++turns) {
    AnsiScreen table;
    fill(table, turns);
    table.ScrollRowsUp(1, 23);
    for (int r = 1; r <= 25; ++r) {
      const int from = r <= 22 ? r + 1 : r;
      const std::string want = r == 23 ? std::string(80, ' ') : before.RowText(from);
      ASSERT_EQ(want, table.RowText(r)) << "turns " << turns << " row " << r;
      for (int c = 1; c <= 80; ++c) {
        if (r == 23) continue;
        ASSERT_EQ(before.AttrAt(from, c), table.AttrAt(r, c)) << turns << ": " << r << "," << c;
      }
    }
    // The table's scroll leaves the cursor alone; the writers put it on row 23.
    ASSERT_EQ(table.CursorRow(), 24);
  }
}

TEST(AnsiScreenTest, SequencesSplitAcrossCallsAndUnknownOnes) {
  AnsiScreen s;
  for (char c : std::string("\x1b[12;40H\x1b[1;31mR")) s.Feed(std::string(1, c));
  EXPECT_EQ(s.CharAt(12, 40), 'R');
  EXPECT_EQ(s.AttrAt(12, 40), 0x0C);

  AnsiScreen u;
  u.Feed("\x1b[?25l\x1b[6n\x1b" "c\x1b[2;3r\x1b[=7hok");
  EXPECT_EQ(u.RowText(1), Row("ok"));
  EXPECT_EQ(u.AttrAt(1, 1), 0x07);

  // A parameter list too long to keep is cut, and the whole sequence still consumed.
  AnsiScreen l;
  std::string longList = "\x1b[1";
  for (int i = 0; i < 500; ++i) longList += ";1";
  l.Feed(longList + ";34mL");
  EXPECT_EQ(l.RowText(1), Row("L"));
  EXPECT_EQ(l.AttrAt(1, 1), 0x0F);

  // A control character breaks a sequence off and is acted on.
  AnsiScreen b;
  b.Feed("abc\x1b[1\rX");
  EXPECT_EQ(b.RowText(1), Row("Xbc"));
}

TEST(AnsiScreenTest, LocalScreenWriteReachesTheConsoleAndTheCells) {
  fakes::FakePlatform fake;
  LocalScreen.Reset();
  SetLocalTextAttribute(0x07);
  LocalScreenWrite("\x1b[0;1;33;40mHello\r\n");
  EXPECT_EQ(fake.console.output, "\x1b[0;1;33;40mHello\r\n");
  EXPECT_EQ(LocalScreen.RowText(1), Row("Hello"));
  EXPECT_EQ(LocalCursorRow(), 2);
  EXPECT_EQ(LocalCursorCol(), 1);
  EXPECT_EQ(fake.console.presents, 1);

  // The local clears work on the cells only, in the local text attribute.
  LocalGotoXY(3, 1);
  LocalClearEndOfLine();
  EXPECT_EQ(LocalScreen.RowText(1), Row("He"));
  EXPECT_EQ(LocalScreen.AttrAt(1, 3), 0x07);
  EXPECT_EQ(LocalScreen.AttrAt(1, 2), 0x0E);
  LocalGotoXY(81, 5);  // off the screen: the cursor stays
  LocalGotoXY(4, 0);
  EXPECT_EQ(LocalCursorCol(), 3);
  EXPECT_EQ(LocalCursorRow(), 1);
  SetLocalTextAttribute(0x1F);
  LocalClearScreen();
  EXPECT_EQ(LocalScreen.RowText(1), Row(""));
  EXPECT_EQ(LocalScreen.AttrAt(25, 80), 0x1F);
  EXPECT_EQ(LocalCursorRow(), 1);
  EXPECT_EQ(LocalCursorCol(), 1);
  EXPECT_EQ(fake.console.output, "\x1b[0;1;33;40mHello\r\n");
  EXPECT_GT(fake.console.presents, 1);
  SetLocalTextAttribute(0x07);
}

// A console that shows only the byte stream.
class StreamOnlyConsole : public fakes::FakeConsole {
 public:
  bool ShowsCells() const override { return false; }
};

TEST(AnsiScreenTest, AConsoleWithoutCellsGetsTheBytesButNoImage) {
  fakes::FakePlatform fake;
  StreamOnlyConsole console;
  platform::SetConsole(&console);
  LocalScreen.Reset();
  LocalScreenWrite("one\r\ntwo");
  LocalGotoXY(1, 1);
  LocalScreenChanged();
  EXPECT_EQ(console.output, "one\r\ntwo");
  EXPECT_EQ(console.presents, 0);
  EXPECT_EQ(LocalScreen.RowText(2), Row("two"));  // the cells are kept all the same
  EXPECT_EQ(LocalCursorRow(), 1);
  platform::SetConsole(&fake.console);
}

}  // namespace
