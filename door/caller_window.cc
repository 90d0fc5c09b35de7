// The information window that flashes on the local screen once the drop files have
// been read: who is on line, what the BBS said, and how the door is set up.

#include "door/caller_window.h"

#include <string>

#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/text_utils.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "platform/clock.h"
#include "door/windows.h"

namespace {

// Paints a two-column summary of the call on the cleared local screen, holds it briefly and clears
// it again. The values come from state shared with the rest of the door (caller record, writers,
// keyboard, call clock), so that state must be filled in before the call. Nearly every row goes
// through one helper that puts a label and its value side by side.
constexpr int kLeftLabelCol = 3;
// Left values have 29 columns, 13 to 41; a longer one runs into the right column, which is drawn
// later and overwrites it.
constexpr int kLeftValueCol = 13;
constexpr int kRightLabelCol = 42;
constexpr int kRightValueCol = 54;
constexpr int kFirstRow = 4;
// The bench subtracts the same half second as kInfoWindowSeconds, so change both together or its
// start-up times will be off.
constexpr int kShowMs = 500;

const uint8_t kWhite = TextAttribute(15, 0);
const uint8_t kLabel = TextAttribute(14, 0);
const uint8_t kValue = TextAttribute(2, 0);

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

// The cut is silent, even for numbers: "1234567" shows as "123456".
std::string AtMostSix(std::string s) {
  if (s.size() > 6) s.resize(6);
  return s;
}

// Nothing is clipped or padded here. A temporary string may be passed as the value, since it lives
// until the call returns.
void Line(int labelCol, int valueCol, int row, std::string_view label, std::string_view value) {
  WriteAt(labelCol, row, kLabel, label);
  WriteAt(valueCol, row, kValue, value);
}

}  // namespace

void ShowCallerInfoWindow() {
  const CallerRecord& c = CallerInfo();
  LocalClearScreen();
  ExplodeWindow(1, 2, 79, 14, 15, 0, 2);
  // The title goes on after the frame because it overwrites part of the top border: 12 characters
  // in columns 6 to 17, between the two joints.
  WriteAt(5, 2, kWhite, "\xB9");
  WriteAt(6, 2, TextAttribute(12, 0), " Lintel 3.1 ");
  WriteAt(18, 2, kWhite, "\xCC");

  // The rate is the connect text before its first space; without a space there is none.
  const std::size_t space = c.BaudText.view().find(' ');
  // "38400 BAUD,N,8,1" gives "38400".
  const std::string rate =
      space == std::string_view::npos ? std::string() : AtMostSix(c.BaudText.str().substr(0, space));
  int row = kFirstRow;
  Line(kLeftLabelCol, kLeftValueCol, row++, "User:", c.UserName.view());
  Line(kLeftLabelCol, kLeftValueCol, row++, "Location:", c.Location.view());
  Line(kLeftLabelCol, kLeftValueCol, row++, "Baud:", rate);
  Line(kLeftLabelCol, kLeftValueCol, row++, "Security:", AtMostSix(LongToStr(c.SecurityLevel)));
  Line(kLeftLabelCol, kLeftValueCol, row++, "Time:", AtMostSix(LongToStr(c.MinutesLeft)));
  Line(kLeftLabelCol, kLeftValueCol, row++, "A-Flags:", c.FlagsText[0].view());
  Line(kLeftLabelCol, kLeftValueCol, row++, "B-Flags:", c.FlagsText[1].view());
  Line(kLeftLabelCol, kLeftValueCol, row++, "C-Flags:", c.FlagsText[2].view());
  Line(kLeftLabelCol, kLeftValueCol, row++, "D-Flags:", c.FlagsText[3].view());

  row = kFirstRow;
  WriteAt(kRightLabelCol, row, kLabel, "BBS Type:");
  // Each type that applies is written over the one before: the last one is seen.
  if (c.BbsTypeRa004) WriteAt(kRightValueCol, row, kValue, "RemoteAccess V0.04");
  if (c.BbsTypeRa1xx) WriteAt(kRightValueCol, row, kValue, "RemoteAccess V1.0x");
  if (c.BbsTypeRa110) WriteAt(kRightValueCol, row, kValue, "RemoteAccess V1.10");
  if (c.BbsTypeQbbs) WriteAt(kRightValueCol, row, kValue, "QuickBBS V2.75");
  // The row advances even when no type was written, so the rows below keep their places.
  ++row;
  Line(kRightLabelCol, kRightValueCol, row++, "Buffers:", OnOff(Writers().OutBuffOn));
  Line(kRightLabelCol, kRightValueCol, row++, "Sysop Keys:", OnOff(Keyboard().SysopKeysEnabled));
  Line(kRightLabelCol, kRightValueCol, row++, "User Keys:", OnOff(Keyboard().UserKeysEnabled));
  Line(kRightLabelCol, kRightValueCol, row++, "Local Mode:", OnOff(c.LocalMode));
  Line(kRightLabelCol, kRightValueCol, row++, "Exit Path:", c.DropPath.view());
  Line(kRightLabelCol, kRightValueCol, row++, "Start Time:", CallClock().StartTime.view());
  Line(kRightLabelCol, kRightValueCol, row++, "Start Date:", CallClock().StartDate.view());
  Line(kRightLabelCol, kRightValueCol, row++, "Node:", c.NodeText.view());

  // Blocks start-up while the window can be read.
  Delay(kShowMs);
  LocalClearScreen();
}
