/*
 * Repeats one path of the program with a file call made to fail, and lets the caller check what is
 * left. WalkEveryCall first runs the path with no faults and takes the counts it returns as the
 * limits of its loops; the ways to fail come from the two tables and the caller's own list.
 */
#include "tests/support/fault_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>

namespace support {

namespace {

using platform::FileCall;

// One failure of each call, as the system reports them.
const FaultKind kOnce[] = {
    {FileCall::kOpen, EACCES, false, false},   {FileCall::kRead, EIO, false, false},
    {FileCall::kWrite, ENOSPC, false, false},  {FileCall::kWrite, ENOSPC, true, false},
    {FileCall::kPwrite, ENOSPC, false, false}, {FileCall::kPwrite, EIO, true, false},
    {FileCall::kFsync, EIO, false, false},     {FileCall::kRename, EACCES, false, false},
    {FileCall::kUnlink, EACCES, false, false}, {FileCall::kTruncate, EIO, false, false},
    {FileCall::kLock, EIO, false, false},
};
// The disk full from a call on: that write and every later one of its kind fails.
const FaultKind kFromThenOn[] = {
    {FileCall::kWrite, ENOSPC, false, true},
    {FileCall::kPwrite, ENOSPC, false, true},
    {FileCall::kPwrite, ENOSPC, true, true},
};

}  // namespace

FileCallCounts FileCallsNow() {
  FileCallCounts c{};
  for (int i = 0; i < kFileCallKinds; ++i) c[i] = platform::FileCallsMade(static_cast<FileCall>(i));
  return c;
}

std::string DescribeFault(const FaultKind& k, int64_t nth) {
  return std::string(platform::FileCallName(k.Call)) + " " + std::to_string(nth) +
         (k.AndAfter ? "+" : "") + (k.Times > 1 ? " x" + std::to_string(k.Times) : "") +
         (k.Short ? " short" : " errno " + std::to_string(k.Errno));
}

void WalkEveryCall(const std::function<FileCallCounts(const std::vector<platform::FileFault>&)>& run,
                   const std::function<void(const FaultKind&)>& check, bool fromThenOn,
                   const std::vector<FaultKind>& extra) {
  const FileCallCounts counts = run({});
  int64_t total = 0;
  for (int64_t c : counts) total += c;
  // With no calls counted the loops below would not run once, and the walk would pass having
  // tested nothing.
  ASSERT_GT(total, 0) << "the path made no file call";

  std::vector<FaultKind> kinds(std::begin(kOnce), std::end(kOnce));
  if (fromThenOn) kinds.insert(kinds.end(), std::begin(kFromThenOn), std::end(kFromThenOn));
  kinds.insert(kinds.end(), extra.begin(), extra.end());
  for (const FaultKind& k : kinds) {
    // A path of two writes and nothing else, with fromThenOn and no extra kinds, is run six more
    // times: three write kinds at calls 1 and 2.
    for (int64_t nth = 1; nth <= counts[static_cast<int>(k.Call)]; ++nth) {
      SCOPED_TRACE(DescribeFault(k, nth));
      std::vector<platform::FileFault> faults;
      for (int i = 0; i < k.Times; ++i) {
        // Times 3 at nth 2 arms calls 2, 3 and 4; the numbers may pass the count, since retries
        // add calls.
        faults.push_back(platform::FileFault{k.Call, nth + i, k.AndAfter, k.Errno, k.Short});
      }
      run(faults);
      check(k);
      // An ASSERT in check returns from check alone, so it has to be looked for here; EXPECT
      // failures let the walk go on.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace support
