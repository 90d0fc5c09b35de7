#include "platform/monitor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/terminal_io.h"

namespace platform {
namespace {

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// The console in front of the standard one while monitors may attach. Several may
// watch at once: every one gets the screen, and keys from any of them act. Frames go
// out without waiting: when a monitor's socket is full, the rest of the frame under
// way waits for room and only the newest screen follows it, so that a slow or hung
// monitor costs the door and the other monitors nothing and never sees a torn frame.
//
// The door's looks (Watches and Polled) let monitors in, take their keys and send
// them frames; the cells are taken from the door's screen at most every
// kFrameMs while it changes, and at once for a monitor that has just attached.
// Present() and KeyWaiting() do the same work themselves, for a program that makes
// no looks of its own.
class MonitoredConsole : public Console {
 public:
  MonitoredConsole(Console* inner, int listenFd, std::string path)
      : inner_(inner), listen_(listenFd), path_(std::move(path)) {}
  ~MonitoredConsole() override {
    // The last screen goes to whoever has room for it.
    ShowChanged(true);
    Pump();
    while (!clients_.empty()) Drop(clients_.size() - 1);
    if (listen_ >= 0) close(listen_);
    unlink(path_.c_str());
  }

  Console* Inner() const { return inner_; }

  void Output(const char* data, std::size_t n) override { inner_->Output(data, n); }

  // Always takes the cells, whatever the console behind it: a monitor that attaches
  // while the door waits gets the screen as it stands.
  bool ShowsCells() const override { return true; }

  void Present(const ScreenImage& screen) override {
    if (inner_->ShowsCells()) inner_->Present(screen);
    source_ = nullptr;
    Take(screen);
    Accept();
    Pump();
  }

  void CellsChanged(ScreenSource source) override {
    inner_->CellsChanged(source);
    source_ = source;
  }

  void Flush() override {
    inner_->Flush();
    ShowChanged(true);
    Pump();
  }

  bool KeyBuffered() override { return second_ == kFromInner || FromInner() || !keys_.empty(); }

  bool KeyWaiting() override {
    if (second_ == kFromInner || (second_ == kNone && inner_->KeyWaiting())) return true;
    Accept();
    for (std::size_t i = clients_.size(); i-- > 0;) ReadKeys(i);
    ShowChanged(false);
    Pump();
    return !keys_.empty();
  }

  // An extended key is two codes from one keyboard: the second comes from where the
  // first came from.
  int ReadKey() override {
    const int from = second_;
    second_ = kNone;
    if (from == kFromInner || (from == kNone && FromInner())) {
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

  int Watches(Watch* out, int max) override {
    int n = inner_->Watches(out, max);
    innerWatches_ = n;
    if (n < max && listen_ >= 0) out[n++] = Watch{listen_};
    for (const Client& c : clients_) {
      if (n >= max) break;
      Watch w{c.fd};
      w.wantWrite = c.frame != nullptr;  // a frame under way waits for room
      out[n++] = w;
    }
    return n;
  }

  void Polled(const Watch* set, int n) override {
    const int inner = std::min(innerWatches_, n);
    inner_->Polled(set, inner);
    int at = inner;
    bool accept = false;
    if (at < n && listen_ >= 0 && set[at].fd == listen_) accept = set[at++].readable;
    // The clients looked at are those listed by Watches(), in order; one dropped
    // meanwhile is not among them any more.
    for (std::size_t i = clients_.size(); i-- > 0;) {
      for (int k = at; k < n; ++k) {
        if (set[k].fd != clients_[i].fd) continue;
        if (set[k].readable) ReadKeys(i);
        break;
      }
    }
    if (accept) Accept();
    ShowChanged(false);
    Pump();
  }

  void Suspend() override {
    ShowChanged(true);
    Pump();
    inner_->Suspend();
  }
  void Resume() override { inner_->Resume(); }
  void Restore() override { inner_->Restore(); }
  int WaitHandle() const override { return listen_; }

 private:
  enum { kNone, kFromInner, kFromMonitor };
  static constexpr std::size_t kMaxMonitors = 8;
  static constexpr int64_t kFrameMs = 20;

  struct Client {
    int fd = -1;
    std::shared_ptr<const std::string> frame;  // the frame under way, or null
    std::size_t sent = 0;                      // how much of it is out
    bool behind = false;                       // the newest screen has not gone to it
    int pendingZero = 0;                       // an extended key's first code, its scan code to come
  };

  bool FromInner() {
    return second_ == kNone && inner_->KeyBuffered();
  }

  // A new screen: encoded once, for every monitor.
  void Take(const ScreenImage& screen) {
    if (haveScreen_ && std::memcmp(&screen, &last_, sizeof screen) == 0) return;
    last_ = screen;
    haveScreen_ = true;
    encoded_.reset();
    for (Client& c : clients_) c.behind = true;
  }

  // The door's cells when they changed: when a monitor has just attached or the
  // last frame is kFrameMs old (now: before the door waits, and at its end).
  void ShowChanged(bool now) {
    if (source_ == nullptr || clients_.empty()) return;
    bool fresh = false;
    for (const Client& c : clients_) fresh = fresh || (!c.frame && c.behind);
    const int64_t t = TerminalNowMs();
    if (!now && !fresh && t - takenMs_ < kFrameMs) return;
    takenMs_ = t;
    const ScreenSource source = source_;
    source_ = nullptr;
    Take(source());
  }

  void Accept() {
    if (listen_ < 0) return;
    for (;;) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Only the door's own user (or the superuser) may watch and type.
      ucred peer{};
      socklen_t len = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
          (peer.uid != geteuid() && peer.uid != 0) || clients_.size() >= kMaxMonitors) {
        close(fd);
        continue;
      }
      Client c;
      c.fd = fd;
      c.behind = true;  // the whole screen, at once
      clients_.push_back(std::move(c));
    }
  }

  // Sends what each monitor's socket takes now: the rest of its frame under way, then
  // the newest screen when it has not had it.
  void Pump() {
    for (std::size_t i = clients_.size(); i-- > 0;) {
      Client& c = clients_[i];
      for (;;) {
        if (!c.frame) {
          if (!c.behind || !haveScreen_) break;
          if (!encoded_) {
            auto frame = std::make_shared<std::string>();
            EncodeScreenFrame(last_, frame.get());
            encoded_ = std::move(frame);
          }
          c.frame = encoded_;
          c.sent = 0;
          c.behind = false;
        }
        const ssize_t n = send(c.fd, c.frame->data() + c.sent, c.frame->size() - c.sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          c.sent += static_cast<std::size_t>(n);
          if (c.sent == c.frame->size()) {
            c.frame.reset();
            c.sent = 0;
          }
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;  // full: this monitor is slow, the door goes on
        } else {
          Drop(i);
          break;
        }
      }
    }
  }

  // The keys a monitor sent; an extended key's two codes join the queue together.
  void ReadKeys(std::size_t i) {
    char buf[256];
    for (;;) {
      const ssize_t n = recv(clients_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        Client& c = clients_[i];
        for (ssize_t k = 0; k < n; ++k) {
          const int code = static_cast<unsigned char>(buf[k]);
          if (c.pendingZero) {
            keys_.push_back(0);
            keys_.push_back(code);
            c.pendingZero = 0;
          } else if (code == 0) {
            c.pendingZero = 1;
          } else {
            keys_.push_back(code);
          }
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Drop(i);
      return;
    }
  }

  void Drop(std::size_t i) {
    close(clients_[i].fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  Console* inner_;
  int listen_;
  std::string path_;
  std::vector<Client> clients_;
  int innerWatches_ = 0;
  ScreenImage last_;
  bool haveScreen_ = false;
  std::shared_ptr<const std::string> encoded_;  // last_ as a frame, once asked for
  ScreenSource source_ = nullptr;               // the door's cells changed since taken
  int64_t takenMs_ = INT64_MIN / 2;
  std::deque<int> keys_;
  int second_ = kNone;  // where the second code of an extended key comes from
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
  if (g_monitor || StandardOutputShowsTheScreen()) return;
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
