// Little-endian fields of the record files, read and written at explicit offsets of
// fixed byte arrays. No record is ever cast to a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"

namespace coding {

inline uint8_t GetU8(const uint8_t* p, std::size_t off) { return p[off]; }
inline void PutU8(uint8_t* p, std::size_t off, uint8_t v) { p[off] = v; }

inline uint16_t GetU16(const uint8_t* p, std::size_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline int16_t GetI16(const uint8_t* p, std::size_t off) {
  return static_cast<int16_t>(GetU16(p, off));
}
inline void PutU16(uint8_t* p, std::size_t off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* p, std::size_t off, int16_t v) {
  PutU16(p, off, static_cast<uint16_t>(v));
}

inline uint32_t GetU32(const uint8_t* p, std::size_t off) {
  return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
         (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* p, std::size_t off) {
  return static_cast<int32_t>(GetU32(p, off));
}
inline void PutU32(uint8_t* p, std::size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, std::size_t off, int32_t v) {
  PutU32(p, off, static_cast<uint32_t>(v));
}

// A text field of Max characters: a length byte and Max character positions. A
// length byte above Max (a damaged record) reads as Max characters.
inline std::string GetText(const uint8_t* p, std::size_t off, std::size_t max) {
  std::size_t len = p[off];
  if (len > max) len = max;
  return std::string(reinterpret_cast<const char*>(p + off + 1), len);
}
// Writes the text cut to Max; the positions after its length are zeroed.
inline void PutText(uint8_t* p, std::size_t off, std::size_t max, std::string_view s) {
  std::size_t len = s.size() < max ? s.size() : max;
  p[off] = static_cast<uint8_t>(len);
  std::memset(p + off + 1, 0, max);
  std::memcpy(p + off + 1, s.data(), len);
}

}  // namespace coding
