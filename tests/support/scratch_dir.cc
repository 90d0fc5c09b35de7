/*
 * Makes a directory of a unique name, enters it if asked, and undoes both in the destructor. The
 * two paths record what succeeded: an empty path_ leaves nothing to remove, an empty previous_
 * nowhere to go back to.
 */
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace support {

ScratchDir::ScratchDir(Enter enter) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/vorn-test-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) {
    ADD_FAILURE() << "cannot make a scratch directory under /tmp";
    return;
  }
  path_ = made;
  if (enter == Enter::kNo) return;
  std::error_code ec;
  previous_ = std::filesystem::current_path(ec).string();
  if (ec) {
    ADD_FAILURE() << "cannot read the current directory: " << ec.message();
    previous_.clear();
    return;
  }
  std::filesystem::current_path(path_, ec);
  if (ec) {
    ADD_FAILURE() << "cannot enter " << path_ << ": " << ec.message();
    previous_.clear();
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leave before removing, or the process would stand in a deleted directory and later relative
  // names would fail.
  if (!previous_.empty()) {
    std::filesystem::current_path(previous_, ec);
    if (ec) ADD_FAILURE() << "cannot go back to " << previous_ << ": " << ec.message();
  }
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDir::Clear() {
  if (path_.empty()) return;
  std::error_code ec;
  // The entries are collected first, because removing them while iterating leaves it unspecified
  // what the iterator still sees.
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
    entries.push_back(entry.path());
  }
  for (const auto& entry : entries) {
    std::filesystem::remove_all(entry, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << entry << ": " << ec.message();
  }
}

}  // namespace support
