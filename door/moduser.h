// MODUSER.DAT, the file in which a door tells Synchronet what to change on the
// caller's record when the door ends (Synchronet reads it even after a hang-up, and
// deletes it).
//
// Lines, from 1, all optional, CR LF at each end: 1 the credit adjustment (signed,
// in credits: one credit is one byte, so a kilobyte is 1024 credits), 2 to 8 empty
// (an empty line changes nothing; line 2 would set the security level and line 8 the
// expiry date), 9 the minute adjustment (signed, added to the caller's minute bank).
// Synchronet never takes a user's credits or minute bank below 0: an adjustment
// larger than the user holds is cut without a word, so the door must not ask for
// more than the caller holds.
#pragma once

#include <cstdint>
#include <string>

// The whole file for the two changes, each as a plain decimal figure with a minus
// sign when negative (a change of 0 is written as 0, which changes nothing).
// +10240 credits and +5 minutes give "10240", seven empty lines and "5".
std::string EncodeModUser(int64_t creditChange, int32_t minuteChange);
