#include "tests/upgrade/upgrade_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/coding.h"
#include "door/door.h"
#include "upgrade/upgrade.h"

namespace upgrade_test {
namespace {

void PutName(uint8_t* p, std::size_t off, const std::string& name) {
  p[off] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), p + off + 1);
}

void PutNotices(uint8_t* p, std::size_t first, const std::vector<Notice>& notices) {
  for (std::size_t i = 0; i < notices.size(); ++i) {
    PutName(p, first + 38 * i, notices[i].Name);
    coding::PutU16(p, first + 38 * i + 36, notices[i].Amount);
  }
}

std::string Record(const Account& a, std::size_t size) {
  std::string rec(size, '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  PutName(p, 0, a.Name);
  coding::PutI32(p, 36, a.Time);
  coding::PutI32(p, 40, a.KBytes);
  for (int i = 0; i < 6; ++i) coding::PutI16(p, 44 + 2 * i, a.Counters[i]);
  coding::PutI16(p, 56, a.Year);
  coding::PutI16(p, 58, a.Month);
  coding::PutI16(p, 60, a.Day);
  PutNotices(p, 62, a.TimeNotices);
  p[632] = a.Deleted;
  if (size == 1000) {
    coding::PutI16(p, 633, a.KBytesTransferred);
    PutNotices(p, 635, a.KBytesNotices);
  }
  return rec;
}

}  // namespace

std::string OldAccount(const Account& a) { return Record(a, 633); }
std::string NewAccount(const Account& a) { return Record(a, 1000); }

std::string OldConfig(uint8_t seed) {
  std::string rec(235, '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  PutName(p, 0, "C:\\RA\\NODE" + std::to_string(seed) + "\\");
  PutName(p, 70, "C:\\RA\\EXT\\");
  coding::PutU16(p, 140, static_cast<uint16_t>(10 + seed));
  PutName(p, 142, "Brackwater Savings & Loan");
  p[212] = 5;
  coding::PutI16(p, 213, 60);
  coding::PutI16(p, 215, 45);
  coding::PutI16(p, 217, 30);
  for (int i = 0; i < 6; ++i) p[219 + i] = static_cast<uint8_t>(9 + i);
  p[225] = 10;
  p[226] = 15;
  coding::PutI16(p, 227, 100);
  coding::PutI16(p, 229, 2);
  coding::PutI16(p, 231, 500);
  coding::PutI16(p, 233, static_cast<int16_t>(400 + seed));
  return rec;
}

ScratchDir::ScratchDir() {
  previous_ = std::filesystem::current_path().string();
  char tmpl[] = "/tmp/vorn-upgrade-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = made;
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::filesystem::current_path(previous_);
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << name;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    entries.emplace_back(e.path().filename().string(),
                         e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>");
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

int RunUpgrade(std::string* out) {
  fakes::FakePlatform fake;
  unsetenv("LT_DEBUG");
  char name[] = "vornupg";
  char* argv[] = {name, nullptr};
  const int code = RunProgram(UpgradeMain, 1, argv);
  *out = fake.console.output;
  return code;
}

}  // namespace upgrade_test
