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

// The console in front of the standard one while a monitor may attach.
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

  void Present(const ScreenImage& screen) override {
    inner_->Present(screen);
    last_ = screen;
    haveScreen_ = true;
    Accept();
    SendFrame();
  }

  bool KeyWaiting() override {
    if (inner_->KeyWaiting()) return true;
    Accept();
    ReadKeys();
    return !keys_.empty();
  }

  int ReadKey() override {
    if (inner_->KeyWaiting()) return inner_->ReadKey();
    if (keys_.empty()) return -1;
    int c = keys_.front();
    keys_.pop_front();
    return c;
  }

  void Suspend() override { inner_->Suspend(); }
  void Resume() override { inner_->Resume(); }
  void Restore() override { inner_->Restore(); }
  int WaitHandle() const override { return client_ >= 0 ? client_ : listen_; }

 private:
  void Accept() {
    if (listen_ < 0) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // One monitor at a time: the newest one takes over.
    Drop();
    client_ = fd;
    if (haveScreen_) SendFrame();
  }

  void SendFrame() {
    if (client_ < 0 || !haveScreen_) return;
    std::string frame;
    EncodeScreenFrame(last_, &frame);
    ssize_t n = send(client_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // it is slow: skip
    if (n != static_cast<ssize_t>(frame.size())) Drop();  // half a frame: start anew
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
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Drop();
      return;
    }
  }

  void Drop() {
    if (client_ >= 0) close(client_);
    client_ = -1;
  }

  Console* inner_;
  int listen_;
  int client_ = -1;
  std::string path_;
  ScreenImage last_;
  bool haveScreen_ = false;
  std::deque<int> keys_;
};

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

void StartNodeMonitor(const std::string& node) {
  if (g_monitor || isatty(STDOUT_FILENO)) return;
  std::string path = NodeMonitorSocketName(node);
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return;

  // A socket that answers belongs to a door that still runs on this node.
  int probe = ConnectNodeMonitor(path);
  if (probe >= 0) {
    close(probe);
    return;
  }
  unlink(path.c_str());

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  mode_t old = umask(0077);  // owner-only from the moment it exists
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 2) != 0) {
    close(fd);
    return;
  }
  chmod(path.c_str(), 0600);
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
