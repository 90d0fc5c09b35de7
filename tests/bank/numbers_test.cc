// Number texts and the date arithmetic of the daily counters.
#include <gtest/gtest.h>

#include <string>

#include "bank/dates.h"
#include "bank/numbers.h"

namespace {

// A number wider than its field is replaced by ERROR, which is itself padded or cut to the width:
// 1234567 in 6 gives " ERROR", 1234 in 3 gives "ERR". The sign counts, so -10000 overflows 5
// places. Width 0 sets no limit and no padding.
TEST(NumberTexts, FormatNumber) {
  const struct {
    int32_t value;
    uint8_t width;
    const char* text;
  } cases[] = {
      {42, 5, "   42"},     {-42, 5, "  -42"},    {99999, 5, "99999"},
      {100000, 5, "ERROR"}, {-10000, 5, "ERROR"}, {123456, 8, "  123456"},
      {1234, 3, "ERR"},     {1234, 1, "E"},       {7, 0, "7"},
      {-2147483647 - 1, 0, "-2147483648"},        {100000, 7, " 100000"},
      {1234567, 6, " ERROR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, FormatNumber(c.value, c.width)) << c.value << " in " << int{c.width};
  }
}

TEST(NumberTexts, ShortTexts) {
  EXPECT_EQ("05", TwoDigits(5));
  EXPECT_EQ("00", TwoDigits(0));
  EXPECT_EQ("12", TwoDigits(12));
  // A longer number keeps its first two digits, so a full year gives its century here, not 91.
  EXPECT_EQ("19", TwoDigits(1991));
  EXPECT_EQ("65535", WordText(65535));
  EXPECT_EQ("0", WordText(0));
}

TEST(Dates, JulianDay) {
  EXPECT_EQ(2451545, JulianDay(2000, 1, 1));
  EXPECT_EQ(2448567, JulianDay(1991, 11, 6));
  EXPECT_EQ(JulianDay(1991, 12, 31) + 1, JulianDay(1992, 1, 1));
  EXPECT_EQ(JulianDay(1992, 2, 29) + 1, JulianDay(1992, 3, 1));
  EXPECT_EQ(JulianDay(91, 12, 31), JulianDay(1991, 12, 31));
  // Invalid dates give -1; a month above 12 is not rejected.
  EXPECT_EQ(-1, JulianDay(0, 0, 0));
  EXPECT_EQ(-1, JulianDay(1991, 0, 5));
  EXPECT_EQ(-1, JulianDay(1991, 5, 0));
  EXPECT_EQ(-1, JulianDay(1991, 5, 32));
  EXPECT_NE(-1, JulianDay(1991, 13, 1));
  EXPECT_NE(JulianDay(1991, 11, 6), JulianDay(1991, 11, 7));
}

// The arguments run day, month, year, the reverse of JulianDay. 2448567 keeps 23735 in its low 16
// bits, well below 32767, so the + 1 comparisons below meet no sign change.
TEST(Dates, DayNumber) {
  // The day count is the Julian day number kept to 16 bits.
  EXPECT_EQ(static_cast<int16_t>(2448567 & 0xFFFF), DayNumber(6, 11, 1991));
  EXPECT_EQ(DayNumber(29, 2, 1992) + 1, DayNumber(1, 3, 1992));
  EXPECT_EQ(DayNumber(31, 12, 1991) + 1, DayNumber(1, 1, 1992));
  EXPECT_EQ(DayNumber(28, 2, 1991) + 1, DayNumber(1, 3, 1991));
}

}  // namespace
