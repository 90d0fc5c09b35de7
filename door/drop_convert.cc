// The older EXITINFO.BBS layouts: a RemoteAccess 0.04 record (476 bytes) or a
// QuickBBS 2.75 record (644 bytes) is rewritten in the 1493-byte layout that the rest
// of the door layer works on, with a copy of the BBS's own file kept beside it; at the
// end of the program the 1493-byte record is turned back into the BBS's layout, with
// the door's changes carried over.
//
// Every file step keeps a whole EXITINFO.BBS in place: new contents are written to a
// temporary, synced and renamed over the old name, and the kept copy is made before
// EXITINFO.BBS is replaced and removed only after it has been restored. A crash at
// any moment leaves the BBS one EXITINFO.BBS, in one layout or the other.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/door.h"
#include "door/platform/files.h"

namespace {

constexpr std::size_t kRa1xxSize = 1493;
constexpr std::size_t kRa004Size = 476;
constexpr std::size_t kQbbsSize = 644;

// A run-time error, when a stale EXITINFO.RA0 is found: DOS refuses to rename a file
// onto a name that exists with "access denied", and that is the error the sysop sees.
constexpr int kStaleRa004Copy = platform::kAccessDenied;

// The fields that all three layouts hold at the same places. A text is carried by its
// length byte and at most its maximum of characters; the positions after it in the
// target are left as they are.
struct Field {
  std::size_t Offset;
  std::size_t Size;  // bytes of a block or number; for a text, its maximum length
  bool IsText;
};

constexpr Field kCarriedFields[] = {
    {0, 2, false},     {2, 168, false},   {170, 71, false},  {241, 35, true},
    {277, 25, true},   {303, 15, true},   {319, 12, true},   {332, 12, true},
    {345, 5, true},    {351, 8, true},    {360, 1, false},   {361, 4, false},
    {365, 26, false},  {418, 1, false},   {419, 1, false},   {420, 5, true},
    {426, 8, true},    {435, 2, false},   {437, 4, false},   {441, 4, false},
    {445, 2, false},   {447, 2, false},   {449, 2, false},   {451, 2, false},
};

// RemoteAccess 0.04 and 1.0x also share these whole blocks (the caller's record from
// 241 to 398 and the system event from 399 to 417) and byte 475.
constexpr Field kRa004Blocks[] = {{241, 158, false}, {399, 19, false}, {475, 1, false}};

// QuickBBS 2.75 keeps the event switch and its neighbours two bytes earlier, and its
// byte 453 is byte 475 of the 1493-byte record.
constexpr std::size_t kQbbsEventFrom[] = {399, 404, 405, 406};
constexpr std::size_t kQbbsEventTo[] = {399, 406, 407, 408};
constexpr std::size_t kQbbsByte = 453;
constexpr std::size_t kRa1xxByte = 475;

void CopyField(uint8_t* to, const uint8_t* from, const Field& f) {
  if (!f.IsText) {
    std::memcpy(to + f.Offset, from + f.Offset, f.Size);
    return;
  }
  std::size_t len = from[f.Offset];
  if (len > f.Size) len = f.Size;
  to[f.Offset] = static_cast<uint8_t>(len);
  std::memcpy(to + f.Offset + 1, from + f.Offset + 1, len);
}

void CopyCarriedFields(uint8_t* to, const uint8_t* from) {
  for (const Field& f : kCarriedFields) CopyField(to, from, f);
}

void CopyRa004Fields(uint8_t* to, const uint8_t* from) {
  CopyCarriedFields(to, from);
  for (const Field& f : kRa004Blocks) CopyField(to, from, f);
}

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
  if (FileExists(name)) CheckIo(platform::DeleteFile(name));
}

void ConvertRa004ExitInfo(std::string_view exitInfoName) {
  if (!FileExists(exitInfoName)) Halt(5);
  Notice("\xFE Converting RA 0.04 EXITINFO.BBS to RA 1.xx format");
  WriteDebugLog("Converting RA 0.04 Exitinfo.bbs to RA 1.xx");

  uint8_t source[kRa004Size];
  ReadRecord(exitInfoName, source, sizeof source);
  uint8_t target[kRa1xxSize] = {};
  CopyRa004Fields(target, source);

  // A copy kept from an earlier run would be overwritten by this one: the program
  // stops and leaves both files to the sysop, EXITINFO.BBS untouched.
  std::string kept = WithExtension(exitInfoName, ".RA0");
  if (FileExists(kept)) RunError(kStaleRa004Copy);
  CheckIo(platform::WriteWholeFile(kept, source, sizeof source));

  WriteRecord(exitInfoName, target, sizeof target, kept);
  CallerInfo.BbsTypeRa004 = true;
  CallerInfo.BbsTypeRa1xx = false;
}

void ConvertQbbsExitInfo(std::string_view exitInfoName) {
  Notice("\xFE Converting QBBS V2.75 ExitInfo.Bbs to RA V1.00");
  WriteDebugLog("Converting QBBS 2.75 Exitinfo.bbs to RA 1.xx");
  if (!FileExists(exitInfoName)) {
    Notice(" ");
    Notice("\x07 \xFE " + std::string(exitInfoName) + " Not Found!");
    Halt(5);
  }

  uint8_t source[kQbbsSize];
  ReadRecord(exitInfoName, source, sizeof source);

  // A copy left by an earlier run goes first, whatever the case of its name.
  DeleteIfExists(WithExtension(exitInfoName, ".QCK"));
  std::string kept = WithExtension(exitInfoName, ".qck");
  CheckIo(platform::WriteWholeFile(kept, source, sizeof source));

  uint8_t target[kRa1xxSize] = {};
  CopyCarriedFields(target, source);
  for (std::size_t i = 0; i < std::size(kQbbsEventFrom); ++i) {
    target[kQbbsEventTo[i]] = source[kQbbsEventFrom[i]];
  }
  target[kRa1xxByte] = source[kQbbsByte];

  WriteRecord(exitInfoName, target, sizeof target, kept);
  CallerInfo.BbsTypeQbbs = true;
  CallerInfo.BbsTypeRa1xx = false;
}

void RestoreRa004ExitInfo() {
  Notice("\xFE Converting RA 1.xx EXITINFO.BBS back to RA 0.04 format");
  const std::string exitInfo = CallerInfo.DropPath.str() + "exitinfo.bbs";

  uint8_t source[kRa1xxSize];
  ReadRecord(exitInfo, source, sizeof source);
  // The 0.04 record is rebuilt from the 1493-byte one alone; every byte that is not
  // carried is 0.
  uint8_t target[kRa1xxSize] = {};
  CopyRa004Fields(target, source);

  // Written over the 1493-byte file in one step, so EXITINFO.BBS never goes missing.
  WriteRecord(exitInfo, target, kRa004Size);
  CallerInfo.BbsTypeRa004 = false;
  CheckIo(platform::DeleteFile(CallerInfo.DropPath.str() + "exitinfo.ra0"));
}

void RestoreQbbsExitInfo() {
  Notice(" \xFE Converting RA V1.xx ExitInfo.Bbs back to QBBS V2.75");
  const std::string kept = CallerInfo.DropPath.str() + "exitinfo.qck";
  const std::string exitInfo = CallerInfo.DropPath.str() + "ExitInfo.Bbs";

  WriteDebugLog("Reading EXITINFO.QCK");
  uint8_t target[kQbbsSize];
  ReadRecord(kept, target, sizeof target);

  WriteDebugLog("Reading Exitinfo.bbs");
  uint8_t source[kRa1xxSize];
  ReadRecord(exitInfo, source, sizeof source);

  // The BBS's own record keeps every byte that is not carried, its event block too.
  WriteDebugLog("Reading into QBBS 2.75 Exitinfo Record");
  CopyCarriedFields(target, source);
  target[kQbbsByte] = source[kRa1xxByte];

  WriteDebugLog("Updating QBBS 2.75 Exitinfo.qck");
  WriteRecord(kept, target, sizeof target);

  // The rename replaces the 1493-byte file in one step: the old EXITINFO.BBS is gone
  // at the moment the restored one takes its name, never before.
  WriteDebugLog("Deleting Exitinfo.bbs");
  WriteDebugLog("Renaming Exitinfo.qck to Exitinfo.bbs");
  const std::string restored = CallerInfo.DropPath.str() + "exitinfo.bbs";
  CheckIo(platform::RenameFile(kept, restored));
  CheckIo(platform::SyncDirectoryOf(restored));
  CallerInfo.BbsTypeQbbs = false;
  WriteDebugLog("Done!");
}
