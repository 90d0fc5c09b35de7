/*
 * Moves whole files as raw bytes through binary streams and asks std::filesystem about the rest.
 * WriteFile and MakeDir report trouble as non-fatal test failures, while ReadFile and SizeOf
 * answer with an empty string or -1. ReadLines and Snapshot get their contents through ReadFile.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace support {

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty one look the same to the caller; Exists or SizeOf tells them
  // apart.
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) ADD_FAILURE() << "cannot make " << path << ": " << ec.message();
}

std::vector<std::string> ReadLines(const std::string& path) {
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\n\r\nb\r\n" gives "a", "" and "b": the last line end leaves start at the size, so no
  // empty line is added after it.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    entries.emplace_back(e.path().filename().string(),
                         e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>");
  }
  // The iterator's order is unspecified, so without the sort two snapshots of the same state could
  // differ.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

int Count(std::string_view haystack, std::string_view needle) {
  // An empty needle is found at once and moves the search on by 0, so the loop below would not
  // end.
  if (needle.empty()) return 0;
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace support
