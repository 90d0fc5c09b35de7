// Fixtures of the upgrade's tests: release 1.0x and 1.20 records built by hand from
// their offset tables, a scratch directory to run in, and vornupg run in-process with
// the fakes in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fakes.h"

namespace upgrade_test {

struct Notice {
  std::string Name;
  uint16_t Amount = 0;
};

// An account as both releases hold it; the 1.20 fields are written only by NewAccount.
struct Account {
  std::string Name;
  int32_t Time = 0;
  int32_t KBytes = 0;
  int16_t Counters[6] = {0, 0, 0, 0, 0, 0};  // 44..54
  int16_t Year = 1991, Month = 11, Day = 6;  // 56..60
  std::vector<Notice> TimeNotices;           // up to 15, from 62
  uint8_t Deleted = 0;                       // 632
  int16_t KBytesTransferred = 0;             // 633, 1.20 only
  std::vector<Notice> KBytesNotices;         // up to 9, from 635, 1.20 only
};

std::string OldAccount(const Account& a);  // 633 bytes
std::string NewAccount(const Account& a);  // 1000 bytes

// A release 1.0x configuration of 235 bytes with every field set; `seed` varies them.
std::string OldConfig(uint8_t seed);

// A fresh directory under /tmp, entered; left and removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteFile(const std::string& name, std::string_view bytes);
std::string ReadFile(const std::string& name);  // empty when missing
// Every entry of a directory with its contents, for before-and-after comparisons.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& dir = ".");

// Runs vornupg's body in-process through RunProgram with the fakes in place; returns
// the exit code, and the local byte stream in *out.
int RunUpgrade(std::string* out);

}  // namespace upgrade_test
