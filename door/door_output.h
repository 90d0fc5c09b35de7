// Everything the door shows (door_output.cc): the writers with their colour cache,
// clear screen, cursor positioning, erase, the sysop's local-only notices, the
// programs' plain console output, the hot keys that stop output, the driver
// operations on the caller's comm channel, and the look for input.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ColourState {
  uint8_t Background = 0;
  uint8_t Foreground = 15;
  bool Blink = false;
};

// The writers' state, owned by door_output.cc.
struct WriterState {
  ColourState ColourCache;    // the colour the writers sent last
  bool LocalDisplay = true;   // a remote caller's output is echoed locally (Alt-D)
  bool OutBuffOn = false;     // OUTBUFF=ON: no wait for output room, no flow control
};
const WriterState& Writers();
void SetLocalDisplay(bool on);
void SetOutBuff(bool on);

// The hot keys' state, owned by door_output.cc: the writers stop at a hot key, and
// `GetKey` hands out the one kept.
struct HotKeyState {
  bool HotKeysActive = false;    // see `SetHotKeys`
  bool HotKeyPressed = false;    // a hot key stopped output
  bool DiscardHotKey = false;    // the hot key that stops output is dropped
  unsigned char PendingKey = 0;  // the hot key kept for the next `GetKey`, or 0
  std::bitset<256> HotKeySet;    // the characters that stop output (`SetHotKeys`)
};
const HotKeyState& HotKeys();

// Start values of the output side's own state (the channel closed, the colour cache,
// the local display on, the hot keys off); `DoorStartup` calls it. OUTBUFF's switch is
// left as it is.
void ResetDoorOutputState();

// The writers. Each takes the background (0 to 7), foreground (0 to 15) and blink of
// the text, then the text, cut to 255 characters (a line end included). A colour other
// than the last one written (`ColourCache`) is sent first as an ANSI sequence, and
// only to an ANSI caller. A remote caller receives the bytes and the local screen
// shows them while `LocalDisplay` is on; a local caller has only the local screen. The
// time and carrier are polled before and after (`CheckTimeAndCarrier`), so a writer
// may end the program: exit code 1 when the carrier is gone, 2 when the time is used
// up; a transmit that times out ends it with 7. While hot keys
// are active a hot key cuts the text where it was pressed, and later texts are not
// written until the key has been read (see `SetHotKeys`).
void WriteText(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
// `WriteText` with CR LF; with the status line on, a line end at its rows scrolls the
// rows above it.
void WriteLine(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
// CR LF, as the writers send it, in the current colour; no poll.
void NewLine();
// Sends the colour sequence (an ANSI caller only) without writing a text; the colour
// cache keeps the last colour a writer used.
void SetColour(uint8_t bg, uint8_t fg, bool blink);
// Clears the caller's screen (a form feed, or ESC [2J for an ANSI caller without the
// status line) and the local screen; with the status line on, only its rows 1 to 23,
// the cursor home.
void ClearScreen();
// Backspace, ch, backspace to the caller (after a poll) and the local screen.
void EraseChar(char ch);
// The cursor to row and column (from 1) of an ANSI caller's screen and the local one;
// nothing without ANSI, or for a row above 25, a column above 80 or a negative one.
void GotoRowCol(int row, int col);
// The sysop's notices: the text in its colour on the local screen only. The caller
// receives only colour sequences (ANSI), ending in the colour the writers last used,
// so that the caller's next text looks as it would have.
void WriteLocalLine(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
void WriteLocalText(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
// When the local cursor has reached the status line's rows (24, 25), scrolls rows 1
// to 23 up by one and puts the cursor on row 23.
void ScrollAboveStatusLine();
// Plain console output of the programs (the local byte stream only: no colour, no
// caller, no poll), on its way to the console at once, not with the next block.
void StdOut(std::string_view text);
void StdOutLine(std::string_view text);

// The FOSSIL operations on the channel of `ComPort`, opened on first need. In local
// mode none of them touches a channel: the questions answer as a present, idle line.
// A channel that cannot be opened is reported by `FossilPresent` alone: until then
// what is sent to it is dropped and `CarrierPresent` does not report its missing line
// as a caller who has gone.
//
// True in local mode. Remote: initialises the channel, true when it answers (it could
// be opened); then asks for hardware flow control unless OUTBUFF is on.
bool FossilPresent();
// Why the channel did not answer `FossilPresent`, for the sysop: the port's setting
// (LT_COMn) and what was wrong with it.
std::string ChannelFailure();
// One byte to the caller, sent at once (exit code 1 when the carrier is gone, 7 on a
// transmit time-out).
void SendToModem(unsigned char byte);
// A byte from the caller is waiting (false in local mode), among what the looks for
// input have read (`LookForInput`): no system call.
bool ModemCharReady();
// The caller's next byte, waiting for one; ends the program with exit code 1 when the
// carrier goes or a signal arrives first. 0 in local mode, and during the program's
// end when no byte is waiting.
int ReadModemChar();
// The carrier as the looks for input and the last sends have seen it: no system call.
bool CarrierPresent();
// DTR of the caller's line (the modem hangs up while it is low).
void SetDtr(bool on);
void SetFlowControl();
// One idle step of a polling loop (about 25 ms): sleeps until then, or until the
// caller or the sysop types, a monitor attaches, or a signal arrives, and then looks
// for input. Output still queued for the caller, and the local screen, go out first.
void IdleWait();
// The look for input: one poll() of everything that can bring some (the caller's
// line, the sysop's keyboard, the node monitor's sockets), without waiting. What came
// is read into their buffers, where `ModemCharReady`, `LocalKeyWaiting` and
// `CarrierPresent` find it without a system call of their own; a monitor is let in
// and sent the screen. `CheckTimeAndCarrier` makes the look when one is due: 5 ms
// after the last, or once 16 KB of text have been written since; the writers, while
// hot keys are active, also where 16 KB fall inside a text; `IdleWait` after every
// step. So a hot key, a lost carrier or a monitor is seen within about 5 ms or 16 KB
// of output, and at once while the door waits.
void LookForInput();
// coarseMs: the clock's coarse count when the caller has just read it, else -1.
void LookForInputIfDue(int64_t coarseMs = -1);

// While one exists, the caller's bytes are queued across writer calls instead of
// going out at the end of each: they leave when a block is pending (the channel's:
// 64 KB on a socket, less on a slow serial line), before every wait
// for a key or for room, and when the last batch ends. For loops that write many
// lines in a row (text screens, listings), so that a long text leaves in few writes.
// Nothing changes for the local screen or for the hot keys. A pause (`Delay`) does not
// send what is queued: end the batch before one.
struct OutputBatch {
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
};

// Hot keys: from now until `ClearHotKeys`, the writers look at the keys read so far
// at the start of every text and wherever a look for input falls inside one
// (`LookForInput`), and a key of the set (keys, in capitals: a key is compared
// upper-cased) stops the text there;
// further texts are skipped until the key has been handed out. With keep, the key is
// the next `GetKey`; without, it is dropped and output stays stopped until
// `ClearHotKeys`. Any other key typed meanwhile is consumed.
void SetHotKeys(bool keep, std::string_view keys);
void ClearHotKeys();
// The hot keys as they stand, put away and cleared (for a chat that breaks into an
// output's key wait: with the hot keys left active, every echo would look for a key),
// and put back afterwards with no key pressed.
HotKeyState SuspendHotKeys();
void ResumeHotKeys(const HotKeyState& saved);
// For the keyboard's waits (door_input.cc): a key that stopped output is kept for the
// next `GetKey`, and handed out once.
bool PendingKeyReady();
unsigned char TakePendingKey();
