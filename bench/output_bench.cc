// A text of 1 MB shown by the built `vorn` to a caller, started as a BBS starts it,
// against `cat` of the same file to the same kind of channel.
//
// Each way of running the door is one visit of `vorn` in a scratch bank directory:
// the caller enters, presses H for the help screen VORN.HLP (the 1 MB text), answers
// '=' at the first "Continue?" prompt, and the time runs from that answer until
// "Press any key to continue" has arrived after the text; a key, and the next showing
// (--runs showings in one visit), then Q. The ways:
//
//   headless         caller on socket:N (TCP loopback), standard output /dev/null
//                    (a BBS that runs as a service), so the node monitor listens;
//                    nobody attached
//   vornmon          the same, with `vornmon` attached on a pseudo-terminal of its own
//                    whose other end this program reads
//   own terminal     caller on socket:N, the door's standard input and output a
//                    pseudo-terminal whose other end this program reads (TERM=xterm)
//   telnet:N         caller on a TCP socket with the telnet filter, headless
//   socket:N (unix)  caller on a Unix stream socket, headless
//   stdio            caller on the door's standard input and output (a TCP socket)
//   serial           caller on a serial line: a pseudo-terminal pair joined by socat,
//                    the door on one end (LT_COM1=<device>), this program on the other
//   UTF-8 caller     caller on socket:N (TCP loopback), headless, with CallerCharset =
//                    UTF-8: the text has a box rule on each line, and cat sends the
//                    text's UTF-8 form, which is what the caller receives
//
// `cat` of the file runs as many times to the same kind of channel (its standard
// output the channel, this program reading the other end), one run after each
// showing while the door waits for a key, so that both see the machine alike. Then each way runs once
// more under `strace -f -c`, showing the text --strace-runs times, and once showing
// it no time; the difference, per KB of text shown, is the door's system calls for
// the text.
//
// Last, the start-up of each way: from the start of vorn to the caller's first byte,
// which follows the FOSSIL check just before the banner, less the 500 ms that the
// information window stays on the local screen (--start-runs visits).
//
//   output_bench [--size BYTES] [--runs R] [--strace-runs S] [--start-runs N]
//                [--only NAME] [--vorn PATH] [--vornmon PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bank/records.h"
#include "bench/bench_util.h"
#include "base/coding.h"
#include "platform/utf8_channel.h"

namespace {

const std::string kPrompt = "Continue? (Y/n/=) ";
const std::string kAfterText = "Press any key to continue";
const std::string kMenu = "Transaction: ";
// The information window stays on the local screen this long before the door goes on.
constexpr double kInfoWindowSeconds = 0.5;
constexpr int kStallMs = 60000;

enum class Channel { kTcpSocket, kTelnet, kUnixSocket, kStdio, kSerial };
enum class Local { kHeadless, kMonitor, kTerminal };

struct Way {
  const char* name;
  Channel channel;
  Local local;
  bool utf8 = false;  // the caller's terminal expects UTF-8 (CallerCharset)
};

const Way kWays[] = {
    {"headless", Channel::kTcpSocket, Local::kHeadless},
    {"vornmon", Channel::kTcpSocket, Local::kMonitor},
    {"own terminal", Channel::kTcpSocket, Local::kTerminal},
    {"telnet:N", Channel::kTelnet, Local::kHeadless},
    {"socket:N unix", Channel::kUnixSocket, Local::kHeadless},
    {"stdio", Channel::kStdio, Local::kHeadless},
    {"serial", Channel::kSerial, Local::kHeadless},
    {"UTF-8 caller", Channel::kTcpSocket, Local::kHeadless, true},
};

const char* ChannelName(Channel c) {
  switch (c) {
    case Channel::kTcpSocket:
    case Channel::kTelnet:
    case Channel::kStdio:
      return "TCP socket";
    case Channel::kUnixSocket:
      return "Unix socket";
    case Channel::kSerial:
      return "pty via socat";
  }
  return "";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    bench::Fail("cannot write " + path);
  }
  close(fd);
}

// Lines of 30 to 79 characters with CR LF ends, to size bytes in all.
std::string MakeText(int64_t size, int64_t* lines) {
  static const char kWords[] =
      "the bank keeps the minutes and the kilobytes that callers did not use today "
      "and gives them back on another day when the board is busy ";
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + 100);
  *lines = 0;
  std::size_t at = 0;
  while (static_cast<int64_t>(text.size()) < size) {
    std::size_t len = 30 + (*lines * 7) % 50;
    std::string line;
    while (line.size() < len) {
      line += kWords[at];
      at = (at + 1) % (sizeof kWords - 1);
    }
    const int64_t room = size - static_cast<int64_t>(text.size()) - 2;
    if (room <= 0) break;
    if (static_cast<int64_t>(line.size()) > room) line.resize(static_cast<std::size_t>(room));
    text += line;
    text += "\r\n";
    ++*lines;
  }
  return text;
}

// The text with a box rule at both ends of every line (code page 437's vertical bar,
// three bytes in UTF-8), the same lines otherwise: what a help screen drawn in boxes
// is like.
std::string Boxed(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out += '\xB3';
    out.append(text, at, end - at);
    out += "\xB3\r\n";
    at = end + 2;
  }
  return out;
}

std::string AsUtf8(const std::string& cp437) {
  std::string out;
  platform::Cp437ToUtf8().Append(cp437, &out);
  return out;
}

template <typename Encode, typename Rec>
std::string Encoded(Encode encode, const Rec& rec, std::size_t size) {
  std::string bytes(size, '\0');
  encode(rec, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// The bank directory as a BBS leaves it for a remote ANSI caller on COM1.
void WriteBank(const std::string& dir, const std::string& help, bool utf8) {
  BankConfigRecord cfg;
  cfg.CallerCharset = utf8 ? 1 : 0;
  cfg.BankTitle = "Brackwater Savings";
  cfg.InactivityMinutes = 10;
  cfg.MaxTimeDeposit = cfg.MaxTimeWithdraw = cfg.MaxTimeTransfer = 100;
  cfg.LabelColour = 14;
  cfg.MenuBackColour = 1;
  cfg.KeyColour = 15;
  cfg.ValueColour = 11;
  cfg.RuleColour = 9;
  cfg.MaxKBytesPurchase = 100;
  cfg.MinutesPerKByte = 2;
  cfg.MaxKBytesDeposit = cfg.MaxKBytesWithdraw = cfg.MaxKBytesTransfer = 500;
  WriteFile(dir + "/VORN.CFG", Encoded(EncodeConfig, cfg, kConfigRecordSize));
  const char* lines[] = {"Brackwater BBS",   "Sam", "Sysop", "COM1",
                         "38400 BAUD,N,8,1", "0",   "JOHN",  "SMITH",
                         "Springfield",      "1",   "100",   "600"};
  std::string dorinfo;
  for (const char* l : lines) dorinfo += std::string(l) + "\r\n";
  WriteFile(dir + "/DORINFO1.DEF", dorinfo);
  std::string exitinfo(1493, '\0');
  auto* p = reinterpret_cast<uint8_t*>(exitinfo.data());
  coding::PutU16(p, 389, 24);
  coding::PutText(p, 420, 5, "10:00");
  coding::PutU16(p, 435, 600);
  coding::PutText(p, 453, 5, "10:30");
  WriteFile(dir + "/EXITINFO.BBS", exitinfo);
  AccountRecord acct;
  acct.AccountName = "John Smith";
  acct.TimeBalance = 50;
  acct.KBytesBalance = 75;
  acct.LastYear = 1991;
  acct.LastMonth = 11;
  acct.LastDay = 6;
  WriteFile(dir + "/VORN.DAT", Encoded(EncodeAccount, acct, kAccountRecordSize));
  WriteFile(dir + "/VORN.HLP", help);
}

// ---------------------------------------------------------------------------------
// Channels: the door's end and the caller's end.

struct Ends {
  int door = -1;
  int caller = -1;
  int socatPid = -1;
  std::string device;  // serial: the door's device
};

void TcpPair(int fds[2]) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    bench::Fail("cannot listen on the loopback");
  }
  fds[1] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fds[1] < 0 || connect(fds[1], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    bench::Fail("cannot connect on the loopback");
  }
  fds[0] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fds[0] < 0) bench::Fail("accept failed");
  close(listener);
}

void MakeRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// The socat processes running, ended however this program ends.
std::vector<int> socats;

void EndSocats() {
  for (int pid : socats) kill(pid, SIGKILL);
}

// socat joins two pseudo-terminals as a null-modem cable at full speed.
Ends OpenChannel(Channel channel, const std::string& dir, bool forCat) {
  Ends e;
  int fds[2];
  switch (channel) {
    case Channel::kUnixSocket:
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) bench::Fail("socketpair");
      e.door = fds[0];
      e.caller = fds[1];
      return e;
    case Channel::kTcpSocket:
    case Channel::kTelnet:
    case Channel::kStdio:
      TcpPair(fds);
      e.door = fds[0];
      e.caller = fds[1];
      return e;
    case Channel::kSerial: {
      const std::string socat = bench::FindProgram("socat");
      if (socat.empty()) bench::Fail("socat is not on PATH");
      e.device = dir + "/ttyDOOR";
      const std::string other = dir + "/ttyCALLER";
      unlink(e.device.c_str());
      unlink(other.c_str());
      bench::SpawnSpec launch;
      launch.argv = {socat, "-b65536", "pty,raw,echo=0,link=" + e.device,
                   "pty,raw,echo=0,link=" + other};
      e.socatPid = bench::Spawn(launch);
      socats.push_back(e.socatPid);
      const double deadline = bench::Seconds() + 10;
      struct stat st;
      while (stat(e.device.c_str(), &st) != 0 || stat(other.c_str(), &st) != 0) {
        if (bench::Seconds() > deadline) bench::Fail("socat made no pseudo-terminals");
        usleep(2000);
      }
      e.caller = open(other.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (e.caller < 0) bench::Fail("cannot open " + other);
      MakeRaw(e.caller);
      if (forCat) {
        e.door = open(e.device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (e.door < 0) bench::Fail("cannot open " + e.device);
        MakeRaw(e.door);
      }
      return e;
    }
  }
  return e;
}

void CloseChannel(Ends& e) {
  if (e.door >= 0) close(e.door);
  if (e.caller >= 0) close(e.caller);
  e.door = e.caller = -1;
  if (e.socatPid > 0) {
    kill(e.socatPid, SIGTERM);
    bench::WaitChild(e.socatPid);
    socats.erase(std::find(socats.begin(), socats.end(), e.socatPid));
    e.socatPid = -1;
  }
}

// A pseudo-terminal of 100 x 30 for a program's own terminal; this program reads the
// master.
void OpenTerminal(int* master, int* slave) {
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  if (openpty(master, slave, nullptr, nullptr, &ws) != 0) bench::Fail("openpty failed");
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
}

// ---------------------------------------------------------------------------------
// The caller, and the terminals this program drains while it waits.

class Reader {
 public:
  // The streams read while waiting; the first is the caller's.
  void Add(int fd) {
    Stream st;
    st.fd = fd;
    streams_.push_back(st);
  }

  // Reads until text has arrived on stream s (counting from the last Mark of s), or
  // the stream ends. True when it arrived.
  bool WaitFor(std::size_t s, const std::string& text) {
    for (;;) {
      Stream& st = streams_[s];
      const std::size_t at = st.pending.find(text);
      if (at != std::string::npos) {
        st.pending.erase(0, at + text.size());
        return true;
      }
      if (st.pending.size() > text.size()) st.pending.erase(0, st.pending.size() - text.size());
      if (st.ended) return false;
      if (!Pump(kStallMs)) bench::Fail("nothing arrived for a minute while waiting for \"" + text + "\"");
    }
  }
  // Reads every stream to its end (the caller's end closes when the door has gone).
  void ReadToEnd(std::size_t s) {
    while (!streams_[s].ended) {
      if (!Pump(kStallMs)) bench::Fail("the door's end of a stream did not close within a minute");
    }
  }
  // Reads every stream until the child pid has ended (a serial line's other end
  // stays open as long as socat runs), then what is left; returns its exit code.
  int ReadUntilExit(int pid, struct rusage* usage) {
    const double deadline = bench::Seconds() + kStallMs / 1000.0;
    for (;;) {
      int status = 0;
      const pid_t got = wait4(pid, &status, WNOHANG, usage);
      if (got == pid) {
        while (Pump(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (bench::Seconds() > deadline) bench::Fail("the door did not end within a minute");
      Pump(10);
    }
  }
  int64_t Total(std::size_t s) const { return streams_[s].total; }
  // When the first byte arrived on stream s (bench::Seconds), or 0.
  double FirstByteAt(std::size_t s) const { return streams_[s].firstAt; }

 private:
  struct Stream {
    int fd = -1;
    std::string pending;
    int64_t total = 0;
    double firstAt = 0;
    bool ended = false;
  };

  // Reads what has arrived; false when nothing did within the time.
  bool Pump(int timeoutMs) {
    std::vector<pollfd> p;
    for (const Stream& st : streams_) p.push_back(pollfd{st.ended ? -1 : st.fd, POLLIN, 0});
    const int r = poll(p.data(), p.size(), timeoutMs);
    if (r == 0) return false;
    static char buf[256 * 1024];
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i].revents == 0) continue;
      const ssize_t got = read(streams_[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        streams_[i].ended = true;
        continue;
      }
      if (streams_[i].total == 0) streams_[i].firstAt = bench::Seconds();
      streams_[i].total += got;
      streams_[i].pending.append(buf, static_cast<std::size_t>(got));
      // What is waited for is short: only the end is kept of a long stretch.
      if (streams_[i].pending.size() > (1 << 20)) {
        streams_[i].pending.erase(0, streams_[i].pending.size() - 4096);
      }
    }
    return true;
  }

  std::vector<Stream> streams_;
};

void Send(int fd, const char* keys) {
  const std::size_t n = std::strlen(keys);
  if (write(fd, keys, n) != static_cast<ssize_t>(n)) bench::Fail("cannot send to the door");
}

struct Paths {
  std::string vorn;
  std::string vornmon;
};

struct Visit {
  std::vector<double> seconds;  // one per showing
  bench::CallCounts calls;      // of vorn, when run under strace
  int64_t textBytes = 0;        // the caller's bytes from each '=' to the end of the text
  double cpuSeconds = 0;        // vorn's user and system time
  double startSeconds = 0;      // from the start of vorn to the caller's first byte
};

double CpuSeconds(const struct rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1e6;
}

double RunCat(const Way& way, const std::string& dir, const std::string& file, int64_t size);

// One visit of vorn run the way given, showing the help screen `showings` times,
// betweenShowings run after each showing while the door waits for a key.
Visit RunVisit(const Way& way, const Paths& paths, const std::string& dir, int showings,
               bool counted, const std::function<void()>& betweenShowings = nullptr) {
  Ends ends = OpenChannel(way.channel, dir, false);
  // Standard output and error (the local byte stream): /dev/null, as for a BBS that
  // runs as a service.
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int termMaster = -1, termSlave = -1;

  bench::SpawnSpec door;
  std::string straceFile;
  if (counted) {
    straceFile = bench::StraceOutputName();
    door.argv = bench::StracePrefix(straceFile);
    if (door.argv.empty()) bench::Fail("strace is not installed");
  }
  door.argv.push_back(paths.vorn);
  door.dir = dir;
  door.env = {"RA=" + dir, "LT_COM2=", "LT_COM3=", "LT_COM4=", "OUTBUFF=", "LT_DEBUG="};
  door.stdinFd = devNull;
  door.stdoutFd = out;
  door.stderrFd = out;
  switch (way.channel) {
    case Channel::kTcpSocket:
    case Channel::kUnixSocket:
      door.env.push_back("LT_COM1=socket:" + std::to_string(ends.door));
      door.keepFds.push_back(ends.door);
      break;
    case Channel::kTelnet:
      door.env.push_back("LT_COM1=telnet:" + std::to_string(ends.door));
      door.keepFds.push_back(ends.door);
      break;
    case Channel::kStdio:
      door.env.push_back("LT_COM1=stdio");
      door.stdinFd = ends.door;
      door.stdoutFd = ends.door;
      break;
    case Channel::kSerial:
      door.env.push_back("LT_COM1=" + ends.device);
      break;
  }
  if (way.local == Local::kTerminal) {
    OpenTerminal(&termMaster, &termSlave);
    door.stdinFd = termSlave;
    door.stdoutFd = termSlave;
    door.newSession = true;
    door.env.push_back("TERM=xterm-256color");
  }
  const double spawned = bench::Seconds();
  const int pid = bench::Spawn(door);
  if (ends.door >= 0) close(ends.door);
  ends.door = -1;
  if (termSlave >= 0) close(termSlave);
  close(out);

  Reader reader;
  reader.Add(ends.caller);
  if (termMaster >= 0) reader.Add(termMaster);

  Visit visit;
  if (!reader.WaitFor(0, kMenu)) bench::Fail(std::string(way.name) + ": no menu");
  visit.startSeconds = reader.FirstByteAt(0) - spawned;

  int monPid = -1, monMaster = -1;
  std::size_t monStream = 0;
  if (way.local == Local::kMonitor) {
    int monSlave = -1;
    OpenTerminal(&monMaster, &monSlave);
    bench::SpawnSpec mon;
    mon.argv = {paths.vornmon};
    mon.dir = dir;
    mon.stdinFd = mon.stdoutFd = mon.stderrFd = monSlave;
    mon.newSession = true;
    mon.env = {"TERM=xterm-256color"};
    monPid = bench::Spawn(mon);
    close(monSlave);
    reader.Add(monMaster);
    monStream = termMaster >= 0 ? 2 : 1;
    // Attached and drawing: the menu's last word on the monitor's terminal.
    if (!reader.WaitFor(monStream, "Transaction")) bench::Fail("vornmon showed no screen");
  }

  for (int i = 0; i < showings; ++i) {
    Send(ends.caller, "h");
    if (!reader.WaitFor(0, kPrompt)) bench::Fail(std::string(way.name) + ": no prompt");
    const int64_t before = reader.Total(0);
    const double start = bench::Seconds();
    Send(ends.caller, "=");
    if (!reader.WaitFor(0, kAfterText)) bench::Fail(std::string(way.name) + ": the text did not end");
    visit.seconds.push_back(bench::Seconds() - start);
    visit.textBytes = reader.Total(0) - before;
    // While the door waits for the key (idle), the yardstick runs under the same
    // conditions of the machine as the showing just timed.
    if (betweenShowings) betweenShowings();
    Send(ends.caller, " ");
    if (!reader.WaitFor(0, kMenu)) bench::Fail(std::string(way.name) + ": no menu after the text");
  }
  Send(ends.caller, "Q");
  struct rusage usage {};
  const int code = reader.ReadUntilExit(pid, &usage);
  if (code != 0) bench::Fail(std::string(way.name) + ": vorn ended with code " + std::to_string(code));
  visit.cpuSeconds = CpuSeconds(usage);
  if (monPid > 0) {
    reader.ReadToEnd(monStream);
    bench::WaitChild(monPid);
    close(monMaster);
  }
  if (termMaster >= 0) close(termMaster);
  close(devNull);
  CloseChannel(ends);
  if (counted) visit.calls = bench::ReadStraceCounts(straceFile);
  return visit;
}

// cat of the file, its standard output the door's end of the channel; the time from
// its start to the last byte at the caller's end.
double RunCat(const Way& way, const std::string& dir, const std::string& file, int64_t size) {
  Ends ends = OpenChannel(way.channel, dir, true);
  bench::SpawnSpec cat;
  cat.argv = {bench::FindProgram("cat"), file};
  cat.stdoutFd = ends.door;
  const double start = bench::Seconds();
  const int pid = bench::Spawn(cat);
  close(ends.door);
  ends.door = -1;
  static char buf[256 * 1024];
  int64_t got = 0;
  while (got < size) {
    pollfd p{ends.caller, POLLIN, 0};
    if (poll(&p, 1, kStallMs) == 0) bench::Fail("cat stalled");
    const ssize_t n = read(ends.caller, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got += n;
  }
  const double seconds = bench::Seconds() - start;
  bench::WaitChild(pid);
  CloseChannel(ends);
  if (got < size) bench::Fail("cat delivered too few bytes");
  return seconds;
}

std::string Dirname(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::atexit(EndSocats);
  int64_t size = 1 << 20;
  int runs = 7;
  int straceRuns = 2;
  int startRuns = 5;
  std::string only;
  Paths paths;
  const std::string buildDir = Dirname(Dirname(bench::SelfPath()));
  paths.vorn = buildDir + "/vorn";
  paths.vornmon = buildDir + "/vornmon";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--strace-runs") == 0) straceRuns = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--start-runs") == 0) startRuns = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    else if (std::strcmp(argv[i], "--vorn") == 0) paths.vorn = argv[i + 1];
    else if (std::strcmp(argv[i], "--vornmon") == 0) paths.vornmon = argv[i + 1];
    else bench::Fail(std::string("unknown option ") + argv[i]);
  }
  if (size < 4096 || runs < 1 || straceRuns < 1 || startRuns < 2) {
    bench::Fail("--size must be at least 4096, --runs and --strace-runs positive, --start-runs 2 or more");
  }
  if (access(paths.vorn.c_str(), X_OK) != 0) bench::Fail("no vorn at " + paths.vorn);
  if (access(paths.vornmon.c_str(), X_OK) != 0) bench::Fail("no vornmon at " + paths.vornmon);
  if (bench::FindProgram("cat").empty()) bench::Fail("cat is not on PATH");
  const bool strace = !bench::FindProgram("strace").empty();

  bench::ScratchDir scratch("output");
  int64_t lines = 0;
  const std::string text = MakeText(size, &lines);
  size = static_cast<int64_t>(text.size());
  const std::string file = scratch.File("BIG.TXT");
  WriteFile(file, text);
  bench::ReadSequentially(file);

  std::printf("The built vorn showing a text of %s bytes (%s lines) non-stop to its caller,\n"
              "against cat of the file to the same kind of channel; best and median of %d\n"
              "showings, cat best of %d runs; vorn's CPU time (user and system) per showing, and\n"
              "its system calls by strace -f -c per KB of text, each from a visit showing the\n"
              "text %d time%s under strace, less a visit showing it none\n\n",
              bench::Grouped(size).c_str(), bench::Grouped(lines).c_str(), runs, runs, straceRuns,
              straceRuns == 1 ? "" : "s");
  std::printf("%-14s %-14s %9s %9s %9s %7s %9s %9s   %s\n", "way", "channel", "best", "median",
              "cat", "vs cat", "vorn CPU", "calls/KB", "most frequent calls per KB");

  double worstRatio = 0, worstCalls = 0;
  std::vector<std::pair<const char*, bench::Timing>> startups;
  for (const Way& way : kWays) {
    if (!only.empty() && only != way.name) continue;
    bench::ScratchDir dir("output-bank");
    // The UTF-8 caller gets a text drawn in boxes, and cat the bytes that caller
    // receives for it.
    const std::string shown = way.utf8 ? Boxed(text) : text;
    const std::string catFile = way.utf8 ? scratch.File("BIG.UTF8") : file;
    const int64_t catSize = way.utf8 ? static_cast<int64_t>(AsUtf8(shown).size()) : size;
    if (way.utf8) {
      WriteFile(catFile, AsUtf8(shown));
      bench::ReadSequentially(catFile);
    }
    WriteBank(dir.path(), shown, way.utf8);

    std::vector<double> cat;
    const Visit timed = RunVisit(way, paths, dir.path(), runs, false,
                                 [&] { cat.push_back(RunCat(way, dir.path(), catFile, catSize)); });
    if (timed.textBytes < catSize - 8192) bench::Fail(std::string(way.name) + ": the caller got too few bytes");
    const bench::Timing t = bench::Summarise(timed.seconds);
    const bench::Timing c = bench::Summarise(cat);
    const Visit idle = RunVisit(way, paths, dir.path(), 0, false);
    const double cpuMs = (timed.cpuSeconds - idle.cpuSeconds) / runs * 1e3;
    std::vector<double> starts{timed.startSeconds - kInfoWindowSeconds,
                               idle.startSeconds - kInfoWindowSeconds};
    for (int r = 2; r < startRuns; ++r) {
      starts.push_back(RunVisit(way, paths, dir.path(), 0, false).startSeconds - kInfoWindowSeconds);
    }
    startups.push_back({way.name, bench::Summarise(starts)});

    std::string perKbText = "strace not installed";
    double perKb = 0;
    if (strace) {
      const Visit many = RunVisit(way, paths, dir.path(), straceRuns, true);
      const Visit none = RunVisit(way, paths, dir.path(), 0, true);
      const bench::CallCounts diff = bench::Difference(many.calls, none.calls);
      const double kb = static_cast<double>(shown.size()) * straceRuns / 1024.0;
      perKb = static_cast<double>(bench::TotalCalls(diff)) / kb;
      bench::CallCounts top;
      std::vector<std::pair<int64_t, std::string>> sorted;
      for (const auto& [call, n] : diff) sorted.push_back({n, call});
      std::sort(sorted.rbegin(), sorted.rend());
      for (std::size_t i = 0; i < sorted.size() && i < 4; ++i) top[sorted[i].second] = sorted[i].first;
      perKbText = bench::Describe(top, kb, 2);
      worstCalls = std::max(worstCalls, perKb);
    }
    const double ratio = t.best / c.best;
    worstRatio = std::max(worstRatio, ratio);
    std::printf("%-14s %-14s %6.1f ms %6.1f ms %6.1f ms %6.2fx %6.1f ms %9.2f   %s\n", way.name,
                ChannelName(way.channel), t.best * 1e3, t.median * 1e3, c.best * 1e3, ratio, cpuMs,
                perKb, perKbText.c_str());
    std::fflush(stdout);
  }
  std::printf("\nStart-up: from the start of vorn to the caller's first byte (the FOSSIL\n"
              "check, just before the banner), less the information window's %.0f ms; best\n"
              "and median of %d visits\n",
              kInfoWindowSeconds * 1e3, startRuns);
  for (const auto& [name, t] : startups) {
    std::printf("  %-14s %6.2f ms %6.2f ms\n", name, t.best * 1e3, t.median * 1e3);
  }
  std::printf("\nTarget: every way within 3x cat to the same channel: %s (worst %.2fx)\n",
              worstRatio <= 3.0 ? "met" : "MISSED", worstRatio);
  if (strace) {
    std::printf("Target: below 20 system calls per KB of text shown: %s (worst %.2f)\n",
                worstCalls < 20 ? "met" : "MISSED", worstCalls);
  }
  return 0;
}
