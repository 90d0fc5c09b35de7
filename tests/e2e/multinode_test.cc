// Many nodes on one VORN.DAT at once: built `vorn` processes, each with its caller on
// standard input and output and its own drop-file directory, deposit, withdraw, buy
// kilobytes and transfer to each other and to a caller who stays on line meanwhile,
// while the sysop on another node marks two accounts and purges them. Afterwards no
// minute or kilobyte is lost or created, no record is damaged or duplicated, and
// every account holds exactly what its movements say. vorncheck, run over and over
// meanwhile, finds nothing wrong.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <cstring>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

// One caller on line: the door's output is read as it comes, and keys are sent only
// once the prompt they answer has appeared, as a person at a terminal would.
constexpr const char* kAnyKey = "Press any key to continue";

class Caller {
 public:
  Caller(const std::string& dir, int node) {
    e2e::RunOptions options;
    // A sanitizer build of vorn runs under the clock library too.
    options.Env = {"LT_COM1=stdio", "ASAN_OPTIONS=verify_asan_link_order=0"};
    options.HoldInput = true;
    run_ = e2e::StartVorn(dir, {"/N" + std::to_string(node)}, options);
  }

  // Waits for text after everything waited for so far; false (and a failure) when it
  // does not come in time or the program ends first. Unless only peeking, what was
  // waited for is passed.
  bool WaitFor(const std::string& text, bool peek = false, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::size_t at = out_.find(text, cursor_);
      // A transfer from another node may have arrived before this visit began: its
      // notice waits for a key, as a person would give one.
      const std::size_t notice = out_.find(kAnyKey, cursor_);
      if (notice != std::string::npos && notice < at && text != kAnyKey) {
        cursor_ = notice + std::strlen(kAnyKey);
        Send(" ");
        continue;
      }
      if (at != std::string::npos) {
        if (!peek) cursor_ = at + text.size();
        return true;
      }
      if (ended_ || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no \"" << text << "\" after: " << out_.substr(cursor_);
        return false;
      }
      pollfd p = {run_.OutFd, POLLIN, 0};
      poll(&p, 1, 50);
      char buf[4096];
      for (;;) {
        ssize_t n = read(run_.OutFd, buf, sizeof buf);
        if (n > 0) {
          out_.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0) ended_ = true;
        break;
      }
    }
  }

  void Send(const std::string& keys) {
    if (!e2e::WriteToChild(run_.InFd, keys)) {
      ADD_FAILURE() << "cannot send " << keys;
    }
  }

  // Answers a prompt with keys, then waits for the confirmation.
  bool Step(const std::string& prompt, const std::string& keys, const std::string& then) {
    if (!WaitFor(prompt)) return false;
    Send(keys);
    return then.empty() || WaitFor(then);
  }

  // Quits from the menu and collects the exit code.
  int Quit() {
    if (WaitFor("Transaction: ")) Send("Q");
    e2e::RunResult r = e2e::Wait(run_, 120);
    out_ += r.Out;
    return r.ExitCode;
  }

  const std::string& Output() const { return out_; }

 private:
  e2e::Running run_;
  std::string out_;
  std::size_t cursor_ = 0;
  bool ended_ = false;
};

struct Person {
  std::string First, Last;
  std::string Name() const {
    return std::string(1, First[0]) + Lower(First.substr(1)) + " " + Last[0] + Lower(Last.substr(1));
  }
  std::string Upper() const { return First + " " + Last; }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  }
};

// A transfer from the menu: T, then T (minutes) or K, the amount, the receiver's full
// name, Y to the one match.
bool Transfer(Caller& c, char kind, int amount, const Person& to) {
  const std::string unit = kind == 'T' ? " minutes" : " K-Bytes";
  return c.Step("Transaction: ", "T", "Choice: ") && (c.Send(std::string(1, kind)), true) &&
         c.Step(kind == 'T' ? "Transfer how much: " : "Transfer how many: ",
                std::to_string(amount) + "\r", "transfer to: ") &&
         (c.Send(to.Upper() + "\r"), true) &&
         c.Step("Transfer to " + to.Name() + "? [y,n]: ", "Y",
                "Transferred " + std::to_string(amount) + unit + " to the account for " + to.Name());
}

// A deposit, withdrawal or purchase from the menu, confirmed by its journal line.
bool Move(Caller& c, const std::string& keys, const std::string& prompt, int amount) {
  if (!c.Step("Transaction: ", keys.substr(0, 1), "")) return false;
  if (keys.size() > 1 && !c.Step("Choice: ", keys.substr(1), "")) return false;
  return c.Step(prompt, std::to_string(amount) + "\r", "Recording transaction...");
}

TEST(MultiNode, NothingLostCreatedOrDuplicated) {
  constexpr int kSenders = 6;
  constexpr int kRounds = 3;
  constexpr int kPrice = 2;
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};

  const std::vector<Person> senders = {{"ALICE", "TESTER"}, {"BRUNO", "TESTER"},
                                       {"CARLA", "TESTER"}, {"DMITRI", "TESTER"},
                                       {"ELENA", "TESTER"}, {"FELIX", "TESTER"}};
  const Person rita{"RITA", "RECEIVER"}, sam{"SAM", "SYSOP"};

  // The accounts: the six senders, the receiver who stays on line, the sysop and two
  // accounts to be purged, in an order that puts the purged ones between the others.
  std::vector<AccountRecord> start;
  for (int i = 0; i < kSenders; ++i) {
    start.push_back(support::MakeAccount(senders[i].Name(), 1000, 1000));
    if (i == 1) start.push_back(support::MakeAccount("Purge Me One", 77, 7));
    if (i == 3) start.push_back(support::MakeAccount("Purge Me Two", 33, 3));
  }
  start.push_back(support::MakeAccount(rita.Name(), 50, 50));
  start.push_back(support::MakeAccount(sam.Name(), 10, 10));
  support::WriteAccounts(start, dir / "VORN.DAT");
  int64_t startTime = 0, startK = 0;
  for (const AccountRecord& r : start) {
    startTime += r.TimeBalance;
    startK += r.KBytesBalance;
  }

  // Each node: its own configuration naming its own drop-file directory.
  auto setUpNode = [&](int node, const Person& who) {
    std::string sub = "node" + std::to_string(node);
    mkdir((dir / sub).c_str(), 0700);
    BankConfigRecord cfg = support::StandardConfig();
    cfg.DropFileDirectory = sub;
    cfg.InactivityMinutes = 60;
    cfg.MaxTimeTransfer = cfg.MaxKBytesTransfer = 1000;
    cfg.MinutesPerKByte = kPrice;
    support::WriteConfig(cfg, dir / ("VORN0" + std::to_string(node) + ".CFG"));
    support::WriteDorInfo(e2e::Caller(who.First, who.Last, "COM1", 100, 200),
                          dir / (sub + "/DORINFO1.DEF"));
    support::WriteExitInfo(support::ExitInfo{}, dir / (sub + "/EXITINFO.BBS"));
  };
  for (int i = 0; i < kSenders; ++i) setUpNode(i + 1, senders[i]);
  setUpNode(7, rita);
  setUpNode(8, sam);

  std::atomic<bool> receiverOnLine{false};
  std::atomic<int> roundsDone{0};
  std::atomic<int> sendersDone{0};
  std::vector<int> exitCodes(kSenders + 2, -1);
  std::vector<int> announced(kSenders, 0);
  std::vector<std::thread> threads;

  for (int i = 0; i < kSenders; ++i) {
    threads.emplace_back([&, i] {
      while (!receiverOnLine) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Caller c(dir.Path(), i + 1);
      const Person& next = senders[(i + 1) % kSenders];
      for (int round = 0; round < kRounds; ++round) {
        bool ok = Move(c, "DT", "Deposit how much: ", 5) &&
                  Transfer(c, 'T', 3, next) &&
                  Transfer(c, 'T', 2, rita) &&
                  Transfer(c, 'K', 4, rita) &&
                  Move(c, "P", " Purchase how much: ", 1) &&
                  Move(c, "WT", "Withdraw how much: ", 1) &&
                  Move(c, "DK", "Deposit how much: ", 6) &&
                  Move(c, "WK", "Withdraw how much: ", 2);
        ++roundsDone;
        if (!ok) break;
      }
      exitCodes[i] = c.Quit();
      // Notices announced at the start of this visit (credits that came first).
      for (std::size_t at = 0; (at = c.Output().find(" has transferred ", at)) != std::string::npos; ++at) {
        ++announced[i];
      }
      ++sendersDone;
    });
  }

  // The receiver has its account loaded before anybody sends, stays on line through
  // all of it, and deposits once at the end.
  threads.emplace_back([&] {
    Caller c(dir.Path(), 7);
    c.WaitFor("Transaction: ", true);
    receiverOnLine = true;
    while (sendersDone < kSenders) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Move(c, "DT", "Deposit how much: ", 3);
    exitCodes[kSenders] = c.Quit();
  });

  // The sysop marks both accounts and purges them once every sender has finished its
  // first round, so that the purge runs among the later rounds.
  threads.emplace_back([&] {
    Caller c(dir.Path(), 8);
    c.WaitFor("Transaction: ");
    while (roundsDone < kSenders) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.Send("*");
    c.Step("Select: ", "D", "") && c.Step("Enter user name to delete: ", "PURGE ME\r", "") &&
        c.Step("...Purge Me One... [y,N,q]: ", "Y", "Record marked for deletion") &&
        c.Step("...Purge Me Two... [y,N,q]: ", "Y", "Record marked for deletion") &&
        c.Step("Select: ", "Q", "Purging deleted accounts....");
    exitCodes[kSenders + 1] = c.Quit();
  });
  // The sysop checks the bank again and again while the nodes work: an append, an
  // update, a journal entry being written or the purge in progress is no damage, and
  // the check never finds any.
  std::atomic<bool> nodesDone{false};
  std::vector<e2e::RunResult> checks;  // the checker's own until it is joined
  std::thread checker([&] {
    while (!nodesDone) checks.push_back(e2e::RunTool("vorncheck", dir.Path(), {}));
  });
  for (std::thread& t : threads) t.join();
  nodesDone = true;
  checker.join();
  EXPECT_FALSE(checks.empty());
  for (const e2e::RunResult& c : checks) {
    EXPECT_EQ(0, c.ExitCode) << c.Out << c.Err;
    EXPECT_TRUE(support::Contains(c.Out, "\nNo findings.\n")) << c.Out;
  }

  for (int i = 0; i < kSenders + 2; ++i) EXPECT_EQ(0, exitCodes[i]) << "node " << i + 1;

  // The file: whole records only, every name once, the purged ones gone.
  std::string bytes = support::ReadFile(dir / "VORN.DAT");
  EXPECT_EQ(0u, bytes.size() % kAccountRecordSize);
  EXPECT_FALSE(support::Exists(dir / "VORN.$$$"));
  std::vector<AccountRecord> end = support::ReadAccounts(dir / "VORN.DAT");
  std::map<std::string, AccountRecord> byName;
  for (const AccountRecord& r : end) {
    EXPECT_TRUE(byName.emplace(r.AccountName.str(), r).second) << "twice: " << r.AccountName.str();
    EXPECT_FALSE(r.Deleted) << r.AccountName.str();
  }
  std::set<std::string> expectedNames;
  for (const Person& p : senders) expectedNames.insert(p.Name());
  expectedNames.insert(rita.Name());
  expectedNames.insert(sam.Name());
  std::set<std::string> names;
  for (const auto& [name, rec] : byName) names.insert(name);
  EXPECT_EQ(expectedNames, names);

  // The sums: the start, plus deposits, less withdrawals and purchases, less what the
  // purged accounts held (nobody sent them anything).
  const int64_t deposits = int64_t{kSenders} * kRounds * 5 + 3;
  const int64_t withdrawals = int64_t{kSenders} * kRounds * 1;
  const int64_t purchases = int64_t{kSenders} * kRounds * 1 * kPrice;
  const int64_t kDeposits = int64_t{kSenders} * kRounds * 6;
  const int64_t kWithdrawals = int64_t{kSenders} * kRounds * 2;
  int64_t endTime = 0, endK = 0;
  for (const AccountRecord& r : end) {
    endTime += r.TimeBalance;
    endK += r.KBytesBalance;
  }
  EXPECT_EQ(startTime + deposits - withdrawals - purchases - (77 + 33), endTime);
  EXPECT_EQ(startK + kDeposits - kWithdrawals - (7 + 3), endK);

  // Each account exactly. A sender gains 15 deposited and 9 from the one before,
  // gives 9 to the next and 6 to the receiver, withdraws 3 and pays 6: 1000 again.
  for (int i = 0; i < kSenders; ++i) {
    const Person& p = senders[i];
    SCOPED_TRACE(p.Name());
    const AccountRecord& r = byName[p.Name()];
    EXPECT_EQ(1000 + 15 + 9 - 9 - 6 - 3 - 6, r.TimeBalance);
    EXPECT_EQ(1000 + 18 - 6 - 12, r.KBytesBalance);
    EXPECT_EQ(15, r.TimeDepositedToday);
    EXPECT_EQ(3, r.TimeWithdrawnToday);
    EXPECT_EQ(15, r.TimeTransferredToday);
    EXPECT_EQ(12, r.KBytesTransferredToday);
    EXPECT_EQ(3, r.KBytesPurchasedToday);
    // Three notices from the sender before, of 3 minutes each: waiting in the record,
    // or announced at the start of the visit when the credit came before it.
    int notices = announced[i];
    for (const TransferNotice& n : r.TimeTransferNotices) {
      if (!n.FromName.empty()) {
        EXPECT_EQ(3, n.Amount);
        ++notices;
      }
    }
    EXPECT_EQ(kRounds, notices);
  }
  // The receiver kept every credit made while on line, and the own deposit; 18 time
  // and 18 K transfers filled the 15 and 9 notice slots.
  const AccountRecord& r = byName[rita.Name()];
  EXPECT_EQ(50 + kSenders * kRounds * 2 + 3, r.TimeBalance);
  EXPECT_EQ(50 + kSenders * kRounds * 4, r.KBytesBalance);
  for (const TransferNotice& n : r.TimeTransferNotices) EXPECT_EQ(2, n.Amount);
  for (const TransferNotice& n : r.KBytesTransferNotices) EXPECT_EQ(4, n.Amount);
  EXPECT_EQ(10, byName[sam.Name()].TimeBalance);

  // The journal holds every movement once: per sender and round a deposit, three
  // transfers, a purchase, a withdrawal and the two K-byte movements; one deposit of
  // the receiver.
  std::string journal = support::ReadFile(dir / "BankBook.Dat");
  EXPECT_EQ(0u, journal.size() % kBankBookEntrySize);
  EXPECT_EQ(static_cast<std::size_t>(kSenders * kRounds * 8 + 1), journal.size() / kBankBookEntrySize);
}

}  // namespace
