// Text helpers the door layer and the bank share. Texts are bytes of code page 437;
// only the spaces and the ASCII digits matter here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// s without its leading, respectively trailing, spaces.
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// s cut to width characters when longer, otherwise padded with spaces to width: in
// front (`PadLeft`, right-justified) or behind (`PadRight`). A negative width is 0.
std::string PadLeft(std::string_view s, int width);
std::string PadRight(std::string_view s, int width);
// count copies of ch; empty when count is 0 or less.
std::string RepeatChar(int count, char ch);
// value in decimal, a minus sign when negative, no padding.
std::string LongToStr(int32_t value);
