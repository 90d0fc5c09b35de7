// A model of what a BBS host does with the files a door leaves when it ends, for
// tests that check that no minute or credit is made out of nothing (or lost).
//
// Only Synchronet reads anything back, through one of two files:
// - MODUSER.DAT (after a door of any drop-file type but DOOR.SYS): line 1 a signed
//   credit adjustment, line 9 a signed minute adjustment to the minute bank, the
//   other lines the security level, flags and expiry date (an empty line changes
//   nothing).
// - the 52-line DOOR.SYS (after a DOOR.SYS door): line 42 the absolute minute bank,
//   line 30 the kilobytes downloaded today, which Synchronet 3.21e charges again.
// Credits and the minute bank never go below 0: what an adjustment asks beyond what
// the user holds is cut, and the model counts it, since a door that asks it has
// given the caller something the host never took.
//
// Numbers are read as the host reads them (C's strtol: blanks, a sign, digits, and
// whatever follows ignored; no digits is 0).
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

// What a door can change of one Synchronet user, and the time of the call.
struct SynchronetUser {
  int64_t MinuteBank = 0;       // minutes
  int64_t Credits = 0;          // permanent credits (1 credit = 1 byte)
  int64_t FreeCredits = 0;      // the day's free credits, spent before the credits
  int64_t DownloadedBytes = 0;  // bytes downloaded, all time
  // This call's time apart from the minute bank: the smaller of the day's time left
  // (with extra time) and the per-call limit, less the time used this call.
  int64_t OwnSecondsLeft = 0;
  int SecurityLevel = 0;
  uint32_t Expiration = 0;      // Unix time
};

// Synchronet's time left on this call: its own time plus 60 seconds for each minute
// in the minute bank, so that a minute added to the bank is a minute more now.
int64_t TimeLeftSeconds(const SynchronetUser& user);

// What a read-back did besides the credits and minutes themselves.
struct ReadBack {
  int64_t CreditsCut = 0;  // credits a negative adjustment or a charge asked beyond what the user held
  int64_t MinutesCut = 0;  // minutes a negative adjustment asked beyond the minute bank
  int OtherChanges = 0;    // lines that change the record beyond credits and minutes
  bool LineTooLong = false;  // a MODUSER.DAT line over the 80 characters the host reads whole
};

// MODUSER.DAT applied to the user, as Synchronet applies it after the door: line 1
// added to the credits (a negative one taken from the free credits first, then from
// the credits), line 2 the security level when it begins with a digit, line 3
// ignored, lines 4 to 7 and 10 to 17 flags when not empty (counted only), line 8 the
// expiry date in hexadecimal when it begins with a hex digit, line 9 added to the
// minute bank. Lines end in CR LF or LF.
ReadBack ApplyModUser(SynchronetUser* user, std::string_view modUser);

// A 52-line DOOR.SYS read back as Synchronet 3.21e reads it: line 42 the minute bank
// when it begins with a digit; line 30 times 1024 added to the downloaded bytes and
// charged in credits (free credits first) when above 0. Lines 15, 23, 25 and 29,
// which the host also reads, are left out of the model: they hold no minutes or
// credits.
ReadBack ReadBackDoorSys(SynchronetUser* user, std::string_view doorSys);

}  // namespace support
