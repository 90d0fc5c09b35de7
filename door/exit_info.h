// EXITINFO.BBS, the binary drop file: its three layouts, the fields of the one the
// door works on, and the file read and written back in place.
//
// The BBS writes the file in the RemoteAccess 1.0x layout (1493 bytes), or in the
// older RemoteAccess 0.04 (476) or QuickBBS 2.75 (644) layout, which the door
// converts to the 1.0x layout at start and back at the end (drop_convert.cc). Every
// other part of the door layer and of the bank reads and changes the 1.0x record
// through `ExitInfoFields`: the whole record is read, the named fields are changed
// in it, and it is written back whole, so that every byte the door does not name is
// kept as the BBS wrote it. The offsets of every layout are listed once, in
// exit_info.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/call_site.h"
#include "base/text.h"

constexpr int kExitInfoSize = 1493;       // RemoteAccess 1.0x
constexpr int kRa004ExitInfoSize = 476;   // RemoteAccess 0.04
constexpr int kQbbsExitInfoSize = 644;    // QuickBBS 2.75

// The fields of the 1493-byte record that the door reads or changes.
struct ExitInfoFields {
  uint8_t FlagSets[4] = {0, 0, 0, 0};  // the flag sets A to D: bit 0 is flag 1
  int16_t KBytesDownloadedToday = 0;
  int16_t MinutesUsedToday = 0;
  uint16_t ScreenLength = 0;           // lines; 0: not given
  Text<5> EventStartTime;              // HH:MM, the BBS's next system event
  uint8_t EventSwitch = 0;             // 0: no event to honour
  Text<5> LoginTime;                   // HH:MM, when the caller logged on
  uint16_t TimeLimit = 0;              // the caller's minutes for this call
  Text<5> LaterTime;                   // HH:MM, a later time of day on this call
};

// The fields of a 1493-byte record. A text whose length byte is above its maximum
// (a damaged record) reads as its maximum of characters.
ExitInfoFields DecodeExitInfo(const uint8_t* rec);
// Writes the fields into a 1493-byte record, over what it holds: every byte that is
// not a field is left as it is. A text is written only when it differs from the one
// the record holds, as its length byte and characters; the positions after it keep
// what they held. Into a record of zeros, this makes a record from nothing.
void EncodeExitInfo(const ExitInfoFields& fields, uint8_t* rec);

// The conversions between the layouts, byte for byte. All three layouts hold the
// fields they share at the same offsets; a text is carried by its length byte and at
// most its maximum of characters.
//
// RemoteAccess 0.04 into a 1493-byte record, and back into a 476-byte one: the
// shared fields, the caller's block (241..398), the system event (399..417) and byte
// 475. Every other byte of the target is 0.
void ExitInfoFromRa004(const uint8_t* ra004, uint8_t* rec);
void ExitInfoToRa004(const uint8_t* rec, uint8_t* ra004);
// QuickBBS 2.75 into a 1493-byte record: the shared fields, the event switch and its
// neighbours (two bytes earlier in QuickBBS) and QuickBBS byte 453 as byte 475; every
// other byte is 0, the event's start time among them. Back: the shared fields and
// byte 475 are written over the QuickBBS record as the BBS wrote it, which keeps
// every other byte, its event block included.
void ExitInfoFromQbbs(const uint8_t* qbbs, uint8_t* rec);
void ExitInfoToQbbs(const uint8_t* rec, uint8_t* qbbs);

// The 1493-byte record of the drop file name (a DOS name). With missingCode not 0 the
// program ends with that exit code when the file is not there (no file changes);
// otherwise, and for any open that fails or a file shorter than the record, the
// program ends as a run-time error, with the address of the caller's call.
ExitInfoFields ReadExitInfo(std::string_view name, int missingCode,
                            CallSite where = CallSite::current());
// Reads the record as ReadExitInfo does, on a descriptor open for reading and writing,
// lets change alter its fields, and writes the whole record back in place before the
// file is closed. Nothing is called and nothing changes unless the whole record could
// be read; a write that fails puts the record back as it was and is a run-time error.
void UpdateExitInfo(std::string_view name, int missingCode,
                    const std::function<void(ExitInfoFields& fields)>& change,
                    CallSite where = CallSite::current());
