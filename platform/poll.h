// One look at many descriptors at once: the door's check for input asks the caller's
// line, the sysop's keyboard and the node monitor's sockets together, with a single
// poll(), instead of each of them asking the system on its own.
#pragma once

namespace platform {

// A descriptor to look at, and what the look found.
struct Watch {
  int fd = -1;
  bool wantRead = true;
  bool wantWrite = false;
  // Input is there, or the descriptor is at its end or in error: its owner finds out
  // which when it reads.
  bool readable = false;
  bool writable = false;
};

// Looks at the descriptors without waiting (one poll() for all of them) and marks
// what it found. Entries with fd -1 are skipped and marked nothing.
void LookAtWatches(Watch* set, int n);

}  // namespace platform
