// Twenty-four nodes at once for a while: on each, one visit after another of the
// built `vorn`, its caller doing a random mix of deposits, withdrawals, transfers to
// the others and purchases; some visits killed with SIGKILL at random moments, some
// hung up in the middle of a dialogue. Among them another program leaves DEDIDIV.EXT
// files, and the sysop marks accounts and purges them on one of the nodes. The nodes
// are of three kinds of host:
// - RemoteAccess, nodes 1 to 16: the caller on a connected socket (LT_COM1=socket:N),
//   the call in DORINFO1.DEF and EXITINFO.BBS; 13 to 15 are a QuickBBS, whose
//   EXITINFO.BBS the door converts and converts back.
// - Synchronet, nodes 17 to 21, each with a model of its caller's user record
//   (support::SynchronetUser). On 17 to 20 the caller comes over Socket I/O (a type-2
//   handle in DOOR32.SYS, LT_COM1 unset), the door is started with the user's minute
//   bank and credits (/M, /C; /E but on 17), and after every visit, however it ended,
//   the MODUSER.DAT it left is applied to the user by Synchronet's rules and deleted.
//   Node 21 hands the door the 52-line DOOR.SYS on a pty and takes line 42 back.
// - Hosts that read nothing back, nodes 22 to 24: Mystic's door32.sys and DOOR.SYS on
//   a pty, and a Synchronet whose door may not modify user data, on its socket. There
//   every movement between the call and the bank is refused; transfers still work.
//
// Afterwards the books are balanced exactly (Reconcile below): no account twice, no
// record damaged, BankBook.Dat whole entries that the visits made, every line of the
// DEDIDIV.EXT files posted once, and every minute and kilobyte accounted for between
// VORN.DAT, the journal and the host's side of each visit (the drop files it left,
// the MODUSER.DAT or DOOR.SYS read back), beyond the one movement a killed visit may
// have had in the middle of being made; across all hosts the accounts, the Synchronet
// users and the calls add up to the start and what was deposited, and no Synchronet
// user was cut at 0 by the host. vorncheck finds nothing.
//
// The run is short in the suite. VORN_SOAK_SECONDS makes it longer and VORN_SOAK_SEED
// repeats the choices of an earlier run (its random seed is printed at the start, and with
// every failure); tools/soak.sh runs it so and prints the figures.
#include <fcntl.h>
#include <linux/sockios.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bank/numbers.h"
#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/bbs_hosts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 24;
constexpr int kQuickBbsFrom = 13;  // nodes 13 to 15 write QuickBBS 2.75 drop files
constexpr int kSysopNode = 16;     // where the sysop purges, once, half-way
constexpr int kSynchronetFrom = 17;  // 17 to 20: DOOR32.SYS over Socket I/O, MODUSER.DAT back
constexpr int kNoEventNode = 17;     // started without /E: no time withdrawals
constexpr int kDoorSysNode = 21;     // Synchronet's 52-line DOOR.SYS on a pty, line 42 back
constexpr int kMysticDoor32Node = 22, kMysticDoorSysNode = 23;  // Mystic, on a pty
constexpr int kNoModifyNode = 24;    // Synchronet over Socket I/O, nothing read back
constexpr int kSocketHandle = 12;    // the descriptor of the caller's socket in DOOR32.SYS
constexpr int kHostDownloadedK = 100;  // DOOR.SYS line 30, the kilobytes downloaded today
constexpr int64_t kCreditsPerK = 1024;
constexpr int kPrice = 2;          // minutes per kilobyte
constexpr int kCallMinutes = 200;  // the time limit of every call
constexpr int kDownloadedK = 1000; // kilobytes downloaded today at the start of a call
constexpr int32_t kStartTime = 5000, kStartK = 5000;
constexpr int kWaitSeconds = 60;   // for any one text from the door
constexpr const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The caller of node n: "SOAK A" in DORINFO1.DEF, the account "Soak A".
std::string Letter(int node) { return std::string(1, static_cast<char>('A' + node - 1)); }
std::string AccountOf(int node) { return "Soak " + Letter(node); }

// The host of each node, and how the door reaches its caller and hands the call back.
enum class Host {
  kRemoteAccess,   // DORINFO1.DEF and EXITINFO.BBS, the caller on LT_COM1=socket:N
  kQuickBbs,       // the same with QuickBBS 2.75's EXITINFO.BBS
  kModUser,        // Synchronet: DOOR32.SYS over Socket I/O, MODUSER.DAT read back
  kDoorSys,        // Synchronet: 52-line DOOR.SYS on a pty, line 42 read back
  kMysticDoor32,   // Mystic: door32.sys on a pty, nothing read back
  kMysticDoorSys,  // Mystic: DOOR.SYS on a pty, nothing read back
  kNoModify,       // Synchronet without "Program Can Modify User Data": nothing read back
};

Host HostOf(int node) {
  if (node >= kQuickBbsFrom && node < kSysopNode) return Host::kQuickBbs;
  if (node < kSynchronetFrom) return Host::kRemoteAccess;
  if (node < kDoorSysNode) return Host::kModUser;
  if (node == kDoorSysNode) return Host::kDoorSys;
  if (node == kMysticDoor32Node) return Host::kMysticDoor32;
  if (node == kMysticDoorSysNode) return Host::kMysticDoorSys;
  return Host::kNoModify;
}

bool OnPty(Host h) { return h == Host::kDoorSys || h == Host::kMysticDoor32 || h == Host::kMysticDoorSys; }
bool HasSynchronetUser(Host h) { return h == Host::kModUser || h == Host::kDoorSys || h == Host::kNoModify; }

// The node sets of the figures.
enum NodeSet { kDropFileSet, kSynchronetSet, kNothingBackSet, kNodeSets };
NodeSet SetOf(Host h) {
  switch (h) {
    case Host::kRemoteAccess:
    case Host::kQuickBbs: return kDropFileSet;
    case Host::kModUser:
    case Host::kDoorSys: return kSynchronetSet;
    default: return kNothingBackSet;
  }
}
const char* const kSetNames[kNodeSets] = {"RemoteAccess and QuickBBS, nodes 1-16",
                                          "Synchronet, nodes 17-21",
                                          "nothing read back, nodes 22-24"};

// What the door says, instead of asking an amount, when the host's side of this
// node cannot take a movement of kind (below); nullptr when it can.
constexpr const char* kNothingBack = "The BBS cannot take minutes or kilobytes back from the bank";
constexpr const char* kNoKBytesBack = "The BBS cannot take kilobytes back from the bank";
constexpr const char* kNoEvent = "The BBS does not tell the bank when its next event is";
const char* HostRefusal(int node, char kind) {
  if (kind == 'T' || kind == 't') return nullptr;  // account to account: no host in it
  const bool kilobytes = kind == 'd' || kind == 'w' || kind == 'P';
  switch (HostOf(node)) {
    case Host::kMysticDoor32:
    case Host::kMysticDoorSys:
    case Host::kNoModify: return kNothingBack;
    case Host::kDoorSys: return kilobytes ? kNoKBytesBack : nullptr;
    case Host::kModUser: return kind == 'W' && node == kNoEventNode ? kNoEvent : nullptr;
    default: return nullptr;
  }
}

// The Synchronet user of node's caller at the start: a minute bank (none on 18, which
// only its withdrawals fill), credits that are no whole number of kilobytes, some of
// the day's free credits, and this call's own time.
support::SynchronetUser StartingUser(int node) {
  support::SynchronetUser u;
  u.MinuteBank = node == 18 ? 0 : 10 + 20 * (node - kSynchronetFrom);
  u.Credits = 1500000 + 777 * node;
  u.FreeCredits = 20000 + node;
  u.OwnSecondsLeft = int64_t{kCallMinutes} * 60 - node;
  u.SecurityLevel = 50;
  return u;
}

// text with some of its lines (from 1) replaced; each keeps its line end.
std::string WithLines(const std::string& text, const std::map<int, std::string>& lines) {
  std::string out;
  std::size_t at = 0;
  for (int n = 1; at < text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t body = end;
    if (body > at && text[body - 1] == '\r') --body;
    const auto it = lines.find(n);
    out += it != lines.end() ? it->second : text.substr(at, body - at);
    out += text.substr(body, end - body + (end < text.size() ? 1 : 0));
    at = end + 1;
  }
  return out;
}

// Line n (from 1) of text without its end; empty when there is none.
std::string LineOf(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 1; i < n; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  std::string line = text.substr(at, text.find('\n', at) - at);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string HostFixture(const std::string& relative) {
  return support::ReadFile(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/hosts/" + relative);
}

// ---------------------------------------------------------------------------------
// Movements and what each changes.

// A movement as the caller typed it; also as a journal entry reads.
struct Move {
  char Kind = 0;  // D deposit time, d deposit K, W withdraw time, w withdraw K,
                  // P purchase K, T transfer time, t transfer K
  int Amount = 0;
  std::string To;  // a transfer's receiver
  bool operator<(const Move& o) const {
    return std::tie(Kind, Amount, To) < std::tie(o.Kind, o.Amount, o.To);
  }
  bool operator==(const Move& o) const {
    return Kind == o.Kind && Amount == o.Amount && To == o.To;
  }
  std::string Text() const {
    return std::string(1, Kind) + std::to_string(Amount) + (To.empty() ? "" : ">" + To);
  }
};

// What a movement changes: the mover's account, the call (its time limit and the
// kilobytes downloaded today in EXITINFO.BBS), the receiver's account.
struct Effect {
  int64_t AccountTime = 0, AccountK = 0;
  int64_t CallTime = 0, CallK = 0;
  int64_t ReceiverTime = 0, ReceiverK = 0;
};

Effect EffectOf(const Move& m) {
  Effect e;
  const int a = m.Amount;
  switch (m.Kind) {
    case 'D': e.AccountTime = a; e.CallTime = -a; break;
    case 'd': e.AccountK = a; e.CallK = a; break;
    case 'W': e.AccountTime = -a; e.CallTime = a; break;
    case 'w': e.AccountK = -a; e.CallK = -a; break;
    case 'P': e.AccountTime = -int64_t{a} * kPrice; e.CallK = -a; break;
    case 'T': e.AccountTime = -a; e.ReceiverTime = a; break;
    case 't': e.AccountK = -a; e.ReceiverK = a; break;
  }
  return e;
}

// A journal entry as the movement it records; false for an entry no visit of the
// soak makes (which is a failure of its own).
bool MoveOfEntry(const BankBookEntry& e, Move* m) {
  const std::string d = e.Description.str();
  *m = Move{};
  if (d == "Deposit Time" && e.KBytesAmount == 0 && e.TimeAmount >= 0) {
    *m = {'D', e.TimeAmount, ""};
  } else if (d == "Deposit KBytes" && e.TimeAmount == 0 && e.KBytesAmount >= 0) {
    *m = {'d', e.KBytesAmount, ""};
  } else if (d == "Withdraw Time" && e.KBytesAmount == 0 && e.TimeAmount <= 0) {
    *m = {'W', -e.TimeAmount, ""};
  } else if (d == "Withdraw KBytes" && e.TimeAmount == 0 && e.KBytesAmount <= 0) {
    *m = {'w', -e.KBytesAmount, ""};
  } else if (d == "Purchase KBytes" && e.KBytesAmount >= 0 &&
             e.TimeAmount == -e.KBytesAmount * kPrice) {
    *m = {'P', e.KBytesAmount, ""};
  } else if (d.rfind("T Xfer: ", 0) == 0 && e.KBytesAmount == 0 && e.TimeAmount > 0) {
    *m = {'T', e.TimeAmount, d.substr(8)};
  } else if (d.rfind("K Xfer: ", 0) == 0 && e.TimeAmount == 0 && e.KBytesAmount > 0) {
    *m = {'t', e.KBytesAmount, d.substr(8)};
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------
// One visit and how it went.

enum class Fate { kQuit, kHangUp, kKill };

struct Visit {
  int Node = 0;
  Host On = Host::kRemoteAccess;
  std::string Account;
  Fate Planned = Fate::kQuit;  // after the visit: what came (a quit: the door's own end)
  int ExitCode = -1;  // -1: killed
  std::vector<Move> Confirmed;  // made: the door said so
  // The movement whose last key was typed when the visit ended without the door
  // having said that it was made: made whole, in part (a kill) or not at all.
  std::optional<Move> Unconfirmed;
  // Killed before the door had read the keys typed last (they were still in its end
  // of the socket when it was stopped): the movement they would make was not begun.
  bool KeysUnread = false;
  bool NotBegun = false;  // so a movement typed was known not begun
  // The host's side after the visit, less what it was before: the call's time and
  // kilobytes downloaded today as the drop files say them (RemoteAccess), or what
  // the host read back, as the same figures: the minute bank's change, and the
  // credits' change in kilobytes with the sign of a download (Synchronet).
  int64_t CallTime = 0, CallK = 0;
  bool DropFilesAgree = true;  // DORINFO1.DEF's line 12 says EXITINFO.BBS's time
  int HostRefusals = 0;        // operations the host's side refused before any amount
  bool HostFileRead = false;   // Synchronet read a MODUSER.DAT or DOOR.SYS back
  bool DoorSysAsWritten = false;  // the door had not rewritten DOOR.SYS when it was killed
  int64_t HostCharged = 0;     // credits the host took of its own (DOOR.SYS line 30)
  support::ReadBack Back;      // what the read-back cut at 0
  std::string Trouble;         // why the visit itself failed, when it did
};

// The door's end of the visit, seen from the caller's end of the line: a socket, or
// the master side of the pty the door has as its terminal. What comes is kept
// without its ANSI sequences (the callers of the Linux hosts have ANSI on), so that
// the texts and figures read the same for every caller.
class CallerLine {
 public:
  // slave: the name of the pty's slave side; empty for a socket.
  CallerLine(int fd, pid_t pid, std::string slave) : fd_(fd), pid_(pid), slave_(std::move(slave)) {}
  ~CallerLine() { Close(); }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // Waits for the first of the texts to appear after the cursor; returns its index,
  // or -1 when the door ended (or hung up) first or nothing came in time. Notices of
  // transfers received are answered with a key on the way.
  int WaitForAny(const std::vector<std::string>& texts) {
    const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;) {
      std::size_t best = std::string::npos;
      int which = -1;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t at = out_.find(texts[i], cursor_);
        if (at != std::string::npos && at < best) {
          best = at;
          which = static_cast<int>(i);
        }
      }
      const std::size_t key = out_.find("Press any key to continue", cursor_);
      if (key != std::string::npos && key < best) {
        cursor_ = key + 25;
        Send(" ");
        continue;
      }
      if (which >= 0) {
        before_ = out_.substr(cursor_, best - cursor_);
        cursor_ = best + texts[static_cast<std::size_t>(which)].size();
        return which;
      }
      if (closed_) return -1;
      if (Clock::now() > deadline) {
        timedOut_ = true;
        return -1;
      }
      Read(50);
    }
  }
  bool WaitFor(const std::string& text) { return WaitForAny({text}) == 0; }

  // What came between the previous wait's text and this one's.
  const std::string& Before() const { return before_; }

  void Send(const std::string& keys) {
    if (hungUp_ || fd_ < 0) return;
    const ssize_t n = slave_.empty() ? send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL)
                                     : write(fd_, keys.data(), keys.size());
    if (n != static_cast<ssize_t>(keys.size())) closed_ = true;
  }

  // Everything the door sends until it closes its end (it has ended).
  void ReadToEnd() {
    const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!closed_ && Clock::now() < deadline) Read(100);
  }

  // The caller hangs up: the whole connection, or only the caller's half of a socket
  // so that what the door still sends can be read. A pty has no halves: its master
  // side is closed, and the door gets the terminal's hang-up.
  void HangUp(bool whole) {
    hungUp_ = true;
    if (!slave_.empty()) {
      Close();
    } else if (whole) {
      shutdown(fd_, SHUT_RDWR);
      closed_ = true;
    } else {
      shutdown(fd_, SHUT_WR);
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    closed_ = true;
  }

  // Whether bytes sent are still waiting, unread, in the door's end of the line.
  bool Unread() const {
    int queued = 0;
    if (slave_.empty()) return ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0;
    const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return false;
    const bool unread = ioctl(slave, FIONREAD, &queued) == 0 && queued > 0;
    close(slave);
    return unread;
  }

  bool Contains(const std::string& text, std::size_t from) const {
    return out_.find(text, from) != std::string::npos;
  }
  std::size_t Size() const { return out_.size(); }
  bool TimedOut() const { return timedOut_; }
  const std::string& Output() const { return out_; }
  // A byte 255 came from the door: a telnet command, or a character the caller's
  // terminal would take for one.
  bool Byte255Seen() const { return byte255_; }
  pid_t Pid() const { return pid_; }

 private:
  void Read(int ms) {
    if (fd_ < 0) {
      closed_ = true;
      return;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[8192];
    const ssize_t n = slave_.empty() ? recv(fd_, buf, sizeof buf, MSG_DONTWAIT) : read(fd_, buf, sizeof buf);
    if (n > 0) {
      Take(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closed_ = true;  // a pty's master side reads EIO once the door has closed its side
    }
  }

  // The bytes with ESC [ ... final and ESC x left out, across reads.
  void Take(const char* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char ch = static_cast<unsigned char>(buf[i]);
      byte255_ = byte255_ || ch == 255;
      if (escape_ == 0 && ch == 27) {
        escape_ = 1;
      } else if (escape_ == 1) {
        escape_ = ch == '[' ? 2 : 0;
      } else if (escape_ == 2) {
        if (ch >= 0x40 && ch <= 0x7E) escape_ = 0;
      } else {
        out_ += static_cast<char>(ch);
      }
    }
  }

  int fd_;
  pid_t pid_;
  std::string slave_;
  std::string out_;
  std::size_t cursor_ = 0;
  std::string before_;
  int escape_ = 0;
  bool closed_ = false, hungUp_ = false, timedOut_ = false, byte255_ = false;
};

// The first number after text in s (the offer of a prompt); -1 when there is none.
int64_t NumberAfter(const std::string& s, const std::string& text) {
  const std::size_t at = s.rfind(text);
  if (at == std::string::npos) return -1;
  std::size_t i = at + text.size();
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t n = 0;
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    any = true;
  }
  if (!any) return -1;
  return negative ? -n : n;
}

// What the movements in flight of one unit (minutes, or kilobytes) may explain. Each
// account has its unexplained residue. A deposit, withdrawal or purchase in flight
// whose call's part the drop files do not show adds its amount to its mover's
// account or not (its record's part made or not). A transfer in flight leaves
// nothing, the sender debited alone, or the sender debited and the receiver credited.
struct UnitBooks {
  std::map<std::string, int64_t> Residue;
  std::map<std::string, std::vector<int64_t>> Parts;  // the deposits' and the others' amounts
  struct Transfer {
    std::string From, To;
    int64_t Amount;
  };
  std::vector<Transfer> Transfers;
};

// Whether some prefix of every movement in flight leaves no account with anything
// unaccounted for. Each account's own parts give a set of sums (a subset sum, over
// small amounts); the transfers, which tie two accounts, are tried one by one, none
// first, and a branch is left as soon as some account can no longer balance by any
// choice of what is still open.
bool Balances(const UnitBooks& books, std::string* why) {
  std::vector<std::string> names;
  std::map<std::string, int> index;
  auto add = [&](const std::string& n) {
    if (index.emplace(n, static_cast<int>(names.size())).second) names.push_back(n);
  };
  for (const auto& [n, r] : books.Residue) add(n);
  for (const auto& [n, p] : books.Parts) add(n);
  for (const auto& t : books.Transfers) {
    add(t.From);
    add(t.To);
  }
  const std::size_t n = names.size();
  // The sums each account's own parts can make, as flags from lowest to highest.
  std::vector<int64_t> lowest(n, 0);
  std::vector<std::vector<char>> sums(n);
  for (std::size_t a = 0; a < n; ++a) {
    const auto it = books.Parts.find(names[a]);
    std::vector<int64_t> parts = it == books.Parts.end() ? std::vector<int64_t>{} : it->second;
    int64_t low = 0, high = 0;
    for (int64_t p : parts) (p < 0 ? low : high) += p;
    lowest[a] = low;
    std::vector<char> can(static_cast<std::size_t>(high - low + 1), 0);
    can[static_cast<std::size_t>(-low)] = 1;
    for (int64_t p : parts) {
      std::vector<char> next = can;
      for (std::size_t v = 0; v < can.size(); ++v) {
        const int64_t to = static_cast<int64_t>(v) + p;
        if (can[v] && to >= 0 && to < static_cast<int64_t>(can.size())) next[static_cast<std::size_t>(to)] = 1;
      }
      can = std::move(next);
    }
    sums[a] = std::move(can);
  }
  std::vector<int64_t> residue(n, 0), openLow(n, 0), openHigh(n, 0);
  for (const auto& [name, r] : books.Residue) residue[static_cast<std::size_t>(index[name])] = r;
  struct Tie {
    std::size_t From, To;
    int64_t Amount;
  };
  std::vector<Tie> ties;
  for (const auto& t : books.Transfers) {
    ties.push_back({static_cast<std::size_t>(index[t.From]), static_cast<std::size_t>(index[t.To]), t.Amount});
    openLow[ties.back().From] -= t.Amount;
    openHigh[ties.back().To] += t.Amount;
  }
  // Whether account a can still balance: its own parts make residue less what the
  // open transfers add, for some choice of those.
  auto can = [&](std::size_t a) {
    const int64_t from = residue[a] - openHigh[a] - lowest[a];
    const int64_t to = residue[a] - openLow[a] - lowest[a];
    for (int64_t v = std::max<int64_t>(from, 0); v <= to && v < static_cast<int64_t>(sums[a].size()); ++v) {
      if (sums[a][static_cast<std::size_t>(v)]) return true;
    }
    return false;
  };
  for (std::size_t a = 0; a < n; ++a) {
    if (!can(a)) {
      *why = names[a] + " has " + std::to_string(residue[a]) + " unaccounted for, which no movement in flight explains";
      return false;
    }
  }
  int64_t budget = 50000000;
  std::function<bool(std::size_t)> choose = [&](std::size_t k) -> bool {
    if (k == ties.size()) return true;
    if (--budget < 0) return false;
    const Tie& t = ties[k];
    openLow[t.From] += t.Amount;
    openHigh[t.To] -= t.Amount;
    bool ok = false;
    for (int prefix = 0; prefix < 3 && !ok; ++prefix) {
      const int64_t debit = prefix >= 1 ? t.Amount : 0, credit = prefix == 2 ? t.Amount : 0;
      residue[t.From] += debit;
      residue[t.To] -= credit;
      ok = can(t.From) && can(t.To) && choose(k + 1);
      residue[t.From] -= debit;
      residue[t.To] += credit;
    }
    openLow[t.From] -= t.Amount;
    openHigh[t.To] += t.Amount;
    return ok;
  };
  if (!choose(0)) {
    *why = budget < 0 ? "too many transfers in flight to weigh"
                      : "no choice of the transfers in flight explains every account at once";
    return false;
  }
  return true;
}

// The soak's bank, its nodes and what they did.
class Soak {
 public:
  Soak(uint64_t seed, double seconds, bool kills) : seed_(seed), seconds_(seconds), kills_(kills) {}

  void SetUp();
  void Run();
  void Reconcile();

 private:
  void RunNode(int node);
  Visit RunVisit(int node, bool sysop, std::mt19937_64& random);
  void RunDeposits();
  pid_t StartDoor(int node, int lineFd);
  void WriteDropFiles(int node, const std::string& first, const std::string& last);
  void ReadDropFiles(Visit* v);
  std::string WriteHostDropFile(int node);
  void ReadHostSide(Visit* v, const std::string& written);
  std::string NodeDir(int node) const { return dir_ / ("node" + TwoDigits(node)); }

  uint64_t seed_;
  double seconds_;
  bool kills_;
  support::ScratchDir dir_{support::ScratchDir::Enter::kNo};
  std::vector<std::string> env_;  // the doors' environment, built before any fork
  std::map<std::string, std::pair<int64_t, int64_t>> start_;  // account: time, K
  // The Synchronet users by node, each changed only by its node's visits, and as
  // they were at the start.
  std::map<int, support::SynchronetUser> users_, startUsers_;
  std::string door32Sample_, doorSysSample_, mysticDoor32_, mysticDoorSys_;  // the hosts' own files
  std::set<std::string> purged_;
  Clock::time_point began_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> purgeDue_{false};
  std::atomic<bool> purged_done_{false};

  std::mutex mu_;
  std::vector<Visit> visits_;
  std::map<std::string, int64_t> posted_;  // minutes of the DEDIDIV.EXT files published
  int depositFiles_ = 0, depositLines_ = 0;
  double ranSeconds_ = 0;
};

void Soak::SetUp() {
  std::vector<AccountRecord> accounts;
  for (int node = 1; node <= kNodes; ++node) {
    accounts.push_back(support::MakeAccount(AccountOf(node), kStartTime, kStartK));
    // The accounts the sysop purges lie among the others.
    if (node % 5 == 0) {
      const std::string gone = "Gone " + std::to_string(node / 5);
      accounts.push_back(support::MakeAccount(gone, 77, 7));
      purged_.insert(gone);
    }
  }
  accounts.push_back(support::MakeAccount("Sam Sysop", 10, 10));
  for (const AccountRecord& r : accounts) start_[r.AccountName.str()] = {r.TimeBalance, r.KBytesBalance};
  support::WriteAccounts(accounts, dir_ / "VORN.DAT");

  for (int node = 1; node <= kNodes; ++node) {
    support::MakeDir(NodeDir(node));
    BankConfigRecord cfg = support::StandardConfig();
    cfg.DropFileDirectory = "node" + TwoDigits(node) + "\\";
    // DropFile: 0 DORINFO1.DEF, 1 DOOR32.SYS, 2 DOOR.SYS; ReadBack: 0 the drop files,
    // 1 MODUSER.DAT, 2 DOOR.SYS, 3 nothing.
    switch (HostOf(node)) {
      case Host::kRemoteAccess:
      case Host::kQuickBbs: break;
      case Host::kModUser: cfg.DropFile = 1; cfg.ReadBack = 1; break;
      case Host::kDoorSys: cfg.DropFile = 2; cfg.ReadBack = 2; break;
      case Host::kMysticDoor32:
      case Host::kNoModify: cfg.DropFile = 1; cfg.ReadBack = 3; break;
      case Host::kMysticDoorSys: cfg.DropFile = 2; cfg.ReadBack = 3; break;
    }
    if (HasSynchronetUser(HostOf(node))) users_[node] = startUsers_[node] = StartingUser(node);
    cfg.InactivityMinutes = 30;
    cfg.MaxTimeDeposit = cfg.MaxTimeWithdraw = cfg.MaxTimeTransfer = 32000;
    cfg.MaxKBytesDeposit = cfg.MaxKBytesWithdraw = cfg.MaxKBytesTransfer = 32000;
    cfg.MaxKBytesPurchase = 32000;
    cfg.MinutesPerKByte = kPrice;
    support::WriteConfig(cfg, dir_ / ("VORN" + TwoDigits(node) + ".CFG"));
  }

  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "LT_", 3) == 0 || std::strncmp(*e, "RA=", 3) == 0 ||
        std::strncmp(*e, "QUICK=", 6) == 0 || std::strncmp(*e, "OUTBUFF=", 8) == 0 ||
        std::strncmp(*e, "VORN_FAULT=", 11) == 0 || std::strncmp(*e, "LD_PRELOAD=", 11) == 0 ||
        std::strncmp(*e, "FAKETIME", 8) == 0 || std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
      continue;
    }
    env_.push_back(*e);
  }
  env_.push_back("RA=.");
  // The pauses of a visit (the banner, a transfer's message) at a tenth of their
  // time, as in the other tests of the built programs.
  if (access(kFakeTimeLib, R_OK) == 0) {
    env_.push_back(std::string("LD_PRELOAD=") + kFakeTimeLib);
    env_.push_back("FAKETIME=+0 x10");
    env_.push_back("FAKETIME_NO_CACHE=1");
  }
  env_.push_back("ASAN_OPTIONS=verify_asan_link_order=0");

  door32Sample_ = HostFixture("synchronet/DOOR32.SYS.socket");
  doorSysSample_ = HostFixture("synchronet/DOOR.SYS.52");
  mysticDoor32_ = HostFixture("mystic/door32.sys");
  mysticDoorSys_ = HostFixture("mystic/DOOR.SYS");
  ASSERT_FALSE(door32Sample_.empty() || doorSysSample_.empty() || mysticDoor32_.empty() ||
               mysticDoorSys_.empty())
      << "the hosts' sample drop files are missing";
}

void Soak::WriteDropFiles(int node, const std::string& first, const std::string& last) {
  support::WriteDorInfo(e2e::Caller(first, last, "COM1", 100, kCallMinutes),
                        NodeDir(node) + "/DORINFO1.DEF");
  support::ExitInfo exit;
  exit.TimeLimit = kCallMinutes;
  exit.KBytesDownloadedToday = kDownloadedK;
  // A QuickBBS leaves its own 644-byte layout, which the door converts at start and
  // back at its end; a kill may leave the converted file and the kept copy, which the
  // next start clears as the door does.
  const bool quick = node >= kQuickBbsFrom && node < kSysopNode;
  std::error_code ec;
  std::filesystem::remove(NodeDir(node) + "/EXITINFO.BBS", ec);
  support::WriteExitInfo(exit, NodeDir(node) + "/EXITINFO.BBS", quick ? 644 : support::kExitInfoSize);
}

// The call's figures as the BBS reads them back: in every layout the time limit is at
// 435 and the kilobytes downloaded today at 385.
void Soak::ReadDropFiles(Visit* v) {
  const std::string exit = support::ReadFile(NodeDir(v->Node) + "/EXITINFO.BBS");
  if (exit.size() < 437) {
    v->Trouble += "EXITINFO.BBS of " + std::to_string(exit.size()) + " bytes; ";
    return;
  }
  auto u16 = [&](std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(exit[at]) |
                                 static_cast<uint8_t>(exit[at + 1]) << 8);
  };
  const int limit = u16(435);
  v->CallTime = limit - kCallMinutes;
  v->CallK = static_cast<int16_t>(u16(385)) - kDownloadedK;
  const std::vector<std::string> dorinfo = support::ReadLines(NodeDir(v->Node) + "/DORINFO1.DEF");
  const int16_t signedLimit = static_cast<int16_t>(limit);
  v->DropFilesAgree = dorinfo.size() >= 12 &&
                      dorinfo[11] == std::to_string(signedLimit > 0 ? signedLimit : 0);
}

// The drop file the host of node writes for its caller, byte for byte as the host's
// own sample but for the caller's name, handle, minutes and node (and on Synchronet
// the user's minute bank and credits); returns its bytes.
std::string Soak::WriteHostDropFile(int node) {
  const Host host = HostOf(node);
  const std::string name = AccountOf(node), handle = "Caller " + Letter(node);
  const std::string n = std::to_string(node);
  std::string file, bytes;
  if (host == Host::kModUser || host == Host::kNoModify) {
    const int64_t minutes = support::TimeLeftSeconds(users_.at(node)) / 60;
    file = "DOOR32.SYS";
    bytes = WithLines(door32Sample_, {{5, n}, {6, name}, {7, handle}, {9, std::to_string(minutes)}, {11, n}});
  } else if (host == Host::kDoorSys) {
    // Synchronet puts the alias on line 10 too: the account is named by it here.
    const support::SynchronetUser& u = users_.at(node);
    const int64_t seconds = support::TimeLeftSeconds(u);
    file = "DOOR.SYS";
    bytes = WithLines(doorSysSample_,
                      {{4, n}, {10, name}, {18, std::to_string(seconds)}, {19, std::to_string(seconds / 60)},
                       {30, std::to_string(kHostDownloadedK)},
                       {31, std::to_string((u.Credits + u.FreeCredits) / kCreditsPerK)},
                       {36, name}, {42, std::to_string(std::min<int64_t>(u.MinuteBank, 32767))}});
  } else if (host == Host::kMysticDoor32) {
    file = "door32.sys";
    bytes = WithLines(mysticDoor32_, {{5, n}, {6, name}, {7, handle}, {9, std::to_string(kCallMinutes)}, {11, n}});
  } else {
    file = "DOOR.SYS";
    bytes = WithLines(mysticDoorSys_, {{4, n}, {10, name}, {18, std::to_string(kCallMinutes * 60)},
                                       {19, std::to_string(kCallMinutes)}, {36, handle}});
  }
  support::WriteFile(NodeDir(node) + "/" + file, bytes);
  return bytes;
}

// What the host takes back when the door has ended, however it ended. Synchronet
// applies the MODUSER.DAT the door left to its user and deletes it, or reads the
// DOOR.SYS back; the others read nothing, and the door must have left their files as
// they were. The drop file goes, as the next visit's is written afresh.
void Soak::ReadHostSide(Visit* v, const std::string& written) {
  const std::string dir = NodeDir(v->Node);
  const std::string modUser = dir + "/MODUSER.DAT";
  auto there = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
  auto available = [](const support::SynchronetUser& u) { return u.Credits + u.FreeCredits; };
  std::error_code ec;
  switch (v->On) {
    case Host::kRemoteAccess:
    case Host::kQuickBbs:
      ReadDropFiles(v);
      return;
    case Host::kModUser: {
      support::SynchronetUser& user = users_.at(v->Node);
      const support::SynchronetUser before = user;
      if (there(modUser)) {
        v->Back = support::ApplyModUser(&user, support::ReadFile(modUser));
        v->HostFileRead = true;
        std::filesystem::remove(modUser, ec);
      } else if (v->Planned != Fate::kKill) {
        v->Trouble += "no MODUSER.DAT left; ";
      }
      if (v->Back.OtherChanges != 0 || v->Back.LineTooLong) {
        v->Trouble += "MODUSER.DAT changes more than credits and minutes; ";
      }
      // The file's own figures: what the user gained, and what the host cut at 0.
      v->CallTime = user.MinuteBank - before.MinuteBank - v->Back.MinutesCut;
      const int64_t credits = available(user) - available(before) - v->Back.CreditsCut;
      if (credits % kCreditsPerK != 0) v->Trouble += "MODUSER.DAT line 1 is no whole number of kilobytes; ";
      v->CallK = -credits / kCreditsPerK;
      break;
    }
    case Host::kDoorSys: {
      support::SynchronetUser& user = users_.at(v->Node);
      const support::SynchronetUser before = user;
      const std::string bytes = support::ReadFile(dir + "/DOOR.SYS");
      v->Back = support::ReadBackDoorSys(&user, bytes);
      v->HostFileRead = true;
      v->CallTime = user.MinuteBank - before.MinuteBank;
      v->HostCharged = available(before) - available(user);
      // The door rewrites DOOR.SYS at its start with line 30 as 0, so that the host
      // charges nothing again; only a door killed before that leaves the host's own.
      v->DoorSysAsWritten = bytes == written;
      if (v->DoorSysAsWritten && v->Planned != Fate::kKill) v->Trouble += "DOOR.SYS never rewritten; ";
      if (!v->DoorSysAsWritten && (LineOf(bytes, 30) != "0" || v->HostCharged != 0)) {
        v->Trouble += "DOOR.SYS read back with line 30 \"" + LineOf(bytes, 30) + "\"; ";
      }
      if (there(modUser)) v->Trouble += "a MODUSER.DAT beside DOOR.SYS; ";
      std::filesystem::remove(dir + "/DOOR.SYS", ec);
      break;
    }
    case Host::kMysticDoor32:
    case Host::kMysticDoorSys:
    case Host::kNoModify: {
      const std::string file = v->On == Host::kMysticDoor32 ? "/door32.sys"
                               : v->On == Host::kNoModify   ? "/DOOR32.SYS"
                                                            : "/DOOR.SYS";
      if (support::ReadFile(dir + file) != written) v->Trouble += "the door changed " + file.substr(1) + "; ";
      if (there(modUser)) v->Trouble += "a MODUSER.DAT for a host that reads none; ";
      std::filesystem::remove(dir + file, ec);
      break;
    }
  }
}

// Starts the door of node as its host starts it: on RemoteAccess with the caller's
// socket named by LT_COM1 and no terminal; on Synchronet's Socket I/O with the socket
// at the descriptor DOOR32.SYS names and LT_COM1 unset; on a pty as the door's
// controlling terminal, standard input and output. Synchronet passes the user's
// minute bank and available credits (%M, %$) on the command line.
pid_t Soak::StartDoor(int node, int lineFd) {
  const Host host = HostOf(node);
  const std::string binary = std::string(VORN_BINARY_DIR) + "/vorn";
  std::vector<std::string> args = {binary, "/N" + TwoDigits(node)};
  if (host == Host::kModUser) {
    const support::SynchronetUser& u = users_.at(node);
    args.push_back("/M" + std::to_string(u.MinuteBank));
    args.push_back("/C" + std::to_string(u.Credits + u.FreeCredits));
    // The sysop says to ignore events, which DOOR32.SYS does not tell; but on one node.
    if (node != kNoEventNode) args.push_back("/E");
  }
  std::vector<std::string> env = env_;
  const bool dropFiles = host == Host::kRemoteAccess || host == Host::kQuickBbs;
  if (dropFiles) env.push_back("LT_COM1=socket:" + std::to_string(lineFd));
  // Everything the child needs is made before the fork: other threads start doors too.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = dir_.Path();
  const std::string errPath = NodeDir(node) + "/stderr.txt";
  const bool pty = OnPty(host);

  const pid_t pid = fork();
  if (pid == 0) {
    // The caller's line is kept across exec; the error output kept for the report;
    // without a pty no keyboard, and the local screen thrown away.
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (pty) {
      setsid();
      ioctl(lineFd, TIOCSCTTY, 0);
      dup2(lineFd, 0);
      dup2(lineFd, 1);
    } else {
      dup2(null, 0);
      dup2(null, 1);
    }
    if (err >= 0) dup2(err, 2);
    if (!pty && (dropFiles || lineFd == kSocketHandle)) {
      fcntl(lineFd, F_SETFD, 0);
    } else if (!pty) {
      dup2(lineFd, kSocketHandle);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// A pty as a host gives one to a door, 80 x 25, both sides closed on exec: false when
// none can be had.
bool OpenPty(int* master, int* slave, std::string* slaveName) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0) return false;
  char name[128];
  if (grantpt(*master) != 0 || unlockpt(*master) != 0 || ptsname_r(*master, name, sizeof name) != 0 ||
      (*slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    close(*master);
    return false;
  }
  winsize size{25, 80, 0, 0};
  ioctl(*master, TIOCSWINSZ, &size);
  *slaveName = name;
  return true;
}

// One visit: the door started on a fresh socket with fresh drop files, the caller's
// keys typed as the prompts come, and the visit ended by the caller's Q, a hang-up or
// a kill at the moment the fate chose.
Visit Soak::RunVisit(int node, bool sysop, std::mt19937_64& random) {
  Visit v;
  v.Node = node;
  v.On = HostOf(node);
  v.Account = sysop ? "Sam Sysop" : AccountOf(node);
  std::string written;  // a Linux host's drop file as it wrote it
  if (sysop) {
    WriteDropFiles(node, "SAM", "SYSOP");
  } else if (v.On == Host::kRemoteAccess || v.On == Host::kQuickBbs) {
    WriteDropFiles(node, "SOAK", Letter(node));
  } else {
    written = WriteHostDropFile(node);
  }

  // The fate: most visits quit; some hang up and, when asked for, some are killed,
  // after a chosen number of sends and a pause of up to 30 ms (up to 300 ms from the
  // door's start, when it reads its files, posts the automatic deposits and loads the
  // account).
  const int roll = static_cast<int>(random() % 100);
  v.Planned = sysop ? Fate::kQuit
              : roll < 20 && kills_ ? Fate::kKill
              : roll < 40           ? Fate::kHangUp
                                    : Fate::kQuit;
  const int moves = 1 + static_cast<int>(random() % 6);
  const int endAtSend = static_cast<int>(random() % (moves * 5 + 2));
  const int pauseUs = static_cast<int>(random() % (endAtSend == 0 ? 300000 : 30000));
  const bool wholeHangUp = random() % 2 == 0;

  int fds[2];
  std::string slaveName;
  if (OnPty(v.On) ? !OpenPty(&fds[0], &fds[1], &slaveName)
                  : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    v.Trouble = "no line for the caller";
    return v;
  }
  const pid_t pid = StartDoor(node, fds[1]);
  close(fds[1]);
  CallerLine c(fds[0], pid, slaveName);

  int sends = 0;
  bool ended = false;  // the fate has come
  std::optional<Move> typed;  // the movement whose last key has gone, not yet confirmed
  std::size_t typedAt = 0;
  // A kill stops the door first, so that what it had read of the caller's keys can
  // be seen at the moment it dies.
  int endedStatus = -1;  // the door's end, when it came before the kill
  auto fate = [&] {
    if (v.Planned == Fate::kQuit || ended || sends < endAtSend) return;
    ended = true;
    usleep(static_cast<useconds_t>(pauseUs));
    if (v.Planned == Fate::kKill) {
      kill(pid, SIGSTOP);
      int status = 0;
      if (waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status)) endedStatus = status;
      v.KeysUnread = c.Unread();
      kill(pid, SIGKILL);
    } else {
      c.HangUp(wholeHangUp);
    }
  };
  auto send = [&](const std::string& keys) {
    if (ended) return;
    c.Send(keys);
    ++sends;
    fate();
  };
  fate();

  const char* confirmations[] = {"Recording transaction...", "Transferred "};
  auto confirm = [&](const Move& m) {
    v.Confirmed.push_back(m);
    typed.reset();
  };
  // Types the amount of a movement whose prompt has come (its offer in the text
  // before it): up to 9, never more than offered; nothing when nothing is.
  auto amount = [&](int64_t offer) -> int {
    if (offer < 1) return -1;
    return static_cast<int>(random() % static_cast<uint64_t>(std::min<int64_t>(offer, 9) + 1));
  };

  // The menu's prompt, waited for unless an operation the door refused before its
  // amount has already brought it back (its wait took the prompt).
  bool atMenu = false;
  auto menu = [&] {
    const bool there = atMenu || c.WaitForAny({"Transaction: "}) == 0;
    atMenu = false;
    return there;
  };

  for (int i = 0; !ended && i < moves; ++i) {
    if (!menu()) break;
    if (sysop && i == 0) {
      // Half-way through the soak: mark the accounts to purge and purge them.
      send("*");
      if (c.WaitForAny({"Select: "}) != 0) break;
      send("D");
      if (c.WaitForAny({"Enter user name to delete: "}) != 0) break;
      send("GONE\r");
      bool ok = true;
      for (;;) {
        const int got = c.WaitForAny({"... [y,N,q]: ", "Select: "});
        if (got == 0) {
          send("Y");
          continue;
        }
        ok = got == 1;
        break;
      }
      if (!ok) break;
      send("Q");
      if (c.WaitForAny({"Purging deleted accounts...."}) != 0) break;
      purged_done_ = true;
      continue;
    }
    const int op = static_cast<int>(random() % 7);
    const char kinds[] = "DdWwPTt";
    Move m;
    m.Kind = kinds[op];
    // The host's side: where it cannot take the movement, the door says why and asks
    // no amount; where it can, it says nothing of the host.
    const char* refusal = HostRefusal(node, m.Kind);
    auto hostSide = [&](int got) {
      const bool hostSaid = got == 1 && c.Before().find("The BBS ") != std::string::npos;
      v.HostRefusals += hostSaid;
      if (refusal && got == 0) {
        v.Trouble += std::string("offered ") + m.Kind + ", which the host cannot take back; ";
      } else if (got == 1 && (refusal ? c.Before().find(refusal) == std::string::npos : hostSaid)) {
        v.Trouble += std::string("back at the menu after ") + m.Kind + " with \"" + c.Before() + "\"; ";
      }
    };
    if (m.Kind == 'P') {
      send("P");
      const int got = c.WaitForAny({" Purchase how much: ", "Transaction: "});
      hostSide(got);
      if (got != 0) {
        if (got == 1) {
          atMenu = true;
          continue;
        }
        break;
      }
      m.Amount = amount(NumberAfter(c.Before(), " There are "));
    } else {
      const bool transfer = m.Kind == 'T' || m.Kind == 't';
      send(m.Kind == 'D' || m.Kind == 'd' ? "D" : m.Kind == 'W' || m.Kind == 'w' ? "W" : "T");
      if (c.WaitForAny({"Choice: "}) != 0) break;
      send(m.Kind == 'D' || m.Kind == 'W' || m.Kind == 'T' ? "T" : "K");
      const std::string prompt = !transfer       ? "how much: "
                                 : m.Kind == 'T' ? "Transfer how much: "
                                                 : "Transfer how many: ";
      const int got = c.WaitForAny({prompt, "Transaction: "});
      hostSide(got);
      if (got != 0) {
        if (got == 1) {
          atMenu = true;
          continue;
        }
        break;
      }
      m.Amount = amount(NumberAfter(c.Before(), transfer ? "Transfer up to " : "There are "));
      if (transfer && m.Amount == 0) m.Amount = 1;
    }
    if (m.Amount < 0) {
      send("\r");
      continue;
    }
    if (m.Kind == 'T' || m.Kind == 't') {
      int to = 1 + static_cast<int>(random() % (kNodes - 1));
      if (to >= node) ++to;
      m.To = AccountOf(to);
      send(std::to_string(m.Amount) + "\r");
      if (c.WaitForAny({"transfer to: "}) != 0) break;
      send("SOAK " + Letter(to) + "\r");
      if (c.WaitForAny({"Transfer to " + m.To + "? [y,n]: "}) != 0) break;
      typed = m;
      typedAt = c.Size();
      send("Y");
    } else {
      typed = m;
      typedAt = c.Size();
      send(std::to_string(m.Amount) + "\r");
    }
    if (ended) break;
    const int got = c.WaitForAny({confirmations[0], confirmations[1], "Illegal value!"});
    if (got == 0 || got == 1) {
      confirm(m);
    } else if (got == 2) {
      typed.reset();  // refused: nothing moved
    } else {
      break;
    }
  }

  if (!ended && v.Planned == Fate::kQuit) {
    if (menu()) c.Send("Q");
  } else if (!ended) {
    // The visit ran out of movements before its fate's moment: it comes now.
    sends = endAtSend;
    fate();
  }
  // What the door sent before it ended tells whether the last movement was made.
  c.ReadToEnd();
  if (typed && c.Contains(typed->Kind == 'T' || typed->Kind == 't' ? confirmations[1]
                                                                    : confirmations[0],
                          typedAt)) {
    confirm(*typed);
  }
  v.Unconfirmed = typed;
  // Keys the door never read began nothing.
  if (v.KeysUnread && v.Planned == Fate::kKill && v.Unconfirmed) {
    v.Unconfirmed.reset();
    v.NotBegun = true;
  }
  if (c.TimedOut()) {
    v.Trouble += "the door stopped answering; ";
    kill(pid, SIGKILL);
  }
  c.Close();

  // The door's end, with a generous deadline (a door that never ends is a failure).
  int status = endedStatus;
  const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
  while (endedStatus < 0 && waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      v.Trouble += "the door did not end; ";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(2000);
  }
  v.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // What came: a fate whose moment never came (the door ended first) is the door's
  // own end.
  if (!ended || endedStatus >= 0) v.Planned = Fate::kQuit;
  const bool killed = v.Planned == Fate::kKill;
  // A pty hung up before anything was typed may find the door so early that it has no
  // handler for the terminal's SIGHUP yet: the signal ends it before it has begun.
  const bool hungUpUnborn = OnPty(v.On) && v.Planned == Fate::kHangUp && endAtSend == 0 &&
                            WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
  if (v.ExitCode < 0 && !killed && !hungUpUnborn) {
    v.Trouble += "ended by signal " + std::to_string(WTERMSIG(status)) + "; ";
  }
  // A visit ends by the caller's Q (0), the carrier lost (1) or, rarely, a record
  // lock another node held too long (9); anything else is a failure.
  if (v.ExitCode > 1 && v.ExitCode != 9) v.Trouble += "exit code " + std::to_string(v.ExitCode) + "; ";
  if (v.ExitCode == 0 && v.Planned == Fate::kQuit && !c.Contains("Thank You For Using ", 0)) {
    v.Trouble += "no closing lines; ";
  }
  // A plain socket (LT_COM1=socket:N, or Synchronet's, whose host has decoded the
  // caller's telnet and escapes the door's output itself) carries no telnet of the door's.
  if (!OnPty(v.On) && c.Byte255Seen()) v.Trouble += "a byte 255 sent on a plain socket; ";
  ReadHostSide(&v, written);
  if (!v.Trouble.empty()) {
    v.Trouble += "the caller saw: " + c.Output().substr(c.Output().size() > 600 ? c.Output().size() - 600 : 0);
    v.Trouble += "\nstandard error: " + support::ReadFile(NodeDir(node) + "/stderr.txt");
  }
  return v;
}

void Soak::RunNode(int node) {
  std::mt19937_64 random(seed_ * 1000003 + static_cast<uint64_t>(node));
  while (!stop_) {
    const bool sysop = node == kSysopNode && purgeDue_ && !purged_done_;
    Visit v = RunVisit(node, sysop, random);
    std::lock_guard<std::mutex> lock(mu_);
    visits_.push_back(std::move(v));
  }
}

// The other program of the BBS: leaves a DEDIDIV.EXT whenever none is waiting (link()
// never replaces a file), every 100 ms or so, until the nodes stop. Only the files it
// published count.
void Soak::RunDeposits() {
  std::mt19937_64 random(seed_ * 7919 + 1);
  for (int f = 0; !stop_; ++f) {
    std::string text;
    std::map<std::string, int64_t> amounts;
    const int lines = 2 + static_cast<int>(random() % 6);
    for (int l = 0; l < lines; ++l) {
      const int pick = static_cast<int>(random() % (kNodes + 3));
      std::string name = pick < kNodes ? AccountOf(pick + 1) : "Extra " + std::to_string(pick - kNodes);
      const int minutes = static_cast<int>(random() % 41);
      amounts[name] += minutes;
      if (l % 2) {
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      text += name + ":" + std::to_string(minutes) + "\r\n";
    }
    const std::string tmp = dir_ / ("deposit.tmp" + std::to_string(f));
    support::WriteFile(tmp, text);
    bool published = false;
    while (!stop_ && !(published = link(tmp.c_str(), (dir_ / "DEDIDIV.EXT").c_str()) == 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unlink(tmp.c_str());
    if (!published) break;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& [name, minutes] : amounts) posted_[name] += minutes;
      ++depositFiles_;
      depositLines_ += lines;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 100));
  }
}

void Soak::Run() {
  began_ = Clock::now();
  std::vector<std::thread> threads;
  for (int node = 1; node <= kNodes; ++node) threads.emplace_back([this, node] { RunNode(node); });
  std::thread deposits([this] { RunDeposits(); });
  const auto end = began_ + std::chrono::duration<double>(seconds_);
  while (Clock::now() < end || !purged_done_) {
    if (Clock::now() > began_ + std::chrono::duration<double>(seconds_ / 2)) purgeDue_ = true;
    if (Clock::now() > end + std::chrono::seconds(kWaitSeconds)) break;  // the purge never came
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop_ = true;
  for (std::thread& t : threads) t.join();
  deposits.join();
  ranSeconds_ = std::chrono::duration<double>(Clock::now() - began_).count();
}

// ---------------------------------------------------------------------------------
// The books.

// What a killed visit's movement in the middle of being made may have left. The door
// makes a movement's parts in this order, writing nothing to the caller between
// them: the mover's record, then the other side (the call in the drop files, or the
// receiver's record), then the journal entry. So a kill leaves a prefix: nothing, the
// record alone, or the record and the other side (its entry then all that is
// missing). The order errs one way only: a deposit cut after its record part is in
// the account and still on the call (minutes or kilobytes made, to the caller's
// good); a withdrawal, a purchase or a transfer cut there has left the account and
// reached neither the call nor the receiver (lost to the caller). Nothing else is
// allowed: never the other side without the record, never an entry without both, and
// at most the one movement whose last key was typed when the kill came. A hang-up
// leaves none of these: the door notices it only when it next writes to the caller,
// with the movement whole or not begun.
//
// On Synchronet the call's side is what the host reads back: MODUSER.DAT, whose line 9
// (minutes) and line 1 (credits) the door rewrites whole in one step after every
// movement, or DOOR.SYS line 42 the same way. So the file as the kill found it holds
// the movement in flight or not, as EXITINFO.BBS does, and the host applies it
// however the door ended. On a host that reads nothing back only transfers move.
struct InFlight {
  std::string Mover;
  Move M;
  bool Killed = false;
  bool CallReached = false;  // the drop files show the call's part
};

void Soak::Reconcile() {
  const std::string seedText = "seed " + std::to_string(seed_);
  SCOPED_TRACE(seedText);
  for (const Visit& v : visits_) {
    EXPECT_TRUE(v.Trouble.empty()) << "node " << v.Node << ": " << v.Trouble;
  }
  EXPECT_TRUE(purged_done_) << "the sysop's purge did not run";

  // What the nodes left waiting is posted by one more run, as at the next call.
  support::WriteDorInfo(e2e::Caller("SOAK", "A", "COM0"), NodeDir(1) + "/DORINFO1.DEF");
  support::WriteExitInfo(support::ExitInfo{}, NodeDir(1) + "/EXITINFO.BBS");
  const e2e::RunResult last = e2e::RunVorn(dir_.Path(), {"/N01", "/I"});
  EXPECT_EQ(7, last.ExitCode) << last.Out << last.Err;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(0u, name.rfind("DEDIDIV", 0)) << name << " left: lines not posted";
    EXPECT_NE("VORN.$$$", name);
  }

  // vorncheck over the bank: nothing wrong in any file.
  const e2e::RunResult check = e2e::RunTool("vorncheck", dir_.Path(), {});
  EXPECT_EQ(0, check.ExitCode) << check.Out << check.Err;
  EXPECT_TRUE(support::Contains(check.Out, "\nNo findings.\n")) << check.Out;

  // VORN.DAT: whole records, each name once, the purged accounts gone.
  EXPECT_EQ(0, support::SizeOf(dir_ / "VORN.DAT") % kAccountRecordSize);
  std::map<std::string, AccountRecord> accounts;
  for (const AccountRecord& r : support::ReadAccounts(dir_ / "VORN.DAT")) {
    EXPECT_TRUE(accounts.emplace(r.AccountName.str(), r).second) << "twice: " << r.AccountName.str();
    EXPECT_FALSE(r.Deleted) << r.AccountName.str();
  }
  for (const std::string& gone : purged_) EXPECT_EQ(0u, accounts.count(gone)) << gone;

  // BankBook.Dat: whole entries, each one a movement of a soak caller.
  EXPECT_EQ(0, support::SizeOf(dir_ / "BankBook.Dat") % kBankBookEntrySize);
  std::map<std::string, std::multiset<Move>> journal;  // by mover
  int64_t entries = 0;
  for (const BankBookEntry& e : support::ReadJournal(dir_ / "BankBook.Dat")) {
    Move m;
    const std::string name = e.EntryName.str();
    EXPECT_TRUE(MoveOfEntry(e, &m) && start_.count(name) && !purged_.count(name))
        << "an entry no visit made: " << name << " " << e.Description.str() << " "
        << e.TimeAmount << " " << e.KBytesAmount;
    journal[name].insert(m);
    ++entries;
  }

  // Every movement the door confirmed is in the journal once; what else the journal
  // holds is the movement in flight of a visit that ended without its confirmation,
  // which was then made whole.
  std::vector<InFlight> inFlight;
  std::map<std::string, std::pair<int64_t, int64_t>> residual;  // account: time, K
  auto takeOff = [&](const std::string& mover, const Move& m) {
    const Effect e = EffectOf(m);
    residual[mover].first -= e.AccountTime;
    residual[mover].second -= e.AccountK;
    if (!m.To.empty()) {
      residual[m.To].first -= e.ReceiverTime;
      residual[m.To].second -= e.ReceiverK;
    }
  };
  int kills = 0, hangUps = 0, quits = 0, lockEnds = 0;
  int64_t confirmed = 0;
  // First what each visit confirmed, and the call's figures that leaves to explain.
  std::vector<Effect> unexplained(visits_.size());
  for (std::size_t i = 0; i < visits_.size(); ++i) {
    const Visit& v = visits_[i];
    SCOPED_TRACE("node " + std::to_string(v.Node) + " visit of " + v.Account);
    kills += v.Planned == Fate::kKill;
    hangUps += v.Planned == Fate::kHangUp;
    quits += v.Planned == Fate::kQuit;
    lockEnds += v.ExitCode == 9;
    std::multiset<Move>& mine = journal[v.Account];
    unexplained[i].CallTime = v.CallTime;
    unexplained[i].CallK = v.CallK;
    for (const Move& m : v.Confirmed) {
      auto it = mine.find(m);
      EXPECT_TRUE(it != mine.end()) << "confirmed but not journalled: " << m.Text();
      if (it != mine.end()) mine.erase(it);
      const Effect e = EffectOf(m);
      unexplained[i].CallTime -= e.CallTime;
      unexplained[i].CallK -= e.CallK;
      ++confirmed;
    }
  }
  // Then the movements that were typed when a visit ended unconfirmed: each is in the
  // journal at most once. One whose call's part the drop files show comes first; a
  // hung-up visit's before a killed one's (a hang-up leaves it whole or not begun,
  // a kill may leave it in part), so that identical movements are told apart as
  // generously as the rules allow.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < visits_.size(); ++i) {
    if (visits_[i].Unconfirmed) order.push_back(i);
  }
  auto shows = [&](std::size_t i) {
    const Effect e = EffectOf(*visits_[i].Unconfirmed);
    return unexplained[i].CallTime == e.CallTime && unexplained[i].CallK == e.CallK;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool sa = shows(a), sb = shows(b);
    if (sa != sb) return sa;
    return visits_[a].Planned == Fate::kHangUp && visits_[b].Planned != Fate::kHangUp;
  });
  std::vector<bool> madeWhole(visits_.size(), false);
  for (std::size_t i : order) {
    const Visit& v = visits_[i];
    std::multiset<Move>& mine = journal[v.Account];
    auto it = mine.find(*v.Unconfirmed);
    // The entry is the last part: a movement journalled has its call's part too.
    if (it != mine.end() && shows(i)) {
      mine.erase(it);
      madeWhole[i] = true;
      const Effect e = EffectOf(*v.Unconfirmed);
      unexplained[i].CallTime -= e.CallTime;
      unexplained[i].CallK -= e.CallK;
      ++confirmed;
    }
  }
  for (std::size_t i = 0; i < visits_.size(); ++i) {
    const Visit& v = visits_[i];
    SCOPED_TRACE("node " + std::to_string(v.Node) + " visit of " + v.Account);
    // The call's figures in the drop files: every movement made, and the call's part
    // of a killed visit's movement in flight.
    const int64_t dTime = unexplained[i].CallTime, dK = unexplained[i].CallK;
    const bool killed = v.Planned == Fate::kKill;
    const bool inFlightHere = v.Unconfirmed && !madeWhole[i] && killed;
    bool callReached = false;
    if (inFlightHere && (dTime != 0 || dK != 0)) {
      callReached = shows(i);
      EXPECT_TRUE(callReached) << "the call moved by " << dTime << " minutes, " << dK
                               << " K beyond the journal; in flight: " << v.Unconfirmed->Text();
    } else {
      EXPECT_EQ(0, dTime) << "the call's minutes against the journal";
      EXPECT_EQ(0, dK) << "the call's kilobytes against the journal";
    }
    // DORINFO1.DEF follows EXITINFO.BBS, unless a kill came between the two.
    EXPECT_TRUE(v.DropFilesAgree || (killed && v.Unconfirmed &&
                                     (v.Unconfirmed->Kind == 'D' || v.Unconfirmed->Kind == 'W')))
        << "DORINFO1.DEF and EXITINFO.BBS disagree";
    if (inFlightHere) inFlight.push_back({v.Account, *v.Unconfirmed, true, callReached});
  }
  for (const auto& [mover, left] : journal) {
    for (const Move& m : left) ADD_FAILURE() << "journalled but made by no visit: " << mover << " " << m.Text();
  }

  // The accounts: the start, plus the automatic deposits, plus every journalled
  // movement; what is left over must be the parts of movements in flight.
  for (const auto& [name, rec] : accounts) {
    if (!start_.count(name) && name.rfind("Extra ", 0) != 0) ADD_FAILURE() << "an account nobody made: " << name;
    residual[name].first += rec.TimeBalance;
    residual[name].second += rec.KBytesBalance;
  }
  for (const auto& [name, balances] : start_) {
    if (purged_.count(name)) continue;
    residual[name].first -= balances.first;
    residual[name].second -= balances.second;
  }
  for (const auto& [name, minutes] : posted_) residual[name].first -= minutes;
  for (const BankBookEntry& e : support::ReadJournal(dir_ / "BankBook.Dat")) {
    Move m;
    if (MoveOfEntry(e, &m)) takeOff(e.EntryName.str(), m);
  }
  for (const std::string& gone : purged_) residual.erase(gone);

  // Each movement in flight: its mover's record part, and (unless the drop files
  // show it) the other side's. The call's part reached means the record's had.
  UnitBooks minutes, kilobytes;
  for (const auto& [name, r] : residual) {
    minutes.Residue[name] = r.first;
    kilobytes.Residue[name] = r.second;
  }
  for (const InFlight& f : inFlight) {
    const Effect e = EffectOf(f.M);
    UnitBooks& books = e.AccountTime != 0 || e.ReceiverTime != 0 ? minutes : kilobytes;
    const int64_t part = e.AccountTime != 0 ? e.AccountTime : e.AccountK;
    if (f.CallReached) {
      books.Residue[f.Mover] -= part;
    } else if (f.M.To.empty()) {
      books.Parts[f.Mover].push_back(part);
    } else {
      books.Transfers.push_back({f.Mover, f.M.To, -part});
    }
  }
  std::string why;
  if (!Balances(minutes, &why) || !Balances(kilobytes, &why)) {
    std::string report;
    for (const auto& [name, r] : residual) {
      if (r.first != 0 || r.second != 0) {
        report += "\n  " + name + ": " + std::to_string(r.first) + " minutes, " +
                  std::to_string(r.second) + " K unaccounted for";
      }
    }
    for (const InFlight& f : inFlight) report += "\n  in flight: " + f.Mover + " " + f.M.Text();
    ADD_FAILURE() << "the books do not balance (" << why << "):" << report;
  }

  // The whole books, across every host: the accounts, the Synchronet users' minute
  // banks and credits, and what the RemoteAccess calls' drop files hold beyond what
  // they were given, against the start, the automatic deposits, the accounts purged
  // and the minutes the purchases turned into kilobytes (those journalled, and those
  // in flight whose call's part was made). What is left over may only be record parts
  // of the movements in flight (a deposit's record alone makes its amount, a
  // withdrawal's, purchase's or transfer's loses it), each at most once; and no user
  // was cut at 0 by the host, which would have made minutes or credits out of nothing.
  int64_t accountTime = 0, accountK = 0, startTime = 0, startK = 0, postedTime = 0;
  for (const auto& [name, rec] : accounts) {
    accountTime += rec.TimeBalance;
    accountK += rec.KBytesBalance;
  }
  for (const auto& [name, balances] : start_) {
    if (purged_.count(name)) continue;
    startTime += balances.first;
    startK += balances.second;
  }
  for (const auto& [name, minutes] : posted_) postedTime += minutes;
  int64_t callTime = 0, callCredits = 0, charged = 0, cutMinutes = 0, cutCredits = 0;
  int modUsers = 0, doorSyses = 0, doorSysesAsWritten = 0;
  for (const Visit& v : visits_) {
    if (SetOf(v.On) == kDropFileSet) {
      callTime += v.CallTime;
      callCredits -= v.CallK * kCreditsPerK;  // downloaded today: the allowance less
    }
    charged += v.HostCharged;
    cutMinutes += v.Back.MinutesCut;
    cutCredits += v.Back.CreditsCut;
    modUsers += v.HostFileRead && v.On == Host::kModUser;
    doorSyses += v.HostFileRead && v.On == Host::kDoorSys;
    doorSysesAsWritten += v.DoorSysAsWritten;
    if (v.Back.MinutesCut != 0 || v.Back.CreditsCut != 0) {
      ADD_FAILURE() << "node " << v.Node << ": the host cut " << v.Back.MinutesCut << " minutes and "
                    << v.Back.CreditsCut << " credits at 0 reading back a visit of " << v.Account;
    }
  }
  int64_t userTime = 0, userCredits = 0;
  for (const auto& [node, u] : users_) {
    const support::SynchronetUser& s = startUsers_.at(node);
    userTime += u.MinuteBank - s.MinuteBank;
    userCredits += u.Credits + u.FreeCredits - s.Credits - s.FreeCredits;
  }
  int64_t bought = 0;
  for (const BankBookEntry& e : support::ReadJournal(dir_ / "BankBook.Dat")) {
    Move m;
    if (MoveOfEntry(e, &m) && m.Kind == 'P') bought += m.Amount;
  }
  for (const InFlight& f : inFlight) {
    if (f.CallReached && f.M.Kind == 'P') bought += f.M.Amount;
  }
  // The host's own charge of DOOR.SYS line 30 left the books through the host: it is
  // counted back in.
  const int64_t offTime = accountTime + userTime + callTime - (startTime + postedTime - kPrice * bought);
  const int64_t offCredits = accountK * kCreditsPerK + userCredits + callCredits + charged -
                             (startK + bought) * kCreditsPerK;
  EXPECT_EQ(0, offCredits % kCreditsPerK) << "credits off by no whole number of kilobytes: " << offCredits;
  UnitBooks wholeTime, wholeK;
  wholeTime.Residue["the books"] = offTime;
  wholeK.Residue["the books"] = offCredits / kCreditsPerK;
  for (const InFlight& f : inFlight) {
    if (f.CallReached) continue;
    const Effect e = EffectOf(f.M);
    if (e.AccountTime != 0) wholeTime.Parts["the books"].push_back(e.AccountTime);
    if (e.AccountK != 0) wholeK.Parts["the books"].push_back(e.AccountK);
  }
  if (!Balances(wholeTime, &why) || !Balances(wholeK, &why)) {
    ADD_FAILURE() << "the whole books are off by " << offTime << " minutes and " << offCredits
                  << " credits (" << why << ")";
  }

  // By node set: the visits, the movements made, the fates, the host's refusals.
  struct SetFigures {
    int Visits = 0, Kills = 0, HangUps = 0, Refusals = 0, Transfers = 0;
    int64_t Moves = 0;
  } sets[kNodeSets];
  for (std::size_t i = 0; i < visits_.size(); ++i) {
    const Visit& v = visits_[i];
    SetFigures& f = sets[SetOf(v.On)];
    ++f.Visits;
    f.Kills += v.Planned == Fate::kKill;
    f.HangUps += v.Planned == Fate::kHangUp;
    f.Refusals += v.HostRefusals;
    f.Moves += static_cast<int64_t>(v.Confirmed.size()) + madeWhole[i];
    std::vector<Move> made = v.Confirmed;
    if (madeWhole[i]) made.push_back(*v.Unconfirmed);
    for (const Move& m : made) f.Transfers += m.Kind == 'T' || m.Kind == 't';
  }

  // How the visits that ended with a movement typed and unconfirmed came out.
  int killedWhole = 0, hungUpWhole = 0, hungUpNone = 0, callReached = 0, notBegun = 0;
  for (std::size_t i = 0; i < visits_.size(); ++i) {
    notBegun += visits_[i].NotBegun;
    if (!visits_[i].Unconfirmed) continue;
    if (visits_[i].Planned == Fate::kKill) killedWhole += madeWhole[i];
    if (visits_[i].Planned == Fate::kHangUp) (madeWhole[i] ? hungUpWhole : hungUpNone) += 1;
  }
  for (const InFlight& f : inFlight) callReached += f.CallReached;
  std::printf(
      "soak (%s): %zu visits on %d nodes in %.1f s: %lld movements (%lld journal entries); "
      "%d killed, %d hung up, %d quit, %d ended by a lock held too long; %d DEDIDIV.EXT files "
      "of %d lines posted.\n"
      "  movements unconfirmed at a kill: %d not begun (the door had not read their keys), "
      "%d made whole, %zu in flight (%d with the call's part made); at a hang-up: %d made "
      "whole, %d not begun\n",
      seedText.c_str(), visits_.size(), kNodes, ranSeconds_, static_cast<long long>(confirmed),
      static_cast<long long>(entries), kills, hangUps, quits, lockEnds, depositFiles_,
      depositLines_, notBegun, killedWhole, inFlight.size(), callReached, hungUpWhole, hungUpNone);
  for (int k = 0; k < kNodeSets; ++k) {
    std::printf("  %s: %d visits, %lld movements (%d of them transfers), %d killed, %d hung up, "
                "%d operations refused by the host's side\n",
                kSetNames[k], sets[k].Visits, static_cast<long long>(sets[k].Moves), sets[k].Transfers,
                sets[k].Kills, sets[k].HangUps, sets[k].Refusals);
  }
  std::printf(
      "  Synchronet read back %d MODUSER.DAT and %d DOOR.SYS (%d of them as the host wrote it, the "
      "door killed first: line 30 charged again, %lld credits); the users' minute banks %+lld, "
      "credits %+lld; cut at 0 by the host: %lld minutes, %lld credits\n"
      "  the whole books: %lld minutes and %lld K beyond the journal (the record parts of "
      "movements in flight); %lld K bought with %lld minutes\n",
      modUsers, doorSyses, doorSysesAsWritten, static_cast<long long>(charged),
      static_cast<long long>(userTime), static_cast<long long>(userCredits),
      static_cast<long long>(cutMinutes), static_cast<long long>(cutCredits),
      static_cast<long long>(offTime), static_cast<long long>(offCredits / kCreditsPerK),
      static_cast<long long>(bought), static_cast<long long>(bought * kPrice));
}

// The reconciliation's own rules: what the movements in flight may explain, and what
// no prefix of them can.
TEST(SoakBooks, WhatMovementsInFlightMayExplain) {
  struct Case {
    const char* what;
    UnitBooks books;
    bool balances;
  };
  const Case cases[] = {
      {"nothing left over", {{{"A", 0}}, {}, {}}, true},
      {"left over with nothing in flight", {{{"A", 3}}, {}, {}}, false},
      {"a deposit's record part", {{{"A", 5}}, {{"A", {5, 2}}}, {}}, true},
      {"two of three parts", {{{"A", -3}}, {{"A", {-1, -2, 4}}}, {}}, true},
      {"more than the parts make", {{{"A", 8}}, {{"A", {5, 2}}}, {}}, false},
      {"a transfer not begun", {{{"A", 0}, {"B", 0}}, {}, {{"A", "B", 4}}}, true},
      {"a transfer's debit alone", {{{"A", -4}, {"B", 0}}, {}, {{"A", "B", 4}}}, true},
      {"a transfer whole", {{{"A", -4}, {"B", 4}}, {}, {{"A", "B", 4}}}, true},
      {"a credit without its debit", {{{"A", 0}, {"B", 4}}, {}, {{"A", "B", 4}}}, false},
      {"a chain of transfers",
       {{{"A", -4}, {"B", 1}, {"C", 3}}, {}, {{"A", "B", 4}, {"B", "C", 3}}},
       true},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(c.balances, Balances(c.books, &why)) << c.what << ": " << why;
  }
}

uint64_t SeedFromEnvironment() {
  const char* text = std::getenv("VORN_SOAK_SEED");
  if (text && *text) return std::strtoull(text, nullptr, 10);
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007u;
}

double SecondsFromEnvironment(double fallback) {
  const char* text = std::getenv("VORN_SOAK_SECONDS");
  return text && *text ? std::strtod(text, nullptr) : fallback;
}

TEST(Soak, NodesOfThreeHostsKilledAndHungUpKeepTheBooks) {
  const uint64_t seed = SeedFromEnvironment();
  std::printf("soak seed %llu (VORN_SOAK_SEED=%llu repeats its choices)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  const char* kills = std::getenv("VORN_SOAK_KILLS");
  Soak soak(seed, SecondsFromEnvironment(3.0), !(kills && std::string(kills) == "0"));
  ASSERT_NO_FATAL_FAILURE(soak.SetUp());
  soak.Run();
  soak.Reconcile();
}

}  // namespace
