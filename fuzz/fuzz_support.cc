#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door_exit.h"
#include "door/door_startup.h"
#include "tests/fakes/fakes.h"

namespace fuzz {
namespace {

const std::string& Directory() {
  static const std::string dir = [] {
    // In memory where the system has it: the door syncs what it writes, and a sync
    // there costs nothing.
    char shm[] = "/dev/shm/vorn-fuzz-XXXXXX";
    char tmp[] = "/tmp/vorn-fuzz-XXXXXX";
    const char* made = mkdtemp(shm);
    if (made == nullptr) made = mkdtemp(tmp);
    if (made == nullptr || chdir(made) != 0) {
      std::perror("vorn fuzz: scratch directory");
      std::abort();
    }
    // Gone with the fuzzer's ordinary end (its time is up); a finding leaves it for a
    // look at the files of the input that found it. The path is kept apart from the
    // static, which is destroyed before the handler runs.
    static const std::string* const kept = new std::string(made);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::current_path("/", ec);
      std::filesystem::remove_all(*kept, ec);
    });
    return std::string(made);
  }();
  return dir;
}

}  // namespace

void FreshDirectory() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Directory(), ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Finding("cannot write " + name);
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

int RunInDoor(const std::function<void()>& body, std::string_view keys) {
  // No multi-node warning: the BBS system directory is the current one.
  setenv("RA", ".", 1);
  Directory();
  fakes::FakePlatform platform;
  platform.console.Press(keys);
  static const std::function<void()>* current;
  current = &body;
  char name[] = "vorn";
  char* argv[] = {name, nullptr};
  return RunProgram(
      [](int, char**) {
        DoorStartup();
        (*current)();
      },
      1, argv);
}

std::string StandardDorinfo() {
  return "BRACKWATER BBS\r\nSam\r\nSysop\r\nCOM0\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
         "Springfield\r\n1\r\n100\r\n60\r\n";
}

std::string StandardExitInfo() {
  std::string rec(1493, '\0');
  rec[389] = 24;          // screen length
  rec[435] = 60;          // time limit
  rec[420] = 5;           // login time "10:00"
  rec.replace(421, 5, "10:00");
  rec[453] = 5;
  rec.replace(454, 5, "10:30");
  return rec;
}

std::vector<std::string> TextLines(std::string_view text, std::size_t maxLen) {
  const std::size_t z = text.find('\x1A');
  if (z != std::string_view::npos) text = text.substr(0, z);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    std::string line(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > maxLen) line.resize(maxLen);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "vorn fuzz finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
