// Transfers to another user's account (placeholder bodies, being built).
#include "bank/bank.h"
#include "door/door.h"

void TransferTime() {}
void TransferKBytes() {}
