// VORN*.CFG from the 235-byte release 1.0x record to the 1000-byte release 1.20
// record, and the one-digit node names made two-digit.
//
// A file that takes a new name is written anew under that name in one step (a
// temporary beside it, synced, renamed to the new name), and only then is the old
// file removed. So at every moment, however the run ends, a node's configuration is
// old (235 bytes, under its old name, still to be converted) or new (1000 bytes
// under its new name), or both while the old one waits to be removed. A later run
// that finds both, the new one holding exactly the conversion of the old, finishes
// that conversion by removing the old file.
//
// Each file is first kept as it is, under the name of its copy (VORN5.10X for
// VORN5.CFG, VORNCFG.10X for VORN.CFG); a file whose copy's name holds something else
// is not converted.
//
// A file whose new name is its own (VORN.CFG, VORN12.CFG) is rewritten in place in
// one step. So is one whose new name is that of a different file that already
// exists, which then keeps its name: the upgrade never overwrites a configuration it
// did not read.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "platform/files.h"
#include "upgrade/upgrade.h"

namespace {

// The ordinary files of the current directory that match VORN*.CFG without regard to
// case, in name order. The list is taken before any file is converted, so that a
// renamed file is not met a second time.
std::vector<std::string> ConfigFileNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    std::string upper = UpperCase(name);
    if (upper.size() >= 8 && upper.compare(0, 4, "VORN") == 0 &&
        upper.compare(upper.size() - 4, 4, ".CFG") == 0 &&
        upper.find('.') == upper.size() - 4) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the file holds exactly the record: the new file of a conversion that ended
// before its old file was removed.
bool HoldsExactly(const std::string& name, const uint8_t* record, std::size_t size) {
  if (platform::FileSizeOf(name) != static_cast<int64_t>(size)) return false;
  std::string data;
  return platform::ReadWholeFile(name, &data) == platform::kOk && data.size() == size &&
         std::memcmp(data.data(), record, size) == 0;
}

void ConvertConfigFile(const std::string& name) {
  StdOut("  Updating " + name);
  uint8_t old[kOldConfigSize];
  {
    platform::File f;
    CheckIo(f.Open(name, platform::OpenMode::kRead));
    CheckIo(f.ReadExactAt(0, old, sizeof old));
  }
  uint8_t converted[kNewConfigSize];
  ConvertConfigRecord(old, converted);

  // The 1.0x file is kept, whole and synced, before anything of it changes.
  const std::string copyName = KeptCopyName(name);
  bool taken = false;
  CheckIo(KeepOldFile(name, copyName, &taken));
  if (taken) {
    StdOutLine("");
    StdOutLine("\a\xFE WARNING - " + copyName + " already exists and is no copy of " + name + ";");
    StdOutLine("            " + name + " is not converted: move " + copyName +
               " away and run VORNUPG again.");
    return;
  }
  StdOut(" (V1.0x copy: " + copyName + ")");

  const std::string newName = UpgradedConfigName(name);
  if (UpperCase(name) == "VORN.CFG" || UpperCase(newName) == UpperCase(name)) {
    CheckIo(platform::WriteWholeFile(name, converted, sizeof converted));
    StdOutLine("");
    return;
  }
  if (DirectorySearchFinds(newName)) {
    if (!HoldsExactly(newName, converted, sizeof converted)) {
      CheckIo(platform::WriteWholeFile(name, converted, sizeof converted));
      StdOutLine("");
      StdOutLine("\a\xFE WARNING - " + newName + " already exists; " + name +
                 " keeps its name");
      return;
    }
    // An earlier run wrote the new file and ended before it removed the old one.
  } else {
    CheckIo(platform::WriteWholeFile(newName, converted, sizeof converted));
  }
  CopyPermissions(name, newName);
  StdOutLine(" Renaming to " + newName);
  CheckIo(platform::DeleteFile(name));
  CheckIo(platform::SyncDirectoryOf(name));
}

}  // namespace

void CopyPermissions(const std::string& from, const std::string& to) {
  std::string fromPath, toPath;
  if (platform::ResolveDosName(from, &fromPath) != platform::kOk ||
      platform::ResolveDosName(to, &toPath) != platform::kOk) {
    return;
  }
  std::error_code ec;
  const std::filesystem::perms perms = std::filesystem::status(fromPath, ec).permissions();
  if (!ec) std::filesystem::permissions(toPath, perms, ec);
}

void ConvertConfigRecord(const uint8_t* old, uint8_t* converted) {
  std::memcpy(converted, old, kOldConfigSize);
  std::memset(converted + kOldConfigSize, 0, kNewConfigSize - kOldConfigSize);
}

std::string UpgradedConfigName(std::string_view name) {
  std::string node(name.substr(0, 12));
  node.erase(0, std::min<std::size_t>(4, node.size()));
  std::size_t dot = node.find('.');
  if (dot != std::string::npos) node.erase(dot);
  if (node.size() == 1) node = "0" + node;
  return "VORN" + node + ".CFG";
}

void UpgradeConfigFiles() {
  StdOutLine("");
  StdOutLine("\xFE Updating Configuration File(s)");
  for (const std::string& name : ConfigFileNames()) {
    if (DirectorySearchSize(name) == static_cast<int32_t>(kOldConfigSize)) ConvertConfigFile(name);
  }
  StdOutLine("  Done!");
}
