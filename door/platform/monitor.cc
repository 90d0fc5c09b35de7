#include "door/platform/monitor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>

namespace platform {
namespace {

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// The console in front of the standard one while a monitor may attach. Frames go out
// without waiting: when the monitor's socket is full, the rest of the frame under way
// waits for room and only the newest screen follows it, so that a slow or hung
// monitor costs the door nothing and never sees a torn frame.
class MonitoredConsole : public Console {
 public:
  MonitoredConsole(Console* inner, int listenFd, std::string path)
      : inner_(inner), listen_(listenFd), path_(std::move(path)) {}
  ~MonitoredConsole() override {
    Drop();
    if (listen_ >= 0) close(listen_);
    unlink(path_.c_str());
  }

  Console* Inner() const { return inner_; }

  void Output(const char* data, std::size_t n) override { inner_->Output(data, n); }

  // Always handed the cells, whatever the console behind it: a monitor that attaches
  // while the door waits gets the screen as it stands.
  bool ShowsCells() const override { return true; }

  void Present(const ScreenImage& screen) override {
    if (inner_->ShowsCells()) inner_->Present(screen);
    if (!haveScreen_ || std::memcmp(&screen, &last_, sizeof screen) != 0) {
      last_ = screen;
      haveScreen_ = true;
      changed_ = true;
    }
    Accept();
    Pump();
  }

  bool KeyWaiting() override {
    if (second_ == kFromInner || (second_ == kNone && inner_->KeyWaiting())) return true;
    Accept();
    ReadKeys();
    Pump();
    return !keys_.empty();
  }

  // An extended key is two codes from one keyboard: the second comes from where the
  // first came from.
  int ReadKey() override {
    const int from = second_;
    second_ = kNone;
    if (from == kFromInner || (from == kNone && inner_->KeyWaiting())) {
      const int c = inner_->ReadKey();
      if (c == 0 && from == kNone) second_ = kFromInner;
      return c;
    }
    if (keys_.empty()) return from == kFromMonitor ? 0 : -1;
    const int c = keys_.front();
    keys_.pop_front();
    if (c == 0 && from == kNone) second_ = kFromMonitor;
    return c;
  }

  void Suspend() override { inner_->Suspend(); }
  void Resume() override { inner_->Resume(); }
  void Restore() override { inner_->Restore(); }
  int WaitHandle() const override { return client_ >= 0 ? client_ : listen_; }

 private:
  enum { kNone, kFromInner, kFromMonitor };

  void Accept() {
    if (listen_ < 0) return;
    for (;;) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Only the door's own user (or the superuser) may watch and type.
      ucred peer{};
      socklen_t len = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
          (peer.uid != geteuid() && peer.uid != 0)) {
        close(fd);
        continue;
      }
      // One monitor at a time: the newest one takes over and gets the whole screen.
      Drop();
      client_ = fd;
      changed_ = haveScreen_;
    }
  }

  // Sends what the socket takes now: the rest of the frame under way, then the
  // newest screen when it changed.
  void Pump() {
    while (client_ >= 0) {
      if (sent_ == out_.size()) {
        if (!changed_) return;
        EncodeScreenFrame(last_, &out_);
        sent_ = 0;
        changed_ = false;
      }
      const ssize_t n = send(client_, out_.data() + sent_, out_.size() - sent_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;  // full: the monitor is slow, the door goes on
      } else {
        Drop();
      }
    }
  }

  void ReadKeys() {
    if (client_ < 0) return;
    char buf[256];
    for (;;) {
      ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) keys_.push_back(static_cast<unsigned char>(buf[i]));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Drop();
      return;
    }
  }

  void Drop() {
    if (client_ >= 0) close(client_);
    client_ = -1;
    out_.clear();
    sent_ = 0;
    if (second_ == kFromMonitor) second_ = kNone;
  }

  Console* inner_;
  int listen_;
  int client_ = -1;
  std::string path_;
  ScreenImage last_;
  bool haveScreen_ = false;
  bool changed_ = false;     // last_ has not been sent to this monitor
  std::string out_;          // the frame under way
  std::size_t sent_ = 0;     // how much of it is out
  std::deque<int> keys_;
  int second_ = kNone;       // where the second code of an extended key comes from
};

// The listening socket at path, owner-only from the moment it exists; -1 on failure.
int Listen(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  mode_t old = umask(0077);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 2) != 0) {
    close(fd);
    return -1;
  }
  chmod(path.c_str(), 0600);
  return fd;
}

MonitoredConsole* g_monitor = nullptr;

}  // namespace

void EncodeScreenFrame(const ScreenImage& screen, std::string* out) {
  out->clear();
  out->reserve(kMonitorFrameSize);
  out->push_back('S');
  for (const auto& row : screen.cells) {
    for (const Cell& c : row) {
      out->push_back(static_cast<char>(c.ch));
      out->push_back(static_cast<char>(c.attr));
    }
  }
  out->push_back(static_cast<char>(screen.cursorRow));
  out->push_back(static_cast<char>(screen.cursorCol));
}

bool DecodeScreenFrame(const char* data, std::size_t n, ScreenImage* screen) {
  if (n < kMonitorFrameSize || data[0] != 'S') return false;
  std::size_t at = 1;
  for (auto& row : screen->cells) {
    for (Cell& c : row) {
      c.ch = static_cast<uint8_t>(data[at++]);
      c.attr = static_cast<uint8_t>(data[at++]);
    }
  }
  int r = static_cast<unsigned char>(data[at++]);
  int col = static_cast<unsigned char>(data[at]);
  screen->cursorRow = r >= 1 && r <= kScreenRows ? r : 1;
  screen->cursorCol = col >= 1 && col <= kScreenCols ? col : 1;
  return true;
}

std::string NodeMonitorSocketName(const std::string& node) { return "vorn" + node + ".mon"; }

std::unique_ptr<Console> ServeMonitor(Console* inner, const std::string& path) {
  const int fd = Listen(path);
  if (fd < 0) return nullptr;
  return std::make_unique<MonitoredConsole>(inner, fd, path);
}

void StartNodeMonitor(const std::string& node) {
  if (g_monitor || isatty(STDOUT_FILENO)) return;
  const std::string path = NodeMonitorSocketName(node);
  // A socket that answers belongs to a door that still runs on this node.
  int probe = ConnectNodeMonitor(path);
  if (probe >= 0) {
    close(probe);
    return;
  }
  unlink(path.c_str());
  const int fd = Listen(path);
  if (fd < 0) return;
  g_monitor = new MonitoredConsole(&CurrentConsole(), fd, path);
  SetConsole(g_monitor);
}

void StopNodeMonitor() {
  if (!g_monitor) return;
  Console* inner = g_monitor->Inner();
  delete g_monitor;
  g_monitor = nullptr;
  SetConsole(inner);
}

int ConnectNodeMonitor(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform
