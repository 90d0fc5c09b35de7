#include "door/platform/console.h"

namespace platform {
namespace {

class NullConsole : public Console {
 public:
  void Output(const char*, std::size_t) override {}
  void Present(const ScreenImage&) override {}
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
};

NullConsole nullConsole;
Console* current = &nullConsole;

}  // namespace

std::unique_ptr<Console> OpenStandardConsole(bool) { return std::make_unique<NullConsole>(); }

Console& CurrentConsole() { return *current; }
void SetConsole(Console* console) { current = console ? console : &nullConsole; }

}  // namespace platform
