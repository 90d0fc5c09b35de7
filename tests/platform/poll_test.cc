// One look at many descriptors: every watch is looked at, however many there are.
#include "platform/poll.h"

#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PollTest, EveryWatchIsLookedAtPastThirtyTwo) {
  constexpr int kPipes = 40;
  std::vector<int> readEnds, writeEnds;
  for (int i = 0; i < kPipes; ++i) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    readEnds.push_back(p[0]);
    writeEnds.push_back(p[1]);
  }
  // Input on the first and on the last: the last lies beyond the first 32 watches.
  ASSERT_EQ(write(writeEnds.front(), "x", 1), 1);
  ASSERT_EQ(write(writeEnds.back(), "x", 1), 1);
  std::vector<Watch> watches(kPipes);
  for (int i = 0; i < kPipes; ++i) watches[i].fd = readEnds[i];
  watches[5].fd = -1;  // skipped, marked nothing
  LookAtWatches(watches.data(), kPipes);
  for (int i = 0; i < kPipes; ++i) {
    EXPECT_EQ(watches[i].readable, i == 0 || i == kPipes - 1) << "watch " << i;
  }
  for (int fd : readEnds) close(fd);
  for (int fd : writeEnds) close(fd);
}

}  // namespace
}  // namespace platform
