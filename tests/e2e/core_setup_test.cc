// The built `vorn` meeting a bank directory that is not set up right: each failure
// gives its message, its exit code and its log entry, and changes no account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

using support::Contains;

struct SetupCase {
  const char* what;
  void (*prepare)(const support::ScratchDir& dir);
  std::vector<std::string> args;
  int code;
  const char* message;  // on standard output
  const char* reason;   // third line of the log entry
  std::vector<std::string> env = {};
};

void Standard(const support::ScratchDir& d) { e2e::WriteStandardBank(d.Path()); }

// The standard bank with a remote ANSI caller on COM1: the white of the start is
// sent to the caller's channel before the driver is checked.
void RemoteAnsiCaller(const support::ScratchDir& d) {
  Standard(d);
  support::DorInfo dorinfo;  // ANSI
  dorinfo.Port = "COM1";
  support::WriteDorInfo(dorinfo, d / "DORINFO1.DEF");
}

// No descriptor of that number is open in the door.
constexpr const char* kClosedHandle = "987";
constexpr const char* kNoDriver = "\x07" "Fossil not installed\r\n";

const SetupCase kCases[] = {
    {"missing configuration",
     [](const support::ScratchDir& d) {
       Standard(d);
       std::remove((d / "VORN.CFG").c_str());
     },
     {}, 7, "\r\n\x07\xFE VORN.CFG file not found!  Run VORNCFG.EXE\r\n\r\n", "CTS Timeout"},
    {"missing node configuration", Standard, {"/N4"}, 7,
     "\x07\xFE VORN04.CFG file not found!  Run VORNCFG.EXE", "CTS Timeout"},
    {"short configuration",
     [](const support::ScratchDir& d) {
       Standard(d);
       support::WriteFile(d / "VORN.CFG", std::string(235, '\x01'));
     },
     {}, 7, "\xFE Invalid Configuration File! Run VORNCFG.EXE\r\n", "CTS Timeout"},
    {"empty configuration",
     [](const support::ScratchDir& d) {
       Standard(d);
       support::WriteFile(d / "VORN.CFG", "");
     },
     {}, 7, "\xFE Invalid Configuration File! Run VORNCFG.EXE\r\n", "CTS Timeout"},
    {"bad switch", Standard, {"/nolist", "/Q"}, 7,
     "\x07\xFE Invalid Commandline Parameter: /Q\r\n", "CTS Timeout"},
    {"missing DORINFO1.DEF",
     [](const support::ScratchDir& d) {
       Standard(d);
       std::remove((d / "DORINFO1.DEF").c_str());
     },
     {}, 4, "\xFE Cannot Find Dorinfo1.def", "Cannot Find Dorinfo1.def"},
    {"missing EXITINFO.BBS",
     [](const support::ScratchDir& d) {
       Standard(d);
       std::remove((d / "EXITINFO.BBS").c_str());
     },
     {}, 5, "\xFE Cannot Find Exitinfo.Bbs", "Cannot Find ExitInfo.Bbs"},
    {"bad drop-file directory",
     [](const support::ScratchDir& d) {
       Standard(d);
       BankConfigRecord cfg = support::StandardConfig();
       cfg.DropFileDirectory = "NOSUCH\\";
       support::WriteConfig(cfg, d / "VORN.CFG");
     },
     {}, 6, "A Directory Change error has occured trying to locate", "Directory Change/Read Error"},
    // A caller's channel that cannot be opened is the set-up's failure, not a caller
    // who has gone.
    {"telnet on a closed descriptor", RemoteAnsiCaller, {}, 7, kNoDriver, "CTS Timeout",
     {std::string("LT_COM1=telnet:") + kClosedHandle}},
    // A descriptor the BBS did not hand over is none, even once the door's own files
    // and the node monitor's socket have taken its number.
    {"telnet on descriptor 3, not handed over", RemoteAnsiCaller, {}, 7, kNoDriver, "CTS Timeout",
     {"LT_COM1=telnet:3"}},
    {"socket on descriptor 4, not handed over", RemoteAnsiCaller, {}, 7, kNoDriver, "CTS Timeout",
     {"LT_COM1=socket:4"}},
    {"door32 without DOOR32.SYS", RemoteAnsiCaller, {}, 7, kNoDriver, "CTS Timeout",
     {"LT_COM1=door32"}},
    {"DOOR32.SYS naming a closed handle",
     [](const support::ScratchDir& d) {
       RemoteAnsiCaller(d);
       support::WriteFile(d / "DOOR32.SYS",
                          std::string("2\r\n") + kClosedHandle + "\r\nTelnet\r\n");
     },
     {}, 7, kNoDriver, "CTS Timeout", {"LT_COM1=door32"}},
    {"serial device that does not exist", RemoteAnsiCaller, {}, 7, kNoDriver, "CTS Timeout",
     {"LT_COM1=/dev/vorn-no-such-line"}},
    // Nor is that channel's missing line a lost caller when an earlier failure speaks
    // to the caller first.
    {"bad BBS directory, no channel", RemoteAnsiCaller, {}, 6,
     "A Directory Change error has occured trying to locate", "Directory Change/Read Error",
     {"RA=NOSUCH", "LT_COM1=door32"}},
};

TEST(CoreSetup, EachFailureHasItsMessageCodeAndLogEntry) {
  for (const SetupCase& c : kCases) {
    SCOPED_TRACE(c.what);
    support::ScratchDir dir{support::ScratchDir::Enter::kNo};
    c.prepare(dir);
    support::WriteAccounts({support::MakeAccount("John Smith", 42)}, dir / "VORN.DAT");
    const std::string before = support::ReadFile(dir / "VORN.DAT");
    e2e::RunResult r = e2e::RunVorn(dir.Path(), c.args, e2e::Keys("", c.env));
    EXPECT_EQ(c.code, r.ExitCode) << r.Out;
    EXPECT_TRUE(support::Contains(r.Out, c.message)) << r.Out;
    auto log = support::ReadLines(dir / "VORN_ERR.LOG");
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ(0u, log[0].find("Date : ")) << log[0];
    EXPECT_EQ(" At ", log[0].substr(15, 4)) << log[0];
    EXPECT_EQ("Abnormal Program Termination", log[1]);
    EXPECT_EQ(c.reason, log[2]);
    EXPECT_EQ(before, support::ReadFile(dir / "VORN.DAT"));
  }
}

// The white of the start still reaches a caller whose channel opens, before the
// banner, byte for byte.
TEST(CoreSetup, AChannelThatOpensGetsTheColourOfTheStartFirst) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  RemoteAnsiCaller(dir);
  support::WriteAccounts({support::MakeAccount("John Smith", 42)}, dir / "VORN.DAT");
  // The caller on the door's own standard input and output, typing Q in the menu.
  e2e::RunOptions caller = e2e::Keys("Q", {"LT_COM1=stdio"});
  caller.HoldInput = true;
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, caller);
  EXPECT_EQ(0, r.ExitCode) << r.Out;
  EXPECT_EQ(0u, r.Out.rfind("\x1b[0;1;37;40m\r\nVORN \x1b[0;1;32;40mV1.20\r\n", 0)) << r.Out;
}

// A door that ends before it has read the keys typed ahead (here: at start, with a
// short EXITINFO.BBS and more keys than a pipe holds) closes its input; that is the
// door's end, never a signal that takes the test program down with it.
TEST(CoreSetup, KeysLeftUnreadByADoorThatHasEndedAreNoFailure) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  support::WriteExitInfo(support::ExitInfo{}, dir / "EXITINFO.BBS", 1200);
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, e2e::Keys(std::string(1 << 20, 'Q')));
  EXPECT_EQ(7, r.ExitCode) << r.Err;
}

// Synchronet's EXITINFO.BBS (the 903-byte QuickBBS 2.90 layout) is no layout the door
// reads: a set-up failure, said on standard error with the sizes the door does read,
// the CTS Timeout entry in the log, and nothing written back.
TEST(CoreSetup, AnExitInfoOfNoLayoutTheDoorReadsEndsWithItsReason) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  support::WriteExitInfo(support::ExitInfo{}, dir / "EXITINFO.BBS", 903);
  support::WriteAccounts({support::MakeAccount("John Smith", 42)}, dir / "VORN.DAT");
  const std::string before = support::ReadFile(dir / "VORN.DAT");
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, e2e::Keys("Q"));
  EXPECT_EQ(7, r.ExitCode) << r.Out;
  auto log = support::ReadLines(dir / "VORN_ERR.LOG");
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("CTS Timeout", log[2]);
  EXPECT_TRUE(support::Contains(r.Err, "vorn: EXITINFO.BBS in ")) << r.Err;
  EXPECT_TRUE(support::Contains(r.Err, " is 903 bytes, a layout the door does not read: it reads "
                                       "RemoteAccess 1.0x (1493 bytes), RemoteAccess 0.04 (476) "
                                       "and QuickBBS 2.75 (644)")) << r.Err;
  EXPECT_FALSE(support::Contains(r.Out, "Thank You"));
  EXPECT_EQ(before, support::ReadFile(dir / "VORN.DAT"));
  EXPECT_EQ(903u, support::ReadFile(dir / "EXITINFO.BBS").size());
}

TEST(CoreSetup, AccountFileOfADamagedLengthLosesNothing) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  support::WriteAccounts({support::MakeAccount("Jane Doe", 42)}, dir / "VORN.DAT");
  const std::string whole = support::ReadFile(dir / "VORN.DAT");
  const std::string tail(333, '\x11');
  support::WriteFile(dir / "VORN.DAT", whole + tail);
  e2e::RunResult r = e2e::RunVorn(dir.Path(), {}, e2e::Keys("Q"));
  EXPECT_EQ(0, r.ExitCode) << r.Out;
  auto recs = support::ReadAccounts(dir / "VORN.DAT");
  ASSERT_EQ(2u, recs.size());
  EXPECT_EQ(42, recs[0].TimeBalance);
  EXPECT_EQ("John Smith", recs[1].AccountName.str());
  EXPECT_EQ(2000u, support::ReadFile(dir / "VORN.DAT").size());
  EXPECT_EQ(tail, support::ReadFile(dir / "VORN.BAD"));
}

}  // namespace
