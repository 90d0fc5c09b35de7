// The texts of the error log: reasons of exit codes, run-time error texts, addresses.
#include <gtest/gtest.h>

#include "bank/exit_hook.h"

namespace {

// The rows sit on both sides of each change of heading: 99 and 100, 149 and 150, 199 and 200, 249
// and 250. A code with no text of its own keeps its heading and shows its number, as 33 does.
TEST(ExitTexts, ErrorText) {
  const struct {
    // Signed, so that the row for -1 expects "-1" and not 65535.
    int16_t code;
    const char* text;
  } cases[] = {
      {2, "DOS ERROR      :File not found"},
      {5, "DOS ERROR      :File access denied"},
      {17, "DOS ERROR      :Can't rename across drives"},
      {33, "DOS ERROR      :33"},
      {99, "DOS ERROR      :99"},
      {100, "I/O ERROR      :Disk read error, read past eof on Typed File"},
      {106, "I/O ERROR      :Bad numeric format"},
      {149, "I/O ERROR      :149"},
      {150, "CRITICAL ERROR :Disk is write-protected"},
      {162, "CRITICAL ERROR :Hardware failure"},
      {199, "CRITICAL ERROR :199"},
      {200, "FATAL ERROR    :Division by zero"},
      {203, "FATAL ERROR    :Heap overflow (Not enough memory to run)"},
      {207, "FATAL ERROR    :Bad floating point operation"},
      {249, "FATAL ERROR    :249"},
      {250, "UNKNOWN ERROR  :250"},
      {300, "UNKNOWN ERROR  :300"},
      {0, "UNKNOWN ERROR  :0"},
      {-1, "UNKNOWN ERROR  :-1"},
  };
  // EXPECT_EQ goes on after a mismatch, and the streamed code tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.text, ErrorText(c.code)) << c.code;
}

// These codes are numbered apart from those of ErrorText: 2 is a time limit here, a missing file
// there. The gap at 8 gives the bare number, just as 42 does.
TEST(ExitTexts, ExitReasonText) {
  const struct {
    int16_t code;
    const char* text;
  } cases[] = {
      {1, "Carrier Lost"},      {2, "Time Limit Exceeded"},
      {3, "User Inactivity Timeout"}, {4, "Cannot Find Dorinfo1.def"},
      {5, "Cannot Find ExitInfo.Bbs"}, {6, "Directory Change/Read Error"},
      {7, "CTS Timeout"},       {8, "8"},
      {9, "File Lock Timeout"}, {42, "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ExitReasonText(c.code)) << c.code;
}

TEST(ExitTexts, HexWord) {
  EXPECT_EQ("0000", HexWord(0));
  // Short values are padded with zeros to four digits.
  EXPECT_EQ("000F", HexWord(15));
  EXPECT_EQ("1A2B", HexWord(0x1A2B));
  EXPECT_EQ("FFFF", HexWord(65535));
}

}  // namespace
