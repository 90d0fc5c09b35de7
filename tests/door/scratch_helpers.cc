/*
 * Gives tests a directory of their own and turns a piece of door code into an exit code. While a
 * Dir lives, relative names given to Write, Read and Exists resolve inside it, because it moves
 * the whole process there.
 */
#include "tests/door/scratch_helpers.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door.h"

namespace scratch {

Dir::Dir() {
  char tmpl[] = "/tmp/vorn-door-XXXXXX";
  path_ = mkdtemp(tmpl);
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

Dir::~Dir() {
  std::filesystem::current_path(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void Write(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& name) { return std::filesystem::exists(name); }

namespace {
// RunProgram takes a function with argc and argv, so Body fetches the real one from here.
void (*g_body)() = nullptr;
void Body(int, char**) { g_body(); }
}  // namespace

int RunDoor(void (*body)()) {
  g_body = body;
  char name[] = "door";
  char* argv[] = {name, nullptr};
  return RunProgram(Body, 1, argv);
}

}  // namespace scratch
