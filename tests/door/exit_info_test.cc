// The EXITINFO.BBS codec: its fields against a record built by hand from the offset
// table, a write that keeps every other byte, and the file read and written back.
// (The conversions between the layouts are shown through the files, in
// drop_convert_test.cc.)

#include "door/exit_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "door/door_startup.h"
#include "tests/fakes/fakes.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// A 1493-byte record in which every byte has a value of its own, with the door's
// fields set by hand at their offsets: flag sets A to D at 361..364; 385 kilobytes
// downloaded today, -2; 387 minutes used today, 30; 389 screen length, 300; 400 the
// event's start "23:55"; 408 the event switch, 1; 420 the login "10:00"; 435 the time
// limit, 60; 453 the later time "10:3" (a text of 4).
std::string HandBuilt() {
  std::string r(kExitInfoSize, '\0');
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>((i * 11 + 5) & 0xFF);
  const auto put = [&r](std::size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) r[at++] = static_cast<char>(b);
  };
  put(361, {0x01, 0x05, 0x80, 0xFF});
  put(385, {0xFE, 0xFF});
  put(387, {30, 0});
  put(389, {0x2C, 0x01});
  put(400, {5, '2', '3', ':', '5', '5'});
  put(408, {1});
  put(420, {5, '1', '0', ':', '0', '0'});
  put(435, {60, 0});
  put(453, {4, '1', '0', ':', '3'});
  return r;
}

TEST(ExitInfoCodec, DecodesTheFieldsAtTheirOffsets) {
  std::string rec = HandBuilt();
  const ExitInfoFields f = DecodeExitInfo(Bytes(rec));
  EXPECT_EQ(0x01, f.FlagSets[0]);
  EXPECT_EQ(0x05, f.FlagSets[1]);
  EXPECT_EQ(0x80, f.FlagSets[2]);
  EXPECT_EQ(0xFF, f.FlagSets[3]);
  EXPECT_EQ(-2, f.KBytesDownloadedToday);
  EXPECT_EQ(30, f.MinutesUsedToday);
  EXPECT_EQ(300, f.ScreenLength);
  EXPECT_EQ("23:55", f.EventStartTime.str());
  EXPECT_EQ(1, f.EventSwitch);
  EXPECT_EQ("10:00", f.LoginTime.str());
  EXPECT_EQ(60, f.TimeLimit);
  EXPECT_EQ("10:3", f.LaterTime.str());

  // A length byte above 5 (a damaged record) reads as 5 characters.
  rec[420] = 9;
  EXPECT_EQ(std::string(rec, 421, 5), DecodeExitInfo(Bytes(rec)).LoginTime.str());
}

TEST(ExitInfoCodec, WritingTheFieldsBackKeepsEveryOtherByte) {
  // Decoded and encoded again unchanged: not a byte moves, not even after a short
  // text or behind a damaged length byte.
  std::string rec = HandBuilt();
  rec[420] = 9;
  const std::string before = rec;
  EncodeExitInfo(DecodeExitInfo(Bytes(rec)), Bytes(rec));
  EXPECT_EQ(before, rec);

  // Changed numbers land at their offsets; a changed text writes its length and
  // characters and leaves the positions after them as they were.
  ExitInfoFields f = DecodeExitInfo(Bytes(rec));
  f.KBytesDownloadedToday = 350;
  f.MinutesUsedToday = -1;
  f.TimeLimit = 65535;
  f.LaterTime = "9:5";
  EncodeExitInfo(f, Bytes(rec));
  std::string want = before;
  want.replace(385, 2, "\x5E\x01", 2);
  want.replace(387, 2, "\xFF\xFF", 2);
  want.replace(435, 2, "\xFF\xFF", 2);
  want.replace(453, 4, "\x03" "9:5", 4);
  EXPECT_EQ(want, rec);
}

TEST(ExitInfoCodec, ARecordFromNothingHoldsOnlyItsFields) {
  ExitInfoFields f;
  f.ScreenLength = 24;
  f.LoginTime = "00:00";
  f.LaterTime = "00:00";
  f.TimeLimit = 90;
  std::string rec(kExitInfoSize, '\0');
  EncodeExitInfo(f, Bytes(rec));
  std::string want(kExitInfoSize, '\0');
  want[389] = 24;
  want.replace(420, 6, "\x05" "00:00", 6);
  want[435] = 90;
  want.replace(453, 6, "\x05" "00:00", 6);
  EXPECT_EQ(want, rec);
}

// The file: read and changed in place, every byte that is not changed kept; a missing
// file ends the program with the code it is given (a run-time error "file not found"
// without one), a short record is a run-time error before anything is changed.
TEST(ExitInfoFile, ReadAndUpdatedInPlaceOrTheProgramEnds) {
  fakes::FakePlatform fake;
  support::ScratchDir dir;
  DoorStartup();
  const std::string rec = HandBuilt();
  support::WriteFile("ExitInfo.Bbs", rec);
  EXPECT_EQ(0, support::RunAsProgram([] {
    EXPECT_EQ(60, ReadExitInfo("exitinfo.bbs", 5).TimeLimit);
    UpdateExitInfo("EXITINFO.BBS", 5, [](ExitInfoFields& f) { f.TimeLimit = 70; });
  }));
  std::string want = rec;
  want[435] = 70;
  EXPECT_EQ(want, support::ReadFile("ExitInfo.Bbs"));

  const struct {
    const char* what;
    std::string file;  // empty: no file
    int missingCode;
    int exitCode;
  } cases[] = {
      {"missing, code 7", "", 7, 7},
      {"missing, code 5", "", 5, 5},
      {"missing, no code", "", 0, 2},
      {"short", std::string(kExitInfoSize - 1, '\x11'), 7, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("ExitInfo.Bbs");
    if (!c.file.empty()) support::WriteFile("ExitInfo.Bbs", c.file);
    bool changed = false;
    EXPECT_EQ(c.exitCode, support::RunAsProgram([&] {
      UpdateExitInfo("EXITINFO.BBS", c.missingCode, [&](ExitInfoFields&) { changed = true; });
    }));
    EXPECT_FALSE(changed);
    EXPECT_EQ(c.file, support::ReadFile("ExitInfo.Bbs"));
    EXPECT_EQ(c.exitCode,
              support::RunAsProgram([&] { ReadExitInfo("EXITINFO.BBS", c.missingCode); }));
  }
}

}  // namespace
