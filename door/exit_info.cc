// Codec of EXITINFO.BBS in its three layouts. Offsets count from 0; numbers are
// little-endian; a text is a length byte and its maximum of character positions.
#include "door/exit_info.h"

#include <cstring>
#include <string>

#include "base/coding.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "platform/files.h"

namespace {

// The fields of the RemoteAccess 1.0x record (1493 bytes) that the door names.
constexpr std::size_t kFlagSets = 361;          // 4 x u8, flag sets A to D
constexpr std::size_t kKBytesToday = 385;       // i16, kilobytes downloaded today
constexpr std::size_t kMinutesUsedToday = 387;  // i16
constexpr std::size_t kScreenLength = 389;      // u16, lines
constexpr std::size_t kEventStartTime = 400;    // text[5], HH:MM
constexpr std::size_t kEventSwitch = 408;       // u8
constexpr std::size_t kLoginTime = 420;         // text[5], HH:MM
constexpr std::size_t kTimeLimit = 435;         // u16, minutes of this call
constexpr std::size_t kLaterTime = 453;         // text[5], HH:MM
constexpr std::size_t kTimeText = 5;

// What the three layouts hold at the same offsets, carried by every conversion.
struct Field {
  std::size_t Offset;
  std::size_t Size;  // bytes of a block or number; for a text, its maximum length
  bool IsText;
};

constexpr Field kSharedFields[] = {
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

void CopySharedFields(uint8_t* to, const uint8_t* from) {
  for (const Field& f : kSharedFields) CopyField(to, from, f);
}

void CopyRa004Fields(uint8_t* to, const uint8_t* from) {
  CopySharedFields(to, from);
  for (const Field& f : kRa004Blocks) CopyField(to, from, f);
}

// A text written as its length byte and characters only, and only when it is not
// what the record holds already: a record written back keeps its bytes.
void PutTextIfChanged(uint8_t* rec, std::size_t off, std::string_view text) {
  if (coding::GetText(rec, off, kTimeText) == text) return;
  const std::size_t len = text.size() < kTimeText ? text.size() : kTimeText;
  rec[off] = static_cast<uint8_t>(len);
  std::memcpy(rec + off + 1, text.data(), len);
}

void ReadRecordOn(platform::File* file, std::string_view name, platform::OpenMode mode,
                  int missingCode, uint8_t* rec, const CallSite& where) {
  if (missingCode != 0 && !DirectorySearchFinds(name)) Halt(missingCode);
  CheckIo(file->Open(name, mode), where);
  CheckIo(file->ReadExactAt(0, rec, kExitInfoSize), where);
}

}  // namespace

ExitInfoFields DecodeExitInfo(const uint8_t* rec) {
  ExitInfoFields f;
  for (int k = 0; k < 4; ++k) f.FlagSets[k] = coding::GetU8(rec, kFlagSets + k);
  f.KBytesDownloadedToday = coding::GetI16(rec, kKBytesToday);
  f.MinutesUsedToday = coding::GetI16(rec, kMinutesUsedToday);
  f.ScreenLength = coding::GetU16(rec, kScreenLength);
  f.EventStartTime = coding::GetText(rec, kEventStartTime, kTimeText);
  f.EventSwitch = coding::GetU8(rec, kEventSwitch);
  f.LoginTime = coding::GetText(rec, kLoginTime, kTimeText);
  f.TimeLimit = coding::GetU16(rec, kTimeLimit);
  f.LaterTime = coding::GetText(rec, kLaterTime, kTimeText);
  return f;
}

void EncodeExitInfo(const ExitInfoFields& f, uint8_t* rec) {
  for (int k = 0; k < 4; ++k) coding::PutU8(rec, kFlagSets + k, f.FlagSets[k]);
  coding::PutI16(rec, kKBytesToday, f.KBytesDownloadedToday);
  coding::PutI16(rec, kMinutesUsedToday, f.MinutesUsedToday);
  coding::PutU16(rec, kScreenLength, f.ScreenLength);
  PutTextIfChanged(rec, kEventStartTime, f.EventStartTime.view());
  coding::PutU8(rec, kEventSwitch, f.EventSwitch);
  PutTextIfChanged(rec, kLoginTime, f.LoginTime.view());
  coding::PutU16(rec, kTimeLimit, f.TimeLimit);
  PutTextIfChanged(rec, kLaterTime, f.LaterTime.view());
}

void ExitInfoFromRa004(const uint8_t* ra004, uint8_t* rec) {
  std::memset(rec, 0, kExitInfoSize);
  CopyRa004Fields(rec, ra004);
}

void ExitInfoToRa004(const uint8_t* rec, uint8_t* ra004) {
  std::memset(ra004, 0, kRa004ExitInfoSize);
  CopyRa004Fields(ra004, rec);
}

void ExitInfoFromQbbs(const uint8_t* qbbs, uint8_t* rec) {
  std::memset(rec, 0, kExitInfoSize);
  CopySharedFields(rec, qbbs);
  for (std::size_t i = 0; i < std::size(kQbbsEventFrom); ++i) {
    rec[kQbbsEventTo[i]] = qbbs[kQbbsEventFrom[i]];
  }
  rec[kRa1xxByte] = qbbs[kQbbsByte];
}

void ExitInfoToQbbs(const uint8_t* rec, uint8_t* qbbs) {
  CopySharedFields(qbbs, rec);
  qbbs[kQbbsByte] = rec[kRa1xxByte];
}

ExitInfoFields ReadExitInfo(std::string_view name, int missingCode, CallSite where) {
  uint8_t rec[kExitInfoSize];
  platform::File file;
  ReadRecordOn(&file, name, platform::OpenMode::kRead, missingCode, rec, where);
  return DecodeExitInfo(rec);
}

void UpdateExitInfo(std::string_view name, int missingCode,
                    const std::function<void(ExitInfoFields& fields)>& change,
                    CallSite where) {
  uint8_t rec[kExitInfoSize];
  platform::File file;
  ReadRecordOn(&file, name, platform::OpenMode::kReadWrite, missingCode, rec, where);
  uint8_t before[kExitInfoSize];
  std::memcpy(before, rec, sizeof before);
  ExitInfoFields fields = DecodeExitInfo(rec);
  change(fields);
  EncodeExitInfo(fields, rec);
  // A write that fails puts the record back as it was: never part new, part old.
  CheckIo(file.ReplaceAt(0, rec, before, kExitInfoSize), where);
}
