// VORN.DAT from 633-byte release 1.0x records to 1000-byte release 1.20 records.
//
// A copy of the old file is kept first, as VORN.10X. The old records are then
// streamed through the work file VORN120.DAT, which is synced and renamed over
// VORN.DAT: until that rename VORN.DAT is the old file, untouched, and after it the
// new one, whole.

#include <cstring>
#include <string>
#include <vector>

#include "bank/records.h"
#include "base/coding.h"
#include "bank/account_store.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "platform/files.h"
#include "upgrade/upgrade.h"

namespace {

// The account layout of the codec (bank/records.h). The first 633 bytes are the
// same in both releases: the fields up to the deletion mark lie at the same offsets
// in a 1.0x record; the K-byte notices are of 1.20 only.
constexpr std::size_t kName = kAccountNameOffset;
constexpr std::size_t kNameMax = kAccountNameRoom;
constexpr std::size_t kLastMonth = kAccountLastMonthOffset;
constexpr std::size_t kLastDay = kAccountLastDayOffset;
constexpr std::size_t kTimeNotices = kAccountTimeNoticesOffset;
constexpr std::size_t kDeleted = kAccountDeletedOffset;
constexpr std::size_t kKBytesNotices = kAccountKBytesNoticesOffset;
constexpr std::size_t kNoticeSize = kTransferNoticeSize;
static_assert(kDeleted < kOldAccountSize && kOldAccountSize == kAccountKBytesTransferredOffset);

constexpr const char* kAccountFile = kAccountFileName;
constexpr char kWorkFile[] = "VORN120.DAT";
constexpr char kKeptFile[] = "VORN.10X";  // KeptCopyName(kAccountFile)

// Records converted per read and write.
constexpr std::size_t kBatch = 256;

bool NoticesSound(const uint8_t* rec, std::size_t first, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (rec[first + i * kNoticeSize] > kNameMax) return false;
  }
  return true;
}

// The share of sound records when the file is read as records of `size` bytes, as a
// count of sound records out of `*records`. False on a read error.
bool CountSound(platform::File& file, int64_t fileSize, std::size_t size, int64_t* sound,
                int64_t* records) {
  *records = fileSize / static_cast<int64_t>(size);
  *sound = 0;
  std::vector<uint8_t> buf(size * kBatch);
  for (int64_t at = 0; at < *records; at += static_cast<int64_t>(kBatch)) {
    int64_t n = *records - at < static_cast<int64_t>(kBatch) ? *records - at
                                                             : static_cast<int64_t>(kBatch);
    std::size_t bytes = static_cast<std::size_t>(n) * size;
    if (file.ReadExactAt(at * static_cast<int64_t>(size), buf.data(), bytes) != platform::kOk) {
      return false;
    }
    for (int64_t i = 0; i < n; ++i) {
      if (SoundAccount(buf.data() + static_cast<std::size_t>(i) * size, size)) ++*sound;
    }
  }
  return true;
}

// Converts every record of old into work. A read error gives false (the file is
// treated as not 1.0x); a write error is a run-time error, after the work file is
// removed.
bool CopyConverted(platform::File& old, int64_t size, platform::File& work) {
  const int64_t records = size / static_cast<int64_t>(kOldAccountSize);
  std::vector<uint8_t> in(kOldAccountSize * kBatch);
  std::vector<uint8_t> out(kNewAccountSize * kBatch);
  for (int64_t at = 0; at < records; at += static_cast<int64_t>(kBatch)) {
    std::size_t n = static_cast<std::size_t>(
        records - at < static_cast<int64_t>(kBatch) ? records - at : static_cast<int64_t>(kBatch));
    if (old.ReadExactAt(at * static_cast<int64_t>(kOldAccountSize), in.data(),
                        n * kOldAccountSize) != platform::kOk) {
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      ConvertAccountRecord(in.data() + i * kOldAccountSize, out.data() + i * kNewAccountSize);
    }
    int err = work.WriteAt(at * static_cast<int64_t>(kNewAccountSize), out.data(),
                           n * kNewAccountSize);
    if (err != platform::kOk) {
      work.Close();
      platform::DeleteFile(kWorkFile);
      RunError(err);
    }
  }
  return true;
}

}  // namespace

void ConvertAccountRecord(const uint8_t* old, uint8_t* converted) {
  std::memcpy(converted, old, kOldAccountSize);
  std::memset(converted + kOldAccountSize, 0, kNewAccountSize - kOldAccountSize);
  // The name is proper-cased where it stands; the positions after its length keep
  // whatever the old record held there.
  std::size_t len = old[kName] > kNameMax ? kNameMax : old[kName];
  std::string name = ProperCase(
      std::string_view(reinterpret_cast<const char*>(old + kName + 1), len));
  converted[kName] = static_cast<uint8_t>(len);
  std::memcpy(converted + kName + 1, name.data(), len);
}

bool SoundAccount(const uint8_t* rec, std::size_t size) {
  std::size_t len = rec[kName];
  if (len == 0 || len > kNameMax) return false;
  for (std::size_t i = 1; i <= len; ++i) {
    if (rec[kName + i] < 0x20) return false;
  }
  int16_t month = coding::GetI16(rec, kLastMonth);
  int16_t day = coding::GetI16(rec, kLastDay);
  if (month < 0 || month > 12 || day < 0 || day > 31) return false;
  if (rec[kDeleted] > 1) return false;
  if (!NoticesSound(rec, kTimeNotices, kTimeNoticeSlots)) return false;
  if (size >= kNewAccountSize && !NoticesSound(rec, kKBytesNotices, kKBytesNoticeSlots)) {
    return false;
  }
  return true;
}

AccountFileForm RecogniseAccountFile(platform::File& file, int64_t size) {
  const int64_t oldSize = static_cast<int64_t>(kOldAccountSize);
  const int64_t newSize = static_cast<int64_t>(kNewAccountSize);
  if (size < 0 || size % oldSize != 0) return AccountFileForm::kNotRelease10x;
  if (size == 0 || size % newSize != 0) return AccountFileForm::kRelease10x;

  // Both layouts fit the length. Read the wrong way, a record starts in the middle of
  // another one, where a name of printable characters, a date in range and sound
  // notices are not to be found; so the layout that reads better is the file's.
  int64_t soundOld = 0, recordsOld = 0, soundNew = 0, recordsNew = 0;
  if (!CountSound(file, size, kOldAccountSize, &soundOld, &recordsOld) ||
      !CountSound(file, size, kNewAccountSize, &soundNew, &recordsNew)) {
    return AccountFileForm::kNotRelease10x;
  }
  return soundOld * recordsNew > soundNew * recordsOld ? AccountFileForm::kRelease10x
                                                       : AccountFileForm::kNotRelease10x;
}

void UpgradeAccountFile() {
  StdOutLine("");
  StdOutLine("\xFE Updating VORN.DAT...");

  platform::File old;
  if (old.Open(kAccountFile, platform::OpenMode::kReadWrite) != platform::kOk) {
    StdOutLine("\xFE VORN.DAT file not found");
    StdOutLine("");
    Halt(0);
  }
  platform::File work;
  if (work.Open(kWorkFile, platform::OpenMode::kCreate) != platform::kOk) {
    StdOutLine("\a\xFE Unable to create VORN120.DAT");
    StdOutLine("");
    Halt(0);
  }

  int64_t size = 0;
  const bool release10x = old.Size(&size) == platform::kOk &&
                          RecogniseAccountFile(old, size) == AccountFileForm::kRelease10x;
  // The 1.0x file is kept, whole and synced, before the conversion starts; a copy's
  // name that holds something else leaves VORN.DAT as it is.
  if (release10x) {
    bool taken = false;
    const int err = KeepOldFile(kAccountFile, kKeptFile, &taken);
    if (err != platform::kOk || taken) {
      old.Close();
      work.Close();
      platform::DeleteFile(kWorkFile);
      if (err != platform::kOk) RunError(err);
      StdOutLine(std::string("\a\xFE WARNING - ") + kKeptFile +
                 " already exists and is no copy of VORN.DAT;");
      StdOutLine(std::string("            VORN.DAT is not converted: move ") + kKeptFile +
                 " away and run VORNUPG again.");
      return;
    }
    StdOutLine(std::string("  V1.0x copy: ") + kKeptFile);
  }
  const bool converted = release10x && CopyConverted(old, size, work);
  if (!converted) {
    old.Close();
    work.Close();
    platform::DeleteFile(kWorkFile);
    StdOutLine("\a\xFE WARNING - Either the VORN.DAT file has already been updated to V1.20");
    StdOutLine("            or it is corrupt.");
    return;
  }

  // The new file is on the disk before it takes the old one's name; the rename
  // replaces VORN.DAT in one step.
  // VORN.DAT stays the old file until then; a work file that cannot take its name
  // goes, as it does when the conversion fails.
  int err = work.Sync();
  work.Close();
  old.Close();
  if (err == platform::kOk) err = platform::RenameFile(kWorkFile, kAccountFile);
  if (err != platform::kOk) {
    platform::DeleteFile(kWorkFile);
    RunError(err);
  }
  CheckIo(platform::SyncDirectoryOf(kAccountFile));
  StdOutLine("");
  StdOutLine("  Done!");
}
