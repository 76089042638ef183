// The thread team setting of the block frame: a team the system will not
// start is refused and leaves the team size as it was.
#include "script/blockframe.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <fstream>
#include <system_error>

#include "support/runner.h"

namespace {

// Address space this process holds now, in bytes.
rlim_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(ThreadTeam, ATeamThatCannotStartLeavesTheTeamSizeAsItWas) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  Script::setThreadTeam(2);
  EXPECT_EQ(omp_get_max_threads(), 2);
  // Room for a thread stack or two, not for 64 of them.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = addressSpaceInUse() + (16 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  bool refused = false, refusedAgain = false;
  int size = 0;
  try {
    Script::setThreadTeam(64);
  } catch (const std::system_error&) {
    refused = true;
  }
  size = omp_get_max_threads();
  // A team that never started is tried again, not taken for one that ran.
  try {
    Script::setThreadTeam(64);
  } catch (const std::system_error&) {
    refusedAgain = true;
  }
  setrlimit(RLIMIT_AS, &old);
  EXPECT_TRUE(refused);
  EXPECT_EQ(size, 2);
  EXPECT_TRUE(refusedAgain);
}
