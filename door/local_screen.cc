// The local screen's cells and the ANSI interpreter that fills them from the local
// copy of the output, as the PC's console driver did with what reached standard
// output.

#include "door/local_screen.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum ParserState { kGround = 0, kEscape = 1, kControlSequence = 2 };

constexpr uint8_t kEsc = 27;

// The bytes the ground state does not simply put on the screen.
constexpr auto kControl = [] {
  std::array<bool, 256> control{};
  for (uint8_t b : {0, 7, 8, 9, 10, 12, 13, 27}) control[b] = true;
  return control;
}();
// A parameter list longer than this is cut; the sequence is still consumed whole.
constexpr std::size_t kMaxParamBytes = 32;
constexpr int kMaxParamValue = 9999;

// ANSI colour digit to PC colour (and back: the table is its own inverse).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attribute of the local clearing, the PC's TextAttr.
uint8_t LocalTextAttr = 0x07;

// The end of the run of plain characters in [from, limit): the first byte the
// ground state acts on, or limit. Sixteen bytes are looked at together (the last
// sixteen of the range overlapping those before) while none of them is below 20h.
std::size_t PlainRunEnd(const uint8_t* bytes, std::size_t from, std::size_t limit) {
  std::size_t i = from;
#if defined(__SSE2__)
  if (limit - from >= 16) {
    const __m128i below = _mm_set1_epi8(0x1F);
    for (;;) {
      const std::size_t at = i + 16 <= limit ? i : limit - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      // A byte below 20h is its own minimum with 1Fh.
      unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v)));
      mask &= ~0u << (i - at);  // the bytes before i have been looked at
      if (mask != 0) {
        i = at + static_cast<std::size_t>(__builtin_ctz(mask));
        break;
      }
      if (at + 16 >= limit) return limit;
      i = at + 16;
    }
  }
#else
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  while (i + 8 <= limit) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (((word - kOnes * 0x20) & ~word & (kOnes * 0x80)) != 0) break;  // a byte below 20h
    i += 8;
  }
#endif
  // A byte below 20h that the ground state does not act on is a plain character.
  while (i < limit && (bytes[i] >= 0x20 || !kControl[bytes[i]])) ++i;
  return i;
}

// Puts n characters in one attribute into consecutive cells, sixteen at a time where
// the processor interleaves bytes in one step (the last sixteen overlapping those
// before: the same cells written twice with the same values).
void PutRun(platform::Cell* __restrict cells, const uint8_t* __restrict chars, std::size_t n,
            uint8_t attr) {
  std::size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(platform::Cell) == 2 && offsetof(platform::Cell, attr) == 1);
  if (n >= 16) {
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    for (;;) {
      const std::size_t at = i + 16 <= n ? i : n - 16;
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), _mm_unpacklo_epi8(c, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at + 8), _mm_unpackhi_epi8(c, attrs));
      if (at + 16 >= n) return;
      i = at + 16;
    }
  }
#endif
  for (; i < n; ++i) {
    cells[i].ch = chars[i];
    cells[i].attr = attr;
  }
}

// Parameters of a control sequence; an empty field is -1 (the default).
std::vector<int> ParseParams(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  for (char c : params) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
    } else {
      value = std::min(kMaxParamValue, (value < 0 ? 0 : value * 10) + (c - '0'));
    }
  }
  out.push_back(value);
  return out;
}

int ParamOr(const std::vector<int>& p, std::size_t i, int dflt) {
  return i < p.size() && p[i] >= 0 ? p[i] : dflt;
}

// A count parameter of a cursor move: missing or 0 means 1.
int CountParam(const std::vector<int>& p) {
  int n = ParamOr(p, 0, 1);
  return n < 1 ? 1 : n;
}

void FillCells(platform::ScreenImage& img, int fromIndex, int toIndex, uint8_t attr) {
  fromIndex = std::max(fromIndex, 0);
  toIndex = std::min(toIndex, platform::kScreenRows * platform::kScreenCols - 1);
  for (int i = fromIndex; i <= toIndex; ++i) {
    platform::Cell& c = img.cells[i / platform::kScreenCols][i % platform::kScreenCols];
    c.ch = ' ';
    c.attr = attr;
  }
}

int IndexOf(int row, int col) { return (row - 1) * platform::kScreenCols + (col - 1); }

}  // namespace

AnsiScreen LocalScreen;

AnsiScreen::AnsiScreen() { Reset(); }

void AnsiScreen::Reset() {
  image_ = platform::ScreenImage{};
  for (int r = 0; r < platform::kScreenRows; ++r) order_[r] = static_cast<uint8_t>(r);
  ordered_ = true;
  attr_ = 0x07;
  state_ = kGround;
  params_.clear();
  savedRow_ = 1;
  savedCol_ = 1;
  bells_ = 0;
  reversed_ = false;
  paramsCut_ = false;
}

void AnsiScreen::Feed(std::string_view bytes) {
  // The image is open to direct changes; a cursor set off the screen is put back on.
  image_.cursorRow = std::clamp(image_.cursorRow, 1, platform::kScreenRows);
  image_.cursorCol = std::clamp(image_.cursorCol, 1, platform::kScreenCols);
  const std::size_t n = bytes.size();
  for (std::size_t pos = 0; pos < n; ++pos) {
    uint8_t b = static_cast<uint8_t>(bytes[pos]);
    if (state_ == kGround && !kControl[b]) {
      // A run of plain characters goes into the row in one pass, a row at a time.
      const uint8_t attr = attr_;
      for (;;) {
        const int col = image_.cursorCol;
        const std::size_t room = static_cast<std::size_t>(platform::kScreenCols - col + 1);
        const std::size_t limit = std::min(n, pos + room);
        const uint8_t* from = reinterpret_cast<const uint8_t*>(bytes.data());
        platform::Cell* cell = Row(image_.cursorRow) + (col - 1);
        const std::size_t end = PlainRunEnd(from, pos + 1, limit);
        PutRun(cell, from + pos, end - pos, attr);
        const int last = col + static_cast<int>(end - pos) - 1;  // the column written last
        pos = end - 1;
        if (last < platform::kScreenCols) {
          image_.cursorCol = last + 1;
          break;
        }
        image_.cursorCol = 1;
        LineFeed();
        if (end == n || kControl[static_cast<uint8_t>(bytes[end])]) break;
        pos = end;
      }
      // The line end that follows most runs, as the switch below would take it.
      if (pos + 2 < n && bytes[pos + 1] == '\r' && bytes[pos + 2] == '\n') {
        image_.cursorCol = 1;
        LineFeed();
        pos += 2;
      }
      continue;
    }
    if (state_ == kEscape) {
      if (b == '[') {
        state_ = kControlSequence;
        params_.clear();
        paramsCut_ = false;
        continue;
      }
      state_ = kGround;
      if (b == '7') {
        savedRow_ = image_.cursorRow;
        savedCol_ = image_.cursorCol;
      } else if (b == '8') {
        image_.cursorRow = savedRow_;
        image_.cursorCol = savedCol_;
      } else if (b == kEsc) {
        state_ = kEscape;
      }
      // Any other byte after ESC ends an escape this screen does not know.
      continue;
    }
    if (state_ == kControlSequence) {
      if (b >= 0x20 && b <= 0x3F) {  // parameters, private markers, intermediates
        if (params_.size() < kMaxParamBytes) {
          params_.push_back(static_cast<char>(b));
        } else {
          paramsCut_ = true;
        }
        continue;
      }
      if (b >= 0x40 && b <= 0x7E) {
        state_ = kGround;
        Dispatch(static_cast<char>(b));
        continue;
      }
      // A control character or a high byte breaks the sequence off; the byte itself
      // is handled as ordinary output below.
      state_ = kGround;
    }
    switch (b) {
      case 0:
        break;
      case 7:
        ++bells_;
        break;
      case 8:
        if (image_.cursorCol > 1) --image_.cursorCol;
        break;
      case 9:
        image_.cursorCol = std::min(platform::kScreenCols, (image_.cursorCol - 1) / 8 * 8 + 9);
        break;
      case 10:
        LineFeed();
        break;
      case 12:
        Blank(0, platform::kScreenRows * platform::kScreenCols - 1, attr_);
        image_.cursorRow = 1;
        image_.cursorCol = 1;
        break;
      case 13:
        image_.cursorCol = 1;
        break;
      case kEsc:
        state_ = kEscape;
        break;
      default:
        Put(b);
        break;
    }
  }
}

void AnsiScreen::Put(uint8_t ch) {
  platform::Cell& c = Row(image_.cursorRow)[image_.cursorCol - 1];
  c.ch = ch;
  c.attr = attr_;
  if (image_.cursorCol < platform::kScreenCols) {
    ++image_.cursorCol;
  } else {
    image_.cursorCol = 1;
    LineFeed();
  }
}

void AnsiScreen::LineFeed() {
  if (image_.cursorRow < platform::kScreenRows) {
    ++image_.cursorRow;
    return;
  }
  // The top row leaves the screen and comes back as the blank bottom row.
  const uint8_t top = order_[0];
  std::memmove(order_, order_ + 1, platform::kScreenRows - 1);
  order_[platform::kScreenRows - 1] = top;
  ordered_ = false;
  Blank(IndexOf(platform::kScreenRows, 1), IndexOf(platform::kScreenRows, platform::kScreenCols),
        attr_);
}

void AnsiScreen::Blank(int from, int to, uint8_t attr) {
  from = std::max(from, 0);
  to = std::min(to, platform::kScreenRows * platform::kScreenCols - 1);
  while (from <= to) {
    const int col = from % platform::kScreenCols;
    const int last = std::min(to - from + col, platform::kScreenCols - 1);
    platform::Cell* row = Row(from / platform::kScreenCols + 1);
    if (blankRow_[0].attr != attr) {
      std::fill(std::begin(blankRow_), std::end(blankRow_), platform::Cell{' ', attr});
    }
    std::copy(blankRow_ + col, blankRow_ + last + 1, row + col);
    from += last - col + 1;
  }
}

void AnsiScreen::Normalise() const {
  if (ordered_) return;
  platform::Cell rows[platform::kScreenRows][platform::kScreenCols];
  for (int r = 0; r < platform::kScreenRows; ++r) {
    std::copy(std::begin(image_.cells[order_[r]]), std::end(image_.cells[order_[r]]), rows[r]);
    order_[r] = static_cast<uint8_t>(r);
  }
  std::copy(&rows[0][0], &rows[0][0] + platform::kScreenRows * platform::kScreenCols,
            &image_.cells[0][0]);
  ordered_ = true;
}

void AnsiScreen::ScrollRowsUp(int top, int bottom) {
  top = std::max(top, 1);
  bottom = std::min(bottom, platform::kScreenRows);
  if (top >= bottom) return;
  const uint8_t lost = order_[top - 1];
  std::memmove(order_ + top - 1, order_ + top, static_cast<std::size_t>(bottom - top));
  order_[bottom - 1] = lost;
  ordered_ = false;
  // The new bottom row: the old one's attributes, under spaces; sixteen bytes (eight
  // cells) at a time.
  static_assert(sizeof(platform::Cell) == 2 && platform::kScreenCols % 8 == 0);
  unsigned char* to = reinterpret_cast<unsigned char*>(Row(bottom));
  const unsigned char* from = reinterpret_cast<const unsigned char*>(Row(bottom - 1));
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i spaces = _mm_set1_epi16(0x0020);
  for (int i = 0; i < platform::kScreenCols * 2; i += 16) {
    const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_or_si128(_mm_and_si128(cells, attrs), spaces));
  }
#else
  for (int i = 0; i < platform::kScreenCols * 2; i += 8) {
    uint64_t cells;
    std::memcpy(&cells, from + i, sizeof cells);
    cells = (cells & 0xFF00FF00FF00FF00ULL) | 0x0020002000200020ULL;
    std::memcpy(to + i, &cells, sizeof cells);
  }
#endif
}

void AnsiScreen::Dispatch(char final) {
  // Private markers ('?', '<', '=', '>') and intermediates mark sequences of other
  // terminals: consumed without effect.
  for (char c : params_) {
    if (c != ';' && (c < '0' || c > '9')) return;
  }
  // Of a list cut short only the whole parameters count; a field cut in the middle
  // would stand for a value that was never sent.
  if (paramsCut_) {
    const std::size_t lastSeparator = params_.rfind(';');
    if (lastSeparator != std::string::npos) params_.resize(lastSeparator);
  }
  const std::vector<int> p = ParseParams(params_);
  int& row = image_.cursorRow;
  int& col = image_.cursorCol;
  switch (final) {
    case 'H':
    case 'f':
      row = std::clamp(ParamOr(p, 0, 1), 1, platform::kScreenRows);
      col = std::clamp(ParamOr(p, 1, 1), 1, platform::kScreenCols);
      break;
    case 'A':
      row = std::max(1, row - CountParam(p));
      break;
    case 'B':
      row = std::min(platform::kScreenRows, row + CountParam(p));
      break;
    case 'C':
      col = std::min(platform::kScreenCols, col + CountParam(p));
      break;
    case 'D':
      col = std::max(1, col - CountParam(p));
      break;
    case 'J': {
      const int last = platform::kScreenRows * platform::kScreenCols - 1;
      switch (ParamOr(p, 0, 0)) {
        case 0:
          Blank(IndexOf(row, col), last, attr_);
          break;
        case 1:
          Blank(0, IndexOf(row, col), attr_);
          break;
        case 2:
          // As on BBS terminals, clearing the whole display also homes the cursor.
          Blank(0, last, attr_);
          row = 1;
          col = 1;
          break;
      }
      break;
    }
    case 'K':
      switch (ParamOr(p, 0, 0)) {
        case 0:
          Blank(IndexOf(row, col), IndexOf(row, platform::kScreenCols), attr_);
          break;
        case 1:
          Blank(IndexOf(row, 1), IndexOf(row, col), attr_);
          break;
        case 2:
          Blank(IndexOf(row, 1), IndexOf(row, platform::kScreenCols), attr_);
          break;
      }
      break;
    case 's':
      savedRow_ = row;
      savedCol_ = col;
      break;
    case 'u':
      row = savedRow_;
      col = savedCol_;
      break;
    case 'm':
      for (int v : p) {
        if (v < 0) v = 0;
        // While reversed, the foreground colours land in the background nibble.
        const int fgShift = reversed_ ? 4 : 0;
        const int bgShift = reversed_ ? 0 : 4;
        if (v == 0) {
          attr_ = 0x07;
          reversed_ = false;
        } else if (v == 1) {
          attr_ |= 0x08;
        } else if (v == 5) {
          attr_ |= 0x80;
        } else if (v == 22) {
          attr_ &= ~0x08;
        } else if (v == 25) {
          attr_ &= ~0x80;
        } else if ((v == 7 && !reversed_) || (v == 27 && reversed_)) {
          const uint8_t fg = attr_ & 0x07;
          const uint8_t bg = (attr_ >> 4) & 0x07;
          attr_ = static_cast<uint8_t>((attr_ & 0x88) | (fg << 4) | bg);
          reversed_ = !reversed_;
        } else if ((v >= 30 && v <= 37) || v == 39) {
          const uint8_t pc = v == 39 ? 7 : kAnsiToPc[v - 30];
          attr_ = static_cast<uint8_t>((attr_ & ~(0x07 << fgShift)) | (pc << fgShift));
        } else if ((v >= 40 && v <= 47) || v == 49) {
          const uint8_t pc = v == 49 ? 0 : kAnsiToPc[v - 40];
          attr_ = static_cast<uint8_t>((attr_ & ~(0x07 << bgShift)) | (pc << bgShift));
        }
      }
      break;
    default:
      break;
  }
}

std::string AnsiScreen::RowText(int row) const {
  std::string s;
  if (row < 1 || row > platform::kScreenRows) return s;
  const platform::Cell* cells = Row(row);
  s.reserve(platform::kScreenCols);
  for (int col = 0; col < platform::kScreenCols; ++col) s.push_back(static_cast<char>(cells[col].ch));
  return s;
}

uint8_t AnsiScreen::AttrAt(int row, int col) const {
  if (row < 1 || row > platform::kScreenRows || col < 1 || col > platform::kScreenCols) return 0;
  return Row(row)[col - 1].attr;
}

uint8_t AnsiScreen::CharAt(int row, int col) const {
  if (row < 1 || row > platform::kScreenRows || col < 1 || col > platform::kScreenCols) return 0;
  return Row(row)[col - 1].ch;
}

namespace {

const platform::ScreenImage& LocalScreenImage() { return LocalScreen.Image(); }

}  // namespace

void LocalScreenWrite(std::string_view bytes) {
  LocalScreen.Feed(bytes);
  platform::Console& console = platform::CurrentConsole();
  console.Output(bytes.data(), bytes.size());
  console.CellsChanged(LocalScreenImage);
}

void LocalScreenChanged() { platform::CurrentConsole().CellsChanged(LocalScreenImage); }

int LocalCursorRow() { return LocalScreen.CursorRow(); }

int LocalCursorCol() { return LocalScreen.CursorCol(); }

void LocalGotoXY(int col, int row) {
  // As on the PC, a position off the screen leaves the cursor where it is.
  if (col < 1 || col > platform::kScreenCols || row < 1 || row > platform::kScreenRows) return;
  LocalScreen.SetCursor(row, col);
  LocalScreenChanged();
}

void LocalClearEndOfLine() {
  platform::ScreenImage& img = LocalScreen.Image();
  FillCells(img, IndexOf(img.cursorRow, img.cursorCol),
            IndexOf(img.cursorRow, platform::kScreenCols), LocalTextAttr);
  LocalScreenChanged();
}

void LocalClearScreen() {
  platform::ScreenImage& img = LocalScreen.Image();
  FillCells(img, 0, platform::kScreenRows * platform::kScreenCols - 1, LocalTextAttr);
  img.cursorRow = 1;
  img.cursorCol = 1;
  LocalScreenChanged();
}

void SetLocalTextAttribute(uint8_t attr) { LocalTextAttr = attr; }
