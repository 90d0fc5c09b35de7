// The caller of this run and the drop files the BBS left for the door
// (drop_files.cc): DORINFO1.DEF and EXITINFO.BBS read into `CallerInfo`, the BBS's
// own directory and its USERON.BBS, and the small texts of the caller's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "door/host_side.h"
#include "platform/comm.h"

// What the drop files say about the caller and the BBS. The record is owned by
// drop_files.cc: set to its defaults by `DoorStartup` and filled once by
// `ReadDropFiles`; afterwards only `MinutesLeft` (the time keeping and the drop-file
// write-back), `NodeText` (the program's entry) and the BBS type flags (the layout
// conversions) change, through the functions below. Everyone else reads it.
// The drop file a node's BBS writes for the door: DORINFO1.DEF with EXITINFO.BBS
// (RemoteAccess, QuickBBS), DOOR32.SYS or DOOR.SYS (the Linux hosts).
enum class DropFileKind : uint8_t { kDorinfo, kDoor32, kDoorSys };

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
  // Which drop file told the caller (DOOR32.SYS names the caller's line too), and
  // whether the caller's terminal expects UTF-8.
  DropFileKind DropFile = DropFileKind::kDorinfo;
  platform::Door32Comm Door32Line;
  bool Utf8Caller = false;
};
const CallerRecord& CallerInfo();

// The defaults of the start.
void ResetCaller();
// The whole record, as a reading of the drop files makes it (and a test).
void SetCaller(const CallerRecord& caller);
void SetCallerMinutesLeft(int16_t minutes);
void SetCallerNode(std::string_view node);
// The layout EXITINFO.BBS came in and was converted from, and its restore at the end
// (drop_convert.cc): the BBS type flags follow.
enum class ExitInfoLayout { kRa004, kQbbs };
void NoteExitInfoConverted(ExitInfoLayout from);
void NoteExitInfoRestored(ExitInfoLayout to);

// How this node's BBS hands the door its caller and takes the call back (the sysop's
// choices in VORN.CFG and on the door's command line).
struct DropFileChoice {
  DropFileKind Kind = DropFileKind::kDorinfo;
  ReadBack Back = ReadBack::kDropFiles;
  bool AliasNames = false;  // the account is named by the caller's alias
  bool Utf8Caller = false;
  // What Synchronet passes on the command line (%M, %$): the caller's minute bank and
  // available credits.
  std::optional<int64_t> MinuteBank;
  std::optional<int64_t> Credits;
};

// Reads the drop file of the choice from dropDir (a DOS directory; empty: the current
// one) into `CallerInfo`, and starts the host's side of the movements with what it
// and the choice say (`StartHostSide`). Then names the node's online message file (the
// RemoteAccess and QuickBBS files), shows the information window and builds the
// status pages. Ends the program with exit code 6 when dropDir cannot be entered.
//
// DORINFO1.DEF with EXITINFO.BBS: an older EXITINFO.BBS layout is converted first;
// exit code 4 without DORINFO1.DEF, 5 without EXITINFO.BBS; an EXITINFO.BBS of a size
// the door reads no layout of (Synchronet's 903-byte QuickBBS 2.90 record) is a set-up
// failure that names its size and the layouts the door reads.
//
// DOOR32.SYS, DOOR.SYS: a file that is missing, or that its codec refuses (short, a
// number that is not one, a line of 10,000 characters, a name that will not do), is a
// set-up failure that names it, exit code 7, with nothing written. The caller is
// remote, on the line the DOOR32.SYS names, or for DOOR.SYS on standard input and
// output, unless LT_COM1 says otherwise. DOOR.SYS's password line is never read.
void ReadDropFiles(std::string_view dropDir, const DropFileChoice& choice = {});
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
// what names the directory in a set-up failure's reason ("the drop-file directory").
std::string NormaliseDirectory(std::string_view dir,
                               std::string_view what = "the directory");
// The size of the ordinary file name names (a DOS name, found without regard to case;
// no wildcards), 0 when there is none or it is a directory; a size beyond 32 bits reads
// as the largest. Not `platform::FileSizeOf`, whose answer is 64 bits wide.
int32_t DirectorySearchSize(std::string_view name);
