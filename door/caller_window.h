// The information window of the drop-file reading (caller_window.cc).
#pragma once

// Flashes the information window (who is on line, the BBS, the door's set-up) on the
// local screen for 500 ms, then clears the local screen. The caller sees nothing.
void ShowCallerInfoWindow();
