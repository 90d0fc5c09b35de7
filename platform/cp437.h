// Code page 437 as a UTF-8 terminal shows it.
//
// Texts stay CP437 bytes everywhere; only the local console's presentation on a
// terminal turns them into UTF-8, with the control codes 1..31 and 127 shown as the
// glyphs the PC screen gave them, so that no byte from a caller or a file ever acts
// on the sysop's terminal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

char32_t Cp437ToUnicode(uint8_t ch);
// Appends the UTF-8 form of the glyph of ch.
void AppendCp437AsUtf8(uint8_t ch, std::string* out);
// The CP437 byte (32..255) that shows code point cp, or -1 when there is none.
int UnicodeToCp437(char32_t cp);

}  // namespace platform
