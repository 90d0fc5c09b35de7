// Withdrawals of minutes and kilobytes (placeholder bodies, being built).
#include "bank/bank.h"
#include "door/door.h"

void WithdrawTime() {}
void WithdrawKBytes() {}
