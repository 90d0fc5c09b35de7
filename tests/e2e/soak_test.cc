// Sixteen nodes at once for a while: on each, one visit after another of the built
// `vorn`, its caller on a connected socket (LT_COM1=socket:N) doing a random mix of
// deposits, withdrawals, transfers to the others and purchases; some visits killed
// with SIGKILL at random moments, some hung up in the middle of a dialogue. Among
// them another program leaves DEDIDIV.EXT files, and the sysop marks accounts and
// purges them on one of the nodes. Three nodes are a QuickBBS, whose EXITINFO.BBS the
// door converts and converts back.
//
// Afterwards the books are balanced exactly (Reconcile below): no account twice, no
// record damaged, BankBook.Dat whole entries that the visits made, every line of the
// DEDIDIV.EXT files posted once, and every minute and kilobyte accounted for between
// VORN.DAT, the journal and the drop files each visit left, beyond the one movement a
// killed visit may have had in the middle of being made. vorncheck finds nothing.
//
// The run is short in the suite. VORN_SOAK_SECONDS makes it longer and VORN_SOAK_SEED
// repeats the choices of an earlier run (its random seed is printed at the start, and with
// every failure); tools/soak.sh runs it so and prints the figures.
#include <fcntl.h>
#include <linux/sockios.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 16;
constexpr int kQuickBbsFrom = 13;  // nodes 13 to 15 write QuickBBS 2.75 drop files
constexpr int kSysopNode = 16;     // where the sysop purges, once, half-way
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
  // The call as the drop files say after the visit, less what they said before.
  int64_t CallTime = 0, CallK = 0;
  bool DropFilesAgree = true;  // DORINFO1.DEF's line 12 says EXITINFO.BBS's time
  std::string Trouble;         // why the visit itself failed, when it did
};

// The door's end of the visit, seen from the caller's end of the socket.
class SocketCaller {
 public:
  SocketCaller(int fd, pid_t pid) : fd_(fd), pid_(pid) {}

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
    if (hungUp_) return;
    if (send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(keys.size())) {
      closed_ = true;
    }
  }

  // Everything the door sends until it closes its end (it has ended).
  void ReadToEnd() {
    const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!closed_ && Clock::now() < deadline) Read(100);
  }

  // The caller hangs up: the whole connection, or only the caller's half so that
  // what the door still sends can be read.
  void HangUp(bool whole) {
    hungUp_ = true;
    if (whole) {
      shutdown(fd_, SHUT_RDWR);
      closed_ = true;
    } else {
      shutdown(fd_, SHUT_WR);
    }
  }

  // Whether bytes sent are still waiting, unread, in the door's end of the socket.
  bool Unread() const {
    int queued = 0;
    return ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0;
  }

  bool Contains(const std::string& text, std::size_t from) const {
    return out_.find(text, from) != std::string::npos;
  }
  std::size_t Size() const { return out_.size(); }
  bool TimedOut() const { return timedOut_; }
  const std::string& Output() const { return out_; }
  pid_t Pid() const { return pid_; }

 private:
  void Read(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      out_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closed_ = true;
    }
  }

  int fd_;
  pid_t pid_;
  std::string out_;
  std::size_t cursor_ = 0;
  std::string before_;
  bool closed_ = false, hungUp_ = false, timedOut_ = false;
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
  pid_t StartDoor(int node, int doorFd);
  void WriteDropFiles(int node, const std::string& first, const std::string& last);
  void ReadDropFiles(Visit* v);
  std::string NodeDir(int node) const { return dir_ / ("node" + TwoDigits(node)); }

  uint64_t seed_;
  double seconds_;
  bool kills_;
  support::ScratchDir dir_{support::ScratchDir::Enter::kNo};
  std::vector<std::string> env_;  // the doors' environment, built before any fork
  std::map<std::string, std::pair<int64_t, int64_t>> start_;  // account: time, K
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

pid_t Soak::StartDoor(int node, int doorFd) {
  const std::string binary = std::string(VORN_BINARY_DIR) + "/vorn";
  const std::string nodeArg = "/N" + TwoDigits(node);
  std::vector<std::string> env = env_;
  env.push_back("LT_COM1=socket:" + std::to_string(doorFd));
  // Everything the child needs is made before the fork: other threads start doors too.
  std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>(nodeArg.c_str()),
                             nullptr};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = dir_.Path();
  const std::string errPath = NodeDir(node) + "/stderr.txt";

  const pid_t pid = fork();
  if (pid == 0) {
    // The door's end of the socket is kept across exec; no keyboard, the local
    // screen thrown away, the error output kept for the report.
    fcntl(doorFd, F_SETFD, 0);
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(null, 0);
    dup2(null, 1);
    if (err >= 0) dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// One visit: the door started on a fresh socket with fresh drop files, the caller's
// keys typed as the prompts come, and the visit ended by the caller's Q, a hang-up or
// a kill at the moment the fate chose.
Visit Soak::RunVisit(int node, bool sysop, std::mt19937_64& random) {
  Visit v;
  v.Node = node;
  v.Account = sysop ? "Sam Sysop" : AccountOf(node);
  if (sysop) {
    WriteDropFiles(node, "SAM", "SYSOP");
  } else {
    WriteDropFiles(node, "SOAK", Letter(node));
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
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    v.Trouble = "no socket pair";
    return v;
  }
  const pid_t pid = StartDoor(node, fds[1]);
  close(fds[1]);
  SocketCaller c(fds[0], pid);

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
    if (m.Kind == 'P') {
      send("P");
      const int got = c.WaitForAny({" Purchase how much: ", "Transaction: "});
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
  close(fds[0]);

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
  if (v.ExitCode < 0 && !killed) v.Trouble += "ended by signal " + std::to_string(WTERMSIG(status)) + "; ";
  // A visit ends by the caller's Q (0), the carrier lost (1) or, rarely, a record
  // lock another node held too long (9); anything else is a failure.
  if (v.ExitCode > 1 && v.ExitCode != 9) v.Trouble += "exit code " + std::to_string(v.ExitCode) + "; ";
  if (v.ExitCode == 0 && v.Planned == Fate::kQuit && !c.Contains("Thank You For Using ", 0)) {
    v.Trouble += "no closing lines; ";
  }
  if (!v.Trouble.empty()) {
    v.Trouble += "the caller saw: " + c.Output().substr(c.Output().size() > 600 ? c.Output().size() - 600 : 0);
    v.Trouble += "\nstandard error: " + support::ReadFile(NodeDir(node) + "/stderr.txt");
  }
  ReadDropFiles(&v);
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

TEST(Soak, SixteenNodesKilledAndHungUpKeepTheBooks) {
  const uint64_t seed = SeedFromEnvironment();
  std::printf("soak seed %llu (VORN_SOAK_SEED=%llu repeats its choices)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  const char* kills = std::getenv("VORN_SOAK_KILLS");
  Soak soak(seed, SecondsFromEnvironment(3.0), !(kills && std::string(kills) == "0"));
  soak.SetUp();
  soak.Run();
  soak.Reconcile();
}

}  // namespace
