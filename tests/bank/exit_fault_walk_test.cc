// Every file call of the end of a visit made to fail in turn: the entry appended to
// VORN_ERR.LOG, the caller's record written back (its lock, its read, its write), and
// EXITINFO.BBS turned back into the layout of a QuickBBS 2.75 or a RemoteAccess 0.04
// that wrote it. The visit makes one movement, or none where a ceiling cut of its
// balance is left for the end to write, and then ends (the caller's Q, or
// inactivity); the faults are armed from the moment the visit's last key is read.
//
// Whatever the failing call, the end is a defined exit with its log entry (or the
// error on standard error where the log itself failed), the caller's record is whole
// and holds the movement, the drop files are whole and hold it too (in the BBS's own
// layout, or in the door's where turning them back failed and the log says so), the
// journal is as the movement left it, and nothing of the end's work is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bank/records.h"
#include "bank/vorn.h"
#include "bank/exit_hook.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "platform/console.h"
#include "platform/file_faults.h"
#include "tests/bank/visit_helpers.h"
#include "tests/support/fault_walk.h"
#include "tests/support/key_hook_console.h"

namespace {

using platform::FileFault;

using support::KeyHookConsole;

struct Ending {
  const char* Name;
  int Layout;        // EXITINFO.BBS as the BBS writes it: 1493, 644 (QuickBBS), 476 (RA 0.04)
  uint16_t Ceiling;  // MaxTimeBalance, 0 for none
  const char* Keys;  // the movement; then "Q" quits, "Z" (no menu key) waits until inactive
  int Code;          // how the visit ends without a fault
  int32_t Time, KBytes;          // what the visit changed in the account
  int CallMinutes, DownloadedK;  // and on the call
  bool EndWrites;    // whether the end itself has that change to write into the record
};

// Every movement is in the record when it is made; what the end writes into the
// record is a ceiling cut of retrieval when nothing moved.
const Ending kEndings[] = {
    {"ceiling cut, quit", 1493, 80, "Q", 0, -20, 0, 0, 0, true},
    {"ceiling cut, inactive", 1493, 80, "Z", 3, -20, 0, 0, 0, true},
    {"K withdrawal, inactive", 1493, 0, "WK25\rZ", 3, 0, -25, 0, -25, false},
    {"QuickBBS, K deposit, quit", 644, 0, "DK40\rQ", 0, 0, 40, 0, 40, false},
    {"RA 0.04, time withdrawal, inactive", 476, 0, "WT20\rZ", 3, -20, 0, 20, 0, false},
};

// The files a visit may leave in the bank directory (which is also the drop-file
// directory here), besides the kept copy of a conversion.
const char* const kExpected[] = {"VORN.CFG", "DORINFO1.DEF", "EXITINFO.BBS", "VORN.DAT",
                                 "BankBook.Dat", "VORN_ERR.LOG"};

struct End {
  int Code = -1;
  std::string Stderr;
  std::vector<std::string> Log;
  std::vector<AccountRecord> Accounts;
  int64_t AccountBytes = 0;
  std::string ExitInfo;
  std::string DorinfoMinutes;
  int64_t JournalBytes = 0;
  std::vector<std::string> Others;  // every other file left
  int64_t Fired = 0;
};

class ExitFaultsTest : public ::testing::Test {
 protected:
  // John Smith (100 minutes and 50 K in the bank, a 60-minute call that has
  // downloaded 100 K) makes the movement and ends.
  support::FileCallCounts Run(const Ending& e, const std::vector<FileFault>& faults) {
    support::ScratchDir dir;
    fakes::FakePlatform fake;
    KeyHookConsole console(&fake.console);
    platform::SetConsole(&console);
    BankConfigRecord config = support::StandardConfig();
    config.MaxTimeBalance = e.Ceiling;
    support::WriteConfig(config);
    support::WriteDorInfo(support::DorInfo{});
    support::ExitInfo exit;
    exit.KBytesDownloadedToday = 100;
    support::WriteExitInfo(exit, "EXITINFO.BBS", e.Layout);
    support::WriteAccounts({support::MakeAccount("John Smith", 100, 50)});
    // One key every half second from 6 s on, when the menu is waiting: each reaches
    // the prompt it is meant for.
    const std::string keys = e.Keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      fake.console.Press(keys.substr(i, 1), 6000 + 500 * static_cast<int64_t>(i));
    }
    console.At(static_cast<int>(keys.size()) - 1, [&] { platform::SetFileFaults(faults); });

    ::testing::internal::CaptureStderr();
    char name[] = "vorn";
    char* argv[] = {name, nullptr};
    end = End{};
    end.Code = RunProgram(VornMain, 1, argv);
    const support::FileCallCounts counts = support::FileCallsNow();
    end.Fired = platform::FileFaultsFired();
    platform::ClearFileFaults();
    end.Stderr = ::testing::internal::GetCapturedStderr();
    platform::SetConsole(&fake.console);

    end.Log = support::ReadLines("VORN_ERR.LOG");
    end.Accounts = support::ReadAccounts();
    end.AccountBytes = support::SizeOf("VORN.DAT");
    end.ExitInfo = support::ReadFile("EXITINFO.BBS");
    const std::vector<std::string> dorinfo = support::ReadLines("DORINFO1.DEF");
    end.DorinfoMinutes = dorinfo.size() >= 12 ? dorinfo[11] : "<missing>";
    end.JournalBytes = support::SizeOf("BankBook.Dat");
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      bool known = false;
      for (const char* k : kExpected) known = known || file == k;
      if (!known) end.Others.push_back(file);
    }
    return counts;
  }

  void Check(const Ending& e, bool faulted) {
    if (faulted) {
      EXPECT_GE(end.Fired, 1) << "the call that was to fail was not made";
    }

    // A defined end: the visit's own code, or the code of the failure that ended it,
    // each with its entry (three lines for a code, seven for a run-time error, the
    // visit's own first); where the log itself could not be written, standard error
    // says so.
    if (!support::Contains(end.Stderr, "VORN_ERR.LOG cannot be written")) {
      std::vector<std::vector<std::string>> entries;
      for (std::size_t at = 0; at < end.Log.size();) {
        const std::size_t lines = at + 1 < end.Log.size() && end.Log[at + 1] == "Run-time error occurred" ? 7 : 3;
        entries.emplace_back(end.Log.begin() + static_cast<long>(at),
                             end.Log.begin() + static_cast<long>(std::min(at + lines, end.Log.size())));
        at += lines;
      }
      auto describes = [](const std::vector<std::string>& entry, int code) {
        if (entry.size() == 7) {
          return entry[1] == "Run-time error occurred" && entry[2] == "Exitcode = " + std::to_string(code);
        }
        return entry.size() == 3 && entry[1] == "Abnormal Program Termination" &&
               entry[2] == ExitReasonText(static_cast<int16_t>(code));
      };
      // A failure before the hook (turning EXITINFO.BBS back) is the end's run-time
      // error, which takes the visit's code's place; one in the hook comes after the
      // visit's own entry.
      const bool failed = end.Code != e.Code || end.Log.size() > (e.Code != 0 ? 3u : 0u);
      const std::size_t own = e.Code != 0 && (!failed || entries.size() == 2) ? 1 : 0;
      ASSERT_EQ(own + (failed ? 1 : 0), entries.size()) << "exit code " << end.Code << ": " << end.Stderr;
      ASSERT_FALSE(entries.empty() && end.Code != 0) << "exit code " << end.Code << " not logged";
      if (own) {
        EXPECT_TRUE(describes(entries[0], e.Code)) << entries[0][1];
      }
      if (failed) {
        EXPECT_TRUE(describes(entries.back(), end.Code)) << "exit " << end.Code << ": " << entries.back()[1];
      }
    }

    // The caller's record, whole, holds the visit's change; what the end itself had to
    // write is missing only when the end failed (and the log says so).
    EXPECT_EQ(kAccountRecordSize, end.AccountBytes);
    ASSERT_EQ(1u, end.Accounts.size());
    EXPECT_EQ("John Smith", end.Accounts[0].AccountName.str());
    const bool written = end.Accounts[0].TimeBalance == 100 + e.Time &&
                         end.Accounts[0].KBytesBalance == 50 + e.KBytes;
    const bool untouched = end.Accounts[0].TimeBalance == 100 && end.Accounts[0].KBytesBalance == 50;
    EXPECT_TRUE(written || (e.EndWrites && untouched && end.Code != e.Code))
        << end.Accounts[0].TimeBalance << " minutes, " << end.Accounts[0].KBytesBalance
        << " K; exit " << end.Code << ": " << end.Stderr;

    // The journal as the movement left it: its one entry, or none.
    const bool moved = std::string(e.Keys).size() > 1;
    EXPECT_EQ(moved ? kBankBookEntrySize : -1, end.JournalBytes);

    // The drop files hold the movement: EXITINFO.BBS whole in the BBS's layout, or in
    // the door's where turning it back failed (the log says so), with its kept copy.
    const int size = static_cast<int>(end.ExitInfo.size());
    const bool turnedBack = size == e.Layout;
    EXPECT_TRUE(turnedBack || (size == support::kExitInfoSize && end.Code != e.Code))
        << "EXITINFO.BBS of " << size << " bytes, exit " << end.Code;
    if (size >= 437) {
      // The time limit at 435 and the kilobytes downloaded today at 385 in every layout.
      auto field = [&](std::size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(end.ExitInfo[at]) |
                                     static_cast<uint8_t>(end.ExitInfo[at + 1]) << 8);
      };
      EXPECT_EQ(60 + e.CallMinutes, field(435)) << "exit " << end.Code;
      EXPECT_EQ(100 + e.DownloadedK, static_cast<int16_t>(field(385))) << "exit " << end.Code;
      EXPECT_EQ(std::to_string(field(435)), end.DorinfoMinutes);
    }
    // Nothing else is left but a kept copy of the BBS's own file whose turn back did
    // not finish (the log says why).
    for (const std::string& other : end.Others) {
      const std::string upper = UpperCase(other);
      const bool kept = upper == "EXITINFO.QCK" || upper == "EXITINFO.RA0";
      EXPECT_TRUE(kept && end.Code != e.Code) << "left behind: " << other << ", exit " << end.Code;
    }
  }

  End end;
};

TEST_F(ExitFaultsTest, EveryCallOfTheEndFailing) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.Name);
    Run(e, {});
    ASSERT_EQ(e.Code, end.Code) << end.Stderr;
    Check(e, false);
    if (HasFatalFailure()) return;
    support::WalkEveryCall([&](const std::vector<FileFault>& faults) { return Run(e, faults); },
                           [&](const support::FaultKind&) { Check(e, true); });
    if (HasFatalFailure()) return;
  }
}

}  // namespace
