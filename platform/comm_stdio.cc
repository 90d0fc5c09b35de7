// stdio: the caller on the door's own standard input and output.
//
// The descriptors belong to whoever started the door, so their flags stay as they
// are: a socket is asked not to wait (MSG_DONTWAIT), and anything else is read only
// after poll() says input is there and written in pieces that poll() says fit. A
// hang-up shuts a socket down (the starter may hold it too) and puts /dev/null in
// place of both descriptors, so that descriptors 0 and 1 never come to name some file
// the program opens later.
//
// A terminal there (the pty a host gives a door) is the caller's, and a host leaves
// it as a shell would have it: line by line, echoed, Enter made LF. For the visit it
// is put in raw mode (TerminalMode::SetRaw with output: keys arrive as typed, nothing is
// echoed, no key raises a signal, the door's CR LF goes out as it is), and it is put
// back as it was found when the channel closes or hangs up, and at every other end of
// the program through the terminal guards (TerminalMode). A terminal that hangs up
// (EIO or end of input) is the caller gone.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comm_stream.h"
#include "platform/terminal_io.h"

namespace platform {
namespace {

class StdioChannel : public StreamChannel {
 public:
  bool Initialise() override {
    if (open_ || failed_) return open_;
    if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) {
      Opened(false, "standard input or output is closed");
      return false;
    }
    inFd_ = 0;
    outFd_ = 1;
    struct stat in, out;
    const bool inKnown = fstat(0, &in) == 0, outKnown = fstat(1, &out) == 0;
    inIsSocket_ = inKnown && S_ISSOCK(in.st_mode);
    outIsSocket_ = outKnown && S_ISSOCK(out.st_mode);
    if (inMode_.Take(0)) inMode_.SetRaw(true);
    // Output to a terminal of its own (not the one input comes from) goes out as it is
    // too.
    const bool sameTerminal = inMode_.Taken() && inKnown && outKnown && in.st_rdev == out.st_rdev;
    if (!sameTerminal && outMode_.Take(1)) outMode_.SetRaw(true);
    if (outIsSocket_) {
      // As on socket:N: the door gathers its output itself.
      const int one = 1;
      setsockopt(1, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    Opened(true);
    return true;
  }

  void SetDtr(bool raised) override {
    if (raised || inFd_ < 0 || hungUp_) return;
    WriteWhatFits();
    out_.clear();
    inMode_.PutBack();
    outMode_.PutBack();
    shutdown(0, SHUT_RDWR);  // fails harmlessly when it is not a socket
    shutdown(1, SHUT_RDWR);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      if (null > 1) close(null);
    }
    hungUp_ = true;
  }

  void SetFlowControl(bool) override {}

 protected:
  ssize_t ReadSome(void* buf, std::size_t n) override {
    // A socket is asked not to wait; anything else is read only once poll() says so.
    if (inIsSocket_) return recv(0, buf, n, MSG_DONTWAIT);
    pollfd p{0, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0) return -1;
    if (r == 0) {
      errno = EAGAIN;
      return -1;
    }
    if (p.revents & POLLNVAL) return 0;
    return read(0, buf, n);
  }

  ssize_t WriteSome(const void* buf, std::size_t n) override {
    if (outIsSocket_) return send(1, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    pollfd p{1, POLLOUT, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0) return -1;
    if (r == 0) {
      errno = EAGAIN;
      return -1;
    }
    if (p.revents & (POLLERR | POLLNVAL)) {
      errno = EPIPE;
      return -1;
    }
    // A pipe or a terminal that polls writable takes at least this much at once.
    if (n > 4096) n = 4096;
    return write(1, buf, n);
  }

 private:
  bool inIsSocket_ = false;
  bool outIsSocket_ = false;
  // The terminals on standard input and output, while the channel has them raw; put
  // back when the channel goes.
  TerminalMode inMode_;
  TerminalMode outMode_;
};

}  // namespace

std::unique_ptr<CommChannel> OpenStdioChannel() { return std::make_unique<StdioChannel>(); }

}  // namespace platform
