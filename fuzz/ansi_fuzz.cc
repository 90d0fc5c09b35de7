// The ANSI interpreter of the local screen, fed any bytes the writers may pass on
// (texts from files and callers included). The first byte of the input picks the
// size of the pieces the rest is fed in (1 to 16). The cursor never leaves the 80 x 25
// cells, and feeding the bytes in pieces gives the very screen that feeding them at
// once gives: the parser's state carries across calls.
#include <cstdint>
#include <cstring>
#include <string>

#include "door/local_screen.h"
#include "fuzz/fuzz_support.h"

namespace {

bool SameScreen(const AnsiScreen& a, const AnsiScreen& b) {
  const platform::ScreenImage& x = a.Image();
  const platform::ScreenImage& y = b.Image();
  if (x.cursorRow != y.cursorRow || x.cursorCol != y.cursorCol) return false;
  if (a.Attribute() != b.Attribute() || a.BellCount() != b.BellCount()) return false;
  for (int r = 0; r < platform::kScreenRows; ++r) {
    for (int c = 0; c < platform::kScreenCols; ++c) {
      if (x.cells[r][c].ch != y.cells[r][c].ch || x.cells[r][c].attr != y.cells[r][c].attr) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = (data[0] & 15) + 1;
  const std::string_view bytes = fuzz::Bytes(data + 1, size - 1);
  static AnsiScreen whole, pieces;
  whole.Reset();
  pieces.Reset();
  whole.Feed(bytes);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    pieces.Feed(bytes.substr(at, piece));
    const platform::ScreenImage& img = pieces.Image();
    fuzz::Check(img.cursorRow >= 1 && img.cursorRow <= platform::kScreenRows &&
                    img.cursorCol >= 1 && img.cursorCol <= platform::kScreenCols,
                "the cursor left the screen: row " + std::to_string(img.cursorRow) + ", column " +
                    std::to_string(img.cursorCol));
  }
  fuzz::Check(SameScreen(whole, pieces), "fed in pieces of " + std::to_string(piece) +
                                             " the screen differs from fed at once");
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    fuzz::Check(whole.RowText(row).size() == static_cast<std::size_t>(platform::kScreenCols),
                "a row that is not 80 characters");
  }
  return 0;
}
