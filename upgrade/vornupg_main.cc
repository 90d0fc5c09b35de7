#include "door/door_exit.h"
#include "upgrade/upgrade.h"

// Any argument is answered without converting anything: the conversion cannot be
// undone but through the copies it keeps, and a sysop asking for --help means no run.
int main(int argc, char** argv) {
  if (argc > 1) return AnswerCommandLine(argc, argv);
  return RunProgram(UpgradeMain, argc, argv);
}
