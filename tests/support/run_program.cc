/*
 * Carries a std::function through RunProgram's plain function parameter by way of a file-level
 * pointer, which is saved and put back so that runs can nest.
 */
#include "tests/support/run_program.h"

#include "door/door_exit.h"

namespace support {
namespace {

const std::function<void()>* g_body = nullptr;

void RunBody(int, char**) { (*g_body)(); }

}  // namespace

int RunAsProgram(const std::function<void()>& body) {
  const std::function<void()>* outer = g_body;  // a program run inside another's body
  g_body = &body;
  char name[] = "vorn";
  char* argv[] = {name, nullptr};
  const int code = RunProgram(RunBody, 1, argv);
  g_body = outer;
  return code;
}

}  // namespace support
