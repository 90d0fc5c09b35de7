// The account listing (listing.cc).
#pragma once

// The accounts of VORN.DAT, all or those whose name holds a typed text, paged; S
// stops the list. "This function is disabled" with /NOLIST.
void ListAccounts();
