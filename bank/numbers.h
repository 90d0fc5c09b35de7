// Number texts (numbers.cc).
#pragma once

#include <cstdint>
#include <string>

// value in decimal right-justified in width characters; "ERROR" (right-justified, or
// cut to width) when it does not fit; width 0 gives the digits alone.
std::string FormatNumber(int32_t value, uint8_t width);
// 0 to 9 with a leading 0; larger values their first two digits.
std::string TwoDigits(uint16_t value);
// value in decimal.
std::string WordText(uint16_t value);
