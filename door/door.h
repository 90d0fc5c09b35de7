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
#include "door/door_input.h"
#include "door/door_output.h"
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

