// The door layer: the caller's terminal, the local screen, the drop files.
//
// It knows nothing of the bank. The bank calls the operations below; the door layer
// calls the bank back only through the sysop-key table and `ExitHook`. All state of
// the door layer is declared here and owned by the door layer's files; `DoorStartup`
// sets every value to its start value, so a test can run several visits in turn.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_site.h"
#include "base/text.h"
#include "door/door_exit.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "door/text_utils.h"

// ---------------------------------------------------------------------------------
// What the drop files say about the caller and the BBS (drop_files.cc).
//
// `CallerInfo` is set to its defaults by `DoorStartup` and filled once by
// `ReadDropFiles`; afterwards only `MinutesLeft` (the time keeping and the drop-file
// write-back), `NodeText` (the bank's entry) and the BBS type flags (the layout
// conversions) change. The bank reads it and never writes it.

struct CallerRecord {
  Text<255> BbsName;
  Text<35> SysopName;
  Text<35> UserName;
  Text<255> Location;
  Text<35> BaudText;
  uint16_t SecurityLevel = 0;
  int16_t MinutesLeft = 5;
  bool AnsiEnabled = false;
  bool LocalMode = true;
  uint8_t ComPort = 0;
  uint8_t ScreenLines = 24;
  Text<8> FlagsText[4];
  Text<2> NodeText = "1";
  Text<255> DropPath;  // the drop files' directory with its backslash; empty: current
  Text<45> OnlineMessageFile;
  bool BbsTypeRa004 = false;
  bool BbsTypeRa1xx = false;
  bool BbsTypeRa110 = false;
  bool BbsTypeQbbs = false;
  // EXITINFO.BBS came in QuickBBS 2.75 form, was converted, and is owed back in that
  // form at the end. `BbsTypeQbbs` says the same until a BBS directory that the
  // environment does not name switches the multi-node functions off; the QuickBBS
  // still reads its own layout back, so the end goes by this one.
  bool QbbsLayoutOwed = false;
};
extern CallerRecord CallerInfo;

// Puts every value of the door layer to its start value (the caller's record, the
// status pages, the writers' and the keyboard's state, the channel closed), reads
// OUTBUFF and LT_DEBUG, and records the start date and time. Each program calls it
// first; a test calls it to run several visits in turn. No failure of its own.
void DoorStartup();
// The end of the program, run once by `RunProgram`: EXITINFO.BBS converted back to
// the layout the BBS wrote (a restore that fails is a run-time error, and the end goes
// on), the console's colours reset, then `ExitHook`.
void DoorExit();

// ---------------------------------------------------------------------------------
// Output (door_output.cc).

struct ColourState {
  uint8_t Background = 0;
  uint8_t Foreground = 15;
  bool Blink = false;
};
extern ColourState ColourCache;  // the colour the writers sent last
extern bool LocalDisplay;        // a remote caller's output is echoed locally (Alt-D)
extern bool OutBuffOn;           // OUTBUFF=ON: no wait for output room, no flow control
extern bool HotKeysActive;       // see `SetHotKeys`
extern bool HotKeyPressed;       // a hot key stopped output
extern bool DiscardHotKey;       // the hot key that stops output is dropped
extern unsigned char PendingKey; // the hot key kept for the next `GetKey`, or 0
// The characters that stop output while `HotKeysActive` (set by `SetHotKeys`).
extern std::bitset<256> HotKeySet;

// Start values of the output side's own state (the channel closed, the colour cache,
// the hot keys, the status line off); `DoorStartup` calls it.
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
bool OutputRoomAvailable();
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

// ---------------------------------------------------------------------------------
// Input (door_input.cc).

// The sysop-key table: entry i is the key's two codes (0 and the scan code) and the
// bank's handler, run from inside `GetKey` while `SysopKeysEnabled` is set.
using KeyHandler = void (*)();
extern std::string SysopKeys[20];
extern KeyHandler SysopKeyHandlers[20];
extern bool SysopKeysEnabled;
extern bool UserKeysEnabled;
extern bool LastKeyLocal;        // the last key of `GetKey` came from the keyboard

// Start values of the input side's own state; `DoorStartup` calls it.
void ResetDoorInputState();

// The next key from the caller or the local keyboard, waiting for one. Every pass of
// the wait polls the time and carrier, so a lost carrier, the time used up or the
// inactivity limit ends the program from inside it (exit codes 1, 2, 3). A key that
// stopped output (`SetHotKeys` with keep) comes first. The sysop's extended keys are
// never returned: F1 to F10 choose the status page, Alt-D switches the local display,
// and a key of the sysop-key table runs its handler; the wait then starts afresh.
unsigned char GetKey();
// The next key without the sysop keys' handling: a key that stopped output, else a
// byte from the caller (NUL included), else a local key (an extended key gives its
// scan code), waiting and polling as `GetKey` does.
unsigned char WaitRawKey();
// A line typed by the caller, up to Enter, echoed as typed (or as mask's first
// character when mask is not empty, for secrets). upcase 1 upper-cases a to z as they
// are typed. At most maxlen characters (255 when maxlen is negative or larger); a key
// beyond that rings the bell instead. Backspace, DEL and Ctrl-P erase the last
// character; NUL, the control codes 1 to 6, 9, 14, 15 and 17 to 28, and characters
// above 127 are ignored. Ends with a
// line end (and the status line redrawn); returns the line without Enter. Ends the
// program as `GetKey` does.
std::string InputLine(std::string_view mask, int upcase, int maxlen);
// Writes text in fg on black, waits for any key (`GetKey`) and erases the text again
// with one backspace-space-backspace per character written.
void PressAnyKey(std::string_view text, uint8_t fg);
// Hot keys: from now until `ClearHotKeys`, the writers look at the keys read so far
// at the start of every text and wherever a look for input falls inside one
// (`LookForInput`), and a key of the set (keys, in capitals: a key is compared
// upper-cased) stops the text there;
// further texts are skipped until the key has been handed out. With keep, the key is
// the next `GetKey`; without, it is dropped and output stays stopped until
// `ClearHotKeys`. Any other key typed meanwhile is consumed.
void SetHotKeys(bool keep, std::string_view keys);
void ClearHotKeys();
// A key from the sysop's keyboard (or a monitor) has been read and waits.
bool LocalKeyWaiting();

// ---------------------------------------------------------------------------------
// Text screens (text_file.cc).

// Sends the text file name (a DOS name) to the caller line by line as it stands, each
// line cut to 255 characters, with "Continue? (Y/n/=) " after every screenful
// (`ScreenLines` less one): N stops, = goes on without stopping again. P pauses and S
// stops in the middle of a line. A file that cannot be opened shows "File Not Found :"
// and its name in yellow; a read error is a run-time error.
void ShowTextFile(std::string_view name);

// ---------------------------------------------------------------------------------
// Start-up switches and small services (door_startup.cc).

extern bool DebugLogOn;
// The clock's time as HH:MM:SS and date as MM-DD-YY, zero-padded.
std::string TimeText();
std::string DateText();
// The DOS directory search: true when an entry matches name, cut to 79 characters (a
// DOS name; "*" and "?" match in its last part, and a directory matches too). False
// for an empty name or a directory that does not exist. Not the same question as
// `platform::FileExists`, which takes the name whole.
bool DirectorySearchFinds(std::string_view name);
// a to z as A to Z; every other byte (code page 437 above 127 too) as it is.
std::string UpperCase(std::string_view s);
// Pauses without reading keys (MessageDelay and the like). The local screen is
// brought up to date first; nothing is polled during the pause: a lost carrier or a
// signal is acted on at the next poll.
void Delay(int ms);

// ---------------------------------------------------------------------------------
// Drop files (drop_files.cc, drop_writeback.cc, drop_convert.cc).

// Reads DORINFO1.DEF and EXITINFO.BBS from dropDir (a DOS directory; empty: the
// current one) into `CallerInfo`, converting an older EXITINFO.BBS layout first,
// names the node's online message file, shows the information window and builds the
// status pages. Ends the program with exit code 4 without DORINFO1.DEF, 5 without
// EXITINFO.BBS, 6 when dropDir cannot be entered; a file that cannot be read (an
// EXITINFO.BBS shorter than its layout) is a run-time error.
void ReadDropFiles(std::string_view dropDir);
// The BBS system directory from RA, else QUICK (cut to 45, ending in a backslash).
// With neither set it warns on the local screen once, switches the multi-node
// functions off (clears `BbsTypeRa1xx` and `BbsTypeQbbs`) and gives ".\". Ends the
// program with exit code 6 when the directory cannot be entered.
std::string BbsDirectory();
// The caller's node in USERON.BBS of the BBS directory: the number of the last record
// naming the caller (without regard to case; a partial last record is not read), -1
// when none does, 0 when the file cannot be opened. Sets `BbsTypeRa110` for a
// RemoteAccess file whose size is not a multiple of 67.
int16_t FindUserOnNode();
// Eight characters, "X" for each bit of b that is set, "-" for one that is clear, bit 0
// first.
std::string FlagsText(uint8_t b);
// Each letter after a space or "-", and the first, upper-cased; every other letter
// lower-cased (only A to Z and a to z change).
std::string ProperCase(std::string_view s);
// dir (a DOS directory, with or without its last backslash) checked by entering it and
// coming back; returns it with one backslash at the end. A directory that cannot be
// entered is told to the caller in two lines and ends the program with exit code 6 (a
// current directory that cannot be read ends it with 6 silently).
std::string NormaliseDirectory(std::string_view dir);
// The size of the ordinary file name names (a DOS name, found without regard to case;
// no wildcards), 0 when there is none or it is a directory; a size beyond 32 bits reads
// as the largest. Not `platform::FileSizeOf`, whose answer is 64 bits wide.
int32_t DirectorySearchSize(std::string_view name);
// With `DebugLogOn`, appends text and CR LF to LT_Debug.Log in the current directory
// (a log that cannot be written is a run-time error); otherwise does nothing.
void WriteDebugLog(std::string_view text);
// Flashes the information window (who is on line, the BBS, the door's set-up) on the
// local screen for 500 ms, then clears the local screen. The caller sees nothing.
void ShowCallerInfoWindow();

// Gives the caller n more minutes on this call (n above 0) or takes -n away:
// `MinutesLeft`, the minutes used today and the time limit in EXITINFO.BBS (rewritten
// in place, every other byte kept; the time limit stays within 0 to 65535) and line 12
// of DORINFO1.DEF (rewritten with its first twelve lines) change together. The BBS
// takes the call's time from EXITINFO.BBS, so the minutes have moved once its record
// is written: kExitInfoOnly tells that DORINFO1.DEF was then found missing, and the
// caller ends the program with exit code 4 (the minutes staying moved). Ends the
// program itself, with nothing changed, with exit code 5 without EXITINFO.BBS, and as
// a run-time error when a file cannot be read or written (both files put back).
enum class CallMinutesMoved { kBothFiles, kExitInfoOnly };
CallMinutesMoved MoveCallerMinutes(int n);
// The spec's two directions of `MoveCallerMinutes`, ending the program with exit code 4
// when DORINFO1.DEF is missing (the minutes moved in EXITINFO.BBS).
void AddCallerMinutes(int16_t n);
void SubtractCallerMinutes(int16_t n);
// The kilobytes downloaded today of EXITINFO.BBS raised (kPlus: a K-byte deposit) or
// lowered (kMinus: a withdrawal, a purchase) by amount, every other byte of the record
// kept; the status line follows. Ends the program with exit code 7 without
// EXITINFO.BBS, with nothing changed.
enum class DownloadedKChange { kPlus, kMinus };
void AdjustDownloadedK(DownloadedKChange change, int16_t amount);
// How many kilobytes the downloaded-today field (signed 16-bit) can still move that
// way without leaving its range, so that no offer can wrap it. Exit code 7 without
// EXITINFO.BBS.
int32_t DownloadedKRoom(DownloadedKChange change);
// Ends the program with missingCode when EXITINFO.BBS is not in the drop directory.
// Looked at again just before an amount typed by the caller changes anything: the
// file found when the offer was made may have gone while the caller typed.
void RequireExitInfo(int missingCode);
// Minutes the caller has spent on the BBS on this call, from the login time and the
// later time of EXITINFO.BBS (1 when they are equal; past midnight counted on). Ends
// the program with exit code 5 without EXITINFO.BBS.
int16_t MinutesUsedThisCall();
// Minutes until the BBS's next event as EXITINFO.BBS gives it, less a margin of 5 when
// more than 6 are left; 1440 when no event is set. Ends the program with exit code 5
// without EXITINFO.BBS.
int16_t MinutesToNextEvent();

// The layout conversions of EXITINFO.BBS (drop_convert.cc; the bytes in
// exit_info.h). `ReadDropFiles` calls a forward conversion for a 476-byte
// (RemoteAccess 0.04) or 644-byte (QuickBBS 2.75) file: the file is rewritten in the
// 1493-byte layout, a copy of the BBS's own file is kept beside it (EXITINFO.RA0,
// EXITINFO.QCK) and the BBS type flag is set. `DoorExit` calls the matching restore,
// which gives the BBS its own layout back with the door's changes. Every step leaves
// a whole EXITINFO.BBS in one layout or the other. A missing EXITINFO.BBS at a
// forward conversion ends the program with exit code 5; every other failure (a stale
// EXITINFO.RA0 among them) is a run-time error.
void ConvertRa004ExitInfo(std::string_view exitInfoName);
void ConvertQbbsExitInfo(std::string_view exitInfoName);
void RestoreRa004ExitInfo();
void RestoreQbbsExitInfo();
// Deletes the file when it exists; a delete that fails is a run-time error.
void DeleteIfExists(std::string_view name);

