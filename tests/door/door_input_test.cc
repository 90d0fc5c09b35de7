// Keys from both sides, the line editor, the prompt and the sysop's special keys.

#include <gtest/gtest.h>

#include <string>

#include "door/door_input.h"
#include "door/door_output.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "tests/door/door_helpers.h"

namespace {

using std::string_literals::operator""s;

class InputTest : public DoorTest {
 protected:
  // Keys that arrive a little later, once the program waits for them (the writers
  // would otherwise see them first while hot keys are active).
  void TypeLater(const std::string& keys, int64_t afterMs = 100) {
    fake.comm.Type(keys, fake.clock.MonotonicMs() + afterMs);
  }
  void PressLater(const std::string& keys, int64_t afterMs = 100) {
    fake.console.Press(keys, fake.clock.MonotonicMs() + afterMs);
  }
};

TEST_F(InputTest, InputLineEditing) {
  struct Case {
    const char* name;
    std::string keys;
    std::string mask;
    int upcase;
    int maxlen;
    std::string line;
    std::string echo;
  } cases[] = {
      {"plain", "abc\r", "", 0, 10, "abc", "abc\r\n"},
      {"control characters ignored", "a\x01\x06\t\x0e\x0f\x11\x1c" "b\r"s, "", 0, 10, "ab",
       "ab\r\n"},
      {"high characters ignored", "a\x80\xe9\xff" "b\r", "", 0, 10, "ab", "ab\r\n"},
      {"caller's NUL ignored", "a\0b\r"s, "", 0, 10, "ab", "ab\r\n"},
      {"LF, FF and 29-31 are characters", "\n\f\x1d\r", "", 0, 10, "\n\f\x1d", "\n\f\x1d\r\n"},
      {"maxlen 0 rings for every key", "xy\r", "", 0, 0, "", "\a\a\r\n"},
      {"full line rings", "abc\r", "", 0, 2, "ab", "ab\a\r\n"},
      {"upper-cased", "aZ1\r", "", 1, 10, "AZ1", "AZ1\r\n"},
      {"mask", "pw\r", "*", 0, 10, "pw", "**\r\n"},
      {"backspace under a mask", "ab\bc\r", "*", 0, 10, "ac", "**\b \b*\r\n"},
      {"DEL and Ctrl-P erase", "abc\x7f\x10z\r", "", 0, 10, "az", "abc\b \b\b \bz\r\n"},
      {"erase on an empty line does nothing", "\b\x7f" "a\r", "", 0, 10, "a", "a\r\n"},
  };
  Remote(false);
  for (const Case& c : cases) {
    fake.comm.output.clear();
    fake.comm.Type(c.keys);
    EXPECT_EQ(c.line, InputLine(c.mask, c.upcase, c.maxlen)) << c.name;
    EXPECT_EQ(c.echo, Sent()) << c.name;
  }
}

TEST_F(InputTest, EchoUsesTheCachedColour) {
  Remote(true);
  WriteText(0, 14, false, "Amount: ");
  fake.comm.output.clear();
  fake.comm.Type("12\r");
  EXPECT_EQ("12", InputLine("", 0, 5));
  EXPECT_EQ("12\r\n", Sent());
}

TEST_F(InputTest, KeysFromBothSides) {
  Remote(false);
  fake.comm.Type("\0"s);
  EXPECT_EQ(0, GetKey());  // a caller's NUL comes back as 0
  EXPECT_FALSE(Keyboard().LastKeyLocal);
  fake.console.Press("k");
  EXPECT_EQ('k', GetKey());
  EXPECT_TRUE(Keyboard().LastKeyLocal);
  fake.comm.Type("c");
  EXPECT_EQ('c', GetKey());
  EXPECT_FALSE(Keyboard().LastKeyLocal);
}

TEST_F(InputTest, ExtendedKeysAreSwallowed) {
  Local(false);
  // Page Up, Up arrow with nothing installed, Alt-X: all swallowed.
  fake.console.Press("\0\x49\0H\0\x2dq"s);
  EXPECT_EQ('q', GetKey());
  // After a status key the next character is an ordinary answer.
  fake.console.Press("\0\x3d" "7\r"s);
  EXPECT_EQ("7", InputLine("", 0, 3));
  EXPECT_EQ(3, StatusLine().Page);
}

TEST_F(InputTest, FunctionKeysChooseTheStatusPage) {
  Local(false);
  fake.console.Press("\0\x3c" "a"s);  // F2
  EXPECT_EQ('a', GetKey());
  EXPECT_EQ(2, StatusLine().Page);
  EXPECT_TRUE(StatusLine().On);
  fake.console.Press("\0\x44" "b"s);  // F10 hides it
  EXPECT_EQ('b', GetKey());
  EXPECT_EQ(10, StatusLine().Page);
  EXPECT_FALSE(StatusLine().On);
}

TEST_F(InputTest, AltDTogglesSnoopOnlyForARemoteCaller) {
  Remote(false);
  fake.console.Press("\0\x20" "a"s);
  EXPECT_EQ('a', GetKey());
  EXPECT_FALSE(Writers().LocalDisplay);
  fake.console.Press("\0\x20" "b"s);
  EXPECT_EQ('b', GetKey());
  EXPECT_TRUE(Writers().LocalDisplay);

  Local(false);
  fake.console.Press("\0\x20" "c\0\x20" "d"s);
  EXPECT_EQ('c', GetKey());
  EXPECT_TRUE(Writers().LocalDisplay);
  EXPECT_EQ('d', GetKey());
  EXPECT_TRUE(Writers().LocalDisplay);
  // Drawn even while hidden: the status rows are painted grey.
  EXPECT_EQ(0x70, LocalScreen.AttrAt(24, 1));
}

int g_handlerCalls = 0;

TEST_F(InputTest, SysopKeysRunTheirHandlers) {
  g_handlerCalls = 0;
  SetSysopKey(4, "\0H"s, [] { ++g_handlerCalls; });
  Remote(false);

  EnableSysopKeys(false);
  fake.console.Press("\0Hx"s);
  EXPECT_EQ('x', GetKey());
  EXPECT_EQ(0, g_handlerCalls);

  EnableSysopKeys(true);
  fake.console.Press("\0H\0Hy"s);
  EXPECT_EQ('y', GetKey());
  EXPECT_EQ(2, g_handlerCalls);

  // The same codes from the caller are two ordinary characters.
  fake.comm.Type("\0H"s);
  EXPECT_EQ(0, GetKey());
  EXPECT_EQ('H', GetKey());
  EXPECT_EQ(2, g_handlerCalls);
}

TEST_F(InputTest, PendingHotKeyIsHandedOutOnlyWhileHotKeysAreActive) {
  Remote(false);
  SetHotKeys(true, "S");
  fake.comm.Type("s");
  WriteText(0, 15, false, "Press S to stop: ");
  ClearHotKeys();
  EXPECT_EQ('S', HotKeys().PendingKey);  // kept across ClearHotKeys
  TypeLater("k");
  EXPECT_EQ('k', GetKey());
  SetHotKeys(true, "S");
  EXPECT_EQ('S', GetKey());  // at once, as the answer
  EXPECT_EQ(0, HotKeys().PendingKey);
  ClearHotKeys();
}

TEST_F(InputTest, WaitRawKey) {
  Remote(false);
  // An extended local key gives its scan code.
  PressLater("\0P"s);
  EXPECT_EQ('P', WaitRawKey());
  // A modem byte wins over a local key that came in the same pass; that key is lost.
  const int64_t at = fake.clock.MonotonicMs() + 200;
  fake.comm.Type("m", at);
  fake.console.Press("l", at);
  EXPECT_EQ('m', WaitRawKey());
  EXPECT_FALSE(LocalKeyWaiting());
  EXPECT_FALSE(CallClock().WaitingForKey);
}

TEST_F(InputTest, PressAnyKeyErasesItsPrompt) {
  Remote(true);
  TypeLater(" ");
  PressAnyKey("[More]", 14);
  std::string erases;
  for (int i = 0; i < 6; ++i) erases += "\b \b";
  EXPECT_EQ("\x1b[0;1;33;40m[More]" + erases, Sent());
  EXPECT_FALSE(ModemCharReady());
}

}  // namespace
