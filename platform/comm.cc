#include "platform/comm.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/comm_stream.h"
#include "platform/files.h"
#include "platform/process.h"

namespace platform {
namespace {

// The answer for a port whose channel cannot be opened: "Fossil not installed".
class ClosedChannel : public CommChannel {
 public:
  explicit ClosedChannel(std::string why) : why_(std::move(why)) {}
  bool Initialise() override { return false; }
  std::string Failure() const override { return why_; }
  SendResult Send(const char*, std::size_t) override { return SendResult::kCarrierLost; }
  SendResult Flush() override { return SendResult::kCarrierLost; }
  bool CharReady() override { return false; }
  int ReadChar() override { return -1; }
  bool OutputRoom() override { return true; }
  bool Carrier() override { return false; }
  void SetDtr(bool) override {}
  void SetFlowControl(bool) override {}

 private:
  std::string why_;
};

std::unique_ptr<CommChannel> NoChannel(std::string why) {
  return std::make_unique<ClosedChannel>(std::move(why));
}

CommFactory& Factory() {
  static CommFactory factory;
  return factory;
}

int transmitTimeoutMs = 60000;

// "telnet:12" and "socket:12": the descriptor, or -1 when the number is not one.
int DescriptorOf(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int fd = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

namespace {

// The descriptors open when the program started, in order; none noted yet: nothing.
std::optional<std::vector<int>>& HandedDescriptors() {
  static std::optional<std::vector<int>> fds;
  return fds;
}

}  // namespace

void NoteHandedDescriptors() {
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != own) fds.push_back(fd);
    }
    closedir(dir);
  } else {
    // Without /proc: the descriptors below the usual limit, one question each.
    for (int fd = 0; fd < 1024; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
    }
  }
  std::sort(fds.begin(), fds.end());
  HandedDescriptors() = std::move(fds);
}

bool DescriptorHandedOver(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) == -1) return false;
  const auto& fds = HandedDescriptors();
  return !fds || std::binary_search(fds->begin(), fds->end(), fd);
}

bool StandardIoCanCarryACaller() {
  for (int fd : {0, 1}) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (S_ISSOCK(st.st_mode) || isatty(fd)) continue;
    // A terminal whose caller hung up before the door looked answers EIO, not ENOTTY:
    // it is still the caller's line, and its first read or write ends the visit as a
    // lost carrier rather than as a set-up failure.
    if (!S_ISCHR(st.st_mode) || errno != EIO) return false;
  }
  return true;
}

namespace {

// fd names the terminal or the socket that is on standard input or output.
bool IsOnStandardIo(int fd) {
  struct stat line;
  if (fstat(fd, &line) != 0) return false;
  for (int std : {0, 1}) {
    struct stat st;
    if (fstat(std, &st) != 0) continue;
    if (S_ISCHR(line.st_mode) && S_ISCHR(st.st_mode) && line.st_rdev == st.st_rdev) return true;
    if (line.st_dev == st.st_dev && line.st_ino == st.st_ino) return true;
  }
  return false;
}

// A serial handle is the BBS's open line. The device is opened again through the
// descriptor, so that the channel's own settings (non-blocking) stay off the BBS's
// open file; the master side of a pseudo-terminal would open a new one, and is no
// line.
std::unique_ptr<CommChannel> OpenDoor32Serial(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return NoChannel("DOOR32.SYS names handle " + std::to_string(fd) + ", which is not open");
  const std::string device(target, static_cast<std::size_t>(n));
  if (device.size() >= 4 && device.compare(device.size() - 4, 4, "ptmx") == 0)
    return NoChannel("DOOR32.SYS names handle " + std::to_string(fd) +
                     ", the BBS's own side of a pseudo-terminal, as a serial line");
  return OpenSerialChannel(link);
}

// The socket or terminal fd may be the one on standard input or output: the console
// learns whose they are from the line opened.
std::unique_ptr<CommChannel> Owned(std::unique_ptr<CommChannel> channel, bool callersStdio) {
  StandardIoOwnerKnown(callersStdio ? StandardIoOwner::kCaller : StandardIoOwner::kSysop);
  return channel;
}

std::unique_ptr<CommChannel> OpenRealChannel(int comPort, const std::string& dropDir,
                                             const ChannelDefault& fallback) {
  if (comPort < 0 || comPort > 3) return Owned(NoChannel("no port beyond COM4"), false);
  const std::string name = "LT_COM" + std::to_string(comPort + 1);
  const char* env = std::getenv(name.c_str());
  const std::string value = env ? env : "";
  if (value.empty()) {
    switch (fallback.Line) {
      case ChannelDefault::Kind::kSerial:
        break;
      case ChannelDefault::Kind::kDoor32:
        return OpenDoor32Channel(fallback.Door32);
      case ChannelDefault::Kind::kStandardIo:
        if (!StandardIoCanCarryACaller()) {
          StandardIoOwnerKnown(StandardIoOwner::kSysop);
          return NoChannel(name + " is not set, and standard input and output, where the BBS "
                                  "hands a DOOR.SYS caller, are not a terminal or a socket");
        }
        return Owned(OpenStdioChannel(), true);
    }
    return Owned(OpenSerialChannel("/dev/ttyS" + std::to_string(comPort)), false);
  }
  if (value == "stdio") return Owned(OpenStdioChannel(), true);
  if (value == "door32") {
    std::string data;
    if (ReadWholeFile(dropDir + "DOOR32.SYS", &data) != kOk) {
      StandardIoOwnerKnown(StandardIoOwner::kSysop);
      return NoChannel(name + "=door32, but there is no DOOR32.SYS in the drop-file directory");
    }
    return OpenDoor32Channel(ReadDoor32Comm(data));
  }
  for (const char* kind : {"telnet:", "socket:"}) {
    if (!StartsWith(value, kind)) continue;
    const int fd = DescriptorOf(value.substr(7));
    if (fd < 0) return Owned(NoChannel(name + "=" + value + " names no descriptor"), false);
    if (!DescriptorHandedOver(fd)) {
      return Owned(NoChannel(name + "=" + value + " names descriptor " + std::to_string(fd) +
                             ", which the BBS did not hand the door open"),
                   false);
    }
    return Owned(OpenSocketChannel(fd, kind[0] == 't'), IsOnStandardIo(fd));
  }
  return Owned(OpenSerialChannel(value), false);
}

}  // namespace

Door32Comm ReadDoor32Comm(std::string_view data) {
  std::string lines[2];
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t from = std::min(at, data.size());
    const std::size_t end = std::min(data.find('\n', from), data.size());
    line = std::string(data.substr(from, end - from));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    at = end + 1;
  }
  return Door32Comm{lines[0], DescriptorOf(lines[1])};
}

Door32Line Door32LineOf(const Door32Comm& comm) {
  struct stat st;
  const bool handleOpen = DescriptorHandedOver(comm.Handle) && fstat(comm.Handle, &st) == 0;
  if (comm.Type == "2" && handleOpen && S_ISSOCK(st.st_mode)) return Door32Line::kSocket;
  if (comm.Type == "1" && handleOpen && isatty(comm.Handle)) return Door32Line::kSerial;
  return StandardIoCanCarryACaller() ? Door32Line::kStandardIo : Door32Line::kNone;
}

std::unique_ptr<CommChannel> OpenDoor32Channel(const Door32Comm& comm) {
  const Door32Line line = Door32LineOf(comm);
  // A socket or terminal handle may be the very one on standard input and output:
  // the caller's too, then, and never the sysop's screen.
  const bool callersStdio = line == Door32Line::kStandardIo ||
                            (line != Door32Line::kNone && IsOnStandardIo(comm.Handle));
  StandardIoOwnerKnown(callersStdio ? StandardIoOwner::kCaller : StandardIoOwner::kSysop);
  switch (line) {
    case Door32Line::kSocket:
      return OpenSocketChannel(comm.Handle, false);
    case Door32Line::kSerial:
      return OpenDoor32Serial(comm.Handle);
    case Door32Line::kStandardIo:
      return OpenStdioChannel();
    case Door32Line::kNone:
      break;
  }
  return NoChannel("DOOR32.SYS names type " + comm.Type + ", handle " +
                   std::to_string(comm.Handle) +
                   ", and standard input and output are not a terminal or a socket");
}

StandardIoOwner StandardIoOwnerOfPorts() {
  for (int port = 1; port <= 4; ++port) {
    const std::string name = "LT_COM" + std::to_string(port);
    const char* env = std::getenv(name.c_str());
    if (env != nullptr && std::string(env) == "stdio") return StandardIoOwner::kCaller;
  }
  return StandardIoCanCarryACaller() ? StandardIoOwner::kNotYetKnown : StandardIoOwner::kSysop;
}

std::unique_ptr<CommChannel> OpenCommChannel(int comPort, const std::string& dropDir,
                                             const ChannelDefault& fallback) {
  if (Factory()) return Factory()(comPort, dropDir);
  return OpenRealChannel(comPort, dropDir, fallback);
}

void SetCommFactory(CommFactory factory) { Factory() = std::move(factory); }

void SetTransmitTimeoutMs(int ms) { transmitTimeoutMs = ms > 0 ? ms : 60000; }
int TransmitTimeoutMs() { return transmitTimeoutMs; }

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);  // a vDSO call, no system call
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---------------------------------------------------------------------------------
// StreamChannel

void StreamChannel::AddInput(const char* data, std::size_t n) {
  if (inPos_ > 0 && inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  in_.append(data, n);
}

void StreamChannel::Fill(bool throttle) {
  if (inFd_ < 0 || inEof_ || hungUp_) return;
  // Asked in a loop, the channel looks at the clock only every eighth time, and at
  // the descriptor at most once a millisecond.
  if (throttle && (throttledAsks_++ & 7) != 0) return;
  const int64_t now = MonotonicNs();
  if (throttle && now - lastFillNs_ < 1000000) return;
  lastFillNs_ = now;
  if (inPos_ > 0) {  // keep the ring compact
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
  // Only what fits the ring is read; the rest waits in the kernel. A filter never
  // makes more bytes than it was given, so its output fits too.
  while (in_.size() < kRingSize) {
    char buf[kRingSize];
    const ssize_t got = ReadSome(buf, kRingSize - in_.size());
    if (got > 0) {
      Received(buf, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    inEof_ = true;  // end of input, a reset or EIO: the caller has gone
    return;
  }
}

bool StreamChannel::CharReady() {
  if (inPos_ < in_.size()) return true;
  Fill(true);
  return inPos_ < in_.size();
}

int StreamChannel::ReadChar() {
  if (inPos_ == in_.size()) Fill(false);
  if (inPos_ == in_.size()) return -1;
  return static_cast<unsigned char>(in_[inPos_++]);
}

bool StreamChannel::Carrier() {
  if (!open_) return !failed_;  // the BBS handed over a caller
  Fill(true);
  return !inEof_ && !hungUp_ && !writeBroken_;
}

bool StreamChannel::CarrierSeen() {
  if (!open_) return !failed_;
  return !inEof_ && !hungUp_ && !writeBroken_;
}

void StreamChannel::Polled(bool readable) {
  if (readable) Fill(false);
}

void StreamChannel::Opened(bool ok, std::string why) {
  failure_ = ok ? std::string() : std::move(why);
  open_ = ok;
  failed_ = !ok;
  if (ok && !early_.empty()) Queue(early_.data(), early_.size());
  early_.clear();
  if (ok) WriteWhatFits();
}

SendResult StreamChannel::Send(const char* data, std::size_t n) {
  if (!open_ && !failed_) {
    early_.append(data, n);
    return SendResult::kOk;
  }
  if (outFd_ < 0 || hungUp_ || writeBroken_) return SendResult::kCarrierLost;
  Queue(data, n);
  if (out_.size() >= block_) return Flush();
  return SendResult::kOk;
}

SendResult StreamChannel::Flush() {
  if (!open_ && !failed_) return SendResult::kOk;  // goes out at Initialise()
  if (outFd_ < 0 || hungUp_ || writeBroken_) {
    out_.clear();
    return SendResult::kCarrierLost;
  }
  std::size_t done = 0;
  int64_t lastProgress = MonotonicNs();
  const int64_t timeoutNs = static_cast<int64_t>(TransmitTimeoutMs()) * 1000000;
  SendResult result = SendResult::kOk;
  while (done < out_.size()) {
    const ssize_t put = WriteSome(out_.data() + done, out_.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      lastProgress = MonotonicNs();
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A hang-up or an ending signal stops the wait: the door acts on it next.
      if (PendingSignal() != 0) {
        result = SendResult::kCarrierLost;
        break;
      }
      const int64_t left = timeoutNs - (MonotonicNs() - lastProgress);
      if (left <= 0) {
        result = SendResult::kTimeout;
        break;
      }
      pollfd p{outFd_, POLLOUT, 0};
      const int waitMs = static_cast<int>(std::min<int64_t>(left / 1000000 + 1, 250));
      if (poll(&p, 1, waitMs) > 0 && (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
        writeBroken_ = true;
        result = SendResult::kCarrierLost;
        break;
      }
      continue;
    }
    // EPIPE, ECONNRESET, EIO: the line is gone.
    writeBroken_ = true;
    result = SendResult::kCarrierLost;
    break;
  }
  out_.clear();
  return result;
}

void StreamChannel::WriteWhatFits() {
  if (outFd_ < 0 || hungUp_ || writeBroken_) return;
  std::size_t done = 0;
  while (done < out_.size()) {
    const ssize_t put = WriteSome(out_.data() + done, out_.size() - done);
    if (put > 0) done += static_cast<std::size_t>(put);
    else if (!(put < 0 && errno == EINTR)) break;
  }
  out_.erase(0, done);
}

}  // namespace platform
