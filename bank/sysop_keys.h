// The six sysop keys the bank installs in the door layer's key table (sysop_keys.cc).
// They run inside `GetKey`, on a key from the local keyboard only.
#pragma once

#include "bank/visit.h"

// Up and Down: five minutes more or less for the caller (`AddCallerMinutes`,
// `SubtractCallerMinutes`, with their exit codes when a drop file is gone).
void AddFiveMinutes();
void SubtractFiveMinutes();
// Alt-C: a chat between the sysop (light green) and the caller (light cyan) until the
// sysop presses Esc; the hot keys are suspended meanwhile, the statement is drawn
// again afterwards.
void SysopChat(Visit& visit);
// Alt-R: ends the program with exit code 0 (the caller goes back to the BBS).
void ReturnToBbs();
// Alt-J: the sysop's command interpreter (COMSPEC, else SHELL, else /bin/sh) on the
// local console, the caller told to wait; the statement afterwards. No poll runs
// while it runs; one that cannot be started counts as one that returned at once.
void DosShell(Visit& visit);
// Alt-H: drops a remote caller (`HangUp`; the next poll ends the program with exit
// code 1); in local mode ends the program with exit code 0.
void SysopHangUp();
