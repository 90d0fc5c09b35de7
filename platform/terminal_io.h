// Small pieces the local terminal's code shares (the standard console and the
// presenter): a steady millisecond count and a write that finishes or gives up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Milliseconds on CLOCK_MONOTONIC (read through the vDSO: no system call).
int64_t TerminalNowMs();

// Writes all of data to fd, waiting while a non-blocking descriptor is full. A write
// that fails (the reader of a redirected output has gone) is dropped: the caller's
// visit does not depend on the sysop's copy.
void TerminalWriteAll(int fd, const char* data, std::size_t n);

}  // namespace platform
