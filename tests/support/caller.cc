/*
 * Edits a local copy of the caller and stores it whole, so nothing changes until change returns.
 */
#include "tests/support/caller.h"

namespace support {

void ChangeCaller(const std::function<void(CallerRecord&)>& change) {
  CallerRecord caller = CallerInfo();
  change(caller);
  SetCaller(caller);
}

}  // namespace support
