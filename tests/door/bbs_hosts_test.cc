// The model of Synchronet's read-back, held to what the host was seen and read to do.

#include "tests/support/bbs_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/host_fixtures.h"

namespace {

// The starting point for the figures below: 50000 credits plus 3000 free ones make 53000 to charge
// against, with 20 minutes in the bank. Each case takes a new user because the read-back changes
// the record in place.
support::SynchronetUser AUser() {
  support::SynchronetUser user;
  user.MinuteBank = 20;
  user.Credits = 50000;
  user.FreeCredits = 3000;
  user.OwnSecondsLeft = 244 * 60;
  user.SecurityLevel = 50;
  user.Expiration = 0;
  return user;
}

// "10240", seven empty lines and "5": 10,240 credits and 5 minutes more, the five
// minutes on this call too; the empty lines change nothing.
TEST(BbsHostsTest, TheExampleModUserRaisesCreditsAndTheMinuteBankAndTheCall) {
  const std::string example = host_fixtures::Read("synchronet/MODUSER.DAT.example");
  // The same file with its line ends passed through `WithLf` must give the same result, so parsing
  // may not depend on the form of the line end.
  for (const std::string& form : {example, host_fixtures::WithLf(example)}) {
    support::SynchronetUser user = AUser();
    const support::ReadBack back = support::ApplyModUser(&user, form);
    EXPECT_EQ(50000 + 10240, user.Credits);
    EXPECT_EQ(3000, user.FreeCredits);
    EXPECT_EQ(25, user.MinuteBank);
    // The bank counts towards the time left: 244 own minutes and 25 banked ones make 269 minutes,
    // or 16140 seconds.
    EXPECT_EQ((244 + 25) * 60, support::TimeLeftSeconds(user));
    EXPECT_EQ(50, user.SecurityLevel);
    EXPECT_EQ(0, back.OtherChanges);
    EXPECT_EQ(0, back.CreditsCut);
    EXPECT_EQ(0, back.MinutesCut);
  }
}

TEST(BbsHostsTest, NegativeChangesTakeFreeCreditsFirstAndStopAtZero) {
  struct Case {
    const char* File;
    int64_t Credits, FreeCredits, MinuteBank, CreditsCut, MinutesCut;
  };
  // A charge of 5000 uses up the 3000 free credits and takes 2000 from the others, leaving 48000.
  // A charge of 60000 finds only 53000, so both balances stop at 0 and the missing 7000 are
  // reported in `CreditsCut`. Minutes work the same way: 25 taken from 20 leave 0 and a cut of 5.
  const Case cases[] = {
      {"-1000\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-5\r\n", 50000, 2000, 15, 0, 0},
      {"-5000\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-20\r\n", 48000, 0, 0, 0, 0},
      {"-60000\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-25\r\n", 0, 0, 0, 7000, 5},
      {"-60000", 0, 0, 20, 7000, 0},                   // line 9 missing: no change
      {"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n7\r\n", 50000, 3000, 27, 0, 0},  // line 1 empty
  };
  for (const Case& c : cases) {
    support::SynchronetUser user = AUser();
    const support::ReadBack back = support::ApplyModUser(&user, c.File);
    EXPECT_EQ(c.Credits, user.Credits) << c.File;
    EXPECT_EQ(c.FreeCredits, user.FreeCredits) << c.File;
    EXPECT_EQ(c.MinuteBank, user.MinuteBank) << c.File;
    EXPECT_EQ(c.CreditsCut, back.CreditsCut) << c.File;
    EXPECT_EQ(c.MinutesCut, back.MinutesCut) << c.File;
  }
}

TEST(BbsHostsTest, TheOtherModUserLinesChangeTheRecordOnlyWhenTheHostWouldApplyThem) {
  struct Case {
    const char* File;
    int Level;
    uint32_t Expiration;
    int OtherChanges;
  };
  const Case cases[] = {
      {"0\r\n90\r\n", 90, 0, 1},               // line 2 begins with a digit
      {"0\r\nx90\r\n", 50, 0, 0},              // it does not
      {"0\r\n\r\nanything\r\n", 50, 0, 0},     // line 3 is ignored
      {"0\r\n\r\n\r\nAB\r\n", 50, 0, 1},       // a flag line
      {"0\r\n\r\n\r\n\r\n\r\n\r\n\r\n6a1b2c3d\r\n", 50, 0x6a1b2c3d, 1},  // line 8, hex
      {"0\r\n\r\n\r\n\r\n\r\n\r\n\r\nzz\r\n", 50, 0, 0},
      {"0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n0\r\nX\r\n", 50, 0, 1},  // line 10, a flag line
  };
  for (const Case& c : cases) {
    support::SynchronetUser user = AUser();
    const support::ReadBack back = support::ApplyModUser(&user, c.File);
    EXPECT_EQ(c.Level, user.SecurityLevel) << c.File;
    EXPECT_EQ(c.Expiration, user.Expiration) << c.File;
    EXPECT_EQ(c.OtherChanges, back.OtherChanges) << c.File;
    EXPECT_EQ(50000, user.Credits) << c.File;
    EXPECT_EQ(20, user.MinuteBank) << c.File;
  }
  support::SynchronetUser user = AUser();
  // A line may be 80 characters long; the 81st sets the flag. Both calls use one user, as only the
  // flag is looked at.
  EXPECT_TRUE(support::ApplyModUser(&user, std::string(81, '1')).LineTooLong);
  EXPECT_FALSE(support::ApplyModUser(&user, std::string(80, '0')).LineTooLong);
}

// Line 42 sets the minute bank when it begins with a digit; line 30 is charged
// again (Synchronet 3.21e), free credits first.
TEST(BbsHostsTest, TheDoorSysReadBackSetsTheMinuteBankAndChargesLine30) {
  const std::string original = host_fixtures::Read("synchronet/DOOR.SYS.52");
  // Returns a copy of the file with one line replaced, counting lines from 1. The loop steps over
  // line - 1 newlines to reach the start of the line, and the replacement stops before the next
  // newline, so the lines after it keep their numbers. The line must exist in the file.
  auto withLine = [&](int line, const std::string& value) {
    std::string text = original;
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
    return text.replace(at, text.find('\n', at) - at, value);
  };
  struct Case {
    std::string File;
    int64_t MinuteBank, Credits, FreeCredits, DownloadedBytes, CreditsCut;
  };
  const std::vector<Case> cases = {
      {original, 6, 50000, 3000, 0, 0},  // line 30 "0", line 42 "6"
      {withLine(42, "99"), 99, 50000, 3000, 0, 0},
      {withLine(42, "0"), 0, 50000, 3000, 0, 0},
      {withLine(42, ""), 20, 50000, 3000, 0, 0},
      {withLine(42, "-5"), 20, 50000, 3000, 0, 0},
      {withLine(30, "2"), 6, 50000, 952, 2048, 0},     // 2048 of the 3000 free credits
      {withLine(30, "50"), 6, 1800, 0, 51200, 0},      // 3000 free, then 48200
      {withLine(30, "100"), 6, 0, 0, 102400, 49400},   // 53000 held of 102400
  };
  for (const Case& c : cases) {
    support::SynchronetUser user = AUser();
    const support::ReadBack back = support::ReadBackDoorSys(&user, c.File);
    EXPECT_EQ(c.MinuteBank, user.MinuteBank);
    EXPECT_EQ(c.Credits, user.Credits);
    EXPECT_EQ(c.FreeCredits, user.FreeCredits);
    EXPECT_EQ(c.DownloadedBytes, user.DownloadedBytes);
    EXPECT_EQ(c.CreditsCut, back.CreditsCut);
  }
}

}  // namespace
