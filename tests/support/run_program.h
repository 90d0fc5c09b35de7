// Runs a piece of the program the way the program runs it: inside `RunProgram`, so
// that an end through `Halt` or `RunError` comes back as the exit code (after
// `DoorExit` and the exit hook in place, as at the end of a run).
#pragma once

#include <functional>


namespace support {

// Runs body with argv {"vorn"}; returns the exit code (0 when body returns). The
// door layer's state is left as body and the program's end leave it: a test that
// wants start values calls `DoorStartup` first, inside body or before.
int RunAsProgram(const std::function<void()>& body);

}  // namespace support
