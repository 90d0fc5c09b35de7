// Region locks between holders of one file: within one process (each open is a holder
// of its own) and between processes.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    name_ = root_ + "/VORN.DAT";
    File f;
    ASSERT_EQ(f.Open(name_, OpenMode::kCreate), kOk);
    std::string records(3000, '\0');
    ASSERT_EQ(f.WriteAt(0, records.data(), records.size()), kOk);
  }
  support::ScratchDir scratch_{support::ScratchDir::Enter::kNo};
  const std::string root_ = scratch_.Path();
  std::string name_;
};

TEST_F(LocksTest, EachOpenHoldsItsOwnLocks) {
  File a, b;
  ASSERT_EQ(a.Open(name_, OpenMode::kReadWrite), kOk);
  ASSERT_EQ(b.Open(root_ + "/vorn.dat", OpenMode::kReadWrite), kOk);

  ASSERT_EQ(a.TryLock(0, 1000), kOk);
  EXPECT_EQ(b.TryLock(0, 1000), kLockViolation);
  EXPECT_EQ(b.TryLock(999, 1), kLockViolation);
  EXPECT_EQ(b.TryLock(0, 1000, false), kLockViolation);
  EXPECT_EQ(b.TryLock(1000, 1000), kOk);  // the next record is free
  b.Unlock(1000, 1000);

  // Closing a third descriptor of the file does not drop a's lock.
  {
    File c;
    ASSERT_EQ(c.Open(name_, OpenMode::kRead), kOk);
  }
  EXPECT_EQ(b.TryLock(0, 1000), kLockViolation);

  a.Unlock(0, 1000);
  EXPECT_EQ(b.TryLock(0, 1000), kOk);
  b.Unlock(0, 1000);

  // Shared locks go together and keep an exclusive one out.
  ASSERT_EQ(a.TryLock(0, 3000, false), kOk);
  EXPECT_EQ(b.TryLock(0, 3000, false), kOk);
  File c;
  ASSERT_EQ(c.Open(name_, OpenMode::kReadWrite), kOk);
  EXPECT_EQ(c.TryLock(2000, 1000), kLockViolation);

  // Closing a holder releases its locks.
  a.Close();
  b.Close();
  EXPECT_EQ(c.TryLock(0, 3000), kOk);
  EXPECT_EQ(a.TryLock(0, 1), kFileNotOpen);
}

TEST_F(LocksTest, AnotherProcessSeesTheLockUntilItEnds) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The holder: lock record 1, then open and close the file once more, as another scan
    // in the same process would, and wait for the word to end.
    File holder;
    char result = 'F';
    if (holder.Open(name_, OpenMode::kReadWrite) == kOk && holder.TryLock(1000, 1000) == kOk) {
      File other;
      if (other.Open(name_, OpenMode::kRead) == kOk) result = 'L';
      other.Close();
    }
    if (write(ready[1], &result, 1) != 1) _exit(2);
    char word;
    if (read(go[0], &word, 1) != 1) _exit(3);
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  ASSERT_EQ(result, 'L');

  File mine;
  ASSERT_EQ(mine.Open(name_, OpenMode::kReadWrite), kOk);
  EXPECT_EQ(mine.TryLock(1000, 1000), kLockViolation);
  EXPECT_EQ(mine.TryLock(1500, 10, false), kLockViolation);
  EXPECT_EQ(mine.TryLock(0, 1000), kOk);
  EXPECT_EQ(mine.TryLock(2000, 1000), kOk);

  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(mine.TryLock(1000, 1000), kOk);
  close(ready[0]);
  close(go[1]);
}

}  // namespace
}  // namespace platform
