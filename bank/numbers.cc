// Number texts for the fixed columns of the statement, the account list and the
// balance-limit messages.
#include "bank/numbers.h"

#include <string>


std::string FormatNumber(int32_t value, uint8_t width) {
  std::string digits = std::to_string(value);
  if (width == 0) return digits;
  if (digits.size() <= width) return std::string(width - digits.size(), ' ') + digits;
  static const std::string kError = "ERROR";
  if (width < kError.size()) return kError.substr(0, width);
  return std::string(width - kError.size(), ' ') + kError;
}

std::string TwoDigits(uint16_t value) {
  if (value <= 9) return std::string(1, '0') + static_cast<char>('0' + value);
  return std::to_string(value).substr(0, 2);
}

std::string WordText(uint16_t value) { return std::to_string(value); }
