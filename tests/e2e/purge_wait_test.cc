// A node that meets the sysop's purge waits for it to end instead of ending the visit
// with exit code 9: the purge holds the whole of VORN.DAT while it rewrites it, which
// on a large file takes longer than a record's lock retries. The wait has an end: a
// purging node that has stopped, or another program that holds the whole file, ends
// the visit with exit code 9 after a minute; and a caller who hangs up meanwhile, or
// a request to stop, ends it at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

// The purge's lock: every record, and the append lock at 2^40.
constexpr int64_t kWholeFile = (int64_t{1} << 40) + 1;

// The program's clock sixty times faster: its minute of waiting takes a second.
const char kMinuteInASecond[] = "FAKETIME=+0 x60";

TEST(PurgeWait, ANodeWaitsForAPurgeAndAnOrdinaryHeldLockStillEndsWithNine) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  support::WriteAccounts({support::MakeAccount("John Smith", 120)}, dir / "VORN.DAT");

  // The whole file held (as a purge holds it) for longer than the retries take on the
  // door's fast clock: the inquiry waits and then answers.
  {
    platform::File purge;
    ASSERT_EQ(0, purge.Open(dir / "VORN.DAT", platform::OpenMode::kReadWrite));
    ASSERT_EQ(0, purge.TryLock(0, kWholeFile));
    e2e::Running run = e2e::StartVorn(dir.Path(), {"/I"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    purge.Unlock(0, kWholeFile);
    e2e::RunResult r = e2e::Wait(run);
    EXPECT_EQ(7, r.ExitCode) << r.Out;
    EXPECT_EQ("JOHN SMITH:120\r\n", support::ReadFile(dir / "VORN.TYM"));
  }

  // Only the caller's record held, as a node that never lets go: exit code 9.
  {
    platform::File other;
    ASSERT_EQ(0, other.Open(dir / "VORN.DAT", platform::OpenMode::kReadWrite));
    ASSERT_EQ(0, other.TryLock(0, 1000));
    e2e::RunResult r = e2e::RunVorn(dir.Path(), {"/I"});
    EXPECT_EQ(9, r.ExitCode) << r.Out;
  }
}

// Another process that holds a lock of the whole of VORN.DAT until it is killed.
class WholeFileHolder {
 public:
  enum Kind {
    kOtherProgram,  // a plain write lock from byte 0 to the end, and it keeps running
    kStoppedPurge,  // the purge's own lock, and the node stopped (SIGSTOP)
  };

  WholeFileHolder(const std::string& path, Kind kind) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      ADD_FAILURE() << "cannot open " << path;
      return;
    }
    // Taken before the fork: an open-file-description lock then belongs to the
    // child's descriptor as well, and stays when the parent closes its own. A plain
    // lock is taken by the child itself.
    if (kind == kStoppedPurge) {
      struct flock purge {};
      purge.l_type = F_WRLCK;
      purge.l_whence = SEEK_SET;
      purge.l_len = kWholeFile;
      if (fcntl(fd, F_OFD_SETLK, &purge) != 0) ADD_FAILURE() << "purge lock refused";
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      close(fd);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (kind == kOtherProgram) {
        struct flock all {};
        all.l_type = F_WRLCK;
        all.l_whence = SEEK_SET;
        all.l_len = 0;  // to the end, however far the file grows
        if (fcntl(fd, F_SETLK, &all) != 0) _exit(1);
      }
      const char byte = 'x';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      if (kind == kStoppedPurge) raise(SIGSTOP);
      for (;;) pause();
    }
    close(fd);
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the holder did not take its lock";
    close(ready[0]);
    if (kind == kStoppedPurge) {
      int status = 0;
      if (waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
        ADD_FAILURE() << "the purging node did not stop";
      }
    }
  }
  ~WholeFileHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  WholeFileHolder(const WholeFileHolder&) = delete;
  WholeFileHolder& operator=(const WholeFileHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

void ExpectLogEntry(const std::string& path, const std::string& reason) {
  const auto log = support::ReadLines(path);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("Abnormal Program Termination", log[1]);
  EXPECT_EQ(reason, log[2]);
}

TEST(PurgeWait, AWholeFileLockThatStaysEndsTheVisitWithNineAfterAMinute) {
  const struct {
    const char* what;
    WholeFileHolder::Kind kind;
  } cases[] = {
      {"another program's write lock", WholeFileHolder::kOtherProgram},
      {"a purging node that stopped", WholeFileHolder::kStoppedPurge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    e2e::WriteStandardBank(dir.Path());
    support::WriteAccounts({support::MakeAccount("John Smith", 120)}, dir / "VORN.DAT");
    const std::string before = support::ReadFile(dir / "VORN.DAT");
    WholeFileHolder holder(dir / "VORN.DAT", c.kind);

    const auto began = std::chrono::steady_clock::now();
    e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, e2e::Keys("Q", {kMinuteInASecond}));
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(9, r.ExitCode) << r.Out;
    EXPECT_TRUE(support::Contains(r.Out, "The Teller is checking your credit history...")) << r.Out;
    EXPECT_TRUE(support::Contains(r.Out, "\xFE Unable To Lock Record\r\n")) << r.Out;
    ExpectLogEntry(dir / "VORN_ERR.LOG", "File Lock Timeout");
    // A minute of the program's clock, not the two seconds of a record's retries
    // (a thirtieth of a second here).
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(before, support::ReadFile(dir / "VORN.DAT"));
  }
}

// Reads the program's standard output into *out until it holds text.
bool ReadUntil(const e2e::Running& run, const std::string& text, std::string* out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out->find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{run.OutFd, POLLIN, 0};
    poll(&p, 1, 100);
    char buf[4096];
    const ssize_t n = read(run.OutFd, buf, sizeof buf);
    if (n == 0) return false;
    if (n > 0) out->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(PurgeWait, AHangUpOrARequestToStopEndsTheWaitAtOnce) {
  const struct {
    const char* what;
    bool hangUp;  // else SIGTERM
  } cases[] = {{"the caller hangs up", true}, {"SIGTERM", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    e2e::WriteStandardBank(dir.Path());
    // The caller on the door's own standard input and output: the end of the input
    // is the hang-up.
    support::WriteDorInfo(e2e::Caller("JOHN", "SMITH", "COM1"), dir / "DORINFO1.DEF");
    support::WriteAccounts({support::MakeAccount("John Smith", 120)}, dir / "VORN.DAT");
    WholeFileHolder holder(dir / "VORN.DAT", WholeFileHolder::kOtherProgram);

    e2e::RunOptions options = e2e::Keys("", {"LT_COM1=stdio", kMinuteInASecond});
    options.HoldInput = true;
    e2e::Running run = e2e::StartVorn(dir.Path(), {}, options);
    std::string caller;
    ASSERT_TRUE(ReadUntil(run, "The Teller is checking your credit history...", &caller)) << caller;
    if (c.hangUp) {
      close(run.InFd);
      run.InFd = -1;
    } else {
      kill(run.Pid, SIGTERM);
    }
    e2e::RunResult r = e2e::Wait(run);
    // Had the end waited for the lock, the minute would have run out: exit code 9.
    EXPECT_EQ(1, r.ExitCode) << caller + r.Out;
    ExpectLogEntry(dir / "VORN_ERR.LOG", "Carrier Lost");
  }
}

}  // namespace
