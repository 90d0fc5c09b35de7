#include "door/door_exit.h"
#include "upgrade/upgrade.h"

int main(int argc, char** argv) { return RunProgram(UpgradeMain, argc, argv); }
