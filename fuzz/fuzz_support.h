// What the fuzz targets share.
//
// A target runs a parser the way the program runs it: the door layer started, the
// fakes of the tests in place of the clock, console and comm channel (the clock moves
// only when the program waits, so a pause of the door costs nothing; there is no
// caller and no key), files in a scratch directory of the process that is entered
// once and emptied before each input (so the corpus directories must be named to the
// fuzzer by absolute paths, as tools/fuzz.sh does). A check that fails calls Finding(), which
// aborts: libFuzzer keeps the input that did it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The entry libFuzzer calls with each input; every target defines it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Enters the scratch directory (made on first use) and removes everything in it.
void FreshDirectory();
void WriteFile(const std::string& name, std::string_view bytes);
std::string ReadFile(const std::string& name);  // empty when missing
bool Exists(const std::string& name);

// Runs body under RunProgram after DoorStartup, with fresh fakes in place (keys
// waiting at the local keyboard) and no exit hook; returns the exit code (a halt or
// run-time error in body ends it as in the program).
int RunInDoor(const std::function<void()>& body, std::string_view keys = {});

// The DORINFO1.DEF and EXITINFO.BBS of an ordinary local caller.
std::string StandardDorinfo();
std::string StandardExitInfo();

// The lines of a DOS text file by the rules every text reader of the door keeps,
// written here apart from the reader so that each can check the other: the text ends
// at a Ctrl-Z; lines end in LF or CR LF (a CR alone is a character of its line); a
// last line without a line end is a line; each line is cut to maxLen characters.
std::vector<std::string> TextLines(std::string_view text, std::size_t maxLen = 255);

// A check that failed: says what, and aborts.
[[noreturn]] void Finding(const std::string& what);
// A value as a drop file's reader gives it: no control character, and no blank at
// either end.
inline bool CleanText(const std::string& s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return false;
  }
  return s.empty() || (s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t');
}

inline void Check(bool ok, const std::string& what) {
  if (!ok) Finding(what);
}

inline std::string_view Bytes(const uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
