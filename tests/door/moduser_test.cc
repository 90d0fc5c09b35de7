// MODUSER.DAT as the door writes it for Synchronet.

#include "door/moduser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/door/host_fixtures.h"
#include "tests/support/bbs_hosts.h"

namespace {

TEST(ModUserTest, TheEncodingIsTheFileSynchronetWasSeenToApply) {
  EXPECT_EQ(host_fixtures::Read("synchronet/MODUSER.DAT.example"), EncodeModUser(10240, 5));
}

TEST(ModUserTest, ChangesAreSignedFiguresOnLinesOneAndNineWithSevenEmptyLinesBetween) {
  const std::string between = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";  // the end of line 1, lines 2 to 8
  EXPECT_EQ("-2048" + between + "-3\r\n", EncodeModUser(-2048, -3));
  EXPECT_EQ("0" + between + "0\r\n", EncodeModUser(0, 0));
  EXPECT_EQ("-9223372036854775808" + between + "2147483647\r\n",
            EncodeModUser(INT64_MIN, INT32_MAX));
}

// What the host makes of the encoded changes: exactly them, and nothing else of the
// record.
TEST(ModUserTest, SynchronetAppliesTheEncodedChangesAndNothingElse) {
  struct Case {
    int64_t Credits;
    int32_t Minutes;
  };
  for (const Case& c : {Case{10240, 5}, Case{-4096, -2}, Case{0, 0}, Case{1, -1}}) {
    support::SynchronetUser user;
    user.Credits = 100000;
    user.MinuteBank = 10;
    user.SecurityLevel = 50;
    user.Expiration = 12345;
    const support::ReadBack back = support::ApplyModUser(&user, EncodeModUser(c.Credits, c.Minutes));
    EXPECT_EQ(100000 + c.Credits, user.Credits);
    EXPECT_EQ(10 + c.Minutes, user.MinuteBank);
    EXPECT_EQ(50, user.SecurityLevel);
    EXPECT_EQ(12345u, user.Expiration);
    EXPECT_EQ(0, back.OtherChanges);
    EXPECT_EQ(0, back.CreditsCut);
    EXPECT_EQ(0, back.MinutesCut);
    EXPECT_FALSE(back.LineTooLong);
  }
}

}  // namespace
