// The upgrade's tests run vornupg in-process; the records of both releases they
// feed it are built by tests/support/release_files.h, in a scratch directory of
// tests/support/scratch_dir.h.
#pragma once

#include <string>

namespace upgrade_test {

// Runs vornupg's body in-process through RunProgram with the fakes in place; returns
// the exit code, and the local byte stream in *out.
int RunUpgrade(std::string* out);

}  // namespace upgrade_test
