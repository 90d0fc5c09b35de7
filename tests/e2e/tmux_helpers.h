// A real terminal for end-to-end tests: a tmux server of the test's own (a private
// socket in a scratch directory, so that no other session is touched), one window of a given size running a
// shell command, its screen read back with capture-pane and keys sent with send-keys.
// The server and everything in it end when the object goes.
#pragma once

#include <functional>
#include <string>
#include <vector>


namespace e2e {

class TmuxTerminal {
 public:
  // Runs command with /bin/sh in a window of cols x rows.
  TmuxTerminal(int cols, int rows, const std::string& command);
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool Started() const { return started_; }
  // The rows as the terminal shows them (UTF-8, trailing blanks kept off).
  std::vector<std::string> Screen() const;
  // Row n (1-based) of the last screen read by WaitUntil, or "".
  std::string Row(int n) const;
  std::string LastScreen() const;  // all rows, for failure messages

  // Reads the screen every 50 ms until pred holds (true) or seconds pass (false). The
  // deadline is for a machine under any load: a test that passes never waits for it.
  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& pred,
                 int seconds = 60);
  bool WaitForText(const std::string& text, int seconds = 60);
  // Row n as two readings 100 ms apart agree on it, so that a row caught in the middle
  // of a redraw is never taken; "" when it never settles within seconds.
  std::string SettledRow(int n, int seconds = 60);

  void Keys(const std::string& keyName);  // a tmux key name: "F1", "Up", "M-d", "C-]"
  void Type(const std::string& text);     // literal characters
  // The process id of the shell running in the window, or -1.
  int ShellPid() const;

 private:
  std::string Run(const std::vector<std::string>& args, int* status = nullptr) const;

  std::string dir_;     // the server's own directory, with its socket
  std::string socket_;
  bool started_ = false;
  std::vector<std::string> last_;
};

// The environment assignments that run the next command of a shell line on a fake
// clock of libfaketime (its thread-safe form), as rate gives it ("+0 x10",
// "@2026-12-20 10:00:00 x2"); empty when libfaketime is not installed.
std::string FakeTimeAssignments(const std::string& rate);

// The children of process pid (the programs a shell in the window runs).
std::vector<int> ChildrenOf(int pid);
// text in single quotes for /bin/sh.
std::string ShellQuote(const std::string& text);

// Status page 3's "Current Time : HH:MM   57 Min   Left": the minute of the day and the
// minutes the caller has left; false when the row does not hold them.
bool TimeAndMinutesLeft(const std::string& row, int* minuteOfDay, int* minutesLeft);
// Minutes from the minute of the day `from` to `to`, across midnight.
int MinutesBetween(int from, int to);

// Counts the columns of a UTF-8 row up to byte offset at (one per character).
int ColumnOf(const std::string& row, std::size_t at);

}  // namespace e2e
