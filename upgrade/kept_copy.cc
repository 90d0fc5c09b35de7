// The copies of the release 1.0x files that vornupg keeps before it converts them
// (upgrade.h): VORN.10X for VORN.DAT, VORNCFG.10X for VORN.CFG, VORNn.10X for
// VORNn.CFG.
//
// A copy is streamed into the work file VORNUPG.$$$, synced, and renamed to its name,
// so that a copy under its name is always whole; a run cut short in the middle leaves
// at most the work file, which the next run writes anew. A copy that is there already
// is never written over: it holds the file's bytes (an earlier run kept it and was cut
// short before or during the conversion), or it is something else that the upgrade
// must not destroy.

#include <cstring>
#include <string>
#include <vector>

#include "door/door_startup.h"
#include "platform/files.h"
#include "upgrade/upgrade.h"

namespace {

constexpr char kCopyWorkFile[] = "VORNUPG.$$$";
constexpr std::size_t kChunk = 64 * 1024;

// Whether the two files hold the same bytes. An error of either read is returned.
int SameBytes(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  platform::File fa, fb;
  int err = fa.Open(a, platform::OpenMode::kRead);
  if (err == platform::kOk) err = fb.Open(b, platform::OpenMode::kRead);
  int64_t sizeA = 0, sizeB = 0;
  if (err == platform::kOk) err = fa.Size(&sizeA);
  if (err == platform::kOk) err = fb.Size(&sizeB);
  if (err != platform::kOk || sizeA != sizeB) return err;
  std::vector<char> bufA(kChunk), bufB(kChunk);
  for (int64_t at = 0;;) {
    std::size_t gotA = 0, gotB = 0;
    if ((err = fa.ReadAt(at, bufA.data(), kChunk, &gotA)) != platform::kOk) return err;
    if ((err = fb.ReadAt(at, bufB.data(), kChunk, &gotB)) != platform::kOk) return err;
    if (gotA != gotB || std::memcmp(bufA.data(), bufB.data(), gotA) != 0) return platform::kOk;
    if (gotA == 0) break;
    at += static_cast<int64_t>(gotA);
  }
  *same = true;
  return platform::kOk;
}

// name streamed into the work file, synced, renamed to copyName. On an error the work
// file is removed and the error returned; copyName is then as it was.
int WriteCopy(const std::string& name, const std::string& copyName) {
  int err = platform::kOk;
  {
    platform::File from, to;
    err = from.Open(name, platform::OpenMode::kRead);
    if (err != platform::kOk) return err;
    err = to.Open(kCopyWorkFile, platform::OpenMode::kCreate);
    if (err != platform::kOk) return err;
    // The copy is no more readable than the file it keeps (the accounts' balances).
    CopyPermissions(name, kCopyWorkFile);
    std::vector<char> buf(kChunk);
    for (int64_t at = 0; err == platform::kOk;) {
      std::size_t got = 0;
      err = from.ReadAt(at, buf.data(), buf.size(), &got);
      if (err != platform::kOk || got == 0) break;
      err = to.WriteAt(at, buf.data(), got);
      at += static_cast<int64_t>(got);
    }
    if (err == platform::kOk) err = to.Sync();
  }
  if (err == platform::kOk) err = platform::RenameFile(kCopyWorkFile, copyName);
  if (err != platform::kOk) {
    platform::DeleteFile(kCopyWorkFile);
    return err;
  }
  return platform::SyncDirectoryOf(copyName);
}

}  // namespace

std::string KeptCopyName(std::string_view name) {
  const std::string upper = UpperCase(name);
  if (upper == "VORN.DAT") return "VORN.10X";
  if (upper == "VORN.CFG") return "VORNCFG.10X";
  const std::size_t dot = upper.rfind('.');
  return upper.substr(0, dot) + ".10X";
}

int KeepOldFile(const std::string& name, const std::string& copyName, bool* taken) {
  *taken = false;
  if (DirectorySearchFinds(copyName)) {
    bool same = false;
    const int err = SameBytes(name, copyName, &same);
    if (err != platform::kOk) return err;
    *taken = !same;
    return platform::kOk;
  }
  return WriteCopy(name, copyName);
}
