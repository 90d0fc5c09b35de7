// The local screen: the 80 x 25 cells of the PC text screen, and the ANSI
// interpreter that turns the local copy of the output into those cells.
//
// Everything the writers send locally (text, colour, clear-screen and cursor
// sequences) is fed to `LocalScreenWrite`, which interprets it into `LocalScreen`
// and hands the same bytes to the console. The window routines (windows.h) write
// the cells directly. Cursor queries read this state. The console presents the cells
// on a terminal; tests look at the cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

// An ANSI interpreter of the kind BBS terminals use: SGR, cursor position and moves,
// erase display and line, save and restore cursor, CR, LF, BS, FF, BEL, TAB, wrap at
// column 80 and scroll at row 25. Its parser state carries across calls.
class AnsiScreen {
 public:
  AnsiScreen();
  void Reset();
  void Feed(std::string_view bytes);

  // The cells in screen order. Scrolling only reorders a table of rows; the rows
  // are put back in screen order here, when someone looks at or changes the image
  // itself.
  platform::ScreenImage& Image() {
    Normalise();
    return image_;
  }
  const platform::ScreenImage& Image() const {
    Normalise();
    return image_;
  }
  // The cursor (1-based), without putting the rows in order.
  int CursorRow() const { return image_.cursorRow; }
  int CursorCol() const { return image_.cursorCol; }
  void SetCursor(int row, int col) {
    image_.cursorRow = row;
    image_.cursorCol = col;
  }
  // Rows top to bottom (1-based) move up one row, characters with their attributes;
  // row top is lost and row bottom keeps its attributes under spaces. The window
  // routines' scroll of whole rows, without moving the cells.
  void ScrollRowsUp(int top, int bottom);
  uint8_t Attribute() const { return attr_; }
  void SetAttribute(uint8_t attr) { attr_ = attr; }
  int BellCount() const { return bells_; }

  // The text of a row (1-based), trailing spaces kept, characters only.
  std::string RowText(int row) const;
  uint8_t AttrAt(int row, int col) const;
  uint8_t CharAt(int row, int col) const;

 private:
  void Put(uint8_t ch);
  void LineFeed();
  void Dispatch(char final);
  // Row `row` (1-based, on the screen) where it is kept.
  platform::Cell* Row(int row) { return image_.cells[order_[row - 1]]; }
  const platform::Cell* Row(int row) const { return image_.cells[order_[row - 1]]; }
  // Blanks the cells from index `from` to index `to` (screen order, inclusive).
  void Blank(int from, int to, uint8_t attr);
  void Normalise() const;
  // The cells: screen row r is kept in row order_[r - 1] of image_ (in order when
  // ordered_); the cursor is in screen rows.
  mutable platform::ScreenImage image_;
  mutable uint8_t order_[platform::kScreenRows];
  mutable bool ordered_ = true;
  platform::Cell blankRow_[platform::kScreenCols];  // a blank row in the last attribute blanked
  uint8_t attr_ = 0x07;
  int state_ = 0;
  std::string params_;
  int savedRow_ = 1, savedCol_ = 1;
  int bells_ = 0;
  bool reversed_ = false;  // SGR 7 in force: foreground and background swapped
  bool paramsCut_ = false;  // the parameter list was too long and has been cut
};

// The one program-wide variable of the door: the cells are the local screen itself,
// which the output, the windows and the status line all draw into and the console
// shows, as the PC's screen memory was; a module-owned copy would only be a second
// name for the same 80 by 25 cells.
extern AnsiScreen LocalScreen;

// The local copy of output: interpreted into the cells, passed to the console (the
// bytes, and word that the cells changed: the console takes them when it shows them).
void LocalScreenWrite(std::string_view bytes);
// Tells the console that the cells changed directly (window routines).
void LocalScreenChanged();

// Cursor and clearing on the local screen only (columns and rows count from 1).
int LocalCursorRow();
int LocalCursorCol();
void LocalGotoXY(int col, int row);
void LocalClearEndOfLine();
void LocalClearScreen();
// The attribute of the local clearing (the PC's TextAttr).
void SetLocalTextAttribute(uint8_t attr);
