// MODUSER.DAT written for Synchronet.
#include "door/moduser.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
// Lines 2 to 8 stay empty: the security level, the flags and the expiry date are
// the host's own.
constexpr int kEmptyLines = 7;

}  // namespace

std::string EncodeModUser(int64_t creditChange, int32_t minuteChange) {
  std::string out = std::to_string(creditChange) + kLineEnd;
  for (int i = 0; i < kEmptyLines; ++i) out += kLineEnd;
  out += std::to_string(minuteChange) + kLineEnd;
  return out;
}
