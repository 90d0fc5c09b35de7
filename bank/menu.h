// The transaction menu (menu.cc).
#pragma once

#include "bank/visit.h"

// The menu loop: the statement (or, with an ANSI statement still on screen, only the
// selections), one menu key, its operation; until Q. A menu key typed while the
// statement is drawn (on an ANSI screen only H, L, Q and *) cuts it short and is the
// choice. "*" (the administration) is accepted from the sysop only, recognised by the
// exact name. Ends the program as `GetKey` and the operations do.
void TransactionMenu(Visit& visit);
