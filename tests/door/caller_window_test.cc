// The caller information window, checked against the cells it shows for its 500 ms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_window.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/local_screen.h"
#include "tests/fakes/fakes.h"
#include "tests/support/caller.h"

namespace {

// A console that keeps the cells of every presentation and the fake time it came at.
class RecordingConsole : public fakes::FakeConsole {
 public:
  explicit RecordingConsole(fakes::FakeClock* clock) : clock_(clock) {}
  // The base class presents first, so the fake's own record stays complete; then the image and the
  // time are stored together, which makes frames[i] and times[i] describe the same presentation.
  void Present(const platform::ScreenImage& image) override {
    FakeConsole::Present(image);
    frames.push_back(image);
    times.push_back(clock_->MonotonicMs());
  }
  std::vector<platform::ScreenImage> frames;
  std::vector<int64_t> times;

 private:
  fakes::FakeClock* clock_;
};

// Columns and rows count from 1 as on the screen, while the cells count from 0, so column 78 of
// row 2 is cells[1][77]. Nothing is clipped: col + n - 1 must not pass the last column.
std::string TextAt(const platform::ScreenImage& image, int col, int row, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s.push_back(static_cast<char>(image.cells[row - 1][c - 1].ch));
  return s;
}

uint8_t AttrAt(const platform::ScreenImage& image, int col, int row) {
  return image.cells[row - 1][col - 1].attr;
}

// DoorStartup runs before the recorder takes over as console, so what startup presents is not
// among the frames.
class CallerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorStartup();  // fake clock: 11-06-91 10:30:15
    platform::SetConsole(&console_);
    support::ChangeCaller([&](CallerRecord& caller) {
      caller.UserName = "John Smith";
      caller.Location = "Oslo, Norway";
      caller.BaudText = "14400 BAUD,N,8,1";
      // The values sit at awkward places on purpose: 65535 is the top of an unsigned 16-bit level
      // and must not show as -1, and the minutes must keep their minus sign.
      caller.SecurityLevel = 65535;
      caller.MinutesLeft = -5;
      caller.FlagsText[0] = "X-------";
      caller.FlagsText[1] = "--------";
      caller.FlagsText[2] = "XXXXXXXX";
      caller.FlagsText[3] = "-X-X----";
      caller.LocalMode = false;
      caller.DropPath = "C:\\BBS\\NODE3\\";
      caller.NodeText = "3";
      caller.BbsTypeRa1xx = true;
    });
    // Neighbouring switches get opposite values, so a label wired to the wrong one shows ON for
    // OFF.
    SetOutBuff(true);
    EnableSysopKeys(false);
    EnableUserKeys(true);
  }

  // The window as it stood during its pause: the presentation before the last clear.
  const platform::ScreenImage& Shown() {
    EXPECT_GE(console_.frames.size(), 2u);
    // The last frame is the cleared screen, so of three frames the window is index 1. The
    // reference points into the vector, and a later presentation can move its elements: call
    // Shown() again after each new window.
    return console_.frames[console_.frames.size() - 2];
  }

  // Declared before console_, which keeps a pointer to this clock; members are destroyed in
  // reverse order, so the clock outlives the recorder.
  fakes::FakePlatform fake_;
  RecordingConsole console_{&fake_.clock};
};

struct Field {
  int col, row;
  std::string text;
  uint8_t attr;
};

TEST_F(CallerWindowTest, ShowsLabelsAndValuesForHalfASecondThenClears) {
  LocalScreenWrite("left over from before");
  ShowCallerInfoWindow();
  const platform::ScreenImage& w = Shown();

  // The frame, its title, and nothing outside it.
  EXPECT_EQ(TextAt(w, 1, 2, 5), "\xC9\xCD\xCD\xCD\xB9");
  EXPECT_EQ(TextAt(w, 6, 2, 14), " Lintel 3.1 \xCC\xCD");
  // The title with its blanks is 12 characters, columns 6 to 17, so the colour must change at 6
  // and change back at 18.
  EXPECT_EQ(AttrAt(w, 5, 2), 0x0F);
  EXPECT_EQ(AttrAt(w, 6, 2), 0x0C);
  EXPECT_EQ(AttrAt(w, 17, 2), 0x0C);
  EXPECT_EQ(AttrAt(w, 18, 2), 0x0F);
  // The right border stands in column 79; column 80 stays blank, in the plain 0x07 checked further
  // down.
  EXPECT_EQ(TextAt(w, 78, 2, 3), "\xCD\xBB ");
  EXPECT_EQ(TextAt(w, 1, 14, 1), "\xC8");
  EXPECT_EQ(TextAt(w, 79, 14, 1), "\xBC");
  EXPECT_EQ(TextAt(w, 1, 3, 1), "\xBA");
  EXPECT_EQ(TextAt(w, 79, 13, 1), "\xBA");
  EXPECT_EQ(AttrAt(w, 40, 13), 0x0F);
  EXPECT_EQ(TextAt(w, 1, 1, 80), std::string(80, ' '));
  EXPECT_EQ(TextAt(w, 1, 15, 80), std::string(80, ' '));
  EXPECT_EQ(AttrAt(w, 80, 8), 0x07);

  // A blank at the end of a value proves that nothing follows it, such as a sixth digit after
  // 65535.
  const Field fields[] = {
      {3, 4, "User:", 0x0E},        {13, 4, "John Smith", 0x02},
      {3, 5, "Location:", 0x0E},    {13, 5, "Oslo, Norway", 0x02},
      {3, 6, "Baud:", 0x0E},        {13, 6, "14400 ", 0x02},
      {3, 7, "Security:", 0x0E},    {13, 7, "65535 ", 0x02},
      {3, 8, "Time:", 0x0E},        {13, 8, "-5 ", 0x02},
      {3, 9, "A-Flags:", 0x0E},     {13, 9, "X------- ", 0x02},
      {3, 10, "B-Flags:", 0x0E},    {13, 10, "-------- ", 0x02},
      {3, 11, "C-Flags:", 0x0E},    {13, 11, "XXXXXXXX ", 0x02},
      {3, 12, "D-Flags:", 0x0E},    {13, 12, "-X-X---- ", 0x02},
      {42, 4, "BBS Type:", 0x0E},   {54, 4, "RemoteAccess V1.0x ", 0x02},
      {42, 5, "Buffers:", 0x0E},    {54, 5, "ON ", 0x02},
      {42, 6, "Sysop Keys:", 0x0E}, {54, 6, "OFF ", 0x02},
      {42, 7, "User Keys:", 0x0E},  {54, 7, "ON ", 0x02},
      {42, 8, "Local Mode:", 0x0E}, {54, 8, "OFF ", 0x02},
      {42, 9, "Exit Path:", 0x0E},  {54, 9, "C:\\BBS\\NODE3\\ ", 0x02},
      {42, 10, "Start Time:", 0x0E}, {54, 10, "10:30:15 ", 0x02},
      {42, 11, "Start Date:", 0x0E}, {54, 11, "11-06-91 ", 0x02},
      {42, 12, "Node:", 0x0E},      {54, 12, "3 ", 0x02},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(TextAt(w, f.col, f.row, static_cast<int>(f.text.size())), f.text) << f.text;
    // The first cell carries the colour; the trailing space checked above is window fill.
    EXPECT_EQ(AttrAt(w, f.col, f.row), f.attr) << f.text;
    // For "14400 " this is column 13 + 6 - 2 = 17, the final 0. A text without a trailing blank,
    // such as "User:", is checked at its last but one cell.
    EXPECT_EQ(AttrAt(w, f.col + static_cast<int>(f.text.size()) - 2, f.row), f.attr) << f.text;
  }

  // Half a second on the fake clock, then the screen is cleared.
  EXPECT_EQ(fake_.clock.DelayedMs(), 500);
  // The total delay alone would not show when the pause came; this proves that it lies between the
  // window and the clear.
  EXPECT_EQ(console_.times.back() - console_.times[console_.times.size() - 2], 500);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(LocalScreen.RowText(r), std::string(80, ' ')) << r;
  EXPECT_EQ(LocalCursorRow(), 1);
  EXPECT_EQ(LocalCursorCol(), 1);
}

struct TypeCase {
  bool ra004, ra1xx, ra110, qbbs;
  std::string shown;
};

TEST_F(CallerWindowTest, BbsTypeShowsTheLastThatApplies) {
  const TypeCase cases[] = {
      {true, false, false, false, "RemoteAccess V0.04"},
      {false, true, true, false, "RemoteAccess V1.10"},
      {false, false, false, true, "QuickBBS V2.75    "},
      {false, false, false, false, "                  "},
  };
  for (const TypeCase& c : cases) {
    // All four flags are written on each pass, because the record keeps the values of the pass
    // before and SetUp has already set one of them.
    support::ChangeCaller([&](CallerRecord& caller) {
      caller.BbsTypeRa004 = c.ra004;
      caller.BbsTypeRa1xx = c.ra1xx;
      caller.BbsTypeRa110 = c.ra110;
      caller.BbsTypeQbbs = c.qbbs;
    });
    ShowCallerInfoWindow();
    // All 18 columns are compared, so a shorter name must leave blanks behind it. In the second
    // case two flags are set and the 1.10 text wins over the 1.0x one.
    EXPECT_EQ(TextAt(Shown(), 54, 4, 18), c.shown);
  }
}

TEST_F(CallerWindowTest, BaudShowsTheRateBeforeTheFirstSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"2400 BAUD,N,8,1", "2400  "},
      {"1234567 BAUD", "123456"},
      {"LOCAL", "      "},
      {"", "      "},
  };
  for (const auto& [baud, shown] : cases) {
    support::ChangeCaller([&](CallerRecord& caller) { caller.BaudText = baud; });
    ShowCallerInfoWindow();
    // The field is six columns wide, 13 to 18: "1234567" is cut to "123456", and a text without a
    // space, such as "LOCAL", leaves it blank. Column 19 must stay empty, which shows that the
    // seventh digit is dropped and not drawn.
    EXPECT_EQ(TextAt(Shown(), 13, 6, 6), shown) << baud;
    EXPECT_EQ(TextAt(Shown(), 19, 6, 1), " ") << baud;
  }
}

}  // namespace
