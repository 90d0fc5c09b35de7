// Keys from the caller's modem and the sysop's keyboard, the line editor, the
// "press any key" prompt and the hot-key set.
//
// Every wait runs the clock and carrier poll, so the time limit, the inactivity limit
// and carrier loss end the program from inside a wait. The sysop's status keys and
// the bank's sysop-key handlers run inside `GetKey`; ordinary keys are returned.
// Local keys come as PC keyboard codes: a character, or 0 and a scan code.

#include <string>
#include <string_view>

#include "door/door.h"
#include "platform/console.h"

std::string SysopKeys[20];
KeyHandler SysopKeyHandlers[20] = {};
bool SysopKeysEnabled = false;
bool UserKeysEnabled = false;
bool LastKeyLocal = false;

namespace {

constexpr unsigned char kScanF1 = 0x3B;
constexpr unsigned char kScanF10 = 0x44;
constexpr unsigned char kScanAltD = 0x20;
constexpr std::size_t kMaxLine = 255;

bool Remote() { return !CallerInfo.LocalMode; }

bool PendingKeyReady() { return PendingKey != 0 && HotKeysActive; }

// Hands out the key that stopped output.
unsigned char TakePendingKey() {
  const unsigned char key = PendingKey;
  PendingKey = 0;
  HotKeyPressed = false;
  return key;
}

// The second code of an extended key; 0 when the keyboard gave none.
unsigned char ReadScanCode() {
  platform::Console& console = platform::CurrentConsole();
  if (!console.KeyBuffered()) return 0;
  const int scan = console.ReadKey();
  return scan < 0 ? 0 : static_cast<unsigned char>(scan);
}

// A local key as one character: an extended key gives its scan code.
unsigned char ReadLocalKeyCode() {
  const int code = platform::CurrentConsole().ReadKey();
  if (code < 0) return 0;
  if (code == 0) return ReadScanCode();
  return static_cast<unsigned char>(code);
}

bool IgnoredInLine(unsigned char c) {
  return (c >= 1 && c <= 6) || c == 9 || c == 14 || c == 15 || (c >= 17 && c <= 28) || c >= 128;
}

}  // namespace

void ResetDoorInputState() {
  for (int i = 0; i < 20; ++i) {
    SysopKeys[i].clear();
    SysopKeyHandlers[i] = nullptr;
  }
  SysopKeysEnabled = false;
  UserKeysEnabled = false;
  LastKeyLocal = false;
}

bool LocalKeyWaiting() { return platform::CurrentConsole().KeyBuffered(); }

unsigned char GetKey() {
  for (;;) {
    CheckTimeAndCarrier();
    RestartInactivityCount();

    for (;;) {
      SetWaitingForKey(true);
      CheckTimeAndCarrier();
      SetWaitingForKey(false);
      if ((Remote() && ModemCharReady()) || LocalKeyWaiting() || PendingKeyReady()) break;
      IdleWait();
    }

    // A key that stopped output is the next key, without any special handling.
    if (PendingKeyReady()) return TakePendingKey();

    LastKeyLocal = LocalKeyWaiting();
    if (!LastKeyLocal) return WaitRawKey();  // the modem's byte, NUL included

    const int first = platform::CurrentConsole().ReadKey();
    if (first > 0) return static_cast<unsigned char>(first);
    if (first < 0) continue;

    const unsigned char scan = ReadScanCode();
    const std::string keyText{'\0', static_cast<char>(scan)};
    if (scan >= kScanF1 && scan <= kScanF10) {
      SelectStatusPage(scan - kScanF1 + 1);
    } else if (scan == kScanAltD) {
      LocalDisplay = Remote() ? !LocalDisplay : true;
      UpdateStatusLine();
    }
    if (SysopKeysEnabled) {
      for (int i = 0; i < 20; ++i) {
        if (SysopKeys[i] == keyText) {
          if (SysopKeyHandlers[i]) SysopKeyHandlers[i]();
          break;
        }
      }
    }
    // An extended key is never returned: the next pass waits again, with the
    // inactivity count started afresh.
  }
}

unsigned char WaitRawKey() {
  if (PendingKeyReady()) return TakePendingKey();
  if (Remote() && ModemCharReady()) {
    CheckTimeAndCarrier();
    return static_cast<unsigned char>(ReadModemChar());
  }
  if (LocalKeyWaiting()) {
    CheckTimeAndCarrier();
    return ReadLocalKeyCode();
  }

  RestartInactivityCount();
  unsigned char result = 0;
  bool localRead = false;
  for (;;) {
    SetWaitingForKey(true);
    CheckTimeAndCarrier();
    if (LocalKeyWaiting()) {
      result = ReadLocalKeyCode();
      localRead = true;
    }
    if (localRead || (Remote() && ModemCharReady())) break;
    IdleWait();
  }
  // A modem byte wins over a local key read in the same pass; that key is dropped.
  if (Remote() && ModemCharReady()) result = static_cast<unsigned char>(ReadModemChar());
  SetWaitingForKey(false);
  CheckTimeAndCarrier();
  return result;
}

std::string InputLine(std::string_view mask, int upcase, int maxlen) {
  std::string line;
  // A negative or oversized limit still keeps the line within a text's 255.
  const std::size_t limit =
      maxlen < 0 || static_cast<std::size_t>(maxlen) > kMaxLine ? kMaxLine : maxlen;
  for (;;) {
    unsigned char c = GetKey();
    if (c == 0 || IgnoredInLine(c)) continue;
    if (c == 8 || c == 16 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        EraseChar(' ');
      }
      continue;
    }
    if (c == 13) break;
    if (upcase == 1 && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (line.size() == limit) {
      WriteText(ColourCache.Background, ColourCache.Foreground, ColourCache.Blink, "\a");
      continue;
    }
    line += static_cast<char>(c);
    const char echo = mask.empty() ? static_cast<char>(c) : mask[0];
    WriteText(ColourCache.Background, ColourCache.Foreground, ColourCache.Blink,
              std::string_view(&echo, 1));
  }
  NewLine();
  RefreshStatusLine();
  return line;
}

void PressAnyKey(std::string_view text, uint8_t fg) {
  WriteText(0, fg, false, text);
  GetKey();
  // One erase per character the writer sent (a text is cut at 255).
  const std::size_t shown = text.size() < kMaxLine ? text.size() : kMaxLine;
  for (std::size_t i = 0; i < shown; ++i) EraseChar(' ');
}

void SetHotKeys(bool keep, std::string_view keys) {
  HotKeySet.reset();
  for (char k : keys) HotKeySet.set(static_cast<unsigned char>(k));
  HotKeysActive = true;
  HotKeyPressed = false;
  DiscardHotKey = !keep;
}

void ClearHotKeys() {
  HotKeysActive = false;
  HotKeySet.reset();
  HotKeyPressed = false;
  DiscardHotKey = false;
}
