// The 80 x 25 cells of a local screen shown on the terminal on standard output.
//
// Used by the door's standard console (when its standard output is a terminal) and by
// the node monitor program. The cells are drawn as code page 437 glyphs in UTF-8 with
// the sixteen PC colours (bright foregrounds as they are; blink as the terminal shows
// blink), in the terminal's top-left corner; only what changed since the last frame is
// sent. A terminal smaller than 80 x 25 gets a one-line notice in place of the screen
// until it is made larger; a change of size is followed at once.
//
// Frames are drawn at most once every kRefreshMs: a frame that comes sooner is held
// and drawn when its time comes, by a drawing thread of the presenter's own, so that
// the terminal never shows a stale screen while the program pauses or waits, and long
// output does not flood it. The thread takes no signals.
//
// The terminal is drawn through ncursesw when it is there (and the terminal type is
// known; on the terminal's alternate screen where it has one), else with plain ANSI
// sequences. Nothing but cell glyphs is ever sent from
// the cells: a control byte shows as its PC glyph.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace platform {

class TerminalPresenter {
 public:
  static constexpr int kRefreshMs = 25;

  TerminalPresenter();
  ~TerminalPresenter();  // Finish()
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  // Takes the terminal and clears it. The footnote (plain ASCII) is shown under the
  // screen on row 26 when the terminal has one. With frameStays, the last frame is
  // left on the terminal as plain text when it is handed back for good.
  void Start(const std::string& footnote = "", bool frameStays = false);
  // The frame to show: drawn at once, or within kRefreshMs when one was just drawn.
  void Show(const ScreenImage& screen);
  // Hands the terminal back (the sysop's shell) with the frame left on it as plain
  // text, the cursor below it; and takes it again, drawing the whole screen.
  void Suspend();
  void Resume();
  // Hands the terminal back for good; safe to call more than once.
  void Finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// For the handlers of fatal signals: puts the terminal's screen modes back (colours,
// cursor, the normal screen) with async-signal-safe writes only. Does nothing when no
// presenter holds the terminal.
void ResetTerminalScreenFromSignal();

}  // namespace platform
