// vornupg: the release 1.0x account file and configuration files rewritten in the
// layouts of release 1.20.
#pragma once

void UpgradeMain(int argc, char** argv);
void UpgradeAccountFile();
void UpgradeConfigFiles();
