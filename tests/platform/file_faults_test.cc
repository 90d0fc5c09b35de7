// File calls that fail on demand: the Nth call of a kind, every call from the Nth on,
// a short write, the DOS numbers they come back as, and the VORN_FAULT text.
#include "platform/file_faults.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace platform {
namespace {

class FileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vorn-faults-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    ClearFileFaults();
  }
  void TearDown() override {
    ClearFileFaults();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string root_;
};

TEST_F(FileFaultsTest, TheNthCallOfAKindFailsAndTheOthersAreMade) {
  File f;
  ASSERT_EQ(kOk, f.Open(Path("LOG"), OpenMode::kAppend));
  SetFileFaults({{FileCall::kWrite, 2, false, ENOSPC}});
  EXPECT_EQ(kOk, f.Append("a", 1));
  EXPECT_EQ(kDiskWrite, f.Append("b", 1));
  EXPECT_EQ(kOk, f.Append("c", 1));
  EXPECT_EQ("ac", Contents("LOG"));
  EXPECT_EQ(3, FileCallsMade(FileCall::kWrite));
  EXPECT_EQ(1, FileFaultsFired());
  // The counts start again whenever faults are set; with none armed they still run.
  ClearFileFaults();
  EXPECT_EQ(kOk, f.Append("d", 1));
  EXPECT_EQ(1, FileCallsMade(FileCall::kWrite));
  EXPECT_EQ(0, FileFaultsFired());
}

TEST_F(FileFaultsTest, FromTheNthOnEveryCallOfTheKindFails) {
  File f;
  ASSERT_EQ(kOk, f.Open(Path("DATA"), OpenMode::kCreate));
  SetFileFaults({{FileCall::kPwrite, 2, true, EIO}});
  EXPECT_EQ(kOk, f.WriteAt(0, "1", 1));
  EXPECT_EQ(kDiskWrite, f.WriteAt(1, "2", 1));
  EXPECT_EQ(kDiskWrite, f.WriteAt(1, "3", 1));
  // Other kinds are not touched.
  EXPECT_EQ(kOk, f.Sync());
  EXPECT_EQ("1", Contents("DATA"));
}

// Each kind of call, failed once, reports the DOS number its errno stands for.
TEST_F(FileFaultsTest, EachKindComesBackAsItsDosNumber) {
  std::ofstream(Path("OLD")) << "old";
  struct Case {
    FileCall call;
    int err;
    int dos;
  };
  const Case cases[] = {
      {FileCall::kOpen, EACCES, kAccessDenied},   {FileCall::kOpen, EMFILE, kTooManyOpenFiles},
      {FileCall::kRead, EIO, kDiskRead},          {FileCall::kWrite, ENOSPC, kDiskWrite},
      {FileCall::kPwrite, EIO, kDiskWrite},       {FileCall::kFsync, EIO, kDiskWrite},
      {FileCall::kRename, EXDEV, kNotSameDevice}, {FileCall::kUnlink, EACCES, kAccessDenied},
      {FileCall::kTruncate, ENOSPC, kDiskWrite},  {FileCall::kLock, EAGAIN, kLockViolation},
      {FileCall::kLock, EIO, kHardwareFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FileCallName(c.call)) + " " + std::to_string(c.err));
    File f;
    ASSERT_EQ(kOk, f.Open(Path("OLD"), OpenMode::kReadWrite));
    SetFileFaults({{c.call, 1, false, c.err}});
    char buf[3];
    int got = -1;
    switch (c.call) {
      case FileCall::kOpen: {
        File g;
        got = g.Open(Path("OLD"), OpenMode::kRead);
        break;
      }
      case FileCall::kRead: got = f.ReadExactAt(0, buf, 3); break;
      case FileCall::kWrite: {
        File g;
        ASSERT_EQ(kOk, g.Open(Path("OLD"), OpenMode::kAppend));
        got = g.Append("x", 1);
        break;
      }
      case FileCall::kPwrite: got = f.WriteAt(0, "new", 3); break;
      case FileCall::kFsync: got = f.Sync(); break;
      case FileCall::kRename: got = RenameFile(Path("OLD"), Path("NEW")); break;
      case FileCall::kUnlink: got = DeleteFile(Path("OLD")); break;
      case FileCall::kTruncate: got = f.Truncate(0); break;
      case FileCall::kLock: got = f.TryLock(0, 1); break;
      case FileCall::kCount: break;
    }
    EXPECT_EQ(c.dos, got);
    EXPECT_EQ(1, FileFaultsFired());
    ClearFileFaults();
    EXPECT_EQ("old", Contents("OLD").substr(0, 3)) << "a failed call changed the file";
  }
}

// A write cut short puts half of its bytes down, and finishing the rest fails: the
// file holds the part, the caller gets the error.
TEST_F(FileFaultsTest, AShortWriteLeavesHalfAndFailsTheRest) {
  File f;
  ASSERT_EQ(kOk, f.Open(Path("REC"), OpenMode::kCreate));
  SetFileFaults({{FileCall::kPwrite, 1, false, ENOSPC, true}});
  EXPECT_EQ(kDiskWrite, f.WriteAt(0, "12345678", 8));
  EXPECT_EQ("1234", Contents("REC"));
  EXPECT_EQ(2, FileCallsMade(FileCall::kPwrite));
  // The fault is spent: the next write is whole.
  EXPECT_EQ(kOk, f.WriteAt(0, "abcdefgh", 8));
  EXPECT_EQ("abcdefgh", Contents("REC"));
}

// A whole-file write that fails anywhere leaves the old file and no temporary.
TEST_F(FileFaultsTest, AWholeFileWriteFailingAnywhereLeavesTheOldFile) {
  std::ofstream(Path("DORINFO1.DEF")) << "old";
  for (FileCall call : {FileCall::kOpen, FileCall::kPwrite, FileCall::kFsync, FileCall::kRename}) {
    SCOPED_TRACE(FileCallName(call));
    SetFileFaults({{call, 1, false, ENOSPC}});
    EXPECT_NE(kOk, WriteWholeFile(Path("DORINFO1.DEF"), "new", 3));
    ClearFileFaults();
    EXPECT_EQ("old", Contents("DORINFO1.DEF"));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(1, entries) << "a temporary was left behind";
  }
}

TEST_F(FileFaultsTest, FaultTexts) {
  std::vector<FileFault> faults;
  std::string error;
  ASSERT_TRUE(ParseFileFaults("write:3:ENOSPC,fsync:2+:EIO,pwrite:1:short,lock:4:11", &faults,
                              &error))
      << error;
  ASSERT_EQ(4u, faults.size());
  EXPECT_EQ(FileCall::kWrite, faults[0].Call);
  EXPECT_EQ(3, faults[0].Nth);
  EXPECT_FALSE(faults[0].AndAfter);
  EXPECT_EQ(ENOSPC, faults[0].Errno);
  EXPECT_EQ(FileCall::kFsync, faults[1].Call);
  EXPECT_TRUE(faults[1].AndAfter);
  EXPECT_EQ(EIO, faults[1].Errno);
  EXPECT_TRUE(faults[2].Short);
  EXPECT_EQ(11, faults[3].Errno);

  for (const char* bad : {"write", "write:3", "wrote:3:EIO", "write:0:EIO", "write:x:EIO",
                          "write:3:EWHAT", "rename:1:short", "write:3:EIO,,open:1:EIO"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseFileFaults(bad, &faults, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(faults.empty());
  }
}

// The real programs take their faults from VORN_FAULT; a text that cannot be read
// is refused rather than ignored.
TEST_F(FileFaultsTest, TheEnvironmentArmsFaults) {
  setenv("VORN_FAULT", "unlink:1:EACCES", 1);
  EXPECT_TRUE(ArmFileFaultsFromEnvironment());
  std::ofstream(Path("GONE")) << "x";
  EXPECT_EQ(kAccessDenied, DeleteFile(Path("GONE")));
  EXPECT_EQ(kOk, DeleteFile(Path("GONE")));
  setenv("VORN_FAULT", "unlink:one:EACCES", 1);
  EXPECT_FALSE(ArmFileFaultsFromEnvironment());
  unsetenv("VORN_FAULT");
  EXPECT_TRUE(ArmFileFaultsFromEnvironment());
}

}  // namespace
}  // namespace platform
