// vornlaunch: tries the door over telnet without a BBS.
//
// It does what a BBS does for a telnet caller: it accepts a connection, writes the
// drop files for a caller (unless told to keep the ones there), and starts `vorn` in
// the bank directory with the connected socket inherited and LT_COM1=telnet:N. When
// the door ends it reports the exit code and waits for the next caller.
//
//   vornlaunch [--port N] [--bind ADDR] [--once] [--keep-drop-files]
//              [--name "First Last"] [--minutes N] [--security N] [--plain]
//              [--vorn PATH] [-- vorn-switches...]
//
// The current directory is the bank directory; the drop files go where its VORN.CFG
// says (or the current directory). When neither RA nor QUICK is set, RA is set to the
// bank directory, so that the door does not stop to warn that no BBS is named. The
// door's local screen is the launcher's standard output: a terminal shows it, and
// elsewhere the sysop watches with vornmon.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/coding.h"
#include "door/exit_info.h"

namespace {

struct Options {
  int port = 2323;
  std::string bind = "127.0.0.1";
  bool once = false;
  bool keepDropFiles = false;
  std::string first = "Guest";
  std::string last = "Caller";
  int minutes = 60;
  int security = 100;
  bool ansi = true;
  std::string vorn;
  std::vector<std::string> switches;
};

void Usage() {
  std::cerr << "usage: vornlaunch [--port N] [--bind ADDR] [--once] [--keep-drop-files]\n"
               "                  [--name \"First Last\"] [--minutes N] [--security N] [--plain]\n"
               "                  [--vorn PATH] [-- vorn-switches...]\n";
  std::exit(2);
}

std::string SiblingVorn() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "vorn";
  std::string self(buf, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "vorn";
}

// The drop-file directory of VORN.CFG (a DOS text at offset 0), as a POSIX prefix.
std::string DropDirectory() {
  std::ifstream cfg("VORN.CFG", std::ios::binary);
  uint8_t rec[70] = {};
  if (!cfg.read(reinterpret_cast<char*>(rec), sizeof rec)) return "";
  std::string dir = coding::GetText(rec, 0, 69);
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir;
}

void WriteDropFiles(const Options& o) {
  std::string dir = DropDirectory();
  std::ofstream dor(dir + "DORINFO1.DEF", std::ios::binary | std::ios::trunc);
  dor << "VORNEX TRY-OUT\r\nSysop\r\n\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n"
      << o.first << "\r\n" << o.last << "\r\nTelnet\r\n" << (o.ansi ? "1" : "0") << "\r\n"
      << o.security << "\r\n" << o.minutes << "\r\n";
  ExitInfoFields fields;
  fields.ScreenLength = 24;
  fields.LoginTime = "00:00";
  fields.LaterTime = "00:00";
  fields.TimeLimit = static_cast<uint16_t>(o.minutes);
  uint8_t rec[kExitInfoSize] = {};
  EncodeExitInfo(fields, rec);
  std::ofstream exi(dir + "EXITINFO.BBS", std::ios::binary | std::ios::trunc);
  exi.write(reinterpret_cast<const char*>(rec), sizeof rec);
}

int RunDoor(const Options& o, int sock) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int flags = fcntl(sock, F_GETFD);
    fcntl(sock, F_SETFD, flags & ~FD_CLOEXEC);
    std::string channel = "telnet:" + std::to_string(sock);
    setenv("LT_COM1", channel.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(o.vorn.c_str()));
    for (const auto& s : o.switches) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    execv(o.vorn.c_str(), argv.data());
    std::perror("vornlaunch: cannot start the door");
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--port") {
      o.port = std::atoi(next().c_str());
    } else if (a == "--bind") {
      o.bind = next();
    } else if (a == "--once") {
      o.once = true;
    } else if (a == "--keep-drop-files") {
      o.keepDropFiles = true;
    } else if (a == "--name") {
      std::string n = next();
      std::size_t sp = n.find(' ');
      o.first = n.substr(0, sp);
      o.last = sp == std::string::npos ? "" : n.substr(sp + 1);
    } else if (a == "--minutes") {
      o.minutes = std::atoi(next().c_str());
    } else if (a == "--security") {
      o.security = std::atoi(next().c_str());
    } else if (a == "--plain") {
      o.ansi = false;
    } else if (a == "--vorn") {
      o.vorn = next();
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.switches.push_back(argv[i]);
    } else {
      Usage();
    }
  }
  if (o.vorn.empty()) o.vorn = SiblingVorn();
  if (std::getenv("RA") == nullptr && std::getenv("QUICK") == nullptr) setenv("RA", ".", 1);
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  if (inet_pton(AF_INET, o.bind.c_str(), &addr.sin_addr) != 1) Usage();
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 4) != 0) {
    std::perror("vornlaunch: cannot listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("vornlaunch: waiting for a telnet caller on %s port %d\n", o.bind.c_str(),
              ntohs(addr.sin_port));
  std::fflush(stdout);

  for (;;) {
    int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
      if (errno == EINTR) continue;
      std::perror("vornlaunch: accept");
      return 1;
    }
    if (!o.keepDropFiles) WriteDropFiles(o);
    int code = RunDoor(o, sock);
    close(sock);
    std::printf("vornlaunch: the door ended with exit code %d\n", code);
    std::fflush(stdout);
    if (o.once) return code < 0 ? 1 : code;
  }
}
