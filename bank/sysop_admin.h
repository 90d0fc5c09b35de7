// The sysop's administration of the accounts (sysop_admin.cc).
#pragma once

#include "bank/visit.h"

// The sysop's menu: change another account's balances, mark accounts for deletion,
// list the accounts, read anyone's bank book; Q purges the accounts marked during
// this use of the menu.
void SysopAdministration(Visit& visit);
