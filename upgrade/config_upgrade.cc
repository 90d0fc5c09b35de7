// VORN*.CFG from the 235-byte release 1.0x record to the 1000-byte release 1.20
// record, and the one-digit node names made two-digit.
//
// A file is rewritten in one step (written beside itself, synced, renamed over
// itself) and then renamed to its new name. A file whose new name is its own, or is
// the name of a file that already exists, is converted where it is and keeps its
// name: the upgrade never overwrites a configuration it did not read.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "door/door.h"
#include "door/platform/files.h"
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
  CheckIo(platform::WriteWholeFile(name, converted, sizeof converted));

  const std::string newName = UpgradedConfigName(name);
  if (UpperCase(name) == "VORN.CFG" || UpperCase(newName) == UpperCase(name)) {
    StdOutLine("");
    return;
  }
  if (FileExists(newName)) {
    StdOutLine("");
    StdOutLine("\a\xFE WARNING - " + newName + " already exists; " + name +
               " keeps its name");
    return;
  }
  StdOutLine(" Renaming to " + newName);
  CheckIo(platform::RenameFile(name, newName));
  CheckIo(platform::SyncDirectoryOf(newName));
}

}  // namespace

void ConvertConfigRecord(const uint8_t* old, uint8_t* converted) {
  std::memcpy(converted, old, kOldConfigSize);
  std::memset(converted + kOldConfigSize, 0, kNewConfigSize - kOldConfigSize);
}

std::string UpgradedConfigName(std::string_view name) {
  std::string node(name.substr(0, 12));
  node.erase(0, std::min<std::size_t>(4, node.size()));
  std::size_t dot = node.find('.');
  if (dot != std::string::npos) node.erase(dot);
  if (node.size() == 1) node.insert(0, "0");
  return "VORN" + node + ".CFG";
}

void UpgradeConfigFiles() {
  StdOutLine("");
  StdOutLine("\xFE Updating Configuration File(s)");
  for (const std::string& name : ConfigFileNames()) {
    if (FileSizeOf(name) == static_cast<int32_t>(kOldConfigSize)) ConvertConfigFile(name);
  }
  StdOutLine("  Done!");
}
