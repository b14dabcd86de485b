// The tool's default worker count follows the cores the process may run on.
#include <gtest/gtest.h>

#include "cli/commands/parallel.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace vintrels::cli {
namespace {

#if defined(__linux__)
TEST(HardwareThreadsTest, FollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int threads = HardwareThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(threads, 1);
  EXPECT_GE(HardwareThreads(), 1);
}
#endif

}  // namespace
}  // namespace vintrels::cli
