// Deposits of minutes and kilobytes (placeholder bodies, being built).
#include "bank/bank.h"
#include "door/door.h"

void DepositTime() {}
void DepositKBytes() {}
int16_t MinutesUsedThisCall() { return 0; }
void ShowMinimumUseNotice() {}
void AdjustDownloadedK(std::string_view, int16_t) {}
