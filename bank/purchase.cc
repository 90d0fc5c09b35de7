// The K-byte purchase (placeholder body, being built).
#include "bank/bank.h"
#include "door/door.h"

void PurchaseKBytes() {}
