/*
 * Runs the upgrade's main routine inside the test process on a fake platform, with LT_DEBUG unset,
 * and returns exit code and console output.
 */
#include "tests/upgrade/upgrade_helpers.h"

#include <stdlib.h>

#include "door/door_exit.h"
#include "tests/fakes/fakes.h"
#include "upgrade/upgrade.h"

namespace upgrade_test {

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
