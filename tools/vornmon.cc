// vornmon: the sysop's view of a door that runs without a terminal of its own.
//
//   vornmon [node] [bank-directory]
//   vornmon bank-directory
//   vornmon --help | --version
//
// Attaches to the door's monitor socket vorn<node>.mon in the bank directory (the
// current directory by default), shows the door's local screen with its status line,
// and sends the keys typed here to the door as its local keyboard: the status pages,
// snoop, extra time, chat and the other sysop keys. Several monitors may watch one
// door (up to eight); each sees the screen and the keys of any of them act. Ctrl-]
// leaves the monitor; the door and its caller go on. When the door ends, the monitor
// says so and ends too.
//
// Without a node, the one door running in the directory is taken (node 1 when there
// are several or none); a single argument that cannot be a node is the directory. A
// node given as one digit also finds the door started with /N of that digit (node
// text "05" for /N5).
//
// Only a door whose standard output is not a terminal offers the socket: one on a
// terminal (at the console, or started by vornlaunch in a terminal) shows its screen
// and takes the sysop keys there. vornlaunch --monitor starts the door without one.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/version.h"
#include "platform/console.h"
#include "platform/monitor.h"

namespace {

constexpr int kLeaveKey = 0x1D;  // Ctrl-]

volatile sig_atomic_t stopSignal = 0;

void OnStop(int sig) { stopSignal = sig; }

bool IsMonitorName(const std::string& name) {
  return name.size() >= 8 && name.compare(0, 4, "vorn") == 0 &&
         name.compare(name.size() - 4, 4, ".mon") == 0;
}

// The node texts of the doors whose sockets lie in dir.
std::vector<std::string> RunningNodes(const std::string& dir) {
  std::vector<std::string> nodes;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return nodes;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (IsMonitorName(name)) nodes.push_back(name.substr(4, name.size() - 8));
  }
  closedir(d);
  return nodes;
}

// A node text has at most two characters; a longer argument, or one with a slash, is
// the bank directory ("vornmon /bbs/bank").
bool IsDirectoryArgument(const std::string& arg) {
  return arg.size() > 2 || arg.find('/') != std::string::npos || arg == "." || arg == "..";
}

// The node texts to try for what the sysop typed: as typed, then "5" and "05" for
// each other.
std::vector<std::string> Candidates(const std::string& node) {
  std::vector<std::string> c{node};
  if (node.size() == 1) c.push_back("0" + node);
  if (node.size() == 2 && node[0] == '0') c.push_back(node.substr(1));
  return c;
}

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vornmon [node] [bank-directory]\n"
               "       vornmon bank-directory\n"
               "       vornmon --help | --version\n"
               "Attaches to the door's monitor socket vorn<node>.mon in the bank directory (the\n"
               "current directory unless named). Ctrl-] leaves. See vornmon(1).\n");
}

bool SendKeys(int fd, const std::string& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = send(fd, keys.data() + done, keys.size() - done, MSG_NOSIGNAL);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("%s\n", VersionLine("vornmon").c_str());
      return 0;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vornmon: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (argc > 3) {
    Usage(stderr);
    return 2;
  }
  std::string dir = argc > 2 ? argv[2] : ".";
  std::string node;
  if (argc == 2 && IsDirectoryArgument(argv[1])) {
    dir = argv[1];
  } else if (argc > 1) {
    node = argv[1];
  }
  if (node.empty()) {
    const std::vector<std::string> running = RunningNodes(dir);
    node = running.size() == 1 ? running[0] : "1";
  }
  // The socket is reached by its name in the directory: a socket's path has a short
  // limit that a deep bank directory would pass.
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "vornmon: cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  int fd = -1;
  std::string path;
  for (const std::string& n : Candidates(node)) {
    path = platform::NodeMonitorSocketName(n);
    fd = platform::ConnectNodeMonitor(path);
    if (fd >= 0) {
      node = n;
      break;
    }
  }
  if (fd < 0) {
    const int err = errno;
    path = platform::NodeMonitorSocketName(node);
    std::fprintf(stderr, "vornmon: no door is running on node %s in %s (%s: %s)\n", node.c_str(),
                 dir.c_str(), path.c_str(), std::strerror(err));
    if (err == ENOENT) {
      std::fprintf(stderr,
                   "vornmon: a door offers %s only when its standard output is not a terminal;\n"
                   "         one on a terminal (at the console, or vornlaunch in a terminal) shows\n"
                   "         its screen there. vornlaunch --monitor runs the door for vornmon.\n",
                   path.c_str());
    }
    return 1;
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "vornmon: standard output is not a terminal\n");
    return 2;
  }

  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);

  const std::string leaving = "Ctrl-] leaves the monitor; the door goes on.";
  std::printf("vornmon: watching node %s. %s\n", node.c_str(), leaving.c_str());
  std::fflush(stdout);

  std::string why;
  {
    std::unique_ptr<platform::Console> console =
        platform::OpenTerminalConsole("vornmon, node " + node + ": " + leaving);
    std::string in;
    bool framed = false;  // a screen has come
    bool leave = false;
    while (!leave) {
      if (stopSignal != 0) {
        why = "vornmon: stopped by a signal; the door goes on.";
        break;
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {console->WaitHandle(), POLLIN, 0}};
      // A lone ESC becomes the ESC key after a few tens of milliseconds.
      poll(p, p[1].fd >= 0 ? 2 : 1, 30);

      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          why = framed ? "vornmon: the door on node " + node + " has ended."
                       : "vornmon: node " + node +
                             " closed the connection before showing its screen (the door has "
                             "ended, or it has as many monitors as it serves).";
          break;
        }
        if (n > 0) in.append(buf, static_cast<std::size_t>(n));
        // Only the newest whole frame is worth showing.
        const std::size_t whole = in.size() / platform::kMonitorFrameSize;
        if (whole > 0) {
          platform::ScreenImage screen;
          const char* frame = in.data() + (whole - 1) * platform::kMonitorFrameSize;
          if (!platform::DecodeScreenFrame(frame, platform::kMonitorFrameSize, &screen)) {
            why = "vornmon: " + path + " does not speak the monitor's language.";
            break;
          }
          in.erase(0, whole * platform::kMonitorFrameSize);
          framed = true;
          console->Present(screen);
        }
      }

      std::string keys;
      while (console->KeyWaiting()) {
        const int k = console->ReadKey();
        if (k == kLeaveKey) {
          leave = true;
          why = "vornmon: left node " + node + "; the door goes on.";
          break;
        }
        if (k < 0) break;
        keys.push_back(static_cast<char>(k));
        if (k == 0) {  // an extended key: its scan code goes with it
          const int scan = console->KeyWaiting() ? console->ReadKey() : 0;
          keys.push_back(static_cast<char>(scan < 0 ? 0 : scan));
        }
      }
      if (!keys.empty() && !SendKeys(fd, keys)) {
        why = "vornmon: the door on node " + node + " has ended.";
        break;
      }
    }
    console->Restore();
  }
  close(fd);
  std::printf("%s\n", why.c_str());
  return 0;
}
