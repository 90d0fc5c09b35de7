// Keys from the caller's line and the sysop's keyboard (door_input.cc): the key
// waits with the sysop keys run from inside them, the line editor and the "press any
// key" prompt.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The keyboard's state, owned by door_input.cc: the sysop-key table (entry i is the
// key's two codes, 0 and the scan code, and the handler of the program's, run from
// inside `GetKey` while `SysopKeysEnabled` is set) and where the last key came from.
constexpr int kSysopKeyEntries = 20;
using KeyHandler = std::function<void()>;
struct KeyboardState {
  std::string SysopKeys[kSysopKeyEntries];
  KeyHandler SysopKeyHandlers[kSysopKeyEntries];
  bool SysopKeysEnabled = false;
  bool UserKeysEnabled = false;
  bool LastKeyLocal = false;  // the last key of `GetKey` came from the keyboard
};
const KeyboardState& Keyboard();
// Entry (1 to 20) of the sysop-key table: the two codes of the key and its handler.
void SetSysopKey(int entry, std::string_view code, KeyHandler handler);
void EnableSysopKeys(bool on);
void EnableUserKeys(bool on);

// Start values of the input side's own state; `DoorStartup` calls it.
void ResetDoorInputState();

// The next key from the caller or the local keyboard, waiting for one. Every pass of
// the wait polls the time and carrier, so a lost carrier, the time used up or the
// inactivity limit ends the program from inside it (exit codes 1, 2, 3). A key that
// stopped output (`SetHotKeys` with keep) comes first. The sysop's extended keys are
// never returned: F1 to F10 choose the status page, Alt-D switches the local display,
// and a key of the sysop-key table runs its handler; the wait then starts afresh.
unsigned char GetKey();
// The next key without the sysop keys' handling: a key that stopped output, else a
// byte from the caller (NUL included), else a local key (an extended key gives its
// scan code), waiting and polling as `GetKey` does.
unsigned char WaitRawKey();
// A line typed by the caller, up to Enter, echoed as typed (or as mask's first
// character when mask is not empty, for secrets). upcase 1 upper-cases a to z as they
// are typed. At most maxlen characters (255 when maxlen is negative or larger); a key
// beyond that rings the bell instead. Backspace, DEL and Ctrl-P erase the last
// character; NUL, the control codes 1 to 6, 9, 14, 15 and 17 to 28, and characters
// above 127 are ignored. Ends with a
// line end (and the status line redrawn); returns the line without Enter. Ends the
// program as `GetKey` does.
std::string InputLine(std::string_view mask, int upcase, int maxlen);
// Writes text in fg on black, waits for any key (`GetKey`) and erases the text again
// with one backspace-space-backspace per character written.
void PressAnyKey(std::string_view text, uint8_t fg);
// A key from the sysop's keyboard (or a monitor) has been read and waits.
bool LocalKeyWaiting();

