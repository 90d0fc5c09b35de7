/*
 * Runs the upgrade body under RunProgram, whose result becomes the exit code.
 */
#include "door/door.h"
#include "upgrade/upgrade.h"

int main(int argc, char** argv) { return RunProgram(UpgradeMain, argc, argv); }
