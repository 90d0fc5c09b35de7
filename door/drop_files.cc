// Reading the drop files the BBS leaves for the door: DORINFO1.DEF (twelve text
// lines) and EXITINFO.BBS (the record of exit_info.h), into `CallerInfo`.

#include "door/drop_files.h"

#include <cstdint>
#include <string>

#include "base/coding.h"
#include "door/caller_window.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/dorinfo.h"
#include "door/door_sys.h"
#include "door/door32_sys.h"
#include "door/drop_convert.h"
#include "door/status_line.h"
#include "door/text_utils.h"
#include "door/exit_info.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/monitor.h"
#include "platform/process.h"


namespace {

// The one caller's record of the door layer. ReadDropFiles fills it, the setters below change it,
// and other modules read it through CallerInfo.
CallerRecord Caller;

// The user name of a USERON.BBS record: a text of 35 at its start.
std::string UseronName(const uint8_t* rec) { return coding::GetText(rec, 0, 35); }

}  // namespace

// Gives a reference to the live record, not a copy: one that is held on to shows later changes, a
// reset by ResetCaller too.
const CallerRecord& CallerInfo() { return Caller; }

void ResetCaller() { Caller = CallerRecord{}; }

void SetCaller(const CallerRecord& caller) { Caller = caller; }

void SetCallerMinutesLeft(int16_t minutes) { Caller.MinutesLeft = minutes; }

void SetCallerNode(std::string_view node) { Caller.NodeText = node; }

void NoteExitInfoConverted(ExitInfoLayout from) {
  Caller.BbsTypeRa1xx = false;
  if (from == ExitInfoLayout::kRa004) {
    Caller.BbsTypeRa004 = true;
  } else {
    Caller.BbsTypeQbbs = true;
    // Kept apart from BbsTypeQbbs because BbsDirectory may clear that flag when no environment
    // variable is set. This one stays until NoteExitInfoRestored, so the debt of the old layout is
    // not forgotten.
    Caller.QbbsLayoutOwed = true;
  }
}

// Clears what NoteExitInfoConverted set for this layout. BbsTypeRa1xx is not turned on again.
void NoteExitInfoRestored(ExitInfoLayout to) {
  if (to == ExitInfoLayout::kRa004) {
    Caller.BbsTypeRa004 = false;
  } else {
    Caller.BbsTypeQbbs = false;
    Caller.QbbsLayoutOwed = false;
  }
}

// A size above 2147483647 is held at that value. A plain cast could turn it negative, and the size
// check in ReadDorinfoCaller would then take a huge file for one that is too short.
int32_t DirectorySearchSize(std::string_view name) {
  int64_t size = platform::FileSizeOf(name);
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// Proves that the directory can be entered by entering it, then goes back. One trailing backslash
// is dropped and one is added at the end, so "C:\BBS" and "C:\BBS\" both give "C:\BBS\" and a file
// name can be appended directly.
std::string NormaliseDirectory(std::string_view dir, std::string_view what) {
  std::string d(dir);
  if (!d.empty() && d.back() == '\\') d.pop_back();
  std::string here;
  // Has to be read before the change below, as it is the only way back.
  if (platform::CurrentDirectory(&here) != 0) {
    SetupFailure("the bank directory (the current one) cannot be read", 6);
  }
  if (const int err = platform::ChangeDirectory(d); err != 0) {
    WriteLine(0, 15, false, "A Directory Change error has occured trying to locate");
    WriteLine(0, 10, false, d);
    SetupFailure(std::string(what) + " " + d + " cannot be entered (DOS error " +
                     std::to_string(err) + "): make it, or name the right one",
                 6);
  }
  // Relative names such as LT_Debug.Log are looked up in the current directory, so the door cannot
  // go on from another one.
  if (platform::ChangeDirectory(here) != 0) {
    SetupFailure("the bank directory " + here + " cannot be entered again", 6);
  }
  return d + "\\";
}

// Takes RA first and QUICK only when RA is empty. It can change the caller's record: with neither
// variable set it turns both BBS type flags off, so a caller of this function must test the flags
// again afterwards, as ReadDropFiles does.
std::string BbsDirectory() {
  std::string d = platform::GetEnv("RA").substr(0, 45);
  if (d.empty()) d = platform::GetEnv("QUICK").substr(0, 45);
  if (d.empty()) {
    // The flags are cleared below, so a second call takes the fallback directory without the
    // warning and the two-second pause.
    if (Caller.BbsTypeQbbs || Caller.BbsTypeRa1xx) {
      WriteLocalText(0, 15, false, "\xFE WARNING!  Environment Variable ");
      if (Caller.BbsTypeQbbs) WriteLocalText(0, 14, false, " QUICK ");
      if (Caller.BbsTypeRa1xx) WriteLocalText(0, 14, false, " RA ");
      WriteLocalLine(0, 15, false, "is not set.");
      WriteLocalLine(0, 13, true, "\xFE Multi-Node FUNCTIONs have been disabled!");
      Delay(2000);
      Caller.BbsTypeRa1xx = false;
      Caller.BbsTypeQbbs = false;
    }
    d = ".\\";
  }
  return NormaliseDirectory(d, "the BBS directory of RA or QUICK").substr(0, 45);
}

// Gives the number, counted from 1, of the record in useron.bbs that holds the caller's name: -1
// when no record matches, 0 when the file cannot be opened. BbsTypeQbbs and UserName must be set
// before the call; for a caller that is not QuickBBS it also sets BbsTypeRa110.
int16_t FindUserOnNode() {
  int16_t result = -1;
  std::string name = BbsDirectory() + "useron.bbs";
  int recordSize = 66;
  if (!Caller.BbsTypeQbbs) {
    // The record length is told from the file size. Three records of 67 bytes make 201, which
    // leaves no remainder; three of 104 make 312, which leaves 44 and selects the longer record.
    Caller.BbsTypeRa110 = DirectorySearchSize(name) % 67 != 0;
    recordSize = Caller.BbsTypeRa110 ? 104 : 67;
  }
  platform::File file;
  if (file.Open(name, platform::OpenMode::kRead) != 0) return 0;
  // The caller's name was proper-cased when it was read, so both sides are upper-cased before they
  // are compared.
  std::string wanted = UpperCase(Caller.UserName.str());
  // Holds the longest of the three record lengths, 66, 67 and 104.
  uint8_t rec[104];
  for (int64_t n = 0;; ++n) {
    std::size_t got = 0;
    int err = file.ReadAt(n * recordSize, rec, static_cast<std::size_t>(recordSize), &got);
    // A read error or a last record that is cut short ends the search, and what was found up to
    // then stands.
    if (err != 0 || got < static_cast<std::size_t>(recordSize)) break;
    // The loop goes on after a match, so the last record with the name wins.
    if (UpperCase(UseronName(rec)) == wanted) result = static_cast<int16_t>(n + 1);
  }
  return result;
}

namespace {

// The directory the drop files lie in, for a set-up failure's reason: as the sysop
// wrote it, without the DOS separator the door ends it with ("/srv/bbs/node1/", not
// "/srv/bbs/node1/\\").
std::string DropDirText() {
  if (!Caller.DropPath.empty()) {
    std::string dir = Caller.DropPath.str();
    // A directory that is only "\" is kept, as nothing would be left to show.
    if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    return dir;
  }
  std::string here;
  return platform::CurrentDirectory(&here) == platform::kOk ? here : std::string("the bank directory");
}

// The bytes of a text drop file that must be there: a set-up failure otherwise.
std::string RequiredDropFile(std::string_view name, std::string_view choice) {
  // DropPath is either empty, which means the current directory, or ends in a backslash from
  // NormaliseDirectory, so the name can follow it directly.
  const std::string path = Caller.DropPath.str() + std::string(name);
  WriteDebugLog("Searching For " + path);
  if (!DirectorySearchFinds(path)) {
    WriteDebugLog("Could not find " + path);
    SetupFailure(std::string(name) + " not found in " + DropDirText() +
                 ": the BBS writes it there before it starts the door (" + std::string(choice) +
                 "; the directory is DropFileDirectory of VORN.CFG)");
  }
  std::string bytes;
  CheckIo(platform::ReadWholeFile(path, &bytes));
  WriteDebugLog("Reading " + std::string(name));
  return bytes;
}

// The account's name of a caller of the Linux hosts' drop files: the real name or the
// alias, proper-cased as DORINFO1.DEF's names always were, so that an account keeps
// its name whichever drop file the node takes.
std::string AccountNameOf(std::string_view realName, std::string_view alias, bool aliasNames,
                          std::string_view file) {
  if (aliasNames && alias.empty()) {
    SetupFailure(std::string(file) + " gives no alias (its GAP layout has none): set AccountName = "
                 "RealName, or have the BBS write the 52-line DOOR.SYS");
  }
  return ProperCase(aliasNames ? alias : realName);
}

// The caller of a Linux host: remote, at the first port (LT_COM1 names its line when
// set), with nothing of the RemoteAccess files.
void TakeLinuxHostCaller() {
  Caller.LocalMode = false;
  Caller.ComPort = 0;
  // Undoes the default that ReadDropFiles sets before it picks a reader. With it off, useron.bbs
  // is not searched and the online message file stays empty.
  Caller.BbsTypeRa1xx = false;
  for (Text<8>& flags : Caller.FlagsText) flags = FlagsText(0);
}

void ReadDorinfoCaller(HostStart* host) {
  const std::string dorinfo = Caller.DropPath.str() + "dorinfo1.def";
  const std::string exitinfo = Caller.DropPath.str() + "exitinfo.bbs";

  WriteDebugLog("Searching For " + dorinfo);
  if (!DirectorySearchFinds(dorinfo)) {
    WriteDebugLog("Could not find " + dorinfo);
    SetupFailure("DORINFO1.DEF not found in " + DropDirText() +
                     ": the BBS writes it there before it starts the door "
                     "(DropFileDirectory of VORN.CFG)",
                 4);
  }
  std::string dorinfoBytes;
  CheckIo(platform::ReadWholeFile(dorinfo, &dorinfoBytes));
  WriteDebugLog("Reading Dorinfo");
  const DorinfoCaller lines = ParseDorinfo(dorinfoBytes);

  WriteDebugLog("Searching for " + exitinfo);
  if (!DirectorySearchFinds(exitinfo)) {
    WriteDebugLog("Could not find " + exitinfo);
    SetupFailure("EXITINFO.BBS not found in " + DropDirText() +
                     ": the BBS writes it there with DORINFO1.DEF",
                 5);
  }
  // The size is asked for again at each test because a conversion changes it: a 476-byte file is
  // 1493 bytes after this line, so the next test does not match and the one after it passes.
  if (DirectorySearchSize(exitinfo) == kRa004ExitInfoSize) ConvertRa004ExitInfo(exitinfo);
  if (DirectorySearchSize(exitinfo) == kQbbsExitInfoSize) ConvertQbbsExitInfo(exitinfo);
  // Only a shorter file is refused; one longer than 1493 bytes goes on to be read.
  if (const int32_t size = DirectorySearchSize(exitinfo); size < kExitInfoSize) {
    SetupFailure("EXITINFO.BBS in " + DropDirText() + " is " + std::to_string(size) +
                 " bytes, a layout the door does not read: it reads RemoteAccess 1.0x (" +
                 std::to_string(kExitInfoSize) + " bytes), RemoteAccess 0.04 (" +
                 std::to_string(kRa004ExitInfoSize) + ") and QuickBBS 2.75 (" +
                 std::to_string(kQbbsExitInfoSize) +
                 "); on a Linux host choose DropFile = DOOR32.SYS with vorncfg");
  }

  WriteDebugLog("Reading EXITINFO.BBS");
  const ExitInfoFields exit = ReadExitInfo(exitinfo, 0);
  for (int k = 0; k < 4; ++k) Caller.FlagsText[k] = FlagsText(exit.FlagSets[k]);
  // A length of 0 or less keeps the ScreenLines the record already has.
  if (exit.ScreenLength > 0) {
    Caller.ScreenLines = static_cast<uint8_t>(exit.ScreenLength & 0xFF);
  }

  Caller.BbsName = lines.BbsName;
  Caller.SysopName = lines.SysopName;
  if (lines.LocalMode) Caller.LocalMode = *lines.LocalMode;
  if (lines.ComPort) Caller.ComPort = *lines.ComPort;
  Caller.BaudText = lines.BaudText;
  Caller.UserName = lines.UserName;
  Caller.Location = lines.Location;
  Caller.AnsiEnabled = lines.AnsiEnabled;
  Caller.SecurityLevel = lines.SecurityLevel;
  Caller.MinutesLeft = lines.MinutesLeft;
  (void)host;  // EXITINFO.BBS itself is the host's side
}

// Fills the caller from DOOR32.SYS alone. The fields it does not set, such as SysopName and
// Location, keep what the record held before.
void ReadDoor32Caller(const DropFileChoice& choice, HostStart* host) {
  const Door32SysResult read =
      ParseDoor32Sys(RequiredDropFile("DOOR32.SYS", "DropFile = DOOR32.SYS"));
  if (!read.Ok) SetupFailure(read.Error + " (in " + DropDirText() + ")");
  const Door32Sys& f = read.Fields;
  TakeLinuxHostCaller();
  Caller.UserName = AccountNameOf(f.RealName.view(), f.Alias.view(), choice.AliasNames, "DOOR32.SYS");
  Caller.BbsName = UpperCase(f.BbsSoftware.view());
  // The unit is added here, so a BaudText of "38400" is kept as "38400 BAUD".
  Caller.BaudText = f.BaudText.str() + " BAUD";
  Caller.SecurityLevel = f.SecurityLevel;
  Caller.MinutesLeft = f.MinutesLeft;
  // Emulation 0 is the one value that turns ANSI off.
  Caller.AnsiEnabled = f.Emulation != 0;
  // Keeps the connection type, as text, together with the handle the host passed.
  Caller.Door32Line = platform::Door32Comm{std::to_string(f.CommType), f.Handle};
  // DOOR32.SYS says nothing of the time used on this call or of the next event.
  host->UseKnown = false;
  host->EventKnown = false;
}

// Fills the caller from DOOR.SYS and hands the host's side what the file says of the next event
// and the minute bank. The raw bytes are kept until the end because the read-back needs them
// unchanged.
void ReadDoorSysCaller(const DropFileChoice& choice, HostStart* host) {
  std::string bytes = RequiredDropFile("DOOR.SYS", "DropFile = DOOR.SYS");
  const DoorSysResult read = ParseDoorSys(bytes);
  if (!read.Ok) SetupFailure(read.Error + " (in " + DropDirText() + ")");
  const DoorSys& f = read.Fields;
  TakeLinuxHostCaller();
  Caller.UserName = AccountNameOf(f.RealName.view(), f.Alias.view(), choice.AliasNames, "DOOR.SYS");
  // The sysop is the caller of the name on line 35 (the 52-line layout only), as the
  // sysop of DORINFO1.DEF is the caller of its lines 2 and 3.
  Caller.SysopName = f.SysopName;
  Caller.SecurityLevel = f.SecurityLevel;
  Caller.MinutesLeft = f.MinutesLeft;
  Caller.AnsiEnabled = f.AnsiGraphics;
  host->UseKnown = false;
  // The full layout has a line for the event, so an empty NextEvent there means that none is set;
  // with the GAP layout it is simply not known.
  host->EventKnown = f.Layout == DoorSysLayout::kFull52;
  if (f.NextEventTime) host->NextEvent = f.NextEventTime->str();
  // Replaces the minute bank that ReadDropFiles took from the configuration; a GAP file has no
  // such value and leaves that one in place.
  if (f.TimeCredits) {
    host->MinuteBank = *f.TimeCredits;
    // A bank of 32767 is marked as capped, one of 32766 is taken as exact.
    host->MinuteBankCapped = *f.TimeCredits >= kDoorSysTimeCreditsMax;
  }
  // Checked at the start because DoorSysForSynchronet refuses the GAP layout, and by then the
  // caller's visit would be over.
  if (choice.Back == ReadBack::kDoorSys) {
    if (f.Layout != DoorSysLayout::kFull52) {
      SetupFailure("DOOR.SYS in " + DropDirText() +
                   " has the 31-line GAP layout, which has no line 42 for the minute bank: "
                   "have the BBS write the 52-line DOOR.SYS, or set ReadBack = Nothing");
    }
    // The last use of bytes, so they are moved instead of copied.
    host->DoorSysBytes = std::move(bytes);
  }
}

}  // namespace

// Runs once per visit, after DoorStartup: it does not reset the record itself, so a field that no
// reader sets would keep the last caller's value. One reader fills the record and host; the status
// line, the online message name, the monitor and the status pages follow, as they build on it.
void ReadDropFiles(std::string_view dropDir, const DropFileChoice& choice) {
  // Assumed until a reader knows better: the conversions and TakeLinuxHostCaller turn it off.
  Caller.BbsTypeRa1xx = true;
  // Emptied first, so that without a dropDir the drop files are looked for in the current
  // directory and not in an earlier visit's.
  Caller.DropPath = "";
  Caller.DropFile = choice.Kind;
  Caller.Utf8Caller = choice.Utf8Caller;
  std::string dir(dropDir);
  if (!dir.empty()) {
    dir = NormaliseDirectory(dir, "the drop-file directory (DropFileDirectory of VORN.CFG)");
    Caller.DropPath = dir;
  }

  // Starts with the configured values; the readers overwrite those for which the drop file has
  // something of its own.
  HostStart host;
  host.Kind = choice.Back;
  host.MinuteBank = choice.MinuteBank;
  host.Credits = choice.Credits;
  switch (choice.Kind) {
    case DropFileKind::kDorinfo: ReadDorinfoCaller(&host); break;
    case DropFileKind::kDoor32: ReadDoor32Caller(choice, &host); break;
    case DropFileKind::kDoorSys: ReadDoorSysCaller(choice, &host); break;
  }
  // A local caller is the sysop at the door's own terminal, which shows the screen.
  if (Caller.LocalMode && StandardPlatform()) {
    // Has to come after the reader, which decides LocalMode.
    platform::StandardIoOwnerKnown(platform::StandardIoOwner::kSysop);
  }

  RefreshStatusLine();

  if (Caller.BbsTypeRa1xx) WriteDebugLog("Assigning Online Message Name for RA 1.xx");
  if (Caller.BbsTypeQbbs) WriteDebugLog("Assigning Online Message Name for QBBS 2.75");

  Caller.OnlineMessageFile = "";
  if (Caller.BbsTypeRa1xx || Caller.BbsTypeQbbs) {
    std::string d = BbsDirectory();
    // BbsDirectory may just have switched the multi-node functions off.
    if (Caller.BbsTypeRa1xx || Caller.BbsTypeQbbs) {
      // For record 3 the name ends in "node3.ra" with 104-byte records, "node03.ra" with 67-byte
      // ones and "node03.dat" for QuickBBS.
      std::string node = LongToStr(FindUserOnNode());
      if (Caller.BbsTypeRa1xx) {
        Caller.BbsTypeRa110 = DirectorySearchSize(d + "useron.bbs") % 67 != 0;
        Caller.OnlineMessageFile =
            d + (Caller.BbsTypeRa110 ? "node" : "node0") + node + ".ra";
      } else {
        Caller.OnlineMessageFile = d + "node0" + node + ".dat";
      }
    }
  }
  if (Caller.BbsTypeQbbs || Caller.BbsTypeRa1xx) {
    WriteDebugLog("Message name = " + Caller.OnlineMessageFile.str());
  }
  WriteDebugLog("GetDorinfo completed successfully!");
  // The node is known now: a door without a terminal of its own offers its screen
  // and keyboard to the sysop's monitor.
  if (StandardPlatform()) platform::StartNodeMonitor(StatusLine().ConfigNode.str());
  ShowCallerInfoWindow();
  BuildStatusPages();
  // Comes last, when both the caller's record and host are complete.
  StartHostSide(host);
}
