// The error values of the bank's files (account_store.h, journal_store.h): the
// numbers of the file layer (platform/dos_error.h) and the one the account file adds,
// and all of them in words for the messages of the sysop's tools ("cannot read
// VORN.CFG: access denied"). Every number has its words; an unknown one is shown as
// its number.
#pragma once

#include <string>

#include "platform/dos_error.h"

// Once a lock of VORN.DAT was had, the descriptor no longer named VORN.DAT: a purge
// (or a mend) renamed a new file over it. The lock is released again, and the file
// must be opened anew. No number of the file layer is negative.
constexpr int kAccountFileReplaced = -1;

std::string FileErrorWords(int err);
