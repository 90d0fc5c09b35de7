// The date arithmetic of the daily counters and the journal's day numbers.
#include "bank/dates.h"

#include <cmath>
#include <cstdint>

#include "platform/clock.h"

double JulianDay(int16_t year, int16_t month, int16_t day) {
  if (month == 0 || day == 0 || day > 31) return -1;
  int64_t y = year < 100 ? 1900 + year : year;
  int64_t m = month, d = day;
  // Division truncates toward zero, so t is -1 for January and February and 0 from March on, which
  // counts those two months with the previous year.
  int64_t t = (m - 14) / 12;
  int64_t jd = d - 32075 + 1461 * (y + 4800 + t) / 4 + 367 * (m - 2 - 12 * t) / 12 -
               3 * ((y + 4900 + t) / 100) / 4;
  return static_cast<double>(jd);
}

int16_t DayNumber(int16_t day, int16_t month, int16_t year) {
  int64_t y = year, m = month;
  if (month <= 2) {
    y = year - 1;
    m = month + 13;
  } else {
    m = month + 1;
  }
  int64_t n = static_cast<int64_t>(std::trunc(365.25 * static_cast<double>(y))) +
              static_cast<int64_t>(std::trunc(30.6001 * static_cast<double>(m))) + day + 1720982;
  // Only the low 16 bits are kept: 1 January 2000 gives n = 2451545, stored as 26713. Low words
  // from 32768 up come out negative, so later dates can have smaller numbers.
  return static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
}

int16_t TodayNumber() {
  const platform::DateTime now = platform::CurrentClock().Now();
  return DayNumber(static_cast<int16_t>(now.day), static_cast<int16_t>(now.month),
                   static_cast<int16_t>(now.year));
}
