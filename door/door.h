// The door layer: the caller's terminal, the local screen, the drop files.
//
// It knows nothing of the bank. The bank calls the operations below; the door layer
// calls the bank back only through the sysop-key table and `ExitHook`. All state of
// the door layer is declared here and owned by the door layer's files; `DoorStartup`
// sets every value to its start value, so a test can run several visits in turn.
#pragma once

#include <bitset>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "door/text.h"

// ---------------------------------------------------------------------------------
// What the drop files say about the caller and the BBS (drop_files.cc).

struct CallerRecord {
  Text<255> BbsName;
  Text<35> SysopName;
  Text<35> UserName;
  Text<255> Location;
  Text<35> BaudText;
  uint16_t SecurityLevel = 0;
  int16_t MinutesLeft = 5;
  bool AnsiEnabled = false;
  bool LocalMode = true;
  uint8_t ComPort = 0;
  uint8_t ScreenLines = 24;
  Text<8> FlagsText[4];
  Text<2> NodeText = "1";
  Text<255> DropPath;
  Text<45> OnlineMessageFile;
  bool BbsTypeRa004 = false;
  bool BbsTypeRa1xx = false;
  bool BbsTypeRa110 = false;
  bool BbsTypeQbbs = false;
};
extern CallerRecord CallerInfo;

// ---------------------------------------------------------------------------------
// The program's one way out (door_exit.cc).
//
// `Halt` ends the program with an exit code from anywhere: it unwinds to
// `RunProgram`, which runs `DoorExit` once (drop files converted back, console reset,
// `ExitHook` last) and returns the code. A `Halt` inside `DoorExit` or the hook ends
// the program at once, without entering the hook again.

[[noreturn]] void Halt(int exitCode);
// A file error that nothing tests for: exit code = error number, logged by the hook
// with an address derived from the call site (the same failure, the same address).
[[noreturn]] void RunError(int errorNumber,
                           std::source_location where = std::source_location::current());
// RunError when err is not 0.
inline void CheckIo(int err, std::source_location where = std::source_location::current()) {
  if (err != 0) RunError(err, where);
}

// What `Halt` throws; only `RunProgram` catches it.
struct ProgramHalt {
  int Code;
};

// Set while the program's end runs (`DoorExit` and the hook): the time keeping no
// longer ends the program and output to a caller who has gone is dropped, so that
// the account write-back and the log entry always happen.
extern bool ExitInProgress;
// True unless a test put fakes in place: `RunProgram` then opens the standard
// console on the program's own terminal or standard output.
extern bool StandardPlatform;

struct ExitStatus {
  int ExitCode = 0;
  bool RunErrorOccurred = false;  // the hook marks it handled
  uint16_t ErrorSegment = 0;
  uint16_t ErrorOffset = 0;
};
extern ExitStatus ProgramExit;

using ExitProc = void (*)();
extern ExitProc ExitHook;

// Runs the program body and its end; returns the exit code for the operating system.
int RunProgram(void (*body)(int, char**), int argc, char** argv);

void DoorStartup();
void DoorExit();

// ---------------------------------------------------------------------------------
// Output (door_output.cc).

struct ColourState {
  uint8_t Background = 0;
  uint8_t Foreground = 15;
  bool Blink = false;
};
extern ColourState ColourCache;
extern bool LocalDisplay;
extern bool OutBuffOn;
extern bool HotKeysActive;
extern bool HotKeyPressed;
extern bool DiscardHotKey;
extern unsigned char PendingKey;
extern bool StatusLineOn;
// The characters that stop output while `HotKeysActive` (set by `SetHotKeys`).
extern std::bitset<256> HotKeySet;

// Start values of the output side's own state (the channel included); `DoorStartup`
// calls it.
void ResetDoorOutputState();

void WriteText(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
void WriteLine(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
void NewLine();
void SetColour(uint8_t bg, uint8_t fg, bool blink);
void ClearScreen();
void EraseChar(char ch);
void GotoRowCol(int row, int col);
void WriteLocalLine(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
void WriteLocalText(uint8_t bg, uint8_t fg, bool blink, std::string_view text);
void ScrollAboveStatusLine();
// Plain console output of the programs (standard output: the local screen only).
void StdOut(std::string_view text);
void StdOutLine(std::string_view text);

// The FOSSIL operations on the channel of `ComPort`. A channel that cannot be opened
// is reported by `FossilPresent` alone: until then what is sent to it is dropped and
// `CarrierPresent` does not report its missing line as a caller who has gone.
bool FossilPresent();
void SendToModem(unsigned char byte);
bool ModemCharReady();
int ReadModemChar();
bool OutputRoomAvailable();
bool CarrierPresent();
void SetDtr(bool on);
void SetFlowControl();
// One idle step of a polling loop (about 25 ms): sleeps until then, or until the
// caller or the sysop types, or a signal arrives. Output still queued for the caller
// goes out first.
void IdleWait();

// While one exists, the caller's bytes are queued across writer calls instead of
// going out at the end of each: they leave when 4 KB are pending, before every wait
// for a key or for room, and when the last batch ends. For loops that write many
// lines in a row (text screens, listings), so that a long text leaves in few writes.
// Nothing changes for the local screen or for the hot keys. A pause (`Delay`) does not
// send what is queued: end the batch before one.
struct OutputBatch {
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
};

// ---------------------------------------------------------------------------------
// Input (door_input.cc).

using KeyHandler = void (*)();
extern std::string SysopKeys[20];
extern KeyHandler SysopKeyHandlers[20];
extern bool SysopKeysEnabled;
extern bool UserKeysEnabled;
extern bool LastKeyLocal;
extern uint8_t InactivityLimit;
extern uint8_t InactivityCountdown;
extern bool WaitingForKey;

// Start values of the input side's own state; `DoorStartup` calls it.
void ResetDoorInputState();

unsigned char GetKey();
unsigned char WaitRawKey();
std::string InputLine(std::string_view mask, int upcase, int maxlen);
void PressAnyKey(std::string_view text, uint8_t fg);
// keys: the characters of the set.
void SetHotKeys(bool keep, std::string_view keys);
void ClearHotKeys();
bool LocalKeyWaiting();

// ---------------------------------------------------------------------------------
// Status line and time keeping (status_line.cc, time_keeping.cc).

extern uint8_t StatusPage;
extern std::string StatusTexts[10][2];
extern Text<20> StartDate;
extern Text<10> StartTime;
extern int LastMinute;
extern int CurrentHour;
extern int CurrentMinute;
extern Text<2> ConfigNode;
extern Text<20> ProgramTitle;

void UpdateStatusLine();
void SelectStatusPage(int n);
void BuildStatusPages();
void CheckTimeAndCarrier();
void MinutePassed();
void HangUp();

// ---------------------------------------------------------------------------------
// Text screens (text_file.cc).

void ShowTextFile(std::string_view name);

// ---------------------------------------------------------------------------------
// Start-up switches and small services (door_startup.cc).

extern bool DebugLogOn;
std::string TimeText();
std::string DateText();
bool FileExists(std::string_view name);
std::string UpperCase(std::string_view s);
// Pauses without reading keys (MessageDelay and the like). Nothing is polled during
// the pause: a lost carrier or a signal is acted on at the next poll.
void Delay(int ms);

// ---------------------------------------------------------------------------------
// Drop files (drop_files.cc, drop_writeback.cc, drop_convert.cc).

void ReadDropFiles(std::string_view dropDir);
std::string BbsDirectory();
int16_t FindUserOnNode();
std::string FlagsText(uint8_t b);
std::string ProperCase(std::string_view s);
std::string NormaliseDirectory(std::string_view dir);
int32_t FileSizeOf(std::string_view name);
void WriteDebugLog(std::string_view text);
void ShowCallerInfoWindow();

void AddCallerMinutes(int16_t n);
void SubtractCallerMinutes(int16_t n);
int16_t MinutesToNextEvent();

void ConvertRa004ExitInfo(std::string_view exitInfoName);
void ConvertQbbsExitInfo(std::string_view exitInfoName);
void RestoreRa004ExitInfo();
void RestoreQbbsExitInfo();
// Deletes the file when it exists; a delete that fails is a run-time error.
void DeleteIfExists(std::string_view name);

// ---------------------------------------------------------------------------------
// Text helpers (text_utils.cc).

std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string PadLeft(std::string_view s, int width);
std::string PadRight(std::string_view s, int width);
std::string RepeatChar(int count, char ch);
std::string LongToStr(int32_t value);
