// The layout conversions of EXITINFO.BBS (drop_convert.cc).
#pragma once

#include <string_view>

// The layout conversions of EXITINFO.BBS (drop_convert.cc; the bytes in
// exit_info.h). `ReadDropFiles` calls a forward conversion for a 476-byte
// (RemoteAccess 0.04) or 644-byte (QuickBBS 2.75) file: the file is rewritten in the
// 1493-byte layout, a copy of the BBS's own file is kept beside it (EXITINFO.RA0,
// EXITINFO.QCK) and the BBS type flag is set. `DoorExit` calls the matching restore,
// which gives the BBS its own layout back with the door's changes. Every step leaves
// a whole EXITINFO.BBS in one layout or the other. A missing EXITINFO.BBS at a
// forward conversion ends the program with exit code 5; every other failure (a stale
// EXITINFO.RA0 among them) is a run-time error.
void ConvertRa004ExitInfo(std::string_view exitInfoName);
void ConvertQbbsExitInfo(std::string_view exitInfoName);
void RestoreRa004ExitInfo();
void RestoreQbbsExitInfo();
// Deletes the file when it exists; a delete that fails is a run-time error.
void DeleteIfExists(std::string_view name);
