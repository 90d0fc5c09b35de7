#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

// Every code the decoder yields, as a byte string ("\0H" is Up).
std::string Drain(KeyDecoder& d) {
  std::string out;
  for (int k; (k = d.NextKey()) >= 0;) out.push_back(static_cast<char>(k));
  return out;
}

std::string Decode(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 0);
  d.Flush(0, true);
  return Drain(d);
}

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// A NUL from the terminal is the PC's Ctrl-2 (0, 03h): a lone 0 would make the key
// after it a scan code, and NUL then H the Up arrow (five minutes more).
TEST(KeyDecoder, NulIsCtrl2AndNeverTakesTheNextKey) {
  EXPECT_EQ(Ext(0x03) + "H", Decode(std::string("\0H", 2)));
  EXPECT_EQ(std::string("\x1b") + Ext(0x03), Decode(std::string("\x1b\0", 2)));
}

TEST(KeyDecoder, TerminalSequencesGivePcScanCodes) {
  struct Case {
    const char* bytes;
    int scan;
  } cases[] = {
      // xterm
      {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C}, {"\x1bOR", 0x3D}, {"\x1bOS", 0x3E},
      {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42},
      {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85}, {"\x1b[24~", 0x86},
      {"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[C", 0x4D}, {"\x1b[D", 0x4B},
      {"\x1b[H", 0x47}, {"\x1b[F", 0x4F}, {"\x1bOA", 0x48}, {"\x1bOH", 0x47}, {"\x1bOF", 0x4F},
      {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53}, {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51},
      // xterm with modifiers: Shift, Ctrl and Alt take the PC's own codes
      {"\x1b[1;2P", 0x54}, {"\x1b[1;5P", 0x5E}, {"\x1b[1;3P", 0x68}, {"\x1b[21;2~", 0x5D},
      {"\x1b[1;5A", 0x8D}, {"\x1b[1;5D", 0x73}, {"\x1b[1;3B", 0xA0}, {"\x1b[1;2A", 0x48},
      {"\x1b[3;5~", 0x93}, {"\x1b[1;7C", 0x74}, {"\x1bO5P", 0x5E}, {"\x1b[Z", 0x0F},
      // Linux console
      {"\x1b[[A", 0x3B}, {"\x1b[[B", 0x3C}, {"\x1b[[E", 0x3F}, {"\x1b[1~", 0x47},
      {"\x1b[4~", 0x4F},
      // rxvt
      {"\x1b[11~", 0x3B}, {"\x1b[7~", 0x47}, {"\x1b[8~", 0x4F}, {"\x1b[11^", 0x5E},
      {"\x1b[12$", 0x55}, {"\x1bOa", 0x8D}, {"\x1b[b", 0x50},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), Ext(c.scan)) << c.bytes + 1;
}

TEST(KeyDecoder, EscapeAndLetterIsAltLetter) {
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  const int scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(Decode(std::string("\x1b") + letters[i]), Ext(scans[i])) << letters[i];
    EXPECT_EQ(Decode(std::string("\x1b") + static_cast<char>(letters[i] - 32)), Ext(scans[i]));
  }
}

TEST(KeyDecoder, OrdinaryBytesPassUnchanged) {
  std::string all;
  for (int b = 1; b < 256; ++b)  // NUL: the test above
    if (b != 27) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Decode(all), all);  // high bytes are CP437 characters, not meta
}

TEST(KeyDecoder, LoneEscapeIsEscOnlyAfterTheTimeout) {
  KeyDecoder d;
  d.Feed("\x1b", 1000);
  d.Flush(1000 + KeyDecoder::kEscTimeoutMs - 1);
  EXPECT_FALSE(d.KeyReady());
  EXPECT_EQ(d.Deadline(), 1000 + KeyDecoder::kEscTimeoutMs);
  d.Flush(1000 + KeyDecoder::kEscTimeoutMs);
  EXPECT_EQ(Drain(d), "\x1b");
  EXPECT_EQ(d.Deadline(), -1);

  // A letter after the pause is ESC and then the letter, not Alt.
  d.Feed("\x1b", 2000);
  d.Feed("c", 2100);
  EXPECT_EQ(Drain(d), "\x1b" "c");

  // ESC ESC: the first is the key; ESC then Enter is ESC, CR.
  EXPECT_EQ(Decode("\x1b\x1b[A"), "\x1b" + Ext(0x48));
  EXPECT_EQ(Decode("\x1b\r"), "\x1b\r");
  // Alone at a pause, ESC O is Alt-O and ESC [ is the two keys typed.
  EXPECT_EQ(Decode("\x1bO"), Ext(0x18));
  EXPECT_EQ(Decode("\x1b["), "\x1b[");
}

TEST(KeyDecoder, SequenceSplitAcrossFeedsWithinTheTimeout) {
  KeyDecoder d;
  d.Feed("x\x1b", 0);
  EXPECT_EQ(Drain(d), "x");
  d.Feed("[", 10);
  d.Feed("1;5", 20);
  d.Flush(45);  // under the time-out since the last byte
  EXPECT_FALSE(d.KeyReady());
  d.Feed("A", 45);
  EXPECT_EQ(Drain(d), Ext(0x8D));

  d.Feed("\x1b", 100);
  d.Feed("h", 110);
  EXPECT_EQ(Drain(d), Ext(0x23));  // Alt-H
}

TEST(KeyDecoder, UnknownOrBrokenSequencesAreDropped) {
  EXPECT_EQ(Decode("\x1b[99~a"), "a");
  EXPECT_EQ(Decode("\x1b[?1;2cb"), "b");       // a terminal's reply, not a key
  EXPECT_EQ(Decode("\x1b[E" "\x1bOz" "c"), "c");
  EXPECT_EQ(Decode("\x1b[1;5" "\r"), "\r");    // cut short by a control byte
  EXPECT_EQ(Decode("\x1b[" + std::string(100, '1') + "~d"), "d");
  EXPECT_EQ(Decode("\x1b[12"), "");            // stopped short at the end of input
}

TEST(KeyDecoder, KeypadInApplicationModeGivesCharacters) {
  EXPECT_EQ(Decode("\x1bOp\x1bOy\x1bOM\x1bOk\x1bOn"), "09\r+.");
}

TEST(KeyDecoder, Utf8FromTheSysopsTerminalBecomesCp437) {
  KeyDecoder d(true);
  d.Feed("\xc3\xa9" "a" "\xe2\x96\x91" "\xe2\x82\xac" "\xc3", 0);  // é a ░ € and a cut é
  d.Feed("b", 1);
  d.Flush(0, true);
  EXPECT_EQ(Drain(d), "\x82" "a" "\xb0" "b");  // € has no CP437 form
}

TEST(Cp437, GlyphsOfControlAndHighBytes) {
  EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(0x1B), U'\u2190');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(0xFE), U'\u25A0');
  std::string s;
  AppendCp437AsUtf8(0xFE, &s);
  AppendCp437AsUtf8('A', &s);
  AppendCp437AsUtf8(0x9C, &s);
  EXPECT_EQ(s, "\xe2\x96\xa0" "A" "\xc2\xa3");
  for (int b = 0x20; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(b)), b) << b;
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), -1);  // control codes are never typed as glyphs
}

}  // namespace
}  // namespace platform
