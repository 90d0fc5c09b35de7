// Plain files of a test, read and written outside the program under test (names as
// POSIX paths, relative to the current directory or absolute), and the searches in
// the bytes a test looks at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace support {

// Writes the bytes as the whole file; a file that cannot be written is a failure.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
int64_t SizeOf(const std::string& path);  // -1 when missing
// Makes the directory and any missing parents; a failure when it cannot.
void MakeDir(const std::string& path);
// The lines of a text file without their ends (CR LF or LF).
std::vector<std::string> ReadLines(const std::string& path);
// Every entry of a directory, sorted by name, with the contents of each file
// ("<dir>" for a directory): the whole state of a directory, for before-and-after
// comparisons.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& dir = ".");

bool Contains(std::string_view haystack, std::string_view needle);
// How often needle stands in haystack, the places not overlapping.
int Count(std::string_view haystack, std::string_view needle);

}  // namespace support
