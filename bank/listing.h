// The account listing (listing.cc).
#pragma once

#include "bank/visit.h"

// The accounts of VORN.DAT, all or those whose name holds a typed text, paged; S
// stops the list. "This function is disabled" with /NOLIST, for a caller;
// the sysop lists them all the same.
enum class ListingBy { kCaller, kSysop };
void ListAccounts(const Visit& visit, ListingBy who);
