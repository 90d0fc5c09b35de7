// Signals, the command interpreter and the program's end, at the operating system.
#pragma once

#include <string>

namespace platform {

// SIGHUP, SIGTERM and SIGINT are recorded, not acted on; SIGPIPE is ignored.
void InstallSignalHandlers();
// The first signal recorded since start (0 when none). The door acts on it at its
// next poll, never inside a record write.
int PendingSignal();
void ClearPendingSignal();  // for tests

// Runs the interpreter named by COMSPEC, else SHELL, else /bin/sh, and waits for it.
// False when it could not be started.
bool RunCommandInterpreter();

// Environment lookup; empty when unset.
std::string GetEnv(const char* name);

}  // namespace platform
