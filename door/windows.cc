// The local screen windows, written straight into the cells of `LocalScreen` as the
// PC wrote video memory. A text runs on from cell to cell in screen order, as it did
// in video memory, and whatever would fall outside the 80 x 25 cells is dropped.

#include "door/windows.h"

#include <algorithm>

#include "door/local_screen.h"

namespace {

using platform::kScreenCols;
using platform::kScreenRows;

constexpr int kCellCount = kScreenRows * kScreenCols;

// The cell at a position, counted in screen order from (1, 1); null off the screen.
platform::Cell* CellAt(int col, int row, int offset) {
  const long index = (static_cast<long>(row) - 1) * kScreenCols + (col - 1) + offset;
  if (index < 0 || index >= kCellCount) return nullptr;
  return &LocalScreen.Image().cells[index / kScreenCols][index % kScreenCols];
}

void PutText(int col, int row, uint8_t attr, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (platform::Cell* c = CellAt(col, row, static_cast<int>(i))) {
      c->ch = static_cast<uint8_t>(text[i]);
      c->attr = attr;
    }
  }
}

void Fill(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg) {
  const std::string spaces = FillText(std::min(x2, kScreenCols) - x1 + 1, ' ');
  for (int row = y1; row <= y2; ++row) PutText(x1, row, TextAttribute(fg, bg), spaces);
}

struct FrameChars {
  char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

FrameChars FrameStyle(int style) {
  switch (style) {
    case 0: return {' ', ' ', ' ', ' ', ' ', ' '};
    case 1: return {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'};
    case 2: return {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};
    case 3: return {'\xD6', '\xB7', '\xD3', '\xBD', '\xC4', '\xBA'};
    case 4: return {'\xD5', '\xB8', '\xD4', '\xBE', '\xCD', '\xB3'};
    default: {
      const char c = static_cast<char>(style);
      return {c, c, c, c, c, c};
    }
  }
}

void Frame(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style) {
  const FrameChars f = FrameStyle(style);
  const uint8_t attr = TextAttribute(fg, bg);
  const std::string horizontals = FillText(x2 - x1 - 1, f.horizontal);
  PutText(x1, y1, attr, std::string(1, f.topLeft));
  PutText(x1 + 1, y1, attr, horizontals);
  PutText(x2, y1, attr, std::string(1, f.topRight));
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    PutText(x1, row, attr, std::string(1, f.vertical));
    PutText(x2, row, attr, std::string(1, f.vertical));
  }
  PutText(x1, y2, attr, std::string(1, f.bottomLeft));
  PutText(x1 + 1, y2, attr, horizontals);
  PutText(x2, y2, attr, std::string(1, f.bottomRight));
}

void Box(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style) {
  Frame(x1, y1, x2, y2, fg, bg, style);
  Fill(x1 + 1, y1 + 1, x2 - 1, y2 - 1, fg, bg);
}

}  // namespace

uint8_t TextAttribute(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(fg + 16 * bg); }

void WriteAt(int col, int row, uint8_t attr, std::string_view text) {
  PutText(col, row, attr, text);
  LocalScreenChanged();
}

std::string FillText(int n, char ch) {
  if (n <= 0) return std::string();
  if (n > kScreenCols) return std::string(1, ch);
  return std::string(static_cast<std::size_t>(n), ch);
}

void FillBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg) {
  Fill(x1, y1, x2, y2, fg, bg);
  LocalScreenChanged();
}

void DrawFrame(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style) {
  Frame(x1, y1, x2, y2, fg, bg, style);
  LocalScreenChanged();
}

void FramedBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style) {
  Box(x1, y1, x2, y2, fg, bg, style);
  LocalScreenChanged();
}

void ExplodeWindow(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, int style) {
  const int step = 2 * (y2 - y1 + 1) > (x2 - x1 + 1) ? 2 : 1;
  int right = x1 + (x2 - x1) / 2 + 2;
  int left = right - 3;
  int bottom = y1 + (y2 - y1) / 2 + 2;
  int top = bottom - 3;
  if (x2 - x1 < 3) {
    left = x1;
    right = x2;
  }
  if (y2 - y1 < 3) {
    top = y1;
    bottom = y2;
  }
  // Each pass moves every edge towards its place or leaves it there; the bound only
  // guards against a rectangle given inside out.
  for (int pass = 0; pass < 2 * (kScreenCols + kScreenRows); ++pass) {
    Box(left, top, right, bottom, fg, bg, style);
    LocalScreenChanged();
    left = left - step < x1 ? x1 : left - step;
    if (top > y1) --top;
    right = right + step > x2 ? x2 : right + step;
    if (bottom < y2) ++bottom;
    if (left == x1 && top == y1 && right == x2 && bottom == y2) break;
  }
  Box(x1, y1, x2, y2, fg, bg, style);
  LocalScreenChanged();
}
