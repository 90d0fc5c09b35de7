/*
 * Turns each Watch into a pollfd, polls them with a zero timeout and writes the answers back into
 * the same entries.
 */
#include "door/platform/poll.h"

#include <poll.h>

#include <cerrno>

namespace platform {

void LookAtWatches(Watch* set, int n) {
  constexpr int kMax = 32;
  pollfd fds[kMax];
  // Entries past the 32nd are not looked at and keep the marks they came with.
  int count = n < kMax ? n : kMax;
  for (int i = 0; i < count; ++i) {
    // Cleared first, because a poll that fails or finds nothing returns early below.
    set[i].readable = set[i].writable = false;
    short events = 0;
    if (set[i].wantRead) events |= POLLIN;
    if (set[i].wantWrite) events |= POLLOUT;
    fds[i] = pollfd{set[i].fd, events, 0};
  }
  int r;
  do {
    r = poll(fds, static_cast<nfds_t>(count), 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return;
  for (int i = 0; i < count; ++i) {
    const short got = fds[i].revents;
    if (got == 0 || set[i].fd < 0) continue;
    // An end or an error shows to whoever reads, or writes, next.
    const bool trouble = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    set[i].readable = set[i].wantRead && ((got & POLLIN) != 0 || trouble);
    set[i].writable = set[i].wantWrite && ((got & POLLOUT) != 0 || trouble);
  }
}

}  // namespace platform
