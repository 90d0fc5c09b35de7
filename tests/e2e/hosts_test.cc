// The built `vorn` on each Linux BBS host, started as that host starts a door, with the
// host's own drop files byte for byte (tests/fixtures/hosts/) and VORN.CFG set with
// vorncfg as that host's sysop sets it; then what the host reads back when the door
// has ended, by the host's own rules.
//
// The rule every case checks: the bank's minutes and the host's never grow, and
// neither do the kilobytes (credits on Synchronet). Synchronet reads MODUSER.DAT (after
// a DOOR32.SYS door) or line 42 of its 52-line DOOR.SYS back, and never takes a
// minute bank or credits below 0; the model of tests/support/bbs_hosts.h applies
// those files to the caller's record, and every movement the journal holds must be
// there exactly, none cut. The other hosts read nothing back: every movement between
// the call and the bank is refused with one plain line, and the rest of the bank
// (statement, bank book, transfers) works.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/door/host_fixtures.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/bbs_hosts.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kCreditsPerK = 1024;
const char kNothingBack[] = "The BBS cannot take minutes or kilobytes back from the bank";
const char kNoKBytesBack[] = "The BBS cannot take kilobytes back from the bank";
const char kMenu[] = "Transaction: ";
// The receiver of the transfers: "Zoë Smith" in the bank's code page 437.
const char kZoe[] = "Zo\x89 Smith";

// The lines of a drop file with line n (from 1) set to value, every line end and
// every other byte as they were.
std::string WithLine(const std::string& bytes, int n, const std::string& value) {
  std::size_t at = 0;
  for (int line = 1; line < n; ++line) at = bytes.find('\n', at) + 1;
  std::size_t end = bytes.find('\n', at);
  if (end != std::string::npos && end > at && bytes[end - 1] == '\r') --end;
  return bytes.substr(0, at) + value + bytes.substr(end);
}

// How a host hands the door its caller.
enum class Line {
  kPty,     // the node's pty as standard input and output, the door's controlling terminal
  kSocket,  // Synchronet's Socket I/O: the relayed loopback TCP socket, DOOR32.SYS's handle
  kTelnet,  // WWIV's socket mode: the caller's own telnet socket, LT_COM1=telnet:N
};

// The loopback TCP connection a host relays a caller on: [0] the caller's end, [1]
// the door's.
void LoopbackPair(int fds[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fds[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(fds[1], 0);
  close(listener);
}

struct Start {
  Line line = Line::kPty;
  // The descriptor the host passes the caller's socket on (kSocket, kTelnet), or on
  // which a pty host leaves a socket that is not the caller's line (WWIV, Envy: 5).
  int fd = -1;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

// One run of the door in the bank directory, and the caller's end of its line, read
// as a terminal reads: everything the door sends as it comes.
class Door {
 public:
  Door(const std::string& bank, const Start& start) : bank_(bank) {
    int callerEnd = -1, doorEnd = -1, slave = -1;
    if (start.line == Line::kPty) {
      winsize size{25, 80, 0, 0};
      EXPECT_EQ(openpty(&callerEnd, &slave, nullptr, nullptr, &size), 0);
      fcntl(callerEnd, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      if (start.fd >= 0) {
        // A socket whose far end nobody writes to: not the caller's line.
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        unused_ = pair[0];
        doorEnd = pair[1];
      }
    } else {
      int pair[2];
      LoopbackPair(pair);
      callerEnd = pair[0];
      doorEnd = pair[1];
    }
    fd_ = callerEnd;

    e2e::HostStart host;
    host.Args = start.args;
    host.Env = start.env;
    if (start.line == Line::kTelnet) host.Env.push_back("LT_COM1=telnet:" + std::to_string(start.fd));
    host.PtySlave = slave;
    if (doorEnd >= 0) host.Descriptors.push_back({start.fd, doorEnd});
    pid_ = e2e::StartDoorAsHost(bank, host);
    EXPECT_GE(pid_, 0);
    if (slave >= 0) close(slave);
    if (doorEnd >= 0) close(doorEnd);
  }
  ~Door() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
    if (unused_ >= 0) close(unused_);
  }

  // Reads until text has arrived, as the caller's screen shows it (without the
  // colour and cursor sequences), after what the last WaitFor found (false when the
  // line closes or 60 seconds pass first).
  bool WaitFor(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::size_t at = Plain().find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (closed_ || Clock::now() > deadline) return false;
      Read(100);
    }
  }
  void Type(const std::string& keys) {
    std::string sent = keys;
    if (telnet_) {
      // A telnet client sends Enter as CR NUL.
      sent.clear();
      for (char c : keys) {
        sent += c;
        if (c == '\r') sent += '\0';
      }
    }
    EXPECT_TRUE(WriteToChild(fd_, sent)) << "the door has gone";
  }
  void TelnetClient() { telnet_ = true; }
  // The host closes its side of the line: the caller has gone.
  void HangUp() {
    close(fd_);
    fd_ = -1;
    closed_ = true;
  }
  void Kill() { kill(pid_, SIGKILL); }
  // Reads while the door runs (at most 60 seconds); its exit code, or 128 + the
  // signal that ended it.
  int WaitForExit() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        while (!closed_ && Read(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return -1;
      if (!closed_) {
        Read(20);
      } else {
        poll(nullptr, 0, 20);
      }
    }
  }
  const std::string& Received() const { return received_; }
  // What has arrived without the ANSI sequences (ESC [ ... final byte).
  std::string Plain() const {
    std::string out;
    for (std::size_t i = 0; i < received_.size(); ++i) {
      if (received_[i] == '\x1b' && i + 1 < received_.size() && received_[i + 1] == '[') {
        i += 2;
        while (i < received_.size() && !(received_[i] >= '@' && received_[i] <= '~')) ++i;
        continue;
      }
      out += received_[i];
    }
    return out;
  }
  std::string Err() const { return support::ReadFile(bank_ + "/door.err"); }

 private:
  bool Read(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;  // EIO on a pty whose last slave has closed
      return false;
    }
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::string bank_;
  pid_t pid_ = -1;
  int fd_ = -1;
  int unused_ = -1;
  bool closed_ = false;
  bool telnet_ = false;
  std::string received_;
  std::size_t mark_ = 0;
};

// A prompt the door must show, then the keys the caller types at it.
struct Step {
  std::string Prompt;
  std::string Keys;
};

void Converse(Door& door, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    ASSERT_TRUE(door.WaitFor(s.Prompt)) << "no \"" << s.Prompt << "\"\n" << door.Plain() << door.Err();
    if (!s.Keys.empty()) door.Type(s.Keys);
  }
}

// What a host writes for the door, and how its sysop sets the door up.
struct Host {
  const char* name;
  // The host's files: the fixture, and the name the host gives it in the drop
  // directory.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> choices;  // vorncfg set Name=value
  Start start;
  std::string account;               // the caller's account
};

// The host's name as a test's: letters and digits only.
std::string TestName(const Host& host) {
  std::string name;
  for (const char* c = host.name; *c; ++c) {
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) name += *c;
  }
  return name;
}

// The bank directory: VORN.CFG of the standard set-up with the host's choices set by
// vorncfg, the drop directory node1/ with the host's files, and VORN.DAT with the
// caller's account and Zoë's.
class HostsTest : public ::testing::Test {
 protected:
  void SetUpBank(const Host& host, const std::vector<std::pair<std::string, std::string>>& files) {
    bank_.Clear();
    mkdir((bank_ / "node1").c_str(), 0755);
    support::WriteConfig(support::StandardConfig(), bank_ / "VORN.CFG");
    std::vector<std::string> set{"set", "DropFileDirectory=node1"};
    for (const std::string& c : host.choices) set.push_back(c);
    const RunResult cfg = RunTool("vorncfg", bank_.Path(), set);
    ASSERT_EQ(cfg.ExitCode, 0) << cfg.Out << cfg.Err;
    for (const auto& [name, bytes] : files) support::WriteFile(bank_ / ("node1/" + name), bytes);
    caller_ = support::MakeAccount(host.account, 50, 300);
    zoe_ = support::MakeAccount(kZoe, 5, 6);
    support::WriteAccounts({caller_, zoe_}, bank_ / "VORN.DAT");
  }
  // The host's fixtures as it writes them.
  static std::vector<std::pair<std::string, std::string>> FilesOf(const Host& host) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [fixture, name] : host.files) files.push_back({name, host_fixtures::Read(fixture)});
    return files;
  }
  std::string DropFile(const std::string& name) { return support::ReadFile(bank_ / ("node1/" + name)); }
  bool DropFileThere(const std::string& name) { return access((bank_ / ("node1/" + name)).c_str(), F_OK) == 0; }
  AccountRecord Account(int i) { return support::ReadAccounts(bank_ / "VORN.DAT").at(static_cast<std::size_t>(i)); }
  std::vector<BankBookEntry> Journal() { return support::ReadJournal(bank_ / "BankBook.Dat"); }

  support::ScratchDir bank_{support::ScratchDir::Enter::kNo};
  AccountRecord caller_, zoe_;
};

// What the journal says moved, for the caller's entries: the caller's record, the
// call (the host's side: minutes, kilobytes) and the receivers.
struct Journaled {
  int64_t RecordMinutes = 0, RecordKBytes = 0;
  int64_t CallMinutes = 0, CallKBytes = 0;
  int64_t SentMinutes = 0, SentKBytes = 0;
};
Journaled Sum(const std::vector<BankBookEntry>& entries, const std::string& caller) {
  Journaled j;
  for (const BankBookEntry& e : entries) {
    EXPECT_EQ(e.EntryName.str(), caller);
    const std::string d = e.Description.str();
    if (d.rfind("T Xfer: ", 0) == 0) {
      j.RecordMinutes -= e.TimeAmount;
      j.SentMinutes += e.TimeAmount;
    } else if (d.rfind("K Xfer: ", 0) == 0) {
      j.RecordKBytes -= e.KBytesAmount;
      j.SentKBytes += e.KBytesAmount;
    } else if (d == "Purchase KBytes") {
      j.RecordMinutes += e.TimeAmount;  // the price, below 0
      j.CallKBytes += e.KBytesAmount;
    } else {
      EXPECT_TRUE(d == "Deposit Time" || d == "Withdraw Time" || d == "Deposit KBytes" ||
                  d == "Withdraw KBytes")
          << d;
      j.RecordMinutes += e.TimeAmount;
      j.RecordKBytes += e.KBytesAmount;
      j.CallMinutes -= e.TimeAmount;
      j.CallKBytes -= e.KBytesAmount;
    }
  }
  return j;
}

// A Synchronet user as the host holds the caller: 30 minutes in the minute bank, 150 K
// of credits and 50 K of the day's free credits (200 K available: %$ = 204800).
support::SynchronetUser SynchronetCaller() {
  support::SynchronetUser user;
  user.MinuteBank = 30;
  user.Credits = 150 * kCreditsPerK;
  user.FreeCredits = 50 * kCreditsPerK;
  user.OwnSecondsLeft = 214 * 60;
  return user;
}
int64_t AllCredits(const support::SynchronetUser& u) { return u.Credits + u.FreeCredits; }

// The books of one visit on Synchronet balance exactly: the caller's record moved by
// what the journal holds, the host took back exactly the journal's movements of the
// call (nothing cut at 0, nothing else changed), Zoë got what was sent.
void ExpectBalanced(const AccountRecord& before, const AccountRecord& after,
                    const AccountRecord& zoeBefore, const AccountRecord& zoeAfter,
                    const std::vector<BankBookEntry>& journal,
                    const support::SynchronetUser& hostBefore, const support::SynchronetUser& hostAfter,
                    const support::ReadBack& back) {
  const Journaled j = Sum(journal, before.AccountName.str());
  EXPECT_EQ(after.TimeBalance - before.TimeBalance, j.RecordMinutes);
  EXPECT_EQ(after.KBytesBalance - before.KBytesBalance, j.RecordKBytes);
  EXPECT_EQ(hostAfter.MinuteBank - hostBefore.MinuteBank, j.CallMinutes);
  EXPECT_EQ(AllCredits(hostAfter) - AllCredits(hostBefore), j.CallKBytes * kCreditsPerK);
  EXPECT_EQ(zoeAfter.TimeBalance - zoeBefore.TimeBalance, j.SentMinutes);
  EXPECT_EQ(zoeAfter.KBytesBalance - zoeBefore.KBytesBalance, j.SentKBytes);
  EXPECT_EQ(back.MinutesCut, 0);
  EXPECT_EQ(back.CreditsCut, 0);
  EXPECT_EQ(back.OtherChanges, 0);
  EXPECT_FALSE(back.LineTooLong);
  if (!journal.empty()) {
    EXPECT_EQ(journal.back().TimeBalanceAfter, after.TimeBalance);
    EXPECT_EQ(journal.back().KBytesBalanceAfter, after.KBytesBalance);
  }
}

const Host kSynchronetSocket = {
    "Synchronet, Socket I/O",
    {{"synchronet/DOOR32.SYS.socket", "DOOR32.SYS"}},
    {"DropFile=DOOR32.SYS", "ReadBack=MODUSER.DAT"},
    {Line::kSocket, 12, {"/M30", "/C204800", "/E"}, {"TERM=pc3", "SBBSNODE=/sbbs/node1/", "SBBSNNUM=1"}},
    "Test Caller"};
const Host kSynchronetStdio = {
    "Synchronet, Standard I/O",
    {{"synchronet/DOOR32.SYS.stdio", "DOOR32.SYS"}},
    {"DropFile=DOOR32.SYS", "ReadBack=MODUSER.DAT"},
    {Line::kPty, -1, {"/M30", "/C204800", "/E"}, {"TERM=pc3", "SBBSNODE=/sbbs/node1/", "SBBSNNUM=1"}},
    "Test Caller"};
// The 52-line DOOR.SYS names the caller by the alias on line 10.
const Host kSynchronetDoorSys = {
    "Synchronet, 52-line DOOR.SYS",
    {{"synchronet/DOOR.SYS.52", "DOOR.SYS"}},
    {"DropFile=DOOR.SYS", "ReadBack=DOOR.SYS"},
    {Line::kPty, -1, {}, {"TERM=pc3", "SBBSNODE=/sbbs/node1/", "SBBSNNUM=1"}},
    "Tester"};

// The visit on Synchronet: a time deposit, a K deposit, a time and a K withdrawal, a
// purchase, a transfer, Q. On DOOR.SYS, which carries minutes only, the kilobyte
// movements are refused with their plain line.
class SynchronetTest : public HostsTest, public ::testing::WithParamInterface<const Host*> {};

TEST_P(SynchronetTest, TakesBackExactlyWhatTheBankMoved) {
  const Host* host = GetParam();
  const bool doorSys = host == &kSynchronetDoorSys;
  std::vector<std::pair<std::string, std::string>> files = FilesOf(*host);
  std::string written = files[0].second;
  if (doorSys) {
    // As the host writes it for a caller with 30 minutes in the minute bank who has
    // downloaded 120 K today.
    written = WithLine(WithLine(written, 42, "30"), 30, "120");
    files[0].second = written;
  }
  SetUpBank(*host, files);
  Door door(bank_.Path(), host->start);
  const std::string more = doorSys ? kNoKBytesBack : "Transaction: ";
  std::vector<Step> visit = {
      {kMenu, "D"}, {"Choice: ", "T"}, {"There are 30 minutes available for deposit", ""},
      {"Deposit how much: ", "10\r"}, {kMenu, "D"}, {"Choice: ", "K"}};
  if (doorSys) {
    visit.push_back({kNoKBytesBack, ""});
  } else {
    // 200 K of credits, the /C the host passed: the offer goes no further.
    visit.push_back({"There are 200 kilobytes available for deposit", ""});
    visit.push_back({"Deposit how much: ", "50\r"});
  }
  visit.insert(visit.end(), {{kMenu, "W"}, {"Choice: ", "T"}, {"Withdraw how much: ", "20\r"},
                             {kMenu, "W"}, {"Choice: ", "K"}});
  if (doorSys) {
    visit.push_back({kNoKBytesBack, ""});
    visit.push_back({kMenu, "P"});
    visit.push_back({kNoKBytesBack, ""});
  } else {
    visit.push_back({"Withdraw how much: ", "30\r"});
    visit.push_back({kMenu, "P"});
    visit.push_back({"Purchase how much: ", "10\r"});
  }
  visit.insert(visit.end(), {{kMenu, "T"}, {"Choice: ", "T"}, {"Transfer how much: ", "3\r"},
                             {"transfer to: ", "zo\r"}, {"? [y,n]: ", "Y"}, {kMenu, "Q"}});
  Converse(door, visit);
  ASSERT_EQ(door.WaitForExit(), 0) << door.Err();

  support::SynchronetUser user = SynchronetCaller();
  if (doorSys) user.DownloadedBytes = 120 * kCreditsPerK;
  const support::SynchronetUser hostBefore = user;
  support::ReadBack back;
  if (doorSys) {
    const std::string left = DropFile("DOOR.SYS");
    // Line 42 the minute bank as the visit leaves it, line 30 0: every other byte as
    // the host wrote it.
    EXPECT_EQ(left, WithLine(WithLine(written, 42, "40"), 30, "0"));
    EXPECT_FALSE(DropFileThere("MODUSER.DAT"));
    back = support::ReadBackDoorSys(&user, left);
  } else {
    back = support::ApplyModUser(&user, DropFile("MODUSER.DAT"));
    EXPECT_EQ(written, DropFile("DOOR32.SYS"));
  }
  const std::vector<BankBookEntry> journal = Journal();
  ExpectBalanced(caller_, Account(0), zoe_, Account(1), journal, hostBefore, user, back);
  // The figures themselves: 10 deposited and 20 withdrawn, 50 K deposited and 30
  // withdrawn, 10 K bought for 20 minutes, 3 minutes to Zoë.
  EXPECT_EQ(Account(0).TimeBalance, doorSys ? 50 + 10 - 20 - 3 : 50 + 10 - 20 - 20 - 3);
  EXPECT_EQ(Account(0).KBytesBalance, doorSys ? 300 : 300 + 50 - 30);
  EXPECT_EQ(user.MinuteBank, 30 - 10 + 20);
  EXPECT_EQ(AllCredits(user), AllCredits(hostBefore) + (doorSys ? 0 : (-50 + 30 + 10) * kCreditsPerK));
  EXPECT_EQ(user.FreeCredits, doorSys ? 50 * kCreditsPerK : 40 * kCreditsPerK);  // free credits first
  EXPECT_EQ(journal.size(), doorSys ? 3u : 6u);
  // Synchronet's Socket I/O has decoded the caller's telnet: the door sends none.
  if (host == &kSynchronetSocket) {
    EXPECT_EQ(door.Received().find('\xff'), std::string::npos);
  }
}


INSTANTIATE_TEST_SUITE_P(Hosts, SynchronetTest,
                         ::testing::Values(&kSynchronetSocket, &kSynchronetStdio, &kSynchronetDoorSys),
                         [](const ::testing::TestParamInfo<const Host*>& info) { return TestName(*info.param); });

// The hosts that read nothing back, each with the drop files it writes and started as
// it starts a door: the node's pty (Mystic, ENiGMA, Envy and WWIV's STDIO mode with a
// socket on descriptor 5 that is not the caller's line, ViSiON/3), or WWIV's own
// telnet socket on descriptor 5 as its sysop names it (LT_COM1=telnet:5).
const Host kNoReadBackHosts[] = {
    {"Mystic, door32.sys", {{"mystic/door32.sys", "door32.sys"}}, {"DropFile=DOOR32.SYS", "ReadBack=Nothing"},
     {Line::kPty, -1, {}, {}}, "Test Caller"},
    {"Mystic, DOOR.SYS, the alias", {{"mystic/DOOR.SYS", "DOOR.SYS"}},
     {"DropFile=DOOR.SYS", "ReadBack=Nothing", "AccountName=Alias"}, {Line::kPty, -1, {}, {}}, "Tester"},
    {"ENiGMA, door32.sys", {{"enigma/door32.sys", "door32.sys"}}, {"DropFile=DOOR32.SYS", "ReadBack=Nothing"},
     {Line::kPty, -1, {}, {}}, "Test Caller"},
    {"ENiGMA, DOOR.SYS", {{"enigma/DOOR.SYS", "DOOR.SYS"}}, {"DropFile=DOOR.SYS", "ReadBack=Nothing"},
     {Line::kPty, -1, {}, {}}, "Test Caller"},
    {"WWIV, socket, the alias",
     {{"wwiv/chain.txt", "chain.txt"}, {"wwiv/dorinfo1.def", "dorinfo1.def"}, {"wwiv/pcboard.sys", "pcboard.sys"},
      {"wwiv/callinfo.bbs", "callinfo.bbs"}, {"wwiv/door.sys", "door.sys"}, {"wwiv/door32.sys", "door32.sys"}},
     {"DropFile=DOOR32.SYS", "ReadBack=Nothing", "AccountName=Alias"}, {Line::kTelnet, 5, {}, {}}, "Tester"},
    {"WWIV, STDIO, door.sys",
     {{"wwiv/chain.txt", "chain.txt"}, {"wwiv/dorinfo1.def", "dorinfo1.def"}, {"wwiv/pcboard.sys", "pcboard.sys"},
      {"wwiv/callinfo.bbs", "callinfo.bbs"}, {"wwiv/door.sys", "door.sys"}, {"wwiv/door32.sys", "door32.sys"}},
     {"DropFile=DOOR.SYS", "ReadBack=Nothing"}, {Line::kPty, 5, {}, {}}, "Test Caller"},
    {"Envy",
     {{"envy/dorinfo1.def", "dorinfo1.def"}, {"envy/chain.txt", "chain.txt"}, {"envy/door32.sys", "door32.sys"},
      {"envy/door.sys", "door.sys"}},
     {"DropFile=DOOR32.SYS", "ReadBack=Nothing"}, {Line::kPty, 5, {}, {}}, "Test Caller"},
    {"ViSiON/3, DOOR32.SYS", {{"vision3/DOOR32.SYS", "DOOR32.SYS"}}, {"DropFile=DOOR32.SYS", "ReadBack=Nothing"},
     {Line::kPty, -1, {}, {}}, "Test Caller"},
    {"ViSiON/3, DOOR.SYS", {{"vision3/DOOR.SYS", "DOOR.SYS"}}, {"DropFile=DOOR.SYS", "ReadBack=Nothing"},
     {Line::kPty, -1, {}, {}}, "Test Caller"},
};

// Every movement between the call and the bank is refused with the one plain line,
// before anything is asked; the statement, a transfer and the bank book work; and
// nothing of the host's is touched.
class NoReadBackTest : public HostsTest, public ::testing::WithParamInterface<const Host*> {};

TEST_P(NoReadBackTest, OffersNoMovementOfTheCall) {
  const Host& host = *GetParam();
  const std::vector<std::pair<std::string, std::string>> files = FilesOf(host);
  SetUpBank(host, files);
  Door door(bank_.Path(), host.start);
  if (host.start.line == Line::kTelnet) door.TelnetClient();
  Converse(door, {{"Account Statement For: " + host.account, ""},
                  {kMenu, "D"}, {"Choice: ", "T"}, {kNothingBack, ""},
                  {kMenu, "D"}, {"Choice: ", "K"}, {kNothingBack, ""},
                  {kMenu, "W"}, {"Choice: ", "T"}, {kNothingBack, ""},
                  {kMenu, "W"}, {"Choice: ", "K"}, {kNothingBack, ""},
                  {kMenu, "P"}, {kNothingBack, ""},
                  {kMenu, "T"}, {"Choice: ", "T"}, {"Transfer how much: ", "5\r"},
                  {"transfer to: ", "zo\r"}, {"? [y,n]: ", "Y"},
                  {"Transferred 5 minutes to the account for ", ""},
                  {kMenu, "V"}, {"Bank Book Transaction Records for " + host.account, ""},
                  {"T Xfer: ", ""}, {"Press any key to continue", " "},
                  {kMenu, "Q"}});
  ASSERT_EQ(door.WaitForExit(), 0) << door.Err();
  // Nothing was asked of the caller for any of them: no offer, no amount.
  for (const char* asked : {"available for deposit", "available for withdrawal", "Purchase how much"}) {
    EXPECT_EQ(door.Plain().find(asked), std::string::npos) << asked;
  }
  EXPECT_EQ(Account(0).TimeBalance, 45);
  EXPECT_EQ(Account(0).KBytesBalance, 300);
  EXPECT_EQ(Account(1).TimeBalance, 10);
  const std::vector<BankBookEntry> journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].Description.str(), std::string("T Xfer: ") + kZoe);
  for (const auto& [name, bytes] : files) EXPECT_EQ(DropFile(name), bytes) << name;
  EXPECT_FALSE(DropFileThere("MODUSER.DAT"));
}

// The user after Synchronet has read back what the door left in the drop directory:
// MODUSER.DAT, or the 52-line DOOR.SYS.
support::SynchronetUser ReadBackOf(const std::string& dropDir, bool doorSys, support::SynchronetUser user,
                                   support::ReadBack* back) {
  *back = doorSys ? support::ReadBackDoorSys(&user, support::ReadFile(dropDir + "/DOOR.SYS"))
                  : support::ApplyModUser(&user, support::ReadFile(dropDir + "/MODUSER.DAT"));
  return user;
}

// A MODUSER.DAT an earlier program left in the drop directory (the host's example:
// 10,240 credits and 5 minutes more) is replaced, not added to: the host finds the
// visit's own change alone, and the debug log says the file was replaced.
TEST_F(HostsTest, AModUserLeftInTheDropDirectoryIsReplacedNotAddedTo) {
  std::vector<std::pair<std::string, std::string>> files = FilesOf(kSynchronetSocket);
  files.push_back({"MODUSER.DAT", host_fixtures::Read("synchronet/MODUSER.DAT.example")});
  SetUpBank(kSynchronetSocket, files);
  Start start = kSynchronetSocket.start;
  start.env.push_back("LT_DEBUG=ON");
  Door door(bank_.Path(), start);
  Converse(door, {{kMenu, "D"}, {"Choice: ", "T"}, {"Deposit how much: ", "10\r"}, {kMenu, "Q"}});
  ASSERT_EQ(door.WaitForExit(), 0) << door.Err();
  support::ReadBack back;
  const support::SynchronetUser before = SynchronetCaller();
  const support::SynchronetUser after = ReadBackOf(bank_ / "node1", false, before, &back);
  ExpectBalanced(caller_, Account(0), zoe_, Account(1), Journal(), before, after, back);
  EXPECT_EQ(after.MinuteBank, 20);
  EXPECT_EQ(AllCredits(after), AllCredits(before));
  EXPECT_TRUE(support::Contains(support::ReadFile(bank_ / "LT_Debug.Log"),
                                "Replacing the MODUSER.DAT an earlier program left in"))
      << support::ReadFile(bank_ / "LT_Debug.Log");
}

// A drop file the door cannot take ends the door before anything is written: exit
// code 7, the reason naming the file and its line on standard error (the host's log),
// the set-up failure's entry in VORN_ERR.LOG, and the bank and drop directory as they
// were.
TEST_F(HostsTest, AGarbledDropFileEndsWithSevenAndItsReason) {
  const std::string door32 = host_fixtures::Read("synchronet/DOOR32.SYS.socket");
  const std::string doorSys = host_fixtures::Read("synchronet/DOOR.SYS.52");
  std::string gap;  // the first 31 lines: the GAP layout
  for (std::size_t at = 0, n = 0; n < 31; ++n) {
    const std::size_t end = doorSys.find('\n', at) + 1;
    gap += doorSys.substr(at, end - at);
    at = end;
  }
  const struct {
    const char* what;
    const Host* host;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"DOOR32.SYS, minutes no number", &kSynchronetSocket, WithLine(door32, 9, "abc"),
       "DOOR32.SYS line 9 (minutes left) is not a number: \"abc\""},
      {"DOOR32.SYS cut short", &kSynchronetSocket, door32.substr(0, door32.find("Test Caller")),
       "DOOR32.SYS has 5 lines; it should have "},
      {"DOOR32.SYS, a control character in the name", &kSynchronetSocket, WithLine(door32, 6, "Test\x01" "Caller"),
       "DOOR32.SYS line 6 (real name) holds a control character (byte 1)"},
      {"DOOR.SYS, security no number", &kSynchronetDoorSys, WithLine(doorSys, 15, "fifty"),
       "DOOR.SYS line 15 (security level) is not a number: \"fifty\""},
      {"DOOR.SYS, the GAP layout read back", &kSynchronetDoorSys, gap,
       "has the 31-line GAP layout, which has no line 42 for the minute bank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpBank(*c.host, {{c.host->files[0].second, c.bytes}});
    const std::string accounts = support::ReadFile(bank_ / "VORN.DAT");
    const RunResult r = RunVorn(bank_.Path(), c.host->start.args, Keys("", {"LT_COM1="}));
    EXPECT_EQ(r.ExitCode, 7) << r.Err;
    EXPECT_TRUE(support::Contains(r.Err, "vorn: ")) << r.Err;
    EXPECT_TRUE(support::Contains(r.Err, c.reason)) << r.Err;
    EXPECT_TRUE(support::Contains(r.Err, "node1/")) << r.Err;  // where it lies
    const std::vector<std::string> log = support::ReadLines(bank_ / "VORN_ERR.LOG");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "Abnormal Program Termination");
    EXPECT_EQ(log[2], "CTS Timeout");  // the entry of every set-up failure
    EXPECT_EQ(accounts, support::ReadFile(bank_ / "VORN.DAT"));
    EXPECT_EQ(c.bytes, DropFile(c.host->files[0].second));
    EXPECT_FALSE(DropFileThere("MODUSER.DAT"));
    EXPECT_TRUE(support::ReadFile(bank_ / "BankBook.Dat").empty());
  }
}

// The default VORN.CFG (DORINFO1.DEF with EXITINFO.BBS, read back by RemoteAccess) on
// a host that writes a DORINFO1.DEF but no EXITINFO.BBS: exit code 5 before any
// movement, and nothing changed.
TEST_F(HostsTest, TheRemoteAccessDefaultOnALinuxHostChangesNothing) {
  const Host hosts[] = {
      {"Mystic", {{"mystic/DORINFO1.DEF", "DORINFO1.DEF"}}, {}, {}, "Tester"},
      {"ENiGMA", {{"enigma/DORINFO1.DEF", "DORINFO1.DEF"}}, {}, {}, "Tester"},
      {"WWIV", {{"wwiv/dorinfo1.def", "dorinfo1.def"}, {"wwiv/door32.sys", "door32.sys"}}, {}, {}, "Tester"},
      {"Envy", {{"envy/dorinfo1.def", "dorinfo1.def"}, {"envy/door32.sys", "door32.sys"}}, {}, {}, "Test Caller"},
      {"ViSiON/3", {{"vision3/DORINFO1.DEF", "DORINFO1.DEF"}}, {}, {}, "Test Caller"},
  };
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    const std::vector<std::pair<std::string, std::string>> files = FilesOf(host);
    SetUpBank(host, files);
    const std::string accounts = support::ReadFile(bank_ / "VORN.DAT");
    const RunResult r = RunVorn(bank_.Path(), {}, Keys("DT10\rQ", {"LT_COM1=stdio"}));
    EXPECT_EQ(r.ExitCode, 5) << r.Err;
    EXPECT_TRUE(support::Contains(r.Err, "EXITINFO.BBS not found in ")) << r.Err;
    EXPECT_EQ(accounts, support::ReadFile(bank_ / "VORN.DAT"));
    for (const auto& [name, bytes] : files) EXPECT_EQ(DropFile(name), bytes) << name;
    EXPECT_TRUE(support::ReadFile(bank_ / "BankBook.Dat").empty());
  }
}

// A time deposit goes no further than the minute bank the host passed as /M, and
// without /M none is offered (the withdrawal still is).
TEST_F(HostsTest, ADepositBeyondTheMinuteBankIsNotOffered) {
  SetUpBank(kSynchronetSocket, FilesOf(kSynchronetSocket));
  {
    Start start = kSynchronetSocket.start;
    start.args = {"/M3", "/C0", "/E"};
    Door door(bank_.Path(), start);
    Converse(door, {{kMenu, "D"}, {"Choice: ", "T"}, {"There are 3 minutes available for deposit", ""},
                    {"Deposit how much: ", "4\r"}, {"Illegal value!", ""},
                    {kMenu, "D"}, {"Choice: ", "K"}, {"There are 0 kilobytes available for deposit", ""},
                    {"Deposit how much: ", "1\r"}, {"Illegal value!", ""}, {kMenu, "Q"}});
    ASSERT_EQ(door.WaitForExit(), 0) << door.Err();
  }
  {
    Start start = kSynchronetSocket.start;
    start.args = {"/E"};
    Door door(bank_.Path(), start);
    Converse(door, {{kMenu, "D"}, {"Choice: ", "T"},
                    {"The BBS did not tell the bank your minute bank: time deposits are not offered", ""},
                    {kMenu, "W"}, {"Choice: ", "T"}, {"Withdraw how much: ", "4\r"}, {kMenu, "Q"}});
    ASSERT_EQ(door.WaitForExit(), 0) << door.Err();
  }
  support::ReadBack back;
  support::SynchronetUser before = SynchronetCaller();
  before.MinuteBank = 0;
  const support::SynchronetUser after = ReadBackOf(bank_ / "node1", false, before, &back);
  EXPECT_EQ(after.MinuteBank, 4);
  EXPECT_EQ(Account(0).TimeBalance, 46);
  EXPECT_EQ(Journal().size(), 1u);
}

// The caller hangs up at a prompt (the host closes the socket or the pty): the door
// ends with exit code 1, and the host reads back exactly what the journal holds.
TEST_F(HostsTest, AHangUpAtAPromptLeavesTheBooksBalanced) {
  for (const Host* host : {&kSynchronetSocket, &kSynchronetDoorSys}) {
    SCOPED_TRACE(host->name);
    const bool doorSys = host == &kSynchronetDoorSys;
    std::vector<std::pair<std::string, std::string>> files = FilesOf(*host);
    if (doorSys) files[0].second = WithLine(files[0].second, 42, "30");
    SetUpBank(*host, files);
    Door door(bank_.Path(), host->start);
    Converse(door, {{kMenu, "D"}, {"Choice: ", "T"}, {"Deposit how much: ", "10\r"},
                    {kMenu, "W"}, {"Choice: ", "T"}, {"Withdraw how much: ", "3"}});
    door.HangUp();
    EXPECT_EQ(door.WaitForExit(), 1) << door.Err();
    support::ReadBack back;
    const support::SynchronetUser before = SynchronetCaller();
    const support::SynchronetUser after = ReadBackOf(bank_ / "node1", doorSys, before, &back);
    ExpectBalanced(caller_, Account(0), zoe_, Account(1), Journal(), before, after, back);
    EXPECT_EQ(after.MinuteBank, 20);
  }
}

// SIGKILL at three moments of a movement: as soon as the caller's record has it, as
// soon as the host's file has it, as soon as the journal has it. Whatever the door had
// done, the books balance but for that one movement: its record part without its
// call part (a deposit then made to the caller's good, a withdrawal lost to the
// caller), or whole with its journal entry missing.
TEST_F(HostsTest, ASigkillRightAfterAMovementLeavesAtMostThatMovementUnbalanced) {
  enum Watch { kRecord, kHostFile, kJournal };
  const struct {
    const char* what;
    const Host* host;
    std::string sub;  // T time deposit, withdrawals below
    char menu;
    int recordPart;   // minutes to the record
    Watch watch;
  } cases[] = {
      {"deposit, record", &kSynchronetSocket, "T", 'D', 10, kRecord},
      {"deposit, MODUSER.DAT", &kSynchronetSocket, "T", 'D', 10, kHostFile},
      {"withdrawal, record", &kSynchronetSocket, "T", 'W', -10, kRecord},
      {"withdrawal, journal", &kSynchronetSocket, "T", 'W', -10, kJournal},
      {"DOOR.SYS deposit, record", &kSynchronetDoorSys, "T", 'D', 10, kRecord},
      {"DOOR.SYS withdrawal, DOOR.SYS", &kSynchronetDoorSys, "T", 'W', -10, kHostFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool doorSys = c.host == &kSynchronetDoorSys;
    std::vector<std::pair<std::string, std::string>> files = FilesOf(*c.host);
    if (doorSys) files[0].second = WithLine(files[0].second, 42, "30");
    SetUpBank(*c.host, files);
    Door door(bank_.Path(), c.host->start);
    Converse(door, {{kMenu, std::string(1, c.menu)}, {"Choice: ", c.sub}, {"how much: ", "10"}});
    // The host's file as the start left it, before the movement.
    const std::string hostFile = bank_ / (doorSys ? "node1/DOOR.SYS" : "node1/MODUSER.DAT");
    std::string startFile;
    while (startFile.empty()) startFile = support::ReadFile(hostFile);
    const std::string record = support::ReadFile(bank_ / "VORN.DAT");
    door.Type("\r");
    // Waits for the file to change, then kills at once (a busy wait on the file's
    // state, bounded by the door's own progress).
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      bool changed = false;
      if (c.watch == kRecord) changed = support::ReadFile(bank_ / "VORN.DAT") != record;
      if (c.watch == kHostFile) changed = support::ReadFile(hostFile) != startFile;
      if (c.watch == kJournal) changed = !support::ReadFile(bank_ / "BankBook.Dat").empty();
      if (changed) break;
      ASSERT_LT(Clock::now(), deadline) << door.Plain();
    }
    door.Kill();
    EXPECT_EQ(door.WaitForExit(), 128 + SIGKILL);

    support::ReadBack back;
    const support::SynchronetUser before = SynchronetCaller();
    const support::SynchronetUser after = ReadBackOf(bank_ / "node1", doorSys, before, &back);
    EXPECT_EQ(back.MinutesCut, 0);
    const std::vector<BankBookEntry> journal = Journal();
    const Journaled j = Sum(journal, caller_.AccountName.str());
    const int64_t offRecord = Account(0).TimeBalance - caller_.TimeBalance - j.RecordMinutes;
    const int64_t offHost = after.MinuteBank - before.MinuteBank - j.CallMinutes;
    EXPECT_LE(journal.size(), 1u);
    // What may be missing of it: nothing; its journal entry; its call part and entry.
    const bool whole = offRecord == 0 && offHost == 0;
    const bool noEntry = journal.empty() && offRecord == c.recordPart && offHost == -c.recordPart;
    const bool recordOnly = journal.empty() && offRecord == c.recordPart && offHost == 0;
    EXPECT_TRUE(whole || noEntry || recordOnly) << "record off by " << offRecord << ", host by " << offHost;
    if (c.watch == kHostFile) {
      EXPECT_FALSE(recordOnly);
    }
    if (c.watch == kJournal) {
      EXPECT_TRUE(whole);
    }
    if (c.watch == kRecord) {
      EXPECT_FALSE(whole && journal.empty());  // the record had it
    }
  }
}

// A caller whose terminal expects UTF-8 (VORN.CFG's CallerCharset, or /UTF8 on the
// command line): the screen's box rules arrive as UTF-8 and every byte above 127 is
// part of a sound UTF-8 character, the clear screen is ESC [2J ESC [H, and what the
// caller types in UTF-8 is read as code page 437: the accented name finds Zoë, and
// U+2302 (CP437's glyph of 127) and a euro sign (which CP437 lacks) are dropped, not
// taken for a delete key or a stray character.
TEST_F(HostsTest, AUtf8CallerGetsUtf8AndTypesIt) {
  Host viaConfig = kSynchronetSocket;
  viaConfig.name = "Synchronet, Socket I/O, CallerCharset = UTF-8";
  viaConfig.choices.push_back("CallerCharset=UTF-8");
  Host viaSwitch = kNoReadBackHosts[0];
  viaSwitch.name = "Mystic, /UTF8";
  viaSwitch.start.args = {"/UTF8"};
  for (const Host* host : {&viaConfig, &viaSwitch}) {
    SCOPED_TRACE(host->name);
    SetUpBank(*host, FilesOf(*host));
    Door door(bank_.Path(), host->start);
    Converse(door, {{kMenu, "T"}, {"Choice: ", "T"}, {"Transfer how much: ", "2\r"},
                    {"transfer to: ", "zo\xc3\xab\xe2\x8c\x82\xe2\x82\xac\r"},
                    {"Transfer to Zo\xc3\xab Smith? [y,n]: ", "Y"},
                    {"Transferred 2 minutes to the account for Zo\xc3\xab Smith", ""},
                    {kMenu, "H"}, {"Press any key to continue", " "}, {kMenu, "Q"}});
    ASSERT_EQ(door.WaitForExit(), 0) << door.Err();
    const std::string& seen = door.Received();
    EXPECT_NE(seen.find("\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90"), std::string::npos);  // ═══
    EXPECT_NE(seen.find("\x1b[2J\x1b[H"), std::string::npos);
    EXPECT_EQ(seen.find('\f'), std::string::npos);
    // The name as typed and echoed: the letters alone, nothing erased.
    EXPECT_NE(door.Plain().find("transfer to: ZO\r\n"), std::string::npos) << door.Plain();
    for (std::size_t i = 0; i < seen.size();) {
      const auto b = static_cast<unsigned char>(seen[i]);
      const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      ASSERT_NE(n, 0u) << "byte " << int(b) << " at " << i;
      for (std::size_t k = 1; k < n; ++k) {
        ASSERT_LT(i + k, seen.size());
        ASSERT_EQ(static_cast<unsigned char>(seen[i + k]) & 0xC0, 0x80) << "at " << i;
      }
      i += n;
    }
    EXPECT_EQ(Account(1).TimeBalance, 7);
  }
}

std::vector<const Host*> NoReadBackHosts() {
  std::vector<const Host*> hosts;
  for (const Host& h : kNoReadBackHosts) hosts.push_back(&h);
  return hosts;
}
INSTANTIATE_TEST_SUITE_P(Hosts, NoReadBackTest, ::testing::ValuesIn(NoReadBackHosts()),
                         [](const ::testing::TestParamInfo<const Host*>& info) { return TestName(*info.param); });

}  // namespace
}  // namespace e2e
