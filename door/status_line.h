// The sysop's status line (status_line.cc): two rows at the bottom of the local
// screen with the caller's figures, in pages the sysop chooses with F1 to F10. The
// caller never sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

// The status line's state, owned by status_line.cc and changed only through the
// functions below.
struct StatusLineState {
  bool On = false;             // `StatusLineOn`: the status line holds rows 24 and 25
  uint8_t Page = 1;            // `StatusPage`, 1 to 10
  std::string Texts[10][2];    // `StatusTexts`: each page's two rows, "~" fields inside
  Text<2> ConfigNode = "01";   // the node the status line shows
  Text<20> ProgramTitle;       // shown on page 1
};
const StatusLineState& StatusLine();

// The start values: off, page 1, every page empty, node "01", no title.
void ResetStatusLine();
// Whether the status line holds rows 24 and 25 (the writers then scroll above it);
// nothing is drawn or cleared here.
void SetStatusLineOn(bool on);
// The two rows of page (1 to 10), each cut to 78 characters; other pages do nothing.
void SetStatusTexts(int page, std::string_view top, std::string_view bottom);
void SetConfigNode(std::string_view node);
void SetProgramTitle(std::string_view title);

// Redraws the status line (rows 24 and 25 of the local screen) from the current
// page, its "~" fields filled in (time left, security, clock, ANSI, rate); the
// cursor stays where it was. Only the local screen changes.
void UpdateStatusLine();
// `UpdateStatusLine` while the status line is on; nothing otherwise.
void RefreshStatusLine();
// Page n (1 to 10, the sysop's F1 to F10) becomes the status line's page and the
// status line is switched on; page 10 switches it off and clears its rows. Other
// numbers do nothing.
void SelectStatusPage(int n);
// Pages 1 and 2 of the status line from `CallerInfo` (page 3 is rebuilt at every
// redraw).
void BuildStatusPages();
