/*
 * Drives a terminal by starting the tmux client as a child process for each request, all through
 * Run, whose fixed socket path makes separate calls reach one server. The constructor creates that
 * path and the session "e2e", which later requests name as their target. Waiting methods poll
 * Screen and keep the latest reading in last_, which Row and LastScreen report without asking tmux
 * again. The free functions work on row text, clock minutes, process ids and shell words.
 */
#include "tests/e2e/tmux_helpers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <chrono>
#include <thread>

namespace e2e {

TmuxTerminal::TmuxTerminal(int cols, int rows, const std::string& command) {
  char tmpl[] = "/tmp/vorn-tmux-XXXXXX";
  // On failure dir_ stays empty, which tells the destructor there is nothing to stop or remove.
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  socket_ = dir_ + "/server";
  // Stays -1, and started_ false, if Run returns before it has an exit status.
  int status = -1;
  Run({"new-session", "-d", "-s", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows),
       command},
      &status);
  started_ = status == 0;
}

TmuxTerminal::~TmuxTerminal() {
  if (dir_.empty()) return;
  // Must precede the removal: the server is reached through the socket in that directory.
  Run({"kill-server"});
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TmuxTerminal::Run(const std::vector<std::string>& args, int* status) const {
  int out[2];
  // Close-on-exec keeps spare pipe ends out of tmux; a surviving process holding one would keep
  // the read loop from ending.
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 2);
    std::vector<std::string> all = {"tmux", "-S", socket_, "-f", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not change from here on.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string got;
  char buf[4096];
  // Drained before waitpid, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return got;
}

std::vector<std::string> TmuxTerminal::Screen() const {
  const std::string text = Run({"capture-pane", "-p", "-t", "e2e"});
  std::vector<std::string> rows;
  std::size_t start = 0;
  // Empty lines stay as rows, so indexes match the screen: "a\n\nb\n" gives "a", "", "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

std::string TmuxTerminal::Row(int n) const {
  return n >= 1 && n <= static_cast<int>(last_.size()) ? last_[n - 1] : "";
}

std::string TmuxTerminal::LastScreen() const {
  std::string s;
  for (std::size_t i = 0; i < last_.size(); ++i) s += std::to_string(i + 1) + "|" + last_[i] + "\n";
  return s;
}

bool TmuxTerminal::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& pred,
                             int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Stored before the test, so after a timeout LastScreen shows the reading that failed.
    last_ = Screen();
    if (pred(last_)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool TmuxTerminal::WaitForText(const std::string& text, int seconds) {
  return WaitUntil(
      [&](const std::vector<std::string>& rows) {
        for (const std::string& r : rows)
          if (r.find(text) != std::string::npos) return true;
        return false;
      },
      seconds);
}

std::string TmuxTerminal::SettledRow(int n, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::string> previous = Screen();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    last_ = Screen();
    const std::string row = Row(n);
    // The size check keeps a row missing from the earlier reading, which Row would give as "",
    // from counting as settled.
    if (n >= 1 && n <= static_cast<int>(previous.size()) && previous[n - 1] == row) return row;
    if (std::chrono::steady_clock::now() > deadline) return "";
    previous = last_;
  }
}

bool TimeAndMinutesLeft(const std::string& row, int* minuteOfDay, int* minutesLeft) {
  std::smatch m;
  if (!std::regex_search(row, m, std::regex("Current Time : (\\d\\d):(\\d\\d)   (\\d+) Min +Left")))
    return false;
  *minuteOfDay = std::stoi(m[1]) * 60 + std::stoi(m[2]);
  *minutesLeft = std::stoi(m[3]);
  return true;
}

// The added 1440 lifts a negative remainder: 1430 to 10 gives -1420, then 20.
int MinutesBetween(int from, int to) { return ((to - from) % 1440 + 1440) % 1440; }

void TmuxTerminal::Keys(const std::string& keyName) { Run({"send-keys", "-t", "e2e", keyName}); }

void TmuxTerminal::Type(const std::string& text) { Run({"send-keys", "-t", "e2e", "-l", text}); }

int TmuxTerminal::ShellPid() const {
  const std::string out = Run({"display-message", "-p", "-t", "e2e", "#{pane_pid}"});
  return out.empty() ? -1 : std::atoi(out.c_str());
}

std::string FakeTimeAssignments(const std::string& rate) {
  static constexpr const char* kLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  if (access(kLib, R_OK) != 0) return "";
  // The trailing space lets a command follow directly.
  return std::string("LD_PRELOAD=") + kLib + " FAKETIME=" + ShellQuote(rate) +
         " FAKETIME_NO_CACHE=1 ";
}

std::vector<int> ChildrenOf(int pid) {
  std::vector<int> kids;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int k; in >> k;) kids.push_back(k);
  return kids;
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

int ColumnOf(const std::string& row, std::size_t at) {
  int col = 1;
  for (std::size_t i = 0; i < at && i < row.size(); ++i) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so offset 2, just past a two-byte character, is
    // column 2.
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
  }
  return col;
}

}  // namespace e2e
