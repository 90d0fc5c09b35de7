// The node monitor: a door that has no terminal of its own offers its local screen
// and keyboard on a UNIX socket in the bank's directory (owner-only), so that the
// sysop can attach from any terminal with the monitor program, see the screen with
// its status line and press the sysop keys.
//
// The door side never waits for the monitor: what the monitor's socket cannot take at
// once waits for room, and screens that change meanwhile are skipped for the newest
// one; a monitor that goes away is forgotten, and a newer monitor takes over. The
// caller is never disturbed.
//
// Frames from the door: 'S', 80 x 25 cells (character, attribute), cursor row and
// column (1-based bytes). Bytes from the monitor: PC key codes (0 then the scan code
// for an extended key), as the local keyboard gives them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/console.h"

namespace platform {

constexpr std::size_t kMonitorFrameSize = 1 + kScreenRows * kScreenCols * 2 + 2;

void EncodeScreenFrame(const ScreenImage& screen, std::string* out);
bool DecodeScreenFrame(const char* data, std::size_t n, ScreenImage* screen);

// The socket's name for a node, in the current directory: "vorn<node>.mon".
std::string NodeMonitorSocketName(const std::string& node);

// Unless the sysop's terminal on standard output shows the screen
// (StandardOutputShowsTheScreen), puts a console in front of the current one that
// also serves a monitor on the node's socket. A socket of a door that still
// runs is left alone (no monitor for this door then); a stale one is replaced.
void StartNodeMonitor(const std::string& node);
// A console in front of inner that serves a monitor on a socket made at path
// (owner-only; only the same user or the superuser is let in); null when the socket
// cannot be made. The socket is removed when the console goes.
std::unique_ptr<Console> ServeMonitor(Console* inner, const std::string& path);
// Closes the socket and removes it; puts the wrapped console back.
void StopNodeMonitor();

// The monitor program's side: connects to the socket; -1 when nothing listens.
int ConnectNodeMonitor(const std::string& path);

}  // namespace platform
