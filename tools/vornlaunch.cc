// vornlaunch: tries the door over telnet without a BBS.
//
// It does what a BBS does for a telnet caller: it accepts a connection, writes the
// drop files for a caller (unless told to keep the ones there), and starts `vorn` in
// the bank directory with the connected socket inherited and LT_COM1=telnet:N. When
// the door ends it reports the exit code and waits for the next caller.
//
//   vornlaunch [--port N] [--bind ADDR] [--once] [--keep-drop-files]
//              [--name "First Last"] [--minutes N] [--security N] [--plain]
//              [--utf8] [--monitor] [--vorn PATH] [-- vorn-switches...]
//   vornlaunch --help | --version
//
// The current directory is the bank directory; the drop files go where its VORN.CFG
// says (or the current directory). When neither RA nor QUICK is set, RA is set to the
// bank directory, so that the door does not stop to warn that no BBS is named. The
// door's local screen is the launcher's standard output. A door offers its screen to
// vornmon (the socket vorn<node>.mon) only when that is not a terminal: on a terminal
// the sysop watches and presses the sysop keys right there, and --monitor starts the
// door with its standard input and output on /dev/null instead, so that vornmon can
// watch it from any terminal. The launcher says at its start which it is. --utf8 is
// for a caller whose terminal expects UTF-8 rather than code page 437 (a plain modern
// terminal running telnet): the door is started with /UTF8.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/coding.h"
#include "base/version.h"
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
  bool utf8 = false;
  bool monitor = false;
  std::string vorn;
  std::vector<std::string> switches;
};

void PrintUsage(std::ostream& out) {
  out << "usage: vornlaunch [--port N] [--bind ADDR] [--once] [--keep-drop-files]\n"
         "                  [--name \"First Last\"] [--minutes N] [--security N] [--plain]\n"
         "                  [--utf8] [--monitor] [--vorn PATH] [-- vorn-switches...]\n"
         "       vornlaunch --help | --version\n"
         "Waits for telnet callers and runs vorn for each in the current directory, the\n"
         "bank directory. --utf8 is for a caller whose terminal expects UTF-8 (vorn /UTF8);\n"
         "--monitor runs the door without a terminal, for vornmon.\n"
         "See vornlaunch(1).\n";
}

[[noreturn]] void Usage(const std::string& problem = "") {
  if (!problem.empty()) std::cerr << "vornlaunch: " << problem << "\n";
  PrintUsage(std::cerr);
  std::exit(2);
}

// A whole number in [low, high] for the option; the usage otherwise.
int Number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
    Usage(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
          ", not \"" + text + "\"");
  }
  return static_cast<int>(v);
}

// The node text of the door's monitor socket, as the door takes it from /Nnn: the two
// characters after /N, one of them with a 0 in front; "1" without the switch.
// /NOLIST is a switch of its own.
std::string NodeOf(const std::vector<std::string>& switches) {
  std::string node = "1";
  for (const std::string& s : switches) {
    if (s == "/NOLIST" || s == "/nolist") continue;
    if (s.size() >= 2 && s[0] == '/' && (s[1] == 'N' || s[1] == 'n')) {
      node = s.substr(2, 2);
      if (node.size() == 1) node.insert(node.begin(), '0');
    }
  }
  return node;
}

// Says where the door's screen will be: here on the terminal, or for vornmon.
void SayWhereTheScreenIs(const Options& o) {
  if (!o.monitor && isatty(STDOUT_FILENO)) {
    std::printf("vornlaunch: the door's local screen is this terminal, and the sysop keys work "
                "here;\n            to watch it with vornmon from another terminal instead, "
                "start vornlaunch with --monitor\n");
    return;
  }
  char here[4096];
  const std::string dir = getcwd(here, sizeof here) != nullptr ? here : ".";
  const std::string node = NodeOf(o.switches);
  std::printf("vornlaunch: the door offers its screen on vorn%s.mon; watch it with: vornmon %s %s\n",
              node.c_str(), node.c_str(), dir.c_str());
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
    static char utf8Switch[] = "/UTF8";
    if (o.utf8) argv.push_back(utf8Switch);
    argv.push_back(nullptr);
    if (o.monitor) {
      // No terminal: the door offers its screen and keyboard to vornmon.
      const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
      }
    }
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
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      PrintUsage(std::cout);
      return 0;
    } else if (a == "--version") {
      std::cout << VersionLine("vornlaunch") << "\n";
      return 0;
    } else if (a == "--port") {
      o.port = Number(a, next(), 0, 65535);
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
      o.minutes = Number(a, next(), 0, 65535);
    } else if (a == "--security") {
      o.security = Number(a, next(), 0, 65535);
    } else if (a == "--plain") {
      o.ansi = false;
    } else if (a == "--utf8") {
      o.utf8 = true;
    } else if (a == "--monitor") {
      o.monitor = true;
    } else if (a == "--vorn") {
      o.vorn = next();
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.switches.push_back(argv[i]);
    } else {
      Usage("unknown option " + a);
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
  if (inet_pton(AF_INET, o.bind.c_str(), &addr.sin_addr) != 1) {
    Usage("--bind takes an IPv4 address, not \"" + o.bind + "\"");
  }
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 4) != 0) {
    std::perror("vornlaunch: cannot listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("vornlaunch: waiting for a telnet caller on %s port %d\n", o.bind.c_str(),
              ntohs(addr.sin_port));
  SayWhereTheScreenIs(o);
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
