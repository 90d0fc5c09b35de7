// The sysop's status line: two grey rows at the bottom of the local screen with the
// caller's figures, in pages chosen with F1 to F10. The caller never sees it.

#include <string>

#include "door/status_line.h"

#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "door/windows.h"

namespace {

StatusLineState Status;

constexpr std::size_t kStatusTextMax = 78;
constexpr uint8_t kStatusAttr = 0x70;  // black on light grey
constexpr int kHiddenPage = 10;

std::string Cut(std::string_view s) { return std::string(s.substr(0, kStatusTextMax)); }

// The connect text up to its first space ("14400 BAUD,N,8,1" gives "14400"); a text
// without a space has no rate in front, and gives nothing.
std::string RateOf(std::string_view connect) {
  const std::size_t space = connect.find(' ');
  return space == std::string_view::npos ? std::string() : std::string(connect.substr(0, space));
}

struct Placeholders {
  std::string r, s, c, a, b;
};

Placeholders PlaceholderValues() {
  Placeholders v;
  v.r = PadRight(LongToStr(CallerInfo().MinutesLeft) + " Min", 8);
  v.s = PadRight(LongToStr(CallerInfo().SecurityLevel), 5);
  v.c = TimeText().substr(0, 5);
  v.a = CallerInfo().AnsiEnabled ? "[ANSI]" : "      ";
  v.b = PadRight(RateOf(ProperCase(CallerInfo().BaudText.view())) + " Bps", 10);
  return v;
}

void RebuildPageThree() {
  Status.Texts[2][0] = Cut("Program started on: " + CallClock().StartDate.str() + " at " +
                          CallClock().StartTime.str().substr(0, 5) + "   Current Time : ~C   ~R Left");
  Status.Texts[2][1] =
      Cut("Flags:  A:[" + CallerInfo().FlagsText[0].str() + "]  B:[" + CallerInfo().FlagsText[1].str() +
          "]  C:[" + CallerInfo().FlagsText[2].str() + "]  D:[" + CallerInfo().FlagsText[3].str() +
          "]   [Snoop " + (Writers().LocalDisplay ? "ON" : "OFF") + "]");
}

// Replaces each "~" and the letter after it by the letter's value; a "~" that is not
// followed by one of the five letters shows as "?". Every pass leaves the first "~"
// changed, and the text never grows past 78 characters, so the loop ends.
std::string ExpandPlaceholders(std::string text, const Placeholders& v) {
  text = Cut(text);
  for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~')) {
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    const std::string* value = next == 'R'   ? &v.r
                               : next == 'S' ? &v.s
                               : next == 'C' ? &v.c
                               : next == 'A' ? &v.a
                               : next == 'B' ? &v.b
                                             : nullptr;
    if (value) text = Cut(text.substr(0, at) + *value + text.substr(at + 2));
    if (at < text.size() && text[at] == '~') text[at] = '?';
  }
  return text;
}

}  // namespace

const StatusLineState& StatusLine() { return Status; }

void ResetStatusLine() { Status = StatusLineState{}; }

void SetStatusLineOn(bool on) { Status.On = on; }

void SetStatusTexts(int page, std::string_view top, std::string_view bottom) {
  if (page < 1 || page > kHiddenPage) return;
  Status.Texts[page - 1][0] = Cut(std::string(top));
  Status.Texts[page - 1][1] = Cut(std::string(bottom));
}

void SetConfigNode(std::string_view node) { Status.ConfigNode = node; }

void SetProgramTitle(std::string_view title) { Status.ProgramTitle = title; }

void RefreshStatusLine() {
  if (Status.On) UpdateStatusLine();
}

void UpdateStatusLine() {
  const int col = LocalCursorCol();
  const int row = LocalCursorRow();
  FramedBox(1, 24, 80, 25, 0, 7, 0);
  const Placeholders values = PlaceholderValues();
  RebuildPageThree();
  std::string top, bottom;
  if (Status.Page >= 1 && Status.Page <= 10) {
    top = Status.Texts[Status.Page - 1][0];
    bottom = Status.Texts[Status.Page - 1][1];
  }
  WriteAt(2, 24, kStatusAttr, ExpandPlaceholders(top, values));
  WriteAt(2, 25, kStatusAttr, ExpandPlaceholders(bottom, values));
  LocalGotoXY(col, row);
}

void SelectStatusPage(int n) {
  if (n < 1 || n > kHiddenPage) return;
  Status.On = true;
  Status.Page = static_cast<uint8_t>(n);
  if (n == kHiddenPage) {
    Status.On = false;
    const int col = LocalCursorCol();
    const int row = LocalCursorRow();
    LocalGotoXY(1, 24);
    LocalClearEndOfLine();
    LocalGotoXY(1, 25);
    LocalClearEndOfLine();
    LocalGotoXY(col, row);
  }
  if (Status.On) UpdateStatusLine();
}

void BuildStatusPages() {
  const CallerRecord& c = CallerInfo();
  const int gap = 50 - static_cast<int>(c.Location.size()) - static_cast<int>(c.UserName.size());
  Status.Texts[0][0] = Cut(ProperCase(c.UserName.view()) + " of " + ProperCase(c.Location.view()) +
                          " at ~B" + RepeatChar(gap, ' ') + "[Line " + Status.ConfigNode.str() + "]");
  Status.Texts[0][1] = Cut("Security: ~S  Time : ~R     ~A              " +
                          PadLeft(TrimRight(Status.ProgramTitle.view().substr(0, 20)), 20));
  Status.Texts[1][0] = Cut("BBS Name:   " + ProperCase(c.BbsName.view()));
  Status.Texts[1][1] = Cut("Sysop Name: " + ProperCase(c.SysopName.view()));
}
