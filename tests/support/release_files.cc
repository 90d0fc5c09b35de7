/*
 * Builds account and configuration records as byte strings, starting from zeros and placing each
 * field at a literal offset. Both account layouts share Record, whose size argument decides
 * whether the later fields are written. The helpers check no bounds, so names and notice lists
 * must fit their slots.
 */
#include "tests/support/release_files.h"

#include <algorithm>

#include "base/coding.h"

namespace support {
namespace {

// A length byte, then the characters with no terminator; the rest of the field keeps the zeros it
// had.
void PutName(uint8_t* p, std::size_t off, const std::string& name) {
  p[off] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), p + off + 1);
}

// A slot is 38 bytes with the amount at 36, so a name has room for 35 characters; from 62, the
// second slot starts at 100.
void PutNotices(uint8_t* p, std::size_t first, const std::vector<NoticeFields>& notices) {
  for (std::size_t i = 0; i < notices.size(); ++i) {
    PutName(p, first + 38 * i, notices[i].Name);
    coding::PutU16(p, first + 38 * i + 36, notices[i].Amount);
  }
}

std::string Record(const AccountFields& a, std::size_t size) {
  std::string rec(size, '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  PutName(p, 0, a.Name);
  coding::PutI32(p, 36, a.Time);
  coding::PutI32(p, 40, a.KBytes);
  for (int i = 0; i < 6; ++i) coding::PutI16(p, 44 + 2 * i, a.Counters[i]);
  coding::PutI16(p, 56, a.Year);
  coding::PutI16(p, 58, a.Month);
  coding::PutI16(p, 60, a.Day);
  PutNotices(p, 62, a.TimeNotices);
  // Fifteen slots from 62 end exactly here: 62 + 15 * 38 = 632.
  p[632] = a.Deleted;
  // 633 is the first offset past the short record, so writing these fields there would overrun the
  // string.
  if (size == 1000) {
    coding::PutI16(p, 633, a.KBytesTransferred);
    PutNotices(p, 635, a.KBytesNotices);
  }
  return rec;
}

}  // namespace

std::string OldAccount(const AccountFields& a) { return Record(a, 633); }
std::string NewAccount(const AccountFields& a) { return Record(a, 1000); }

std::string OldConfig(uint8_t seed) {
  std::string rec(235, '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  PutName(p, 0, "C:\\RA\\NODE" + std::to_string(seed) + "\\");
  PutName(p, 70, "C:\\RA\\EXT\\");
  coding::PutU16(p, 140, static_cast<uint16_t>(10 + seed));
  PutName(p, 142, "Brackwater Savings & Loan");
  p[212] = 5;
  coding::PutI16(p, 213, 60);
  coding::PutI16(p, 215, 45);
  coding::PutI16(p, 217, 30);
  for (int i = 0; i < 6; ++i) p[219 + i] = static_cast<uint8_t>(9 + i);
  p[225] = 10;
  p[226] = 15;
  coding::PutI16(p, 227, 100);
  coding::PutI16(p, 229, 2);
  coding::PutI16(p, 231, 500);
  coding::PutI16(p, 233, static_cast<int16_t>(400 + seed));
  return rec;
}

}  // namespace support
