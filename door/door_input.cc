// Keys from the caller's modem and the sysop's keyboard, the line editor, the
// "press any key" prompt and the hot-key set.
//
// Every wait runs the clock and carrier poll, so the time limit, the inactivity limit
// and carrier loss end the program from inside a wait. The sysop's status keys and
// the bank's sysop-key handlers run inside `GetKey`; ordinary keys are returned.
// Local keys come as PC keyboard codes: a character, or 0 and a scan code.

#include <string>
#include <string_view>

#include "door/door_input.h"

#include <utility>

#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "platform/console.h"

namespace {

KeyboardState Keys;

constexpr unsigned char kScanF1 = 0x3B;
constexpr unsigned char kScanF10 = 0x44;
constexpr unsigned char kScanAltD = 0x20;
constexpr std::size_t kMaxLine = 255;

bool Remote() { return !CallerInfo().LocalMode; }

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

const KeyboardState& Keyboard() { return Keys; }

void SetSysopKey(int entry, std::string_view code, KeyHandler handler) {
  if (entry < 1 || entry > kSysopKeyEntries) return;
  Keys.SysopKeys[entry - 1] = std::string(code);
  Keys.SysopKeyHandlers[entry - 1] = std::move(handler);
}

void EnableSysopKeys(bool on) { Keys.SysopKeysEnabled = on; }

void EnableUserKeys(bool on) { Keys.UserKeysEnabled = on; }

void ResetDoorInputState() { Keys = KeyboardState{}; }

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

    Keys.LastKeyLocal = LocalKeyWaiting();
    if (!Keys.LastKeyLocal) return WaitRawKey();  // the modem's byte, NUL included

    const int first = platform::CurrentConsole().ReadKey();
    if (first > 0) return static_cast<unsigned char>(first);
    if (first < 0) continue;

    const unsigned char scan = ReadScanCode();
    const std::string keyText{'\0', static_cast<char>(scan)};
    if (scan >= kScanF1 && scan <= kScanF10) {
      SelectStatusPage(scan - kScanF1 + 1);
    } else if (scan == kScanAltD) {
      SetLocalDisplay(Remote() ? !Writers().LocalDisplay : true);
      UpdateStatusLine();
    }
    if (Keys.SysopKeysEnabled) {
      for (int i = 0; i < kSysopKeyEntries; ++i) {
        if (Keys.SysopKeys[i] == keyText) {
          // A copy: the handler may change the table while it runs.
          const KeyHandler handler = Keys.SysopKeyHandlers[i];
          if (handler) handler();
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
      WriteText(Writers().ColourCache.Background, Writers().ColourCache.Foreground, Writers().ColourCache.Blink, "\a");
      continue;
    }
    line += static_cast<char>(c);
    const char echo = mask.empty() ? static_cast<char>(c) : mask[0];
    WriteText(Writers().ColourCache.Background, Writers().ColourCache.Foreground, Writers().ColourCache.Blink,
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
