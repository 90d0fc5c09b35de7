// The host's side of the movements on the Linux hosts, in-process: what bounds each
// offer (Synchronet's minute bank and credits, DOOR.SYS line 42), the plain line of
// each refusal, a MODUSER.DAT that cannot be written, and the sysop's five minutes on
// each kind of read-back. What the host then reads back is applied by the model of
// tests/support/bbs_hosts.h, so that a minute or a credit the host would cut shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "bank/records.h"
#include "door/drop_files.h"
#include "platform/file_faults.h"
#include "tests/bank/visit_helpers.h"
#include "tests/door/host_fixtures.h"
#include "tests/support/bbs_hosts.h"

namespace {

constexpr int64_t kK = 1024;
constexpr int64_t kSecond = 1000;

// Line n (from 1) of a drop file set to value, every other byte as it was.
std::string WithLine(const std::string& bytes, int n, const std::string& value) {
  std::size_t at = 0;
  for (int line = 1; line < n; ++line) at = bytes.find('\n', at) + 1;
  std::size_t end = bytes.find('\n', at);
  if (end > at && bytes[end - 1] == '\r') --end;
  return bytes.substr(0, at) + value + bytes.substr(end);
}

std::string Key(char scan) { return std::string(1, '\0') + scan; }

// A caller of a Linux host, on the fake comm channel without ANSI, with an account of
// 50 minutes and 300 K; the drop file in the bank directory.
class HostSideTest : public VisitTest {
 protected:
  HostSideTest() { config.MinMinutesBeforeDeposit = 0; }

  // Synchronet with DOOR32.SYS (Socket I/O) and MODUSER.DAT read back.
  void Synchronet() {
    config.DropFile = 1;
    config.ReadBack = 1;
    door32 = WithLine(host_fixtures::Read("synchronet/DOOR32.SYS.socket"), 10, "0");
    support::WriteFile("DOOR32.SYS", door32);
  }
  // Synchronet's 52-line DOOR.SYS with this minute bank on line 42.
  void SynchronetDoorSys(int bank) {
    config.DropFile = 2;
    config.ReadBack = 2;
    doorSys = WithLine(WithLine(host_fixtures::Read("synchronet/DOOR.SYS.52"), 42, std::to_string(bank)), 20, "NG");
    support::WriteFile("DOOR.SYS", doorSys);
    name = "Tester";
  }
  // Mystic: DOOR32.SYS, nothing read back.
  void Mystic() {
    config.DropFile = 1;
    config.ReadBack = 3;
    support::WriteFile("door32.sys", WithLine(host_fixtures::Read("mystic/door32.sys"), 10, "0"));
  }

  // The caller's chunks (TypeChunks), after which the caller quits.
  int Visit(std::vector<std::string> chunks, std::vector<std::string> args) {
    if (chunks.empty() || chunks.back() != "Q") chunks.push_back("Q");
    support::WriteConfig(config);
    support::WriteAccounts({support::MakeAccount(name, 50, 300)});
    TypeChunks(chunks);
    return RunVisit(std::move(args));
  }
  AccountRecord Stored() { return support::ReadAccounts().at(0); }

  // The host's user after it has read MODUSER.DAT back.
  support::SynchronetUser AfterModUser(support::SynchronetUser user, support::ReadBack* back = nullptr) {
    const support::ReadBack b = support::ApplyModUser(&user, support::ReadFile("MODUSER.DAT"));
    if (back) *back = b;
    return user;
  }

  std::string name = "Test Caller";
  std::string door32, doorSys;
};

// What bounds each offer on the host's side: the minute bank (/M, and what the visit
// has moved since), the credits (/C, in whole K), DOOR.SYS line 42 and its top.
TEST_F(HostSideTest, OffersGoNoFurtherThanTheHostHolds) {
  struct Case {
    const char* what;
    bool doorSys;
    int bank;  // DOOR.SYS line 42
    std::vector<std::string> args;
    std::vector<std::string> chunks;
    std::string offer;
  } cases[] = {
      {"time deposit, /M7", false, 0, {"/M7", "/C0", "/E"}, {"D", "T", "\r"}, "There are 7 minutes available for deposit"},
      {"time deposit after a withdrawal", false, 0, {"/M7", "/E"}, {"W", "T", "10\r", "D", "T", "\r"},
       "There are 17 minutes available for deposit"},
      {"K deposit, /C in whole K", false, 0, {"/M0", "/C5119", "/E"}, {"D", "K", "\r"},
       "There are 4 kilobytes available for deposit"},
      {"DOOR.SYS: time deposit, line 42", true, 12, {}, {"D", "T", "\r"}, "There are 12 minutes available for deposit"},
      {"DOOR.SYS: time withdrawal below line 42's top", true, 32760, {}, {"W", "T", "\r"},
       "There are 7 minutes available for withdrawal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Clear();
    NextCase();
    if (c.doorSys) {
      SynchronetDoorSys(c.bank);
    } else {
      Synchronet();
    }
    EXPECT_EQ(0, Visit(c.chunks, c.args));
    EXPECT_TRUE(Said(c.offer)) << CallerBytes();
  }
}

// The host's reason, one plain line, and nothing asked; the bank's own movements and
// those the host can take go on.
TEST_F(HostSideTest, EachKindRefusesWhatItCannotTakeBackInOnePlainLine) {
  const std::string noBank = "The BBS did not tell the bank your minute bank: time deposits are not offered";
  const std::string noCredits = "The BBS did not tell the bank your credits: K-byte deposits are not offered";
  const std::string noK = "The BBS cannot take kilobytes back from the bank";
  const std::string nothing = "The BBS cannot take minutes or kilobytes back from the bank";
  const std::string capped = "The BBS tells no minute bank above 32767 minutes: time movements are not offered";
  const std::string noEvent =
      "The BBS does not tell the bank when its next event is: time withdrawals are not offered";
  const std::string noUse = "The BBS does not tell the bank how long you have been on line: deposits are not offered";
  enum Kind { kModUser, kDoorSys, kCapped, kNothing };
  struct Case {
    const char* what;
    Kind kind;
    std::vector<std::string> args;
    std::vector<std::string> chunks;
    std::string refusal;
    int minUse = 0;
  } cases[] = {
      {"MODUSER.DAT without /M: time deposit", kModUser, {"/C9999"}, {"D", "T"}, noBank},
      {"MODUSER.DAT without /C: K deposit", kModUser, {"/M9"}, {"D", "K"}, noCredits},
      {"MODUSER.DAT without /E: time withdrawal", kModUser, {"/M9"}, {"W", "T"}, noEvent},
      {"MODUSER.DAT, a minimum use: time deposit", kModUser, {"/M9"}, {"D", "T"}, noUse, 5},
      {"DOOR.SYS: K deposit", kDoorSys, {}, {"D", "K"}, noK},
      {"DOOR.SYS: K withdrawal", kDoorSys, {}, {"W", "K"}, noK},
      {"DOOR.SYS: purchase", kDoorSys, {}, {"P"}, noK},
      {"DOOR.SYS at 32767: time deposit", kCapped, {}, {"D", "T"}, capped},
      {"DOOR.SYS at 32767: time withdrawal", kCapped, {}, {"W", "T"}, capped},
      {"nothing: time deposit", kNothing, {}, {"D", "T"}, nothing},
      {"nothing: K withdrawal", kNothing, {}, {"W", "K"}, nothing},
      {"nothing: purchase", kNothing, {}, {"P"}, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Clear();
    NextCase();
    config.MinMinutesBeforeDeposit = static_cast<int16_t>(c.minUse);
    switch (c.kind) {
      case kModUser: Synchronet(); break;
      case kDoorSys: SynchronetDoorSys(40); break;
      case kCapped: SynchronetDoorSys(32767); break;
      case kNothing: Mystic(); break;
    }
    EXPECT_EQ(0, Visit(c.chunks, c.args));
    EXPECT_TRUE(Said("\f" + c.refusal + "\r\n")) << CallerBytes();  // alone on the cleared work area
    EXPECT_FALSE(Said("how much")) << CallerBytes();
    EXPECT_EQ(50, Stored().TimeBalance);
    EXPECT_EQ(300, Stored().KBytesBalance);
    EXPECT_TRUE(support::ReadJournal().empty());
  }
}

// A MODUSER.DAT that cannot be put in place ends the visit as a run-time error and
// takes the movement back: the record is as before, the journal holds nothing, and
// the MODUSER.DAT the host finds is the one of no change written at the start.
TEST_F(HostSideTest, AModUserThatCannotBeWrittenTakesTheMovementBack) {
  for (const char* amount : {"T", "K"}) {
    SCOPED_TRACE(amount);
    dir.Clear();
    NextCase();
    Synchronet();
    support::WriteConfig(config);
    support::WriteAccounts({support::MakeAccount(name, 50, 300)});
    // The start puts MODUSER.DAT of no change in place (the first rename); the
    // deposit's is the second, and from there on every rename fails, as on a drop
    // directory that has filled up.
    TypeChunks({"D", amount, "5\r"});
    platform::SetFileFaults({{platform::FileCall::kRename, 2, true, ENOSPC}});
    const int code = RunVisit({"/M30", "/C204800", "/E"});
    platform::ClearFileFaults();
    EXPECT_TRUE(Said("Deposit how much: 5")) << CallerBytes();
    EXPECT_EQ(101, code) << CallerBytes();  // a write error
    EXPECT_EQ(50, Stored().TimeBalance);
    EXPECT_EQ(300, Stored().KBytesBalance);
    EXPECT_TRUE(support::ReadJournal().empty());
    support::ReadBack back;
    const support::SynchronetUser user{30, 150 * kK, 50 * kK};
    const support::SynchronetUser after = AfterModUser(user, &back);
    EXPECT_EQ(after.MinuteBank, 30);
    EXPECT_EQ(after.Credits + after.FreeCredits, 200 * kK);
  }
}

// The sysop's Up and Down arrows on each kind: the door's clock moves 5 either way;
// on Synchronet the minute bank takes them (MODUSER.DAT line 9, DOOR.SYS line 42),
// but never more off it than it holds, since what the host would cut at 0 would be
// cut from the caller's later withdrawal instead.
TEST_F(HostSideTest, TheSysopsFiveMinutesOnEachKind) {
  // Menu shown by 5 s; the caller's keys from 6 s on.
  const auto arrows = [&](const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      fake.console.Press(Key(keys[i]), fake.clock.MonotonicMs() + 5 * kSecond + 100 * static_cast<int64_t>(i));
    }
  };
  struct Case {
    const char* what;
    std::string arrows;  // 'H' up, 'P' down
    int bank;
    std::vector<std::string> chunks;
    int bankAfter;       // the minute bank after the read-back
  } modUser[] = {
      {"MODUSER.DAT: Up", "H", 0, {"Q"}, 5},
      {"MODUSER.DAT: Down", "P", 30, {"Q"}, 25},
      {"MODUSER.DAT: Down with an empty minute bank, then a withdrawal", "P", 0, {"W", "T", "10\r", "Q"}, 10},
      {"MODUSER.DAT: twice Down with 3 in the minute bank, then a withdrawal", "PP", 3, {"W", "T", "10\r", "Q"}, 10},
  };
  for (const Case& c : modUser) {
    SCOPED_TRACE(c.what);
    dir.Clear();
    NextCase();
    Synchronet();
    arrows(c.arrows);
    EXPECT_EQ(0, Visit(c.chunks, {"/M" + std::to_string(c.bank), "/E"}));
    support::ReadBack back;
    const support::SynchronetUser after = AfterModUser(support::SynchronetUser{c.bank, 0, 0}, &back);
    EXPECT_EQ(c.bankAfter, after.MinuteBank);
    EXPECT_EQ(0, back.MinutesCut);
    const int down = static_cast<int>(std::count(c.arrows.begin(), c.arrows.end(), 'P'));
    const int up = static_cast<int>(c.arrows.size()) - down;
    const int withdrawn = c.chunks.size() > 1 ? 10 : 0;
    EXPECT_EQ(244 - 1 + 5 * (up - down) + withdrawn, CallerInfo().MinutesLeft);
  }
  Case doorSysCases[] = {
      {"DOOR.SYS: Up", "H", 0, {"Q"}, 5},
      {"DOOR.SYS: Down with an empty minute bank, then a withdrawal", "P", 0, {"W", "T", "10\r", "Q"}, 10},
      {"DOOR.SYS: Up at the top", "H", 32765, {"Q"}, 32767},
      // The line holds 32767 at most: the 3 minutes it could not take are no minutes
      // a deposit can take from it afterwards.
      {"DOOR.SYS: twice Up near the top, then a deposit", "HH", 32760, {"D", "T", "10\r", "Q"}, 32757},
  };
  for (const Case& c : doorSysCases) {
    SCOPED_TRACE(c.what);
    dir.Clear();
    NextCase();
    SynchronetDoorSys(c.bank);
    arrows(c.arrows);
    EXPECT_EQ(0, Visit(c.chunks, {}));
    support::SynchronetUser user{c.bank, 0, 0};
    support::ReadBackDoorSys(&user, support::ReadFile("DOOR.SYS"));
    EXPECT_EQ(c.bankAfter, user.MinuteBank);
  }
  // Nothing read back: only the door's clock, no file.
  dir.Clear();
  NextCase();
  Mystic();
  arrows("H");
  EXPECT_EQ(0, Visit({"Q"}, {}));
  EXPECT_EQ(244 - 1 + 5, CallerInfo().MinutesLeft);
  EXPECT_TRUE(support::ReadFile("MODUSER.DAT").empty());
}

}  // namespace
