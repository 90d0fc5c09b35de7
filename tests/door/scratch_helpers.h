// A scratch directory for the door layer's file tests, and a way to run a piece of
// the door layer the way the program runs it: under RunProgram, so that an end
// through Halt or RunError comes back as an exit code.
#pragma once

#include <string>
#include <string_view>

namespace scratch {

class Dir {
 public:
  Dir();   // a fresh directory under /tmp, entered
  ~Dir();  // left and removed
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void Write(const std::string& name, std::string_view bytes);
std::string Read(const std::string& name);  // empty when missing
bool Exists(const std::string& name);

// Runs body under RunProgram (door.h); returns the exit code.
int RunDoor(void (*body)());

}  // namespace scratch
