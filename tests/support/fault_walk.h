// Walks of the failure point: a path of the program run once to count its file calls,
// then once for every call of every kind it made, with that call failing as the
// system reports failures (ENOSPC, EIO, EACCES, a write cut short), and with the disk
// full from that call on. The failing calls are those of platform/file_faults.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_faults.h"

namespace support {

constexpr int kFileCallKinds = static_cast<int>(platform::FileCall::kCount);
using FileCallCounts = std::array<int64_t, kFileCallKinds>;

// The calls of each kind made since the faults were last set.
FileCallCounts FileCallsNow();

// How a call is made to fail in a walk.
struct FaultKind {
  platform::FileCall Call;
  int Errno;
  bool Short;     // a write that puts half down
  bool AndAfter;  // that call and every later one of its kind fail
  int Times = 1;  // that call and the next Times-1 of its kind fail (a lock held past its tries)
};

// "pwrite 3+ short", "lock 2 x1000 errno 11": the fault of a walk's step, for its trace.
std::string DescribeFault(const FaultKind& kind, int64_t nth);

// Runs run({}) to count the path's calls, then run with one fault armed for every
// call of every kind it counted (one failure of each kind; with fromThenOn, also the
// disk full from each write on), calling check(kind) after each run. run arms the
// faults it is given where the path begins and returns the calls counted by then.
// The kinds in extra are walked after the usual ones. Stops at the first fatal
// failure of a check.
void WalkEveryCall(const std::function<FileCallCounts(const std::vector<platform::FileFault>&)>& run,
                   const std::function<void(const FaultKind&)>& check, bool fromThenOn = true,
                   const std::vector<FaultKind>& extra = {});

}  // namespace support
