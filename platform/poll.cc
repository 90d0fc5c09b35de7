#include "platform/poll.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace platform {

void LookAtWatches(Watch* set, int n) {
  if (n <= 0) return;
  // The door watches a handful (the caller, the keyboard, up to eight monitors and
  // their listener): those fit on the stack; a longer list gets room of its own, so
  // that no watch is ever left out of the look.
  constexpr int kOnStack = 32;
  pollfd onStack[kOnStack];
  std::vector<pollfd> grown;
  pollfd* fds = onStack;
  if (n > kOnStack) {
    grown.resize(static_cast<std::size_t>(n));
    fds = grown.data();
  }
  for (int i = 0; i < n; ++i) {
    set[i].readable = set[i].writable = false;
    short events = 0;
    if (set[i].wantRead) events |= POLLIN;
    if (set[i].wantWrite) events |= POLLOUT;
    fds[i] = pollfd{set[i].fd, events, 0};
  }
  int r;
  do {
    r = poll(fds, static_cast<nfds_t>(n), 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return;
  for (int i = 0; i < n; ++i) {
    const short got = fds[i].revents;
    if (got == 0 || set[i].fd < 0) continue;
    // An end or an error shows to whoever reads, or writes, next.
    const bool trouble = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    set[i].readable = set[i].wantRead && ((got & POLLIN) != 0 || trouble);
    set[i].writable = set[i].wantWrite && ((got & POLLOUT) != 0 || trouble);
  }
}

}  // namespace platform
