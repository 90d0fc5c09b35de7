// One whole visit of the built `vorn`, as a BBS that hands the door a connected
// stream socket runs it: the caller enters, reads the statement, the help screen
// and the own bank book, and quits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bank/records.h"
#include "tests/support/bank_files.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

// The bank directory a BBS leaves for the door: configuration, drop files of a
// remote ANSI caller on COM1, the caller's account, a journal and a help screen.
void WriteBank(const std::string& dir) {
  BankConfigRecord cfg = support::StandardConfig();
  // A ceiling below the stored balance: the visit cuts the working balance, and the
  // write-back at the end shows in VORN.DAT.
  cfg.MaxTimeBalance = 300;
  support::WriteConfig(cfg, dir + "/VORN.CFG");

  support::DorInfo dorinfo;
  dorinfo.Port = "COM1";
  support::WriteDorInfo(dorinfo, dir + "/DORINFO1.DEF");
  support::WriteExitInfo(support::ExitInfo{}, dir + "/EXITINFO.BBS");
  support::WriteAccounts({support::MakeAccount("John Smith", 500, 75)}, dir + "/VORN.DAT");

  BankBookEntry mine;
  mine.EntryName = "John Smith";
  mine.EntryDate = "11-05-91";
  mine.EntryTime = "09:15";
  mine.TimeAmount = 25;
  mine.Description = "Deposit Time";
  mine.TimeBalanceAfter = 500;
  mine.KBytesBalanceAfter = 75;
  BankBookEntry other = mine;
  other.EntryName = "Jane Doe";
  other.Description = "Withdraw Time";
  support::WriteJournal({mine, other}, dir + "/BankBook.Dat");

  support::WriteFile(dir + "/VORN.HLP", "Deposit the minutes you do not need today.\r\n");
}

// The caller's end of the socket: reads what the door sends, answers when a text
// has arrived.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}

  // Reads until `text` has arrived `count` times in all, or the door closes, or the
  // deadline passes. True when it arrived.
  bool WaitFor(const std::string& text, int count = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Occurrences(text) < count) {
      if (closed_ || std::chrono::steady_clock::now() > deadline) return false;
      Read(200);
    }
    return true;
  }

  void Send(const std::string& keys) {
    // A door that has gone is a failed send here, not a SIGPIPE for the test program.
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL));
  }

  // Reads to the end of the stream (the door has gone).
  bool ReadToEnd() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed_) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Read(200);
    }
    return true;
  }

  const std::string& Received() const { return received_; }

  int Occurrences(const std::string& text) const {
    int n = 0;
    for (std::size_t at = received_.find(text); at != std::string::npos;
         at = received_.find(text, at + text.size())) {
      ++n;
    }
    return n;
  }

 private:
  void Read(int timeoutMs) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0) return;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return;
    }
    received_.append(buf, static_cast<std::size_t>(n));
  }

  int fd_;
  bool closed_ = false;
  std::string received_;
};

class VisitSocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // Starts vorn in the bank directory with the door's end of the socket pair as
  // descriptor doorFd, with libfaketime preloaded when it is there so that the pauses
  // of the visit pass quickly. (The library, not its faketime wrapper: the wrapper
  // makes a semaphore named by its process number, and one left by a wrapper that was
  // killed makes a later wrapper of the same number refuse to start.)
  void StartDoor(int doorFd, int callerFd) {
    const std::string vorn = VORN_BINARY_DIR "/vorn";
    const std::string com = "LT_COM1=socket:" + std::to_string(doorFd);
    // The BBS's directory, as the BBS's environment names it.
    const std::string bbs = "RA=" + dir_.Path();
    const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    const bool fast = access(lib, R_OK) == 0;
    const std::string preload = std::string("LD_PRELOAD=") + lib;
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(callerFd);
      int flags = fcntl(doorFd, F_GETFD);
      fcntl(doorFd, F_SETFD, flags & ~FD_CLOEXEC);
      if (chdir(dir_.Path().c_str()) != 0) _exit(120);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);  // no local keyboard
      int local = open("local-screen.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(local, 1);
      putenv(const_cast<char*>(com.c_str()));
      putenv(const_cast<char*>(bbs.c_str()));
      if (fast) {
        putenv(const_cast<char*>(preload.c_str()));
        putenv(const_cast<char*>("FAKETIME=+0 x20"));
        putenv(const_cast<char*>("FAKETIME_NO_CACHE=1"));
        // A sanitizer build would refuse a library preloaded before its runtime.
        putenv(const_cast<char*>("ASAN_OPTIONS=verify_asan_link_order=0"));
      }
      execl(vorn.c_str(), "vorn", static_cast<char*>(nullptr));
      _exit(121);
    }
  }

  int WaitForExit() {
    int status = 0;
    pid_t got = waitpid(child_, &status, 0);
    child_ = -1;
    if (got < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  support::ScratchDir dir_{support::ScratchDir::Enter::kNo};
  pid_t child_ = -1;
};

TEST_F(VisitSocketTest, EnterReadHelpAndBankBookThenQuit) {
  WriteBank(dir_.Path());
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  StartDoor(fds[1], fds[0]);
  close(fds[1]);
  Caller caller(fds[0]);

  ASSERT_TRUE(caller.WaitFor("Transaction: ")) << caller.Received();
  EXPECT_EQ(1, caller.Occurrences("Account Statement For: "));
  EXPECT_EQ(1, caller.Occurrences("Your Time Balance Exceeds the Authorized Limit!"));
  caller.Send("h");
  ASSERT_TRUE(caller.WaitFor("Press any key to continue")) << caller.Received();
  EXPECT_EQ(1, caller.Occurrences("Deposit the minutes you do not need today.\r\n"));
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor("Transaction: ", 2)) << caller.Received();
  caller.Send("V");
  ASSERT_TRUE(caller.WaitFor("Press any key to continue", 2)) << caller.Received();
  // The own entries only, without owner lines.
  EXPECT_EQ(1, caller.Occurrences("Bank Book Transaction Records for John Smith\r\n"));
  EXPECT_EQ(1, caller.Occurrences("11-05-91 09:15          25            0  Deposit Time"));
  EXPECT_EQ(0, caller.Occurrences("Withdraw Time"));
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("Transaction: ", 3)) << caller.Received();
  caller.Send("Q");
  ASSERT_TRUE(caller.ReadToEnd()) << caller.Received();
  close(fds[0]);

  EXPECT_EQ(0, WaitForExit());
  EXPECT_EQ(3, caller.Occurrences("Account Statement For: "));
  EXPECT_EQ(1, caller.Occurrences("Thank You For Using ")) << caller.Received();

  // The account is written back with the balance the ceiling left.
  EXPECT_EQ(kAccountRecordSize, support::SizeOf(dir_ / "VORN.DAT"));
  const std::vector<AccountRecord> back = support::ReadAccounts(dir_ / "VORN.DAT");
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ("John Smith", back[0].AccountName.str());
  EXPECT_EQ(300, back[0].TimeBalance);
  EXPECT_EQ(75, back[0].KBytesBalance);
  // Nothing was journalled.
  EXPECT_EQ(2 * kBankBookEntrySize, support::SizeOf(dir_ / "BankBook.Dat"));
}

}  // namespace
