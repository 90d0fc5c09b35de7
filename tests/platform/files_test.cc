// Files with DOS names: name resolution, opening, directory search, whole-file
// writes and the text reader, against a scratch directory.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

// These tests drive the file layer through DOS names on a drive T: that stands for a fresh scratch
// directory, then check the result from outside with plain POSIX and stream calls. SetUp must
// point LT_DRIVE_T at root_ before a test uses a T: name, and it saves the current directory
// because the name resolution test changes it. TearDown goes back there and drops the variable
// while scratch_ still exists, since gtest calls it before the members are destroyed. Put, Dir,
// Entries and Slurp take names relative to root_ in their exact spelling, so they do not rely on
// the code under test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    setenv("LT_DRIVE_T", root_.c_str(), 1);
    // The case for Q: expects a drive with no directory, so a value inherited from the caller's
    // environment has to go.
    unsetenv("LT_DRIVE_Q");
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    unsetenv("LT_DRIVE_T");
  }

  // Replaces a file that already has this exact spelling. A failed ASSERT here leaves just this
  // helper; the test that called it carries on.
  void Put(const std::string& rel, const std::string& data) {
    std::ofstream out(root_ + "/" + rel, std::ios::binary);
    out << data;
    ASSERT_TRUE(out.good()) << rel;
  }
  void Dir(const std::string& rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0755), 0); }
  std::vector<std::string> Entries(const std::string& rel = "") {
    std::vector<std::string> names;
    DIR* d = opendir((root_ + "/" + rel).c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // readdir promises no order, so the names are sorted by bytes and can be compared with a fixed
    // list. Capitals come before small letters.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file that cannot be opened also reads as "", so an expected empty result needs a check of
  // Entries beside it to show that the file is there.
  std::string Slurp(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  support::ScratchDir scratch_{support::ScratchDir::Enter::kNo};
  // Initialised from scratch_, so it has to stay declared after it.
  const std::string root_ = scratch_.Path();
  std::string oldCwd_;
};

TEST_F(FilesTest, ResolvesDosNamesComponentByComponentWithoutRegardToCase) {
  Put("ExitInfo.Bbs", "x");
  Dir("Sub");
  Dir("Sub/Deeper");
  Put("Sub/Deeper/File.TXT", "x");
  // Two names differing only in case need a file system that tells them apart. "Vorn.Dat" matches
  // neither exactly, and 'V' (56h) sorts before 'v' (76h), so VORN.DAT is the expected answer.
  Put("VORN.DAT", "x");
  Put("vorn.dat", "x");

  // Components found on disk take the disk's spelling. A last component that does not exist still
  // gives kOk, so that a new file can be created under it, while a missing directory, a plain file
  // or a wildcard in an earlier place gives kPathNotFound.
  struct Case {
    std::string dos;
    int err;
    std::string path;  // relative to the scratch root
  } cases[] = {
      {"T:\\EXITINFO.BBS", kOk, "/ExitInfo.Bbs"},
      {"t:\\exitinfo.bbs", kOk, "/ExitInfo.Bbs"},
      {"T:\\sub\\DEEPER\\file.txt", kOk, "/Sub/Deeper/File.TXT"},
      {"T:/SUB//deeper/FILE.TXT", kOk, "/Sub/Deeper/File.TXT"},
      {"T:\\SUB\\DEEPER\\New.Txt", kOk, "/Sub/Deeper/New.Txt"},  // new: keeps its spelling
      {"T:\\SUB\\", kOk, "/Sub"},
      {"T:\\SUB\\DEEPER\\..\\..\\EXITINFO.BBS", kOk, "/Sub/Deeper/../../ExitInfo.Bbs"},
      // An exact spelling wins; otherwise the first in byte order, every time.
      {"T:\\vorn.dat", kOk, "/vorn.dat"},
      {"T:\\VORN.DAT", kOk, "/VORN.DAT"},
      {"T:\\Vorn.Dat", kOk, "/VORN.DAT"},
      {"T:\\NODIR\\FILE.TXT", kPathNotFound, ""},
      {"T:\\EXITINFO.BBS\\FILE.TXT", kPathNotFound, ""},
      {"T:\\S*\\FILE.TXT", kPathNotFound, ""},
      {"Q:\\FILE.TXT", kPathNotFound, ""},  // no LT_DRIVE_Q
      {"", kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(ResolveDosName(c.dos, &path), c.err) << c.dos;
    // The path is compared just for names that resolve; after an error its contents are left
    // unchecked.
    if (c.err == kOk) {
      EXPECT_EQ(path, root_ + c.path) << c.dos;
    }
  }

  // Absolute POSIX names are resolved the same way below the root.
  std::string path;
  ASSERT_EQ(ResolveDosName(root_ + "/sub/deeper/FILE.txt", &path), kOk);
  EXPECT_EQ(path, root_ + "/Sub/Deeper/File.TXT");

  // Names relative to the current directory, with ".\" and "..\".
  ASSERT_EQ(ChangeDirectory("T:\\sub"), kOk);
  // A relative name gives a relative path, good only while the current directory stays Sub.
  ASSERT_EQ(ResolveDosName(".\\DEEPER\\file.txt", &path), kOk);
  EXPECT_EQ(path, "./Deeper/File.TXT");
  ASSERT_EQ(ResolveDosName("..\\exitinfo.bbs", &path), kOk);
  EXPECT_EQ(path, "../ExitInfo.Bbs");
  ASSERT_EQ(ResolveDosName("deeper\\file.txt", &path), kOk);
  EXPECT_EQ(path, "Deeper/File.TXT");
  std::string cwd;
  ASSERT_EQ(CurrentDirectory(&cwd), kOk);
  EXPECT_EQ(cwd, root_ + "/Sub");
  EXPECT_EQ(ChangeDirectory("T:\\NOWHERE"), kPathNotFound);
}

TEST_F(FilesTest, OpenGivesDosErrorsAndCreatesUnderTheExistingSpelling) {
  Put("ExitInfo.Bbs", "old contents");
  Dir("Sub");
  File f;
  EXPECT_EQ(f.Open("T:\\MISSING.DAT", OpenMode::kRead), kFileNotFound);
  EXPECT_EQ(f.Open("T:\\NODIR\\MISSING.DAT", OpenMode::kCreate), kPathNotFound);
  EXPECT_EQ(f.Open("T:\\SUB", OpenMode::kRead), kAccessDenied);
  // kCreateNew must refuse although the spelling differs, or the directory would hold two files
  // that are one name to DOS.
  EXPECT_EQ(f.Open("T:\\exitinfo.bbs", OpenMode::kCreateNew), kFileExists);
  EXPECT_FALSE(f.IsOpen());

  // Creating a file that exists in another case rewrites that file, no second one.
  ASSERT_EQ(f.Open("T:\\EXITINFO.BBS", OpenMode::kCreate), kOk);
  // Close-on-exec keeps the descriptor from leaking into a program started by exec.
  EXPECT_EQ(fcntl(f.Fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_EQ(f.WriteAt(0, "new", 3), kOk);
  f.Close();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ExitInfo.Bbs", "Sub"}));
  // The old text was 12 bytes and 3 were written, so this also shows that kCreate empties the
  // file: without that it would read "new contents".
  EXPECT_EQ(Slurp("ExitInfo.Bbs"), "new");
}

TEST_F(FilesTest, ReadsWritesAppendsAndTruncatesRecords) {
  File f;
  ASSERT_EQ(f.Open("T:\\VORN.DAT", OpenMode::kCreate), kOk);
  // The second record goes first, leaving a gap of four bytes at the start that the next write
  // fills.
  ASSERT_EQ(f.WriteAt(4, "EFGH", 4), kOk);
  ASSERT_EQ(f.WriteAt(0, "ABCD", 4), kOk);
  char buf[8] = {};
  ASSERT_EQ(f.ReadExactAt(2, buf, 4), kOk);
  EXPECT_EQ(std::string(buf, 4), "CDEF");
  std::size_t got = 99;
  // The file has 8 bytes, so 2 remain from offset 6. ReadAt reports a short count with kOk, where
  // ReadExactAt makes the same shortage an error; got starts at 99 to show that it is set.
  ASSERT_EQ(f.ReadAt(6, buf, 8, &got), kOk);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(f.ReadExactAt(6, buf, 4), kDiskRead);  // a short record
  ASSERT_EQ(f.ReadAt(100, buf, 8, &got), kOk);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f.Truncate(3), kOk);
  int64_t size = 0;
  ASSERT_EQ(f.Size(&size), kOk);
  EXPECT_EQ(size, 3);
  f.Close();
  EXPECT_EQ(f.WriteAt(0, "x", 1), kFileNotOpen);

  // Two appenders: every write lands whole at the end, whoever wrote last.
  File a, b;
  ASSERT_EQ(a.Open("T:\\BankBook.Dat", OpenMode::kAppend), kOk);
  ASSERT_EQ(b.Open("T:\\BANKBOOK.DAT", OpenMode::kAppend), kOk);
  ASSERT_EQ(a.Append("one;", 4), kOk);
  ASSERT_EQ(b.Append("two;", 4), kOk);
  // The first appender last wrote up to offset 4. Writing from there would overwrite "two;", so
  // this must land at 8, giving 4 + 4 + 6 = 14 bytes.
  ASSERT_EQ(a.Append("three;", 6), kOk);
  EXPECT_EQ(Slurp("BankBook.Dat"), "one;two;three;");
  EXPECT_EQ(FileSizeOf("t:\\bankbook.dat"), 14);
  // A missing file counts as size 0, the same as an empty one.
  EXPECT_EQ(FileSizeOf("T:\\NONE.DAT"), 0);
}

TEST_F(FilesTest, FileExistsSearchesWithWildcardsAndFindsDirectories) {
  Put("ExitInfo.Bbs", "x");
  Put("README", "x");
  Dir("Sub");
  Dir("Empty");
  Put("Sub/Vorn.Hlp", "x");
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"T:\\EXITINFO.BBS", true},
      {"T:\\EXITINFO.XXX", false},
      {"T:\\*.BBS", true},
      {"T:\\exit????.bbs", true},
      {"T:\\EXIT???.BBS", false},
      {"T:\\*.XYZ", false},
      {"T:\\README.*", true},  // "NAME.*" finds a name without extension
      {"T:\\*.*", true},
      {"T:\\SUB", true},
      {"T:\\sub\\", true},
      {"T:\\SUB\\*.HLP", true},
      {"T:\\EMPTY\\*.*", false},
      {"T:\\NODIR\\*.*", false},
      {"T:\\NODIR\\VORN.HLP", false},
      {"T:\\", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

TEST_F(FilesTest, RenameDeleteAndWholeFileWrites) {
  Put("Dorinfo1.Def", "old");
  // An explicit mode, so that the check of st_mode below can tell a kept mode from that of a newly
  // made file.
  ASSERT_EQ(chmod((root_ + "/Dorinfo1.Def").c_str(), 0640), 0);
  const std::string text = "SYSOP\r\nBBS\r\n";
  ASSERT_EQ(WriteWholeFile("T:\\DORINFO1.DEF", text.data(), text.size()), kOk);
  // Replaced in place under its own spelling, mode kept, no temporary left behind.
  EXPECT_EQ(Entries(), std::vector<std::string>{"Dorinfo1.Def"});
  EXPECT_EQ(Slurp("Dorinfo1.Def"), text);
  struct stat st;
  ASSERT_EQ(stat((root_ + "/Dorinfo1.Def").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::string back;
  ASSERT_EQ(ReadWholeFile("t:\\dorinfo1.def", &back), kOk);
  EXPECT_EQ(back, text);

  ASSERT_EQ(WriteWholeFile("T:\\VORN.TYM", "", 0), kOk);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Dorinfo1.Def", "VORN.TYM"}));
  EXPECT_EQ(WriteWholeFile("T:\\NODIR\\VORN.TYM", "x", 1), kPathNotFound);
  EXPECT_EQ(ReadWholeFile("T:\\NONE.TXT", &back), kFileNotFound);

  // The target keeps its spelling on disk, not the one typed here, and takes the contents of the
  // empty VORN.TYM.
  ASSERT_EQ(RenameFile("T:\\vorn.tym", "T:\\dorinfo1.def"), kOk);  // over the old one
  EXPECT_EQ(Entries(), std::vector<std::string>{"Dorinfo1.Def"});
  EXPECT_EQ(Slurp("Dorinfo1.Def"), "");
  EXPECT_EQ(SyncDirectoryOf("T:\\DORINFO1.DEF"), kOk);
  EXPECT_EQ(RenameFile("T:\\NONE", "T:\\OTHER"), kFileNotFound);
  ASSERT_EQ(DeleteFile("T:\\DORINFO1.DEF"), kOk);
  EXPECT_EQ(DeleteFile("T:\\DORINFO1.DEF"), kFileNotFound);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(FilesTest, StillNamesTellsWhenAnotherFileTookTheName) {
  Put("VORN.DAT", "records");
  File f;
  ASSERT_EQ(f.Open("T:\\vorn.dat", OpenMode::kReadWrite), kOk);
  EXPECT_TRUE(f.StillNames("T:\\VORN.DAT"));

  Put("VORN.$$$", "purged");
  // The rename puts a new file under the name while f stays open on the old one. Records written
  // through f would no longer reach the file that VORN.DAT names.
  ASSERT_EQ(RenameFile("T:\\VORN.$$$", "T:\\VORN.DAT"), kOk);
  EXPECT_FALSE(f.StillNames("T:\\VORN.DAT"));

  File g;
  ASSERT_EQ(g.Open("T:\\VORN.DAT", OpenMode::kReadWrite), kOk);
  EXPECT_TRUE(g.StillNames("T:\\VORN.DAT"));
  ASSERT_EQ(DeleteFile("T:\\VORN.DAT"), kOk);
  EXPECT_FALSE(g.StillNames("T:\\VORN.DAT"));
}

// Reads every line of a file made of the bytes, through the given cut length.
std::vector<std::string> Lines(const std::string& dir, const std::string& bytes,
                               std::size_t maxLen) {
  {
    // The inner block closes the stream, so the bytes are on file before the reader opens it. dir
    // must be the directory T: stands for, as the reader goes through the drive name.
    std::ofstream out(dir + "/T.TXT", std::ios::binary);
    out << bytes;
  }
  TextReader r;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(r.Open("T:\\t.txt"), kOk);
  std::vector<std::string> lines;
  std::string line;
  int err = -1;
  // AtEnd has to turn true right after the last line, even when only a Ctrl-Z is left; otherwise
  // ReadLine would fail inside the loop.
  while (!r.AtEnd()) {
    EXPECT_TRUE(r.ReadLine(&line, maxLen, &err));
    EXPECT_EQ(err, kOk);
    lines.push_back(line);
  }
  // The end of the text is false with kOk, which keeps it apart from a read error.
  EXPECT_FALSE(r.ReadLine(&line, maxLen, &err));
  EXPECT_EQ(err, kOk);
  return lines;
}

TEST_F(FilesTest, TextReaderSplitsLinesOfDosAndUnixFiles) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    // A std::string with its length given, since a C string would stop at the NUL in the last
    // case.
    std::string bytes;
    std::size_t maxLen;
    V lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", 255, V{"one", "two"}},
      {"LF alone", "one\ntwo\n", 255, V{"one", "two"}},
      {"mixed, blank lines", "one\n\r\n\ntwo\r\n", 255, V{"one", "", "", "two"}},
      {"lone CR kept", "a\rb\r\nc\r", 255, V{"a\rb", "c\r"}},
      {"no final line end", "one\r\ntwo", 255, V{"one", "two"}},
      {"empty file", "", 255, V{}},
      {"long line cut, rest skipped", "abcdefgh\r\nij\r\n", 5, V{"abcde", "ij"}},
      {"cut just before CR LF", "abcde\r\nf", 5, V{"abcde", "f"}},
      {"Ctrl-Z at the end", "one\r\ntwo\r\n\x1A", 255, V{"one", "two"}},
      {"Ctrl-Z after a last line", "one\r\ntwo\x1A", 255, V{"one", "two"}},
      {"Ctrl-Z ends the text", "one\r\n\x1A" "SAUCE00", 255, V{"one"}},
      {"bytes above 127 and NUL", std::string("\xFE \x00x\r\n", 6), 255,
       V{std::string("\xFE \x00x", 4)}},
  };
  // With a limit of 5, "abcdefgh" gives "abcde" and "fgh" is skipped. "abcde" fits exactly, and
  // its CR LF must not turn into an extra blank line.
  for (const Case& c : cases) EXPECT_EQ(Lines(root_, c.bytes, c.maxLen), c.lines) << c.what;
}

TEST_F(FilesTest, TextReaderCarriesLinesAcrossItsBuffer) {
  // The CR of a line end is the last byte of the first buffer, its LF the first of
  // the next; a cut line runs on through two more buffers.
  std::string first(4095, 'a');
  std::string bytes = first + "\r\n" + std::string(9000, 'b') + "\r\nend";
  auto lines = Lines(root_, bytes, 255);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(255, 'a'));
  EXPECT_EQ(lines[1], std::string(255, 'b'));
  EXPECT_EQ(lines[2], "end");

  // Here the CR is again the last byte of the buffer, but an x follows, so the reader must keep
  // the CR as text. The line has 4097 characters, under the limit of 5000, so nothing is cut.
  lines = Lines(root_, first + "\r" + "x\n", 5000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], first + "\rx");

  TextReader r;
  EXPECT_EQ(r.Open("T:\\NONE.TXT"), kFileNotFound);
}

}  // namespace
}  // namespace platform
