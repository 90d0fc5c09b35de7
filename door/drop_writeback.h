// What the call gains or gives up reaches the BBS through its drop files at once
// (drop_writeback.cc): the call's minutes in EXITINFO.BBS and DORINFO1.DEF, the
// kilobytes downloaded today in EXITINFO.BBS, and what the bank reads of the call
// there (the minutes used, the next event, the room of the downloaded-today field).
#pragma once

#include <cstdint>
#include <string_view>

// Gives the caller n more minutes on this call (n above 0) or takes -n away:
// `MinutesLeft`, the minutes used today and the time limit in EXITINFO.BBS (rewritten
// in place, every other byte kept; the time limit stays within 0 to 65535) and line 12
// of DORINFO1.DEF (rewritten with its first twelve lines) change together. The BBS
// takes the call's time from EXITINFO.BBS, so the minutes have moved once its record
// is written: kExitInfoOnly tells that DORINFO1.DEF was then found missing, and the
// caller ends the program with exit code 4 (the minutes staying moved). Ends the
// program itself, with nothing changed, with exit code 5 without EXITINFO.BBS, and as
// a run-time error when a file cannot be read or written (both files put back).
enum class CallMinutesMoved { kBothFiles, kExitInfoOnly };
CallMinutesMoved MoveCallerMinutes(int n);
// The two directions of `MoveCallerMinutes`, ending the program with exit code 4
// when DORINFO1.DEF is missing (the minutes moved in EXITINFO.BBS).
void AddCallerMinutes(int16_t n);
void SubtractCallerMinutes(int16_t n);
// The kilobytes downloaded today of EXITINFO.BBS raised (kPlus: a K-byte deposit) or
// lowered (kMinus: a withdrawal, a purchase) by amount, every other byte of the record
// kept; the status line follows. Ends the program with exit code 7 without
// EXITINFO.BBS, with nothing changed.
enum class DownloadedKChange { kPlus, kMinus };
void AdjustDownloadedK(DownloadedKChange change, int16_t amount);
// How many kilobytes the downloaded-today field (signed 16-bit) can still move that
// way without leaving its range, so that no offer can wrap it. Exit code 7 without
// EXITINFO.BBS.
int32_t DownloadedKRoom(DownloadedKChange change);
// Ends the program with missingCode when EXITINFO.BBS is not in the drop directory.
// Looked at again just before an amount typed by the caller changes anything: the
// file found when the offer was made may have gone while the caller typed.
void RequireExitInfo(int missingCode);
// Minutes the caller has spent on the BBS on this call, from the login time and the
// later time of EXITINFO.BBS (1 when they are equal; past midnight counted on). Ends
// the program with exit code 5 without EXITINFO.BBS.
int16_t MinutesUsedThisCall();
// Minutes until the BBS's next event as EXITINFO.BBS gives it, less a margin of 5 when
// more than 6 are left; 1440 when no event is set. Ends the program with exit code 5
// without EXITINFO.BBS.
int16_t MinutesToNextEvent();
// The same for an event at eventTime (HH:MM, the hours and minutes read as two digits
// each, 0 where they are not a number), from the clock's time now.
int16_t MinutesToEventAt(std::string_view eventTime);
