// The date arithmetic of the daily counters and of the journal's day numbers
// (dates.cc).
#pragma once

#include <cstdint>

// The Julian day number of a date (a year below 100 is of the 1900s); -1 for a month
// or day of 0 or a day above 31, which no real date equals (an account's last date
// that was never set counts as another day).
double JulianDay(int16_t year, int16_t month, int16_t day);
// The journal's day number of a date, kept to 16 bits; `TodayNumber` of the clock's
// date.
int16_t DayNumber(int16_t day, int16_t month, int16_t year);
int16_t TodayNumber();
