// The door layer's start (door_startup.cc): every module of it put to its start
// values, the two environment switches OUTBUFF and LT_DEBUG, and the small services
// every part uses: the clock's texts, the directory search, upper case, the pause and
// the debug log.
#pragma once

#include <string>
#include <string_view>

// Puts every value of the door layer to its start value (the caller's record, the
// status pages, the writers' and the keyboard's state, the channel closed), reads
// OUTBUFF and LT_DEBUG, and records the start date and time. Each program calls it
// first; a test calls it to run several visits in turn. No failure of its own.
void DoorStartup();

// LT_DEBUG=ON at the start: the door layer writes its progress to LT_Debug.Log.
bool DebugLogOn();
void SetDebugLog(bool on);
// With `DebugLogOn`, appends text and CR LF to LT_Debug.Log in the current directory
// (a log that cannot be written is a run-time error); otherwise does nothing.
void WriteDebugLog(std::string_view text);

// The clock's time as HH:MM:SS and date as MM-DD-YY, zero-padded.
std::string TimeText();
std::string DateText();
// The DOS directory search: true when an entry matches name, cut to 79 characters (a
// DOS name; "*" and "?" match in its last part, and a directory matches too). False
// for an empty name or a directory that does not exist. Not the same question as
// `platform::FileExists`, which takes the name whole.
bool DirectorySearchFinds(std::string_view name);
// a to z as A to Z; every other byte (code page 437 above 127 too) as it is.
std::string UpperCase(std::string_view s);
// Pauses without reading keys (MessageDelay and the like). The local screen is
// brought up to date first; nothing is polled during the pause: a lost carrier or a
// signal is acted on at the next poll.
void Delay(int ms);
