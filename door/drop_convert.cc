// The older EXITINFO.BBS layouts: a RemoteAccess 0.04 record (476 bytes) or a
// QuickBBS 2.75 record (644 bytes) is rewritten in the 1493-byte layout that the rest
// of the door layer works on, with a copy of the BBS's own file kept beside it; at the
// end of the program the 1493-byte record is turned back into the BBS's layout, with
// the door's changes carried over. The records' bytes are converted by exit_info.cc;
// this file owns the files, their names and the notices.
//
// Every file step keeps a whole EXITINFO.BBS in place: new contents are written to a
// temporary, synced and renamed over the old name, and the kept copy is made before
// EXITINFO.BBS is replaced and removed only after it has been restored. A crash at
// any moment leaves the BBS one EXITINFO.BBS, in one layout or the other.

#include "door/drop_convert.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "door/exit_info.h"
#include "platform/files.h"

namespace {

// A run-time error, when a stale EXITINFO.RA0 is found: DOS refuses to rename a file
// onto a name that exists with "access denied", and that is the error the sysop sees.
constexpr int kStaleRa004Copy = platform::kAccessDenied;

// The name beside exitInfoName with another extension: "exitinfo.bbs" and ".ra0"
// give "exitinfo.ra0" (found again without regard to case).
std::string WithExtension(std::string_view name, std::string_view ext) {
  std::size_t base = name.find_last_of("\\/:");
  base = base == std::string_view::npos ? 0 : base + 1;
  std::size_t dot = name.find('.', base);
  return std::string(name.substr(0, dot)) + std::string(ext);
}

void Notice(std::string_view text) { WriteLocalLine(0, 15, false, text); }

// Reads the first n bytes of a file; a file that cannot be opened or is shorter is a
// run-time error.
void ReadRecord(std::string_view name, uint8_t* buf, std::size_t n) {
  platform::File f;
  CheckIo(f.Open(name, platform::OpenMode::kRead));
  CheckIo(f.ReadExactAt(0, buf, n));
}

// Writes a record as the whole of a file, crash-safe. When that fails the file is as
// it was, and `undo` (the kept copy just made) is removed before the run-time error,
// so that no stale copy stops the next call.
void WriteRecord(std::string_view name, const uint8_t* buf, std::size_t n,
                 std::string_view undo = {}) {
  int err = platform::WriteWholeFile(name, buf, n);
  if (err != platform::kOk && !undo.empty()) platform::DeleteFile(undo);
  CheckIo(err);
}

}  // namespace

void DeleteIfExists(std::string_view name) {
  if (DirectorySearchFinds(name)) CheckIo(platform::DeleteFile(name));
}

void ConvertRa004ExitInfo(std::string_view exitInfoName) {
  if (!DirectorySearchFinds(exitInfoName)) Halt(5);
  Notice("\xFE Converting RA 0.04 EXITINFO.BBS to RA 1.xx format");
  WriteDebugLog("Converting RA 0.04 Exitinfo.bbs to RA 1.xx");

  uint8_t source[kRa004ExitInfoSize];
  ReadRecord(exitInfoName, source, sizeof source);
  uint8_t target[kExitInfoSize];
  ExitInfoFromRa004(source, target);

  // A copy kept from an earlier run would be overwritten by this one: the program
  // stops and leaves both files to the sysop, EXITINFO.BBS untouched.
  std::string kept = WithExtension(exitInfoName, ".RA0");
  if (DirectorySearchFinds(kept)) RunError(kStaleRa004Copy);
  CheckIo(platform::WriteWholeFile(kept, source, sizeof source));

  WriteRecord(exitInfoName, target, sizeof target, kept);
  NoteExitInfoConverted(ExitInfoLayout::kRa004);
}

void ConvertQbbsExitInfo(std::string_view exitInfoName) {
  Notice("\xFE Converting QBBS V2.75 ExitInfo.Bbs to RA V1.00");
  WriteDebugLog("Converting QBBS 2.75 Exitinfo.bbs to RA 1.xx");
  if (!DirectorySearchFinds(exitInfoName)) {
    Notice(" ");
    Notice("\x07 \xFE " + std::string(exitInfoName) + " Not Found!");
    Halt(5);
  }

  uint8_t source[kQbbsExitInfoSize];
  ReadRecord(exitInfoName, source, sizeof source);

  // A copy left by an earlier run goes first, whatever the case of its name.
  DeleteIfExists(WithExtension(exitInfoName, ".QCK"));
  std::string kept = WithExtension(exitInfoName, ".qck");
  CheckIo(platform::WriteWholeFile(kept, source, sizeof source));

  uint8_t target[kExitInfoSize];
  ExitInfoFromQbbs(source, target);

  WriteRecord(exitInfoName, target, sizeof target, kept);
  NoteExitInfoConverted(ExitInfoLayout::kQbbs);
}

void RestoreRa004ExitInfo() {
  Notice("\xFE Converting RA 1.xx EXITINFO.BBS back to RA 0.04 format");
  const std::string exitInfo = CallerInfo().DropPath.str() + "exitinfo.bbs";

  uint8_t source[kExitInfoSize];
  ReadRecord(exitInfo, source, sizeof source);
  // The 0.04 record is rebuilt from the 1493-byte one alone; every byte that is not
  // carried is 0.
  uint8_t target[kRa004ExitInfoSize];
  ExitInfoToRa004(source, target);

  // Written over the 1493-byte file in one step, so EXITINFO.BBS never goes missing.
  WriteRecord(exitInfo, target, sizeof target);
  NoteExitInfoRestored(ExitInfoLayout::kRa004);
  CheckIo(platform::DeleteFile(CallerInfo().DropPath.str() + "exitinfo.ra0"));
}

void RestoreQbbsExitInfo() {
  Notice(" \xFE Converting RA V1.xx ExitInfo.Bbs back to QBBS V2.75");
  const std::string kept = CallerInfo().DropPath.str() + "exitinfo.qck";
  const std::string exitInfo = CallerInfo().DropPath.str() + "ExitInfo.Bbs";

  WriteDebugLog("Reading EXITINFO.QCK");
  uint8_t target[kQbbsExitInfoSize];
  ReadRecord(kept, target, sizeof target);

  WriteDebugLog("Reading Exitinfo.bbs");
  uint8_t source[kExitInfoSize];
  ReadRecord(exitInfo, source, sizeof source);

  // The BBS's own record keeps every byte that is not carried, its event block too.
  WriteDebugLog("Reading into QBBS 2.75 Exitinfo Record");
  ExitInfoToQbbs(source, target);

  WriteDebugLog("Updating QBBS 2.75 Exitinfo.qck");
  WriteRecord(kept, target, sizeof target);

  // The rename replaces the 1493-byte file in one step: the old EXITINFO.BBS is gone
  // at the moment the restored one takes its name, never before.
  WriteDebugLog("Deleting Exitinfo.bbs");
  WriteDebugLog("Renaming Exitinfo.qck to Exitinfo.bbs");
  const std::string restored = CallerInfo().DropPath.str() + "exitinfo.bbs";
  CheckIo(platform::RenameFile(kept, restored));
  CheckIo(platform::SyncDirectoryOf(restored));
  NoteExitInfoRestored(ExitInfoLayout::kQbbs);
  WriteDebugLog("Done!");
}
