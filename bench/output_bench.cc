// A text of 1 MB shown to a caller on a socket, against `cat` of the same file to
// the same kind of socket.
//
// The door runs as a child process that has the socket as LT_COM1=socket:N, as the
// BBS hands it over; `cat` runs as a child with the socket as its standard output.
// This process drains the other end and takes the time from the start of the child
// to the end of the stream. The door's ways of showing the file:
//   show        ShowTextFile, '=' answered at the first "Continue?" prompt, local
//               echo on (to a console that shows nothing, as with no screen)
//   show-quiet  the same with the local echo off (Alt-D)
//   lines       each line of the file by WriteLine, no hot keys, no batch
// and, for comparison (not the door's code), the file sent in blocks of 4 KB (the
// door's output block) and of 64 KB by a child that does nothing else:
//   send-4k, send-64k
// Then each is run once more under strace to count its system calls.
//
//   output_bench [--size BYTES] [--runs R] [--socket unix|tcp|both] [--only WAY]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "door/door.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/platform/files.h"

namespace {

const std::string kPrompt = "Continue? (Y/n/=) ";
constexpr int kStallMs = 60000;

// Lines of 30 to 79 characters with CR LF ends, to size bytes in all.
int64_t MakeTextFile(const std::string& path, int64_t size, int64_t* lines) {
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
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    bench::Fail("cannot write " + path);
  }
  close(fd);
  return static_cast<int64_t>(text.size());
}

// For comparison: the file read and sent in blocks of the size, nothing else.
int SendBlocks(const std::string& file, std::size_t block) {
  const char* com = std::getenv("LT_COM1");
  if (com == nullptr || std::strncmp(com, "socket:", 7) != 0) return 2;
  const int sock = std::atoi(com + 7);
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  std::vector<char> buf(block);
  for (;;) {
    const ssize_t got = read(fd, buf.data(), block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 3;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = send(sock, buf.data() + done, static_cast<std::size_t>(got - done),
                               MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return 3;
      done += put;
    }
  }
  close(fd);
  return 0;
}

// The inner mode: the door showing the file to the caller on LT_COM1.
int DoorMode(const std::string& mode, const std::string& file) {
  if (mode == "send-4k") return SendBlocks(file, 4096);
  if (mode == "send-64k") return SendBlocks(file, 65536);
  DoorStartup();
  platform::SetConsole(nullptr);
  CallerInfo.LocalMode = false;
  CallerInfo.ComPort = 0;
  CallerInfo.AnsiEnabled = false;
  CallerInfo.ScreenLines = 24;
  CallerInfo.MinutesLeft = 600;
  const platform::DateTime now = platform::CurrentClock().Now();
  LastMinute = now.hour * 60 + now.minute;
  CurrentHour = now.hour;
  CurrentMinute = now.minute;
  LocalDisplay = mode != "show-quiet";
  try {
    if (mode == "show" || mode == "show-quiet") {
      ShowTextFile(file);
    } else if (mode == "lines") {
      platform::TextReader reader;
      if (reader.Open(file) != platform::kOk) return 2;
      std::string line;
      while (reader.ReadLine(&line)) WriteLine(0, 15, false, line);
    } else {
      return 2;
    }
  } catch (const ProgramHalt& halt) {
    return 10 + halt.Code;
  }
  ResetDoorOutputState();
  return 0;
}

// A connected pair: [0] for the door or cat, [1] for the reader here.
void SocketPair(bool tcp, int fds[2]) {
  if (!tcp) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) bench::Fail("socketpair");
    return;
  }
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

struct Run {
  double seconds = 0;
  int64_t bytes = 0;
  bench::CallCounts calls;
  bool counted = false;
};

// One run of a way of showing the file: the child started, its stream drained to the
// end (with '=' answered to the first prompt), the child waited for.
Run RunOnce(const std::string& way, const std::string& file, bool tcp, bool count) {
  int fds[2];
  SocketPair(tcp, fds);
  std::vector<std::string> argv;
  std::string straceFile;
  if (count) {
    straceFile = bench::StraceOutputName();
    argv = bench::StracePrefix(straceFile);
    if (argv.empty()) {
      unlink(straceFile.c_str());
      close(fds[0]);
      close(fds[1]);
      return Run{};
    }
  }
  int keepFd = -1, stdoutFd = -1;
  if (way == "cat") {
    argv.push_back(bench::FindProgram("cat"));
    argv.push_back(file);
    stdoutFd = fds[0];
  } else {
    setenv("LT_COM1", ("socket:" + std::to_string(fds[0])).c_str(), 1);
    argv.insert(argv.end(), {bench::SelfPath(), "--door", way, file});
    keepFd = fds[0];
  }

  Run run;
  const double start = bench::Seconds();
  const int pid = bench::Spawn(argv, keepFd, stdoutFd);
  close(fds[0]);
  static char buf[64 * 1024];
  std::string tail;
  bool answered = false;
  for (;;) {
    // Only a child that has stopped altogether (waiting for an answer it will never
    // get) ends the benchmark; a slow one is waited for.
    pollfd p{fds[1], POLLIN, 0};
    if (poll(&p, 1, kStallMs) == 0) {
      kill(pid, SIGKILL);
      bench::WaitChild(pid);
      bench::Fail(way + " sent nothing for " + std::to_string(kStallMs / 1000) + " seconds");
    }
    ssize_t got = read(fds[1], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.bytes += got;
    if (!answered) {
      tail.append(buf, static_cast<std::size_t>(got));
      if (tail.find(kPrompt) != std::string::npos) {
        answered = write(fds[1], "=", 1) == 1;
      }
      if (tail.size() > kPrompt.size()) tail.erase(0, tail.size() - kPrompt.size());
    }
  }
  run.seconds = bench::Seconds() - start;
  close(fds[1]);
  const int code = bench::WaitChild(pid);
  if (code != 0) bench::Fail(way + " ended with code " + std::to_string(code));
  if (count) {
    run.calls = bench::ReadStraceCounts(straceFile);
    run.counted = !run.calls.empty();
  }
  return run;
}

int64_t CallsOf(const bench::CallCounts& calls, const char* name) {
  auto it = calls.find(name);
  return it == calls.end() ? 0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--door") == 0) return DoorMode(argv[2], argv[3]);
  int64_t size = 1 << 20;
  int runs = 7;
  std::string sockets = "both";
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::atoll(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--socket") == 0) sockets = argv[i + 1];
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  if (size < 1024 || runs < 1) bench::Fail("--size must be at least 1024 and --runs positive");
  if (bench::FindProgram("cat").empty()) bench::Fail("cat is not on PATH");

  bench::ScratchDir dir("output");
  const std::string file = dir.File("BIG.TXT");
  int64_t lines = 0;
  size = MakeTextFile(file, size, &lines);
  bench::ReadSequentially(file);
  std::printf("A text of %s bytes in %s lines to a socket caller; best and median of %d runs\n",
              bench::Grouped(size).c_str(), bench::Grouped(lines).c_str(), runs);

  double worstRatio = 0;
  int64_t linesSends = -1;
  int64_t showPolls = -1;
  for (const bool tcp : {false, true}) {
    if (sockets != "both" && sockets != (tcp ? "tcp" : "unix")) continue;
    std::printf("\n%s socket\n", tcp ? "TCP loopback" : "Unix stream");
    std::printf("  %-12s %10s %10s %9s %8s   %s\n", "", "best", "median", "MB/s", "vs cat",
                "system calls of one run (strace -f -c)");
    double catBest = 0;
    for (const char* way : {"cat", "show", "show-quiet", "lines", "send-4k", "send-64k"}) {
      // cat is the yardstick and always runs.
      if (!only.empty() && only != way && std::strcmp(way, "cat") != 0) continue;
      if (std::strcmp(way, "send-4k") == 0) std::printf("  for comparison, not the door's code:\n");
      std::vector<double> seconds;
      for (int r = 0; r < runs; ++r) {
        const Run run = RunOnce(way, file, tcp, false);
        if (run.bytes < size) bench::Fail(std::string(way) + " delivered too few bytes");
        seconds.push_back(run.seconds);
      }
      const bench::Timing t = bench::Summarise(seconds);
      if (std::strcmp(way, "cat") == 0) catBest = t.best;
      const Run counted = RunOnce(way, file, tcp, true);
      std::string calls = "strace not installed";
      if (counted.counted) {
        const bool isCat = std::strcmp(way, "cat") == 0;
        const int64_t writes = CallsOf(counted.calls, isCat ? "write" : "sendto");
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s %s (%.0f bytes each), %s",
                      isCat ? "write" : "sendto", bench::Grouped(writes).c_str(),
                      writes ? static_cast<double>(counted.bytes) / writes : 0.0,
                      isCat ? ("read " + bench::Grouped(CallsOf(counted.calls, "read"))).c_str()
                            : ("recvfrom " + bench::Grouped(CallsOf(counted.calls, "recvfrom")) +
                               ", poll " + bench::Grouped(CallsOf(counted.calls, "poll")) +
                               ", pread64 " + bench::Grouped(CallsOf(counted.calls, "pread64")))
                                  .c_str());
        calls = buf;
        calls += ", all " + bench::Grouped(bench::TotalCalls(counted.calls));
        if (std::strcmp(way, "lines") == 0) linesSends = writes;
        if (std::strcmp(way, "show") == 0) {
          showPolls = std::max(showPolls, CallsOf(counted.calls, "recvfrom") +
                                              CallsOf(counted.calls, "poll"));
        }
      }
      std::printf("  %-12s %7.1f ms %7.1f ms %9.1f %7.2fx   %s\n", way, t.best * 1e3,
                  t.median * 1e3, static_cast<double>(size) / t.best / 1e6, t.best / catBest,
                  calls.c_str());
      if (std::strcmp(way, "show") == 0 || std::strcmp(way, "show-quiet") == 0) {
        worstRatio = std::max(worstRatio, t.best / catBest);
      }
    }
  }
  std::printf("\nTarget: the text shown non-stop within 3x cat: %s (worst %.2fx)\n",
              worstRatio <= 3.0 ? "met" : "MISSED", worstRatio);
  if (linesSends >= 0) {
    std::printf("Target: one write per text with no hot keys: %s (%s sends for %s WriteLine "
                "calls, %.3f each)\n",
                linesSends <= lines ? "met" : "MISSED", bench::Grouped(linesSends).c_str(),
                bench::Grouped(lines).c_str(), static_cast<double>(linesSends) / lines);
  }
  if (showPolls >= 0) {
    std::printf("Target: hot keys looked for without a system call per character: %s (%s "
                "recvfrom and poll calls for %s characters)\n",
                showPolls < size / 100 ? "met" : "MISSED", bench::Grouped(showPolls).c_str(),
                bench::Grouped(size).c_str());
  }
  return 0;
}
