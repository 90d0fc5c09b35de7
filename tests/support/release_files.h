// The records of both releases of the bank, built by hand from their offset tables,
// for the tests of the upgrade: an account of release 1.0x (633 bytes) or 1.20 (1000
// bytes), and a configuration of release 1.0x (235 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct NoticeFields {
  std::string Name;  // empty: a free slot
  uint16_t Amount = 0;
};

// An account as both releases hold it; the fields of 1.20 only are written only by
// NewAccount.
struct AccountFields {
  std::string Name;
  int32_t Time = 0;
  int32_t KBytes = 0;
  int16_t Counters[6] = {0, 0, 0, 0, 0, 0};  // 44..54
  int16_t Year = 1991, Month = 11, Day = 6;  // 56..60
  std::vector<NoticeFields> TimeNotices;     // up to 15, from 62
  uint8_t Deleted = 0;                       // 632
  int16_t KBytesTransferred = 0;             // 633, 1.20 only
  std::vector<NoticeFields> KBytesNotices;   // up to 9, from 635, 1.20 only
};

std::string OldAccount(const AccountFields& a);  // 633 bytes
std::string NewAccount(const AccountFields& a);  // 1000 bytes

// A release 1.0x configuration with every field set; seed varies the drop-file
// directory and two of the figures, so that configurations of different nodes differ.
std::string OldConfig(uint8_t seed);

}  // namespace support
