// socket:N and telnet:N: the caller on a connected socket inherited from the BBS.
//
// The descriptor's open file is shared with the BBS, so its flags are left alone:
// every receive and send is asked not to wait (MSG_DONTWAIT) instead of setting
// O_NONBLOCK on it, and sends never raise SIGPIPE (MSG_NOSIGNAL). Only close-on-exec
// is set, so that the sysop's shell never holds the caller's line, and on a TCP
// connection TCP_NODELAY (below).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/comm_stream.h"


namespace platform {
namespace {

constexpr unsigned char kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                        kSb = 250, kSe = 240;
constexpr unsigned char kOptEcho = 1, kOptSga = 3;

class SocketChannel : public StreamChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}

  bool Initialise() override {
    if (open_ || failed_) return open_;
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISSOCK(st.st_mode)) {
      Opened(false, "descriptor " + std::to_string(fd_) + " is not an open socket");
      return false;
    }
    const int flags = fcntl(fd_, F_GETFD);
    if (flags >= 0) fcntl(fd_, F_SETFD, flags | FD_CLOEXEC);
    // The door gathers its output itself (a text, or a block of a long screen, per
    // send). Left to Nagle's rule, a TCP connection would hold back each send that is
    // shorter than a segment until the caller's side acknowledged the one before,
    // which a delayed acknowledgement makes tens of milliseconds. Not a TCP socket: the
    // option is refused, harmlessly.
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    inFd_ = outFd_ = fd_;
    Started();
    Opened(true);
    return true;
  }

  void SetDtr(bool raised) override {
    // A close alone cannot drop a caller whose socket the BBS also holds.
    if (raised || inFd_ < 0 || hungUp_) return;
    WriteWhatFits();
    out_.clear();
    shutdown(fd_, SHUT_RDWR);
    hungUp_ = true;
  }

  void SetFlowControl(bool) override {}

 protected:
  virtual void Started() {}

  ssize_t ReadSome(void* buf, std::size_t n) override {
    return recv(fd_, buf, n, MSG_DONTWAIT);
  }

  ssize_t WriteSome(const void* buf, std::size_t n) override {
    return send(fd_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  int fd_;
};

// Telnet: commands are taken out of what the caller sends and answered so that the
// client stays in character mode with its own echo off (we echo, and suppress
// go-ahead both ways); every other option is refused. Byte 255 is doubled on the
// way out. Line ends of the network form (CR NUL, CR LF) arrive as one CR. The
// parser's state carries across reads, so that the caller's bytes come out the same
// however the network cuts them. Subnegotiations are skipped whole: none of them can
// switch anything on (a client's COMPRESS2, which a telnet library would take as the
// start of a compressed stream, is as meaningless here as any other).
class TelnetChannel : public SocketChannel {
 public:
  explicit TelnetChannel(int fd) : SocketChannel(fd) {}

 protected:
  void Started() override {
    SendCommand(kWill, kOptEcho);
    SendCommand(kWill, kOptSga);
    usEcho_ = usSga_ = true;
  }

  void Received(const char* data, std::size_t n) override {
    const std::size_t queued = out_.size();
    for (std::size_t i = 0; i < n; ++i) Parse(static_cast<unsigned char>(data[i]));
    // Answers to the client's requests go out at once, not with the next text.
    if (out_.size() != queued) WriteWhatFits();
  }

  // The door's bytes as they are, byte 255 doubled; a run without one is copied
  // whole rather than a byte at a time.
  void Queue(const char* data, std::size_t n) override {
    const char* end = data + n;
    while (data < end) {
      const void* iac = std::memchr(data, kIac, static_cast<std::size_t>(end - data));
      const char* stop = iac ? static_cast<const char*>(iac) + 1 : end;
      out_.append(data, static_cast<std::size_t>(stop - data));
      if (iac) out_.push_back(static_cast<char>(kIac));
      data = stop;
    }
  }

 private:
  // The caller's data, with the network line ends made one CR.
  void Data(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = data[i];
      const bool afterCr = afterCr_;
      afterCr_ = c == '\r';
      if (afterCr && (c == '\0' || c == '\n')) continue;
      AddInput(&c, 1);
    }
  }

  void SendCommand(unsigned char cmd, unsigned char opt) {
    const char c[3] = {static_cast<char>(kIac), static_cast<char>(cmd), static_cast<char>(opt)};
    out_.append(c, 3);
  }

  // A request is answered only when it changes the option's state, so that two
  // sides that agree never loop.
  void Negotiate(unsigned char cmd, unsigned char opt) {
    bool* mine = opt == kOptEcho ? &usEcho_ : opt == kOptSga ? &usSga_ : nullptr;
    if (cmd == kDo) {
      if (!mine) SendCommand(kWont, opt);
      else if (!*mine) SendCommand(kWill, opt), *mine = true;
    } else if (cmd == kDont) {
      if (mine && *mine) SendCommand(kWont, opt), *mine = false;
    } else if (cmd == kWill) {
      if (opt != kOptSga) SendCommand(kDont, opt);
      else if (!themSga_) SendCommand(kDo, opt), themSga_ = true;
    } else if (cmd == kWont) {
      if (opt == kOptSga && themSga_) SendCommand(kDont, opt), themSga_ = false;
    }
  }

  void Parse(unsigned char b) {
    switch (state_) {
      case kData:
        if (b == kIac) state_ = kCommand;
        else Data(reinterpret_cast<const char*>(&b), 1);
        break;
      case kCommand:
        if (b == kIac) Data(reinterpret_cast<const char*>(&b), 1), state_ = kData;
        else if (b >= kWill) command_ = b, state_ = kOption;
        else state_ = b == kSb ? kSub : kData;
        break;
      case kOption:
        Negotiate(command_, b);
        state_ = kData;
        break;
      case kSub:
        if (b == kIac) state_ = kSubIac;
        break;
      case kSubIac:
        state_ = b == kSe ? kData : kSub;
        break;
    }
  }

  enum { kData, kCommand, kOption, kSub, kSubIac } state_ = kData;
  unsigned char command_ = 0;
  bool usEcho_ = false, usSga_ = false, themSga_ = false;
  bool afterCr_ = false;
};

}  // namespace

std::unique_ptr<CommChannel> OpenSocketChannel(int fd, bool telnet) {
  if (telnet) return std::make_unique<TelnetChannel>(fd);
  return std::make_unique<SocketChannel>(fd);
}

}  // namespace platform
