#include "upgrade/upgrade.h"

#include "door/door.h"

void UpgradeMain(int, char**) {}
void UpgradeAccountFile() {}
void UpgradeConfigFiles() {}
