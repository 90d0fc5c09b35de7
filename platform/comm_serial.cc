// The serial line: a terminal device opened on its own (non-blocking) descriptor.
//
// The line is put in raw mode at the speed the BBS set; modem control is on (CLOCAL
// off) so that the modem's carrier counts, and RTS/CTS is used once asked for. The
// settings are left as they are at the end: the BBS set the port up and carries on
// with it. A device without modem lines (a pseudo-terminal) has no carrier signal:
// there the caller is present until the line ends (end of input, EIO) or the door
// drops DTR, which counts as hanging up.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/comm_stream.h"

namespace platform {
namespace {

// Bits per second of a termios speed.
std::size_t BaudOf(speed_t speed) {
  static constexpr struct {
    speed_t code;
    std::size_t baud;
  } kSpeeds[] = {{B300, 300},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const auto& s : kSpeeds) {
    if (s.code == speed) return s.baud;
  }
  return 115200;
}

class SerialChannel : public StreamChannel {
 public:
  explicit SerialChannel(std::string device) : device_(std::move(device)) {}
  ~SerialChannel() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Initialise() override {
    if (open_ || failed_) return open_;
    int fd;
    do {
      fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      Opened(false, device_ + ": " + std::strerror(errno));
      return false;
    }
    termios t;
    if (tcgetattr(fd, &t) != 0) {
      close(fd);
      Opened(false, device_ + ": not a serial line");
      return false;
    }
    cfmakeraw(&t);  // keeps the speed
    t.c_cflag |= CREAD;
    t.c_cflag &= ~CLOCAL;
    if (flowControl_) t.c_cflag |= CRTSCTS;
    // VMIN 1: with the descriptor non-blocking an empty line reads as EAGAIN, and 0
    // means the line has ended (VMIN 0 would make "nothing yet" look like the end).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    int lines = 0;
    modemLines_ = ioctl(fd, TIOCMGET, &lines) == 0;
    // A quarter of a second of the line's speed; a line without modem lines (a
    // pseudo-terminal) has no speed of its own and takes the stream's block.
    if (modemLines_) {
      const std::size_t bytesPerSecond = BaudOf(cfgetospeed(&t)) / 10;
      block_ = std::clamp<std::size_t>(bytesPerSecond / 4, 256, kStreamBlock);
    }
    if (modemLines_) dcd_ = (lines & TIOCM_CAR) != 0;
    fd_ = inFd_ = outFd_ = fd;
    Opened(true);
    return true;
  }

  bool Carrier() override {
    const bool line = StreamChannel::Carrier();
    if (!line || !modemLines_) return line;
    AskModemLines();
    return dcd_;
  }

  bool CarrierSeen() override { return StreamChannel::CarrierSeen() && (!modemLines_ || dcd_); }

  // A modem that drops the carrier need not make the line readable: the modem lines
  // are asked at every look.
  void Polled(bool readable) override {
    StreamChannel::Polled(readable);
    if (modemLines_ && fd_ >= 0) AskModemLines();
  }

  void SetDtr(bool raised) override {
    if (fd_ < 0) return;
    int dtr = TIOCM_DTR;
    if (ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && !raised) {
      // No modem lines: dropping DTR is the hang-up itself.
      WriteWhatFits();
      out_.clear();
      hungUp_ = true;
    }
  }

  void SetFlowControl(bool ctsRts) override {
    flowControl_ = ctsRts;
    if (fd_ < 0) return;  // applied at Initialise
    termios t;
    if (tcgetattr(fd_, &t) != 0) return;
    if (ctsRts) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~CRTSCTS;
    tcsetattr(fd_, TCSANOW, &t);
  }

 protected:
  ssize_t ReadSome(void* buf, std::size_t n) override { return read(fd_, buf, n); }
  ssize_t WriteSome(const void* buf, std::size_t n) override { return write(fd_, buf, n); }

 private:
  void AskModemLines() {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) dcd_ = (lines & TIOCM_CAR) != 0;
  }

  std::string device_;
  int fd_ = -1;
  bool modemLines_ = false;
  bool dcd_ = true;  // the modem's carrier detect, as last asked
  bool flowControl_ = false;
};

}  // namespace

std::unique_ptr<CommChannel> OpenSerialChannel(const std::string& device) {
  return std::make_unique<SerialChannel>(device);
}

}  // namespace platform
