// Everything the door shows: the writers with their colour cache, clear screen,
// cursor positioning, erase, the sysop's local-only notices, the scrolling above the
// status line, the programs' plain console output, the driver operations on the
// caller's comm channel, and the look for input.
//
// Remote mode sends each text to the caller and echoes it locally while
// `LocalDisplay` is on; local mode writes only to the local screen and never touches
// the channel. Bytes for the caller are queued on the channel and flushed at the end
// of each writer call, so a text leaves in one write; inside an `OutputBatch` they
// are flushed in blocks (the channel's, 64 KB on a socket) and before every wait.
//
// Input is not asked for at every character. A look (one poll() of the caller's
// line, the sysop's keyboard and the node monitor's sockets together) is made when
// one is due, kLookMs after the last or once kLookBytes have been written since, and
// after every idle wait; in between, the writers and the key waits find keys and the
// carrier in what the looks have read. While hot keys are active the writers look at
// those keys at the start of every text and at every look inside one, and stop the
// text there at a hot key.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "door/door_output.h"

#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/drop_files.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/poll.h"
#include "platform/process.h"
#include "platform/utf8_channel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

WriterState Writer;
HotKeyState Hot;

constexpr int kIdleStepMs = 25;
// When a look for input is due: this long after the last one, or once this much
// has been written since. A hot key, a carrier lost and a monitor attaching are seen
// within that much time or output (and at once while the door waits).
constexpr int64_t kLookMs = 5;
constexpr std::size_t kLookBytes = 16384;
constexpr int kMaxWatches = 16;
// How long the writers wait for room in the channel's output buffer before they
// hand the bytes to the channel anyway, whose transmit has its own time-out.
constexpr int64_t kRoomWaitMs = 30000;
constexpr std::size_t kMaxText = 255;

// The caller's line as the writers and the looks for input use it.
struct CallerLineState {
  // The caller's channel, opened on first need for the port of `CallerInfo`.
  std::unique_ptr<platform::CommChannel> Comm;
  // What the channel answered when it was last initialised. A channel that could not
  // be had carries no caller: what the door sends it (the colour of the start, before
  // the driver check) is dropped, and neither that nor its missing carrier is taken
  // for a caller who has gone. The driver check reports it, as a set-up failure.
  bool Answered = false;
  // Bytes queued on the channel since its last flush, and the open `OutputBatch`es.
  std::size_t Unflushed = 0;
  int BatchDepth = 0;
  // When the last look for input was made (the clock's coarse count), and the bytes
  // of text written since.
  int64_t LastLookMs = INT64_MIN / 2;
  std::size_t BytesSinceLook = 0;
};
CallerLineState Line;

// The caller's line when LT_COMn does not name one: the one DOOR32.SYS names, the
// standard input and output a DOOR.SYS host hands its caller on, or the port's serial
// device.
platform::ChannelDefault DefaultLine() {
  platform::ChannelDefault line;
  switch (CallerInfo().DropFile) {
    case DropFileKind::kDorinfo:
      break;
    case DropFileKind::kDoor32:
      line.Line = platform::ChannelDefault::Kind::kDoor32;
      line.Door32 = CallerInfo().Door32Line;
      break;
    case DropFileKind::kDoorSys:
      line.Line = platform::ChannelDefault::Kind::kStandardIo;
      break;
  }
  return line;
}

// The channel is initialised when it is opened, whichever operation needs it first.
// A caller whose terminal expects UTF-8 gets the door's code page 437 as UTF-8, and
// types UTF-8 that the door reads as code page 437.
platform::CommChannel& Channel() {
  if (!Line.Comm) {
    Line.Comm = platform::OpenCommChannel(CallerInfo().ComPort, CallerInfo().DropPath.str(),
                                     DefaultLine());
    if (CallerInfo().Utf8Caller) Line.Comm = platform::WrapUtf8Caller(std::move(Line.Comm));
    Line.Answered = Line.Comm->Initialise();
  }
  return *Line.Comm;
}

bool Remote() { return !CallerInfo().LocalMode; }

// A lost caller ends the visit; once the program's end runs, output to a caller who
// has gone is dropped so that the write-back still happens. A channel that never
// answered has lost nobody.
void CheckSend(platform::SendResult result) {
  if (result == platform::SendResult::kOk || ExitInProgress() || !Line.Answered) return;
  Halt(result == platform::SendResult::kTimeout ? 7 : 1);
}

void FlushNow() {
  if (!Remote() || Line.Unflushed == 0) return;
  Line.Unflushed = 0;
  CheckSend(Channel().Flush());
}

void WaitForRoom() {
  // The clock is read only when there is no room: most texts find it at once.
  if (Writer.OutBuffOn || Channel().OutputRoom()) return;
  platform::Clock& clock = platform::CurrentClock();
  const int64_t start = clock.MonotonicMs();
  while (!Channel().OutputRoom()) {
    // What is still queued may be what fills the buffer.
    FlushNow();
    if (ExitInProgress()) return;
    if (platform::PendingSignal() != 0 || !Channel().Carrier()) Halt(1);
    if (clock.MonotonicMs() - start >= kRoomWaitMs) return;
    clock.Wait(kIdleStepMs, nullptr, 0);
  }
}

// Queues bytes for the caller (remote mode only); `FlushModem` sends them.
void QueueToModem(const char* data, std::size_t n) {
  if (!Remote() || n == 0) return;
  WaitForRoom();
  Line.Unflushed += n;
  CheckSend(Channel().Send(data, n));
}

void QueueToModem(std::string_view s) { QueueToModem(s.data(), s.size()); }

// The end of a writer call: out now, unless a batch gathers more first.
void FlushModem() {
  if (!Remote() || Line.Unflushed == 0) return;
  if (Line.BatchDepth > 0 && Line.Unflushed < Channel().OutputBlock()) return;
  FlushNow();
}

std::string ColourSequence(uint8_t bg, uint8_t fg, bool blink) {
  static constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  fg &= 15;
  // Backgrounds above 7 (possible in a configuration record) are taken as their
  // dark counterpart, which the translation table covers.
  bg &= 7;
  const bool bright = fg > 7;
  if (bright) fg = static_cast<uint8_t>(fg - 8);
  std::string s = "\x1b[";
  if (!blink) s += "0;";
  s += bright ? '1' : '0';
  if (blink) s += ";5";
  s += ";3";
  s += kAnsiColour[fg];
  s += ";4";
  s += kAnsiColour[bg];
  s += 'm';
  return s;
}

// The colour sequence, queued for the caller and written locally (even with
// `LocalDisplay` off); nothing at all without ANSI.
void SendColour(uint8_t bg, uint8_t fg, bool blink) {
  if (!CallerInfo().AnsiEnabled) return;
  const std::string seq = ColourSequence(bg, fg, blink);
  QueueToModem(seq);
  LocalScreenWrite(seq);
}

// Whether a text holds a bell: sixteen bytes at a time (the last sixteen overlapping
// those before) where the processor compares them in one step.
bool HasBell(std::string_view s) {
#if defined(__SSE2__)
  if (s.size() >= 16) {
    const __m128i bell = _mm_set1_epi8('\a');
    for (std::size_t at = 0;; at += 16) {
      if (at + 16 > s.size()) at = s.size() - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, bell)) != 0) return true;
      if (at + 16 >= s.size()) return false;
    }
  }
#endif
  return s.find('\a') != std::string_view::npos;
}

unsigned char UpCase(int c) {
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return static_cast<unsigned char>(c);
}

// The part of a text that has gone out so far: characters [0, done) of it have been
// queued for the caller and written locally. While hot keys are active the text is
// handed on in pieces (normally one piece), so that the poll after each character
// costs no more than two status questions.
struct TextInFlight {
  std::string_view s;
  std::size_t done = 0;
  bool remote = false;
  bool echo = false;

  void HandOnUpTo(std::size_t end) {
    if (end <= done) return;
    Line.BytesSinceLook += end - done;
    QueueToModem(s.data() + done, end - done);
    if (echo) {
      const std::string_view piece = s.substr(done, end - done);
      if (!remote || !HasBell(piece)) {
        LocalScreenWrite(piece);
        done = end;
        return;
      }
      std::string local;
      local.reserve(end - done);
      for (std::size_t i = done; i < end; ++i) {
        // A bell is the caller's; the sysop's screen stays quiet.
        if (!(remote && s[i] == '\a')) local += s[i];
      }
      if (!local.empty()) LocalScreenWrite(local);
    }
    done = end;
  }
};

// Looks for a key at character i of a text while hot keys are active, among the keys
// read so far: one after the other, as the character polls of the driver would have
// taken them. True when a hot key stops the text there. Reading the caller's byte
// polls the clock and carrier, so what has gone out so far is handed on first.
bool HotKeyStops(TextInFlight& text, std::size_t i) {
  for (;;) {
    int key;
    if (text.remote && ModemCharReady()) {
      Hot.PendingKey = 0;
      text.HandOnUpTo(i + 1);
      key = WaitRawKey();
    } else if (LocalKeyWaiting()) {
      Hot.PendingKey = 0;
      platform::Console& console = platform::CurrentConsole();
      key = console.ReadKey();
      if (key == 0) key = console.KeyBuffered() ? console.ReadKey() : 0;
      if (key < 0) key = 0;
    } else {
      return false;
    }
    const unsigned char k = UpCase(key & 0xFF);
    if (Hot.HotKeySet.test(k)) {
      Hot.HotKeyPressed = true;
      Hot.PendingKey = Hot.DiscardHotKey ? 0 : k;
      return true;
    }
    // Not a hot key: lost, and the next key is looked at.
    Hot.HotKeyPressed = false;
    Hot.PendingKey = 0;
  }
}

void WriteCore(uint8_t bg, uint8_t fg, bool blink, std::string_view text, bool line) {
  // The closing lines of the program's end belong to no interrupted output: hot keys
  // neither skip nor cut them.
  const bool hotKeys = Hot.HotKeysActive && !ExitInProgress();
  if (hotKeys && Hot.HotKeyPressed) return;
  // The text as it goes out, cut to 255 characters with its line end.
  char buffer[kMaxText];
  std::size_t length = std::min(text.size(), kMaxText);
  text.copy(buffer, length);
  if (line) {
    if (length < kMaxText) buffer[length++] = '\r';
    if (length < kMaxText) buffer[length++] = '\n';
  }
  const std::string_view s(buffer, length);

  CheckTimeAndCarrier();
  if (fg != Writer.ColourCache.Foreground || bg != Writer.ColourCache.Background || blink != Writer.ColourCache.Blink) {
    Writer.ColourCache = ColourState{bg, fg, blink};
    CheckTimeAndCarrier();
    SendColour(bg, fg, blink);
  }

  TextInFlight out{s, 0, Remote(), Remote() ? Writer.LocalDisplay : true};
  std::size_t end = s.size();
  if (hotKeys) {
    // Keys are looked at where the text starts (the check above has made a look if
    // one was due) and wherever a look falls due inside it: a hot key cuts the text
    // there, within its line.
    std::size_t at = 0;
    for (;;) {
      if (HotKeyStops(out, at)) {
        end = at + 1;  // the rest of the text, line end included, is not sent
        break;
      }
      const std::size_t room = Line.BytesSinceLook < kLookBytes ? kLookBytes - Line.BytesSinceLook : 0;
      at = out.done + room;
      if (at >= s.size()) break;
      out.HandOnUpTo(at);
      LookForInput();
    }
  }
  out.HandOnUpTo(end);
  FlushModem();

  CheckTimeAndCarrier();
  if (line && StatusLine().On) ScrollAboveStatusLine();
}

}  // namespace

void ResetDoorOutputState() {
  Line = CallerLineState{};
  Writer.ColourCache = ColourState{};
  Writer.LocalDisplay = true;
  Hot = HotKeyState{};
}

const WriterState& Writers() { return Writer; }

void SetLocalDisplay(bool on) { Writer.LocalDisplay = on; }

void SetOutBuff(bool on) { Writer.OutBuffOn = on; }

const HotKeyState& HotKeys() { return Hot; }

void SetHotKeys(bool keep, std::string_view keys) {
  Hot.HotKeySet.reset();
  for (char k : keys) Hot.HotKeySet.set(static_cast<unsigned char>(k));
  Hot.HotKeysActive = true;
  Hot.HotKeyPressed = false;
  Hot.DiscardHotKey = !keep;
}

void ClearHotKeys() {
  Hot.HotKeysActive = false;
  Hot.HotKeySet.reset();
  Hot.HotKeyPressed = false;
  Hot.DiscardHotKey = false;
}

HotKeyState SuspendHotKeys() {
  const HotKeyState saved = Hot;
  ClearHotKeys();
  return saved;
}

void ResumeHotKeys(const HotKeyState& saved) {
  Hot.HotKeysActive = saved.HotKeysActive;
  Hot.HotKeySet = saved.HotKeySet;
  Hot.DiscardHotKey = saved.DiscardHotKey;
  Hot.HotKeyPressed = false;
}

bool PendingKeyReady() { return Hot.PendingKey != 0 && Hot.HotKeysActive; }

unsigned char TakePendingKey() {
  const unsigned char key = Hot.PendingKey;
  Hot.PendingKey = 0;
  Hot.HotKeyPressed = false;
  return key;
}

void WriteText(uint8_t bg, uint8_t fg, bool blink, std::string_view text) {
  WriteCore(bg, fg, blink, text, false);
}

void WriteLine(uint8_t bg, uint8_t fg, bool blink, std::string_view text) {
  WriteCore(bg, fg, blink, text, true);
}

void NewLine() {
  if (Remote()) {
    QueueToModem("\r\n");
    FlushModem();
  }
  if (Writer.LocalDisplay || !Remote()) {
    LocalScreenWrite("\r\n");
    if (StatusLine().On) ScrollAboveStatusLine();
  }
}

void SetColour(uint8_t bg, uint8_t fg, bool blink) {
  SendColour(bg, fg, blink);
  FlushModem();
}

void ClearScreen() {
  SetLocalTextAttribute(0x07);
  if (StatusLine().On) {
    // The status line keeps rows 24 and 25; a form feed clears the caller's screen
    // whatever the terminal.
    if (Remote()) SendToModem(12);
    if (Writer.LocalDisplay) {
      for (int row = 1; row <= 23; ++row) {
        LocalGotoXY(1, row);
        LocalClearEndOfLine();
      }
    }
    LocalGotoXY(1, 1);
  } else if (CallerInfo().AnsiEnabled) {
    WriteText(0, 15, false, "\x1b[2J");
  } else {
    LocalClearScreen();
    if (Remote()) SendToModem(12);
  }
}

void EraseChar(char ch) {
  const char erase[3] = {'\b', ch, '\b'};
  if (Remote()) {
    CheckTimeAndCarrier();
    QueueToModem(erase, 3);
    FlushModem();
  }
  LocalScreenWrite(std::string_view(erase, 3));
}

void GotoRowCol(int row, int col) {
  // A negative number would make a sequence no terminal understands.
  if (row > 25 || col > 80 || row < 0 || col < 0 || !CallerInfo().AnsiEnabled) return;
  const std::string seq = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  WriteText(Writer.ColourCache.Background, Writer.ColourCache.Foreground, Writer.ColourCache.Blink, seq);
}

namespace {

void WriteLocal(uint8_t bg, uint8_t fg, bool blink, std::string_view text, bool line) {
  SendColour(bg, fg, blink);
  const ColourState cached = Writer.ColourCache;
  SendColour(bg, fg, blink);
  std::string s(text.substr(0, kMaxText));
  if (line) {
    s += "\r\n";
    if (s.size() > kMaxText) s.resize(kMaxText);
  }
  LocalScreenWrite(s);
  // The caller's terminal is left in the colour the writers selected last.
  SendColour(cached.Background, cached.Foreground, cached.Blink);
  FlushModem();
  if (line && StatusLine().On) ScrollAboveStatusLine();
}

}  // namespace

void WriteLocalLine(uint8_t bg, uint8_t fg, bool blink, std::string_view text) {
  WriteLocal(bg, fg, blink, text, true);
}

void WriteLocalText(uint8_t bg, uint8_t fg, bool blink, std::string_view text) {
  WriteLocal(bg, fg, blink, text, false);
}

void ScrollAboveStatusLine() {
  if (LocalScreen.CursorRow() < 24) return;
  // The window routines' scroll of rows 2 to 23 into rows 1 to 22, row 23 blanked in
  // its own attributes, done on the local screen's table of rows: it comes after
  // every line end while the status line is shown.
  const int col = LocalScreen.CursorCol();
  LocalScreen.ScrollRowsUp(1, 23);
  LocalScreen.SetCursor(23, col);
  LocalScreenChanged();
}

// The programs' own messages (progress, set-up failures) are seen as they are
// written, not when the byte stream's block is full: a program may work on for a
// while after one without waiting for anything.
void StdOut(std::string_view text) {
  LocalScreenWrite(text);
  platform::CurrentConsole().Flush();
}

void StdOutLine(std::string_view text) {
  std::string s(text);
  s += "\r\n";
  StdOut(s);
}

// ---------------------------------------------------------------------------------
// The driver operations. In local mode none of them touches the channel.

bool FossilPresent() {
  if (!Remote()) return true;
  // Asked again even right after the opening: the answer of this moment counts.
  const bool answered = Channel().Initialise();
  Line.Answered = answered;
  // Hardware flow control is asked for here, once the port of the caller is known
  // and the channel has answered, unless OUTBUFF said not to wait for room.
  if (answered && !Writer.OutBuffOn) SetFlowControl();
  return answered;
}

std::string ChannelFailure() {
  const std::string name = "LT_COM" + std::to_string(CallerInfo().ComPort + 1);
  const std::string value = platform::GetEnv(name.c_str());
  const std::string setting = value.empty() ? name + " is not set" : name + "=" + value;
  const std::string why = Line.Comm ? Line.Comm->Failure() : std::string();
  return why.empty() ? setting : setting + ": " + why;
}

void SendToModem(unsigned char byte) {
  if (!Remote()) return;
  const char c = static_cast<char>(byte);
  QueueToModem(&c, 1);
  FlushModem();
}

// What the looks have read: no system call here.
bool ModemCharReady() { return Remote() && Channel().CharBuffered(); }

int ReadModemChar() {
  if (!Remote()) return 0;
  for (;;) {
    const int c = Channel().ReadChar();
    if (c >= 0) return c & 0xFF;
    if (ExitInProgress()) return 0;
    if (platform::PendingSignal() != 0 || !Channel().Carrier()) Halt(1);
    IdleWait();
  }
}


// As the looks have seen it: no system call here.
bool CarrierPresent() {
  if (!Remote()) return true;
  platform::CommChannel& channel = Channel();
  return !Line.Answered || channel.CarrierSeen();
}

void SetDtr(bool on) {
  if (Remote()) Channel().SetDtr(on);
}

void SetFlowControl() {
  if (Remote()) Channel().SetFlowControl(true);
}

OutputBatch::OutputBatch() { ++Line.BatchDepth; }

OutputBatch::~OutputBatch() {
  if (Line.BatchDepth > 0) --Line.BatchDepth;
  // The rest goes out without judging the result here: a destructor must not end the
  // program, and a lost caller is found by the next poll.
  if (Line.BatchDepth == 0 && Line.Unflushed > 0 && Remote() && Line.Comm) {
    Line.Unflushed = 0;
    Line.Comm->Flush();
  }
}

namespace {

// The descriptors to look at: the caller's line (first, when it has one) and the
// console's. *commAt is the line's place, or -1.
int GatherWatches(platform::Watch* set, int* commAt) {
  int n = 0;
  *commAt = -1;
  if (Remote() && Line.Comm) {
    const int h = Line.Comm->WaitHandle();
    if (h >= 0) {
      *commAt = n;
      set[n++] = platform::Watch{h};
    }
  }
  return n + platform::CurrentConsole().Watches(set + n, kMaxWatches - n);
}

}  // namespace

void LookForInput() {
  platform::Watch set[kMaxWatches];
  int commAt;
  const int n = GatherWatches(set, &commAt);
  if (n > 0) platform::LookAtWatches(set, n);
  if (Remote() && Line.Comm) Line.Comm->Polled(commAt >= 0 && set[commAt].readable);
  const int first = commAt >= 0 ? 1 : 0;
  platform::CurrentConsole().Polled(set + first, n - first);
  Line.LastLookMs = platform::CurrentClock().CoarseMs();
  Line.BytesSinceLook = 0;
}

void LookForInputIfDue(int64_t coarseMs) {
  if (Line.BytesSinceLook >= kLookBytes) {
    LookForInput();
    return;
  }
  if (coarseMs < 0) coarseMs = platform::CurrentClock().CoarseMs();
  if (coarseMs - Line.LastLookMs >= kLookMs) LookForInput();
}

void IdleWait() {
  FlushNow();
  platform::Console& console = platform::CurrentConsole();
  console.Flush();
  platform::Watch set[kMaxWatches];
  int commAt;
  const int n = GatherWatches(set, &commAt);
  int fds[kMaxWatches];
  for (int i = 0; i < n; ++i) fds[i] = set[i].fd;
  platform::CurrentClock().Wait(kIdleStepMs, n > 0 ? fds : nullptr, n);
  LookForInput();
}
