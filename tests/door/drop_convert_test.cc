// EXITINFO.BBS of the older layouts: converted when the drop files are read, carried
// through a visit that moves minutes and kilobytes, and restored in the BBS's own
// layout when the program ends, however it ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/coding.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "door/drop_convert.h"
#include "door/drop_files.h"
#include "door/drop_writeback.h"
#include "tests/door/door_helpers.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr char kDorinfo[] =
    "Brackwater BBS\r\nSam\r\nSysop\r\nCOM0\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
    "Springfield\r\n1\r\n100\r\n60\r\n";

uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// A text field written by hand: length byte and characters; the positions after the
// length keep what the record held there.
void PutShortText(std::string& rec, std::size_t off, std::string_view text) {
  rec[off] = static_cast<char>(text.size());
  rec.replace(off + 1, text.size(), text);
}

// A record of the given size in which every byte has a value of its own, with sound
// texts and the figures a visit changes: 120 K downloaded today (385), 30 minutes
// used today (387), screen length 24 (389), a time limit of 60 minutes (435).
std::string PatternedRecord(std::size_t size) {
  std::string rec(size, '\0');
  for (std::size_t i = 0; i < size; ++i) rec[i] = static_cast<char>((i * 7 + 13) & 0xFF);
  PutShortText(rec, 241, "JOHN SMITH");
  PutShortText(rec, 277, "Springfield");
  PutShortText(rec, 303, "555-1234");
  PutShortText(rec, 319, "secret");
  PutShortText(rec, 332, "10-31-91");
  PutShortText(rec, 345, "12:00");
  PutShortText(rec, 351, "11-05-91");
  auto* p = Bytes(rec);
  p[361] = 0x01;
  p[362] = 0x05;
  p[363] = 0x80;
  p[364] = 0xFF;
  coding::PutI16(p, 385, 120);
  coding::PutI16(p, 387, 30);
  coding::PutU16(p, 389, 24);
  PutShortText(rec, 420, "10:00");
  PutShortText(rec, 426, "11-06");  // shorter than its 8 positions
  coding::PutU16(p, 435, 60);
  return rec;
}

std::string ReadBack(const std::string& name) { return support::ReadFile(name); }

int16_t I16At(const std::string& rec, std::size_t off) {
  return coding::GetI16(reinterpret_cast<const uint8_t*>(rec.data()), off);
}

// What the bank's kilobyte operations do to the drop file: 385 changed by n.
void AdjustKBytes(int16_t n) {
  std::string rec = support::ReadFile("DROP/EXITINFO.BBS");
  ASSERT_EQ(1493u, rec.size());
  coding::PutI16(Bytes(rec), 385, static_cast<int16_t>(I16At(rec, 385) + n));
  support::WriteFile("DROP/EXITINFO.BBS", rec);
}

// A visit as the bank makes it: a deposit of 15 minutes and a withdrawal of 5, a
// deposit of 50 K and a withdrawal of 20 K.
void Visit() {
  SubtractCallerMinutes(15);
  AddCallerMinutes(5);
  AdjustKBytes(50);
  AdjustKBytes(-20);
}

// The record the BBS wrote, with the changes of Visit(): 385 +30, 387 +10, 435 -10.
std::string AfterVisit(std::string rec) {
  auto* p = Bytes(rec);
  coding::PutI16(p, 385, 150);
  coding::PutI16(p, 387, 40);
  coding::PutU16(p, 435, 50);
  return rec;
}

// The 1493-byte record a QuickBBS 2.75 record becomes, field by field: the blocks
// and numbers as they are, each text by its length only, the event switch and its
// neighbours two places later, the event's start time empty, byte 453 at 475.
std::string QbbsAsRa1xx(const std::string& q) {
  std::string r(1493, '\0');
  r.replace(0, 241, q, 0, 241);
  const std::size_t texts[][2] = {{241, 35}, {277, 25}, {303, 15}, {319, 12}, {332, 12},
                                  {345, 5},  {351, 8},  {420, 5},  {426, 8}};
  for (const auto& t : texts) {
    r.replace(t[0], 1 + static_cast<uint8_t>(q[t[0]]), q, t[0], 1 + static_cast<uint8_t>(q[t[0]]));
  }
  r.replace(360, 31, q, 360, 31);  // byte 360, the flags, thirteen numbers to 390
  r[418] = q[418];
  r[419] = q[419];
  r.replace(435, 18, q, 435, 18);  // 435 to 452
  r[399] = q[399];
  r.replace(406, 3, q, 404, 3);
  r[475] = q[453];
  return r;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

class DropConvertTest : public DoorTest {
 protected:
  DropConvertTest() {
    setenv("RA", ".", 1);
    unsetenv("QUICK");
    unsetenv("LT_DEBUG");
    std::filesystem::create_directory("DROP");
    support::WriteFile("DROP/DORINFO1.DEF", kDorinfo);
  }
  ~DropConvertTest() override { unsetenv("RA"); }

  support::ScratchDir dir;
};

TEST_F(DropConvertTest, Ra004RecordGoesThroughAVisitAndComesBackInItsOwnLayout) {
  const std::string bbs = PatternedRecord(476);
  support::WriteFile("DROP/EXITINFO.BBS", bbs);

  EXPECT_EQ(0, Run([&] {
              ReadDropFiles("DROP");
              EXPECT_TRUE(CallerInfo().BbsTypeRa004);
              EXPECT_FALSE(CallerInfo().BbsTypeRa1xx);
              EXPECT_EQ(bbs, ReadBack("DROP/exitinfo.RA0"));

              const std::string ra1 = ReadBack("DROP/EXITINFO.BBS");
              ASSERT_EQ(1493u, ra1.size());
              // Everything up to 452 is carried, apart from the positions after the
              // text at 426; 453 to 474 and everything after 475 are 0.
              std::string expected(1493, '\0');
              expected.replace(0, 453, bbs, 0, 453);
              expected.replace(432, 3, 3, '\0');
              expected[475] = bbs[475];
              EXPECT_EQ(expected, ra1);
              EXPECT_EQ("X-X-----", CallerInfo().FlagsText[1].str());

              Visit();
            }));

  // The carried fields keep the visit's changes; what 0.04 has and 1.0x does not
  // (bytes 453 to 474, the positions after a text's length) comes back as 0.
  std::string expected = AfterVisit(bbs);
  expected.replace(432, 3, 3, '\0');
  expected.replace(453, 22, 22, '\0');
  EXPECT_EQ(expected, ReadBack("DROP/EXITINFO.BBS"));
  EXPECT_EQ((std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS"}), FilesIn("DROP"));
  EXPECT_FALSE(CallerInfo().BbsTypeRa004);
  EXPECT_NE(std::string::npos,
            LocalBytes().find("\xFE Converting RA 0.04 EXITINFO.BBS to RA 1.xx format\r\n"));
  EXPECT_NE(std::string::npos,
            LocalBytes().find("\xFE Converting RA 1.xx EXITINFO.BBS back to RA 0.04 format\r\n"));
}

TEST_F(DropConvertTest, QbbsRecordGoesThroughAVisitAndComesBackWithOnlyTheCarriedChanges) {
  std::string bbs = PatternedRecord(644);
  Bytes(bbs)[404] = 1;   // the event switch's place in this layout
  Bytes(bbs)[453] = 0x5A;
  support::WriteFile("DROP/EXITINFO.BBS", bbs);
  SetDebugLog(true);

  EXPECT_EQ(0, Run([&] {
              ReadDropFiles("DROP");
              EXPECT_TRUE(CallerInfo().BbsTypeQbbs);
              EXPECT_FALSE(CallerInfo().BbsTypeRa1xx);
              EXPECT_EQ(".\\node00.dat", CallerInfo().OnlineMessageFile.str());
              EXPECT_EQ(bbs, ReadBack("DROP/exitinfo.qck"));

              EXPECT_EQ(QbbsAsRa1xx(bbs), ReadBack("DROP/EXITINFO.BBS"));
              // With the switch on and no start time, the next event is at 00:00:
              // from 10:30 that is 810 minutes, less the 5-minute margin.
              EXPECT_EQ(805, MinutesToNextEvent());

              Visit();
            }));

  EXPECT_EQ(AfterVisit(bbs), ReadBack("DROP/EXITINFO.BBS"));
  EXPECT_EQ((std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS"}), FilesIn("DROP"));
  EXPECT_FALSE(CallerInfo().BbsTypeQbbs);
  EXPECT_NE(std::string::npos,
            LocalBytes().find("\xFE Converting QBBS V2.75 ExitInfo.Bbs to RA V1.00\r\n"));
  EXPECT_NE(std::string::npos,
            LocalBytes().find(" \xFE Converting RA V1.xx ExitInfo.Bbs back to QBBS V2.75\r\n"));
  const std::string log = support::ReadFile("LT_Debug.Log");
  const std::string restoreLines =
      "Reading EXITINFO.QCK\r\nReading Exitinfo.bbs\r\n"
      "Reading into QBBS 2.75 Exitinfo Record\r\nUpdating QBBS 2.75 Exitinfo.qck\r\n"
      "Deleting Exitinfo.bbs\r\nRenaming Exitinfo.qck to Exitinfo.bbs\r\nDone!\r\n";
  EXPECT_NE(std::string::npos, log.find("Converting QBBS 2.75 Exitinfo.bbs to RA 1.xx\r\n"));
  EXPECT_NE(std::string::npos, log.find(restoreLines)) << log;
}

TEST_F(DropConvertTest, StaleQuickBbsCopyIsReplaced) {
  const std::string bbs = PatternedRecord(644);
  support::WriteFile("DROP/EXITINFO.BBS", bbs);
  support::WriteFile("DROP/EXITINFO.QCK", std::string(644, 'x'));

  EXPECT_EQ(0, Run([&] {
              ReadDropFiles("DROP");
              // The stale copy is deleted, not written over: the kept copy is new.
              EXPECT_EQ((std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS", "exitinfo.qck"}),
                        FilesIn("DROP"));
              EXPECT_EQ(bbs, ReadBack("DROP/exitinfo.qck"));
            }));
  EXPECT_EQ(bbs, ReadBack("DROP/EXITINFO.BBS"));
  EXPECT_EQ((std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS"}), FilesIn("DROP"));

  // Deleting what is not there is no error.
  EXPECT_EQ(0, Run([] { DeleteIfExists("DROP\\exitinfo.qck"); }));
}

// With neither RA nor QUICK in the environment the multi-node functions are switched
// off (with their warning), but the QuickBBS still reads its own layout back: the end
// turns the record back all the same, and no kept copy is left.
TEST_F(DropConvertTest, QbbsRecordComesBackWithoutTheBbsDirectoryInTheEnvironment) {
  unsetenv("RA");
  const std::string bbs = PatternedRecord(644);
  support::WriteFile("DROP/EXITINFO.BBS", bbs);

  EXPECT_EQ(0, Run([&] {
              ReadDropFiles("DROP");
              EXPECT_FALSE(CallerInfo().BbsTypeQbbs);
              EXPECT_EQ("", CallerInfo().OnlineMessageFile.str());
              Visit();
            }));
  EXPECT_NE(std::string::npos, LocalBytes().find("\xFE Multi-Node FUNCTIONs have been disabled!"));
  EXPECT_EQ(AfterVisit(bbs), ReadBack("DROP/EXITINFO.BBS"));
  EXPECT_EQ((std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS"}), FilesIn("DROP"));
}

bool g_hookRan = false;
int64_t g_exitInfoSizeInHook = -1;
void RecordingHook() {
  g_hookRan = true;
  g_exitInfoSizeInHook = DirectorySearchSize("DROP\\exitinfo.bbs");
}

TEST_F(DropConvertTest, StaleRa004CopyStopsTheProgramWithARunTimeError) {
  const std::string bbs = PatternedRecord(476);
  support::WriteFile("DROP/EXITINFO.BBS", bbs);
  support::WriteFile("DROP/EXITINFO.RA0", "left by a crash");
  g_hookRan = false;

  // DOS's answer to a rename onto an existing name: access denied.
  EXPECT_EQ(5, Run([] {
              SetExitHook(RecordingHook);
              ReadDropFiles("DROP");
              ADD_FAILURE() << "the program went on";
            }));
  EXPECT_TRUE(ProgramExit().RunErrorOccurred);
  EXPECT_TRUE(g_hookRan);
  EXPECT_FALSE(CallerInfo().BbsTypeRa004);
  EXPECT_EQ(bbs, ReadBack("DROP/EXITINFO.BBS"));
  EXPECT_EQ("left by a crash", ReadBack("DROP/EXITINFO.RA0"));
}

TEST_F(DropConvertTest, RunTimeErrorDuringTheVisitStillRestoresBeforeTheHook) {
  support::WriteFile("DROP/EXITINFO.BBS", PatternedRecord(476));
  g_hookRan = false;

  EXPECT_EQ(101, Run([] {
              SetExitHook(RecordingHook);
              ReadDropFiles("DROP");
              SubtractCallerMinutes(10);
              RunError(101);
            }));
  EXPECT_TRUE(g_hookRan);
  EXPECT_EQ(476, g_exitInfoSizeInHook);
  const std::string back = ReadBack("DROP/EXITINFO.BBS");
  ASSERT_EQ(476u, back.size());
  EXPECT_EQ(40, I16At(back, 387));
  EXPECT_EQ(50, I16At(back, 435));
  EXPECT_EQ((std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS"}), FilesIn("DROP"));
}

TEST_F(DropConvertTest, MissingFileEndsWithExitCode5) {
  EXPECT_EQ(5, Run([] { ConvertRa004ExitInfo("DROP\\exitinfo.bbs"); }));
  EXPECT_EQ(std::string::npos, LocalBytes().find("Converting"));

  EXPECT_EQ(5, Run([] { ConvertQbbsExitInfo("DROP\\exitinfo.bbs"); }));
  EXPECT_NE(std::string::npos, LocalBytes().find(" \r\n"));
  EXPECT_NE(std::string::npos, LocalBytes().find("\x07 \xFE DROP\\exitinfo.bbs Not Found!\r\n"));
  EXPECT_FALSE(CallerInfo().BbsTypeRa004 || CallerInfo().BbsTypeQbbs);
  EXPECT_FALSE(support::Exists("DROP/exitinfo.qck"));
}

TEST_F(DropConvertTest, QuickBbsRestoreWithoutItsKeptCopyIsARunTimeError) {
  support::WriteFile("DROP/EXITINFO.BBS", PatternedRecord(644));

  EXPECT_EQ(2, Run([] {
              ReadDropFiles("DROP");
              std::filesystem::remove("DROP/exitinfo.qck");
            }));
  EXPECT_TRUE(ProgramExit().RunErrorOccurred);
  // The 1493-byte record is left where it was: the BBS still has a drop file.
  EXPECT_EQ(1493, std::filesystem::file_size("DROP/EXITINFO.BBS"));
}

}  // namespace
