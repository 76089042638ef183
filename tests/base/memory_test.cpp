// The memory room of a process: the available memory read from /proc/meminfo
// texts, the address space left under a limit, and whether a need fits.
#include "base/memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "support/runner.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A gibibyte, 2^30 bytes; kInf stands for a bound that does not limit.
constexpr double kGiB = 1024.0 * 1024 * 1024;

TEST(SystemMemory, AvailableFromMeminfo) {
  struct Case {
    const char* what;
    std::string meminfo;
    double bytes;
  } cases[] = {
      {"MemAvailable",
       "MemTotal:       24682132 kB\nMemFree:        22318180 kB\nMemAvailable:   23525428 kB\n"
       "Buffers:           11940 kB\nCached:          1377356 kB\n",
       23525428.0 * 1024},
      // Kernels before 3.14: the free memory and the caches; SwapCached is no cache to drop.
      {"no MemAvailable",
       "MemTotal:        2000 kB\nMemFree:          100 kB\nSwapCached:      5000 kB\nBuffers:           20 kB\n"
       "Cached:            30 kB\n",
       150.0 * 1024},
      {"no MemAvailable nor caches", "MemTotal:        2000 kB\nMemFree:          100 kB\n", 100.0 * 1024},
      {"no memory lines", "Other:        2000 kB\n", -1},
      {"nothing read", "", -1},
  };
  for (const auto& c : cases) {
    const double got = sysmem::availableFromMeminfo(c.meminfo);
    // A negative expected value only asks for some result below zero, the answer when no memory
    // line is found. In the case without MemAvailable, the result is MemFree 100 + Buffers 20 +
    // Cached 30 = 150 kB, with SwapCached left out.
    if (c.bytes < 0) EXPECT_LT(got, 0) << c.what;
    else EXPECT_EQ(got, c.bytes) << c.what;
  }
}

TEST(SystemMemory, AddressSpaceLeftUnderALimit) {
  EXPECT_EQ(sysmem::addressSpaceLeft(kInf, 5 * kGiB), kInf);
  // The space left is the limit less what is in use: 8 GiB less 1 GiB gives 7 GiB. An infinite
  // limit stays infinite, and use beyond the limit gives 0, not a negative room.
  EXPECT_EQ(sysmem::addressSpaceLeft(8 * kGiB, 1 * kGiB), 7 * kGiB);
  EXPECT_EQ(sysmem::addressSpaceLeft(1 * kGiB, 2 * kGiB), 0);
}

TEST(SystemMemory, NeedFitsTheSmallerBoundLessASixteenth) {
  struct Case {
    const char* what;
    double needed, available, addressSpace;
    bool fits;
  } cases[] = {
      {"a usual count on a 24 GiB machine", 2 * kGiB, 23 * kGiB, kInf, true},
      {"all of the available but a sixteenth", 15 * kGiB, 16 * kGiB, kInf, true},
      {"a byte more", 15 * kGiB + 1, 16 * kGiB, kInf, false},
      {"the histograms of 3,000 atom types", 1.3e15, 23 * kGiB, kInf, false},
      {"memory there, address space not", 5 * kGiB, 23 * kGiB, 4 * kGiB, false},
      {"address space there, memory not", 5 * kGiB, 4 * kGiB, 64 * kGiB, false},
      {"nothing to add", 0, 0, 0, true},
      {"arrays given back exceed the new ones", -1 * kGiB, 0, 0, true},
      {"nothing bounds the room", 1e300, kInf, kInf, true},
      {"a need that is no number", kNaN, kInf, kInf, false},
  };
  // The need must fit the smaller bound less a sixteenth of it: 16 GiB less 1 GiB is 15 GiB, so
  // one byte more fails. A need of zero or below fits even with no room, and NaN never fits. Only
  // two bounds are given here, so the group bound is left at its default, and these cases expect
  // it not to bind.
  for (const auto& c : cases) EXPECT_EQ(sysmem::fits(c.needed, {c.available, c.addressSpace}), c.fits) << c.what;
}

// A container's limit binds although the machine has memory to spare.
TEST(SystemMemory, TheGroupsRoomIsAThirdBound) {
  const double mib400 = 400.0 * 1024 * 1024;
  // The group's 400 MiB less a sixteenth is 375 MiB, so 2.6 GiB fails and 300 MiB fits. The same
  // 2.6 GiB fits once the group bound is infinite.
  EXPECT_FALSE(sysmem::fits(2.6 * kGiB, {23 * kGiB, kInf, mib400}));
  EXPECT_TRUE(sysmem::fits(300.0 * 1024 * 1024, {23 * kGiB, kInf, mib400}));
  EXPECT_TRUE(sysmem::fits(2.6 * kGiB, {23 * kGiB, kInf, kInf}));
}

// The mount table of a machine with both hierarchies (the memory controller on
// version 1) and of one with the unified hierarchy alone.
const std::string hybridMounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// Only the cgroup2 line counts here: its mount point is /sys/fs/cgroup, with "/" as the mount's
// root.
const std::string unifiedMounts =
    "22 1 0:5 / /proc rw,nosuid - proc proc rw\n"
    "35 24 0:30 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";

TEST(SystemMemory, TheProcesssMemoryGroup) {
  struct Case {
    const char* what;
    std::string cgroup, mountinfo;
    int version;
    std::string dir, top;
  } cases[] = {
      {"unified hierarchy", "0::/user.slice/job-7.scope\n", unifiedMounts, 2, "/sys/fs/cgroup/user.slice/job-7.scope",
       "/sys/fs/cgroup"},
      {"unified, the root group", "0::/\n", unifiedMounts, 2, "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"memory controller on version 1", "8:pids:/\n4:memory:/batch/job9\n1:cpu,cpuacct:/\n0::/\n", hybridMounts, 1,
       "/sys/fs/cgroup/memory/batch/job9", "/sys/fs/cgroup/memory"},
      {"version 1, controllers mounted together", "3:cpu,memory:/a\n",
       "40 32 0:40 / /cg/cpu,memory rw - cgroup cgroup rw,cpu,memory\n", 1, "/cg/cpu,memory/a", "/cg/cpu,memory"},
      // A container sees its own group as the root of the mount.
      {"the mount's root is the group", "0::/docker/abc\n",
       "35 24 0:30 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", 2, "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"a group below the mount's root", "0::/docker/abc/job\n",
       "35 24 0:30 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", 2, "/sys/fs/cgroup/job", "/sys/fs/cgroup"},
      {"a group outside the mount's root", "0::/other\n",
       "35 24 0:30 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", 2, "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"a mount point with a blank", "0::/g\n", "35 24 0:30 / /my\\040groups rw - cgroup2 cgroup2 rw\n", 2,
       "/my groups/g", "/my groups"},
      {"no group file", "", unifiedMounts, 0, "", ""},
      {"no hierarchy mounted", "0::/a\n", "22 1 0:5 / /proc rw,nosuid - proc proc rw\n", 0, "", ""},
      {"version 1 without the memory controller", "1:cpu:/a\n", hybridMounts, 0, "", ""},
  };
  for (const auto& c : cases) {
    // The result's version is 0, with empty paths, when no memory hierarchy is found. Otherwise
    // dir is the mount point joined with the group path relative to the mount's root:
    // "/docker/abc/job" under the root "/docker/abc" gives /sys/fs/cgroup/job. A group outside
    // that root falls back to the mount point, and the mountinfo escape \040 becomes a blank.
    const sysmem::StMemoryGroup g = sysmem::memoryGroup(c.cgroup, c.mountinfo);
    EXPECT_EQ(g.version, c.version) << c.what;
    EXPECT_EQ(g.dir, c.dir) << c.what;
    EXPECT_EQ(g.top, c.top) << c.what;
  }
}

TEST(SystemMemory, RoomUnderOneGroupsLimit) {
  struct Case {
    const char* what;
    std::string limit, usage, stat;
    int version;
    double room;
  } cases[] = {
      {"limit less usage", "419430400\n", "104857600\n", "", 2, 314572800},
      {"no limit", "max\n", "104857600\n", "", 2, kInf},
      {"version 1 unlimited", "9223372036854771712\n", "153722880\n", "", 1, kInf},
      {"version 1 limit", "419430400\n", "104857600\n", "", 1, 314572800},
      {"usage beyond the limit", "1000\n", "5000\n", "", 2, 0},
      {"no limit file", "", "5000\n", "", 2, kInf},
      {"no usage file", "1000\n", "", "", 2, 1000},
      // The inactive page cache is dropped before the group is failed.
      {"inactive cache", "1000\n", "900\n", "anon 500\nfile 400\nactive_file 100\ninactive_file 300\n", 2, 400},
      {"version 1 counts the hierarchy's cache", "1000\n", "900\n", "inactive_file 10\ntotal_inactive_file 300\n", 1,
       400},
      {"more cache than usage (counted apart)", "1000\n", "100\n", "inactive_file 300\n", 2, 1000},
  };
  // The room is the limit less the usage, with the inactive file cache taken back out of the usage
  // but never below zero usage. Example: 1000 - (900 - 300) = 400, and 1000 - max(0, 100 - 300) =
  // 1000. Version 1 reads total_inactive_file, not inactive_file. "max" and the version 1
  // unlimited value mean infinite, a missing limit file also means infinite, and a missing usage
  // file counts as zero usage.
  for (const auto& c : cases) EXPECT_EQ(sysmem::groupRoom(c.limit, c.usage, c.stat, c.version), c.room) << c.what;
}

// The tightest limit of the group and the groups above it binds; the walk ends
// at the mount point, whatever lies above it.
TEST(SystemMemory, TheTightestLimitUpToTheMountPointBinds) {
  const std::filesystem::path top = gstest::freshDir("cgroup") / "mnt";
  const std::filesystem::path job = top / "batch" / "job";
  std::filesystem::create_directories(job);
  auto group = [](const std::filesystem::path& dir, const std::string& max, const std::string& current) {
    gstest::writeFile(dir / "memory.max", max + "\n");
    gstest::writeFile(dir / "memory.current", current + "\n");
  };
  // If this file were read, its limit of 1 byte would leave almost no room, so the expected
  // results show that the walk stops at the mount point.
  gstest::writeFile(top.parent_path() / "memory.max", "1\n");  // above the mount point: not read
  group(top / "batch", "500000000", "300000000");
  group(job, "max", "100000000");
  // The walk takes the smallest room from job up to top: batch gives 500M - 300M = 200M, and job's
  // "max" gives infinity, so the result is 200M. After job's limit changes, job gives 150M - 100M
  // = 50M. A group at the mount point with no files, or an empty group, gives infinity.
  EXPECT_EQ(sysmem::groupRoomIn({2, job.string(), top.string()}), 200000000);
  group(job, "150000000", "100000000");
  EXPECT_EQ(sysmem::groupRoomIn({2, job.string(), top.string()}), 50000000);
  EXPECT_EQ(sysmem::groupRoomIn({2, top.string(), top.string()}), kInf);
  EXPECT_EQ(sysmem::groupRoomIn({}), kInf);

  std::filesystem::create_directories(top / "v1" / "job");
  gstest::writeFile(top / "v1" / "memory.limit_in_bytes", "9223372036854771712\n");
  gstest::writeFile(top / "v1" / "job" / "memory.limit_in_bytes", "400000000\n");
  gstest::writeFile(top / "v1" / "job" / "memory.usage_in_bytes", "150000000\n");
  // Version 1 files: job gives 400M - 150M = 250M. Its parent holds the unlimited value and no
  // usage file, so it does not bind.
  EXPECT_EQ(sysmem::groupRoomIn({1, (top / "v1" / "job").string(), (top / "v1").string()}), 250000000);
}

// The room of the running process is some positive amount; a need beyond any
// machine (an exbibyte) never fits it.
TEST(SystemMemory, RoomNow) {
  const sysmem::StRoom room = sysmem::roomNow();
  EXPECT_GT(room.available, 0);
  EXPECT_GT(room.addressSpace, 0);
  EXPECT_GT(room.group, 0);
  EXPECT_TRUE(sysmem::fitsNow(1 << 20));
  // The need is 1024 * 1024 GiB * 1024, an exbibyte (2^60 bytes), which no real room holds. The 1
  // MiB need above is expected to fit on any machine that runs the test.
  EXPECT_FALSE(sysmem::fitsNow(1024 * 1024 * kGiB * 1024));
}

}  // namespace
