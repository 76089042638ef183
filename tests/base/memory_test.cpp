// The memory room of a process: the available memory read from /proc/meminfo
// texts, the address space left under a limit, and whether a need fits.
#include "base/memory.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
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
    if (c.bytes < 0) EXPECT_LT(got, 0) << c.what;
    else EXPECT_EQ(got, c.bytes) << c.what;
  }
}

TEST(SystemMemory, AddressSpaceLeftUnderALimit) {
  EXPECT_EQ(sysmem::addressSpaceLeft(kInf, 5 * kGiB), kInf);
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
  for (const auto& c : cases) EXPECT_EQ(sysmem::fits(c.needed, {c.available, c.addressSpace}), c.fits) << c.what;
}

// The room of the running process is some positive amount; a need beyond any
// machine (an exbibyte) never fits it.
TEST(SystemMemory, RoomNow) {
  const sysmem::StRoom room = sysmem::roomNow();
  EXPECT_GT(room.available, 0);
  EXPECT_GT(room.addressSpace, 0);
  EXPECT_TRUE(sysmem::fitsNow(1 << 20));
  EXPECT_FALSE(sysmem::fitsNow(1024 * 1024 * kGiB * 1024));
}

}  // namespace
