// Measured runs and memory limits: the peak of a run is the program's own; a
// block that does not fit the limit of the control group it runs in is refused
// with its "not enough memory" instead of being killed; and a block that fits
// is not refused for holding its old arrays beside the new ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const char* path) { return gstest::readFile(path); }

// However much the test program holds, the peak of a run is the program's own.
TEST(MeasuredRuns, ThePeakHoldsNothingOfTheTestProgram) {
  const fs::path dir = gstest::freshDir("peak");
  gstest::writeFile(dir / "script.gs", "print hi\n");
  const long alone = gstest::runMeasuredIn(dir).peakKiB;
  // 256 MiB written, so that every page is resident in this process.
  std::vector<char> ballast(std::size_t{256} << 20, 1);
  const auto run = gstest::runMeasuredIn(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, " hi\n");
  EXPECT_LT(run.peakKiB, alone + 64 * 1024) << "alone " << alone << " KiB, beside 256 MiB " << run.peakKiB << " KiB";
  EXPECT_EQ(ballast[12345], 1);
}

// A control group of its own with a memory limit, made for one test and
// removed with it; empty dir when the machine does not allow one.
class LimitedGroup {
 public:
  // Tries a child of the process's own group (version 1 allows it) and then a
  // child of the hierarchy's top (version 2 puts limits only on groups whose
  // parent holds no process, as the top may). `why` says why none could be made.
  LimitedGroup(unsigned long long limit, std::string& why) {
    const sysmem::StMemoryGroup own =
        sysmem::memoryGroup(readAll("/proc/self/cgroup"), readAll("/proc/self/mountinfo"));
    if (own.version == 0) {
      why = "this process has no memory control group";
      return;
    }
    const std::string limitFile = own.version == 1 ? "memory.limit_in_bytes" : "memory.max";
    const std::string name = "grainsim-test-" + std::to_string(::getpid());
    for (const std::string& parent : {own.dir, own.top}) {
      const fs::path dir = fs::path(parent) / name;
      if (::mkdir(dir.c_str(), 0755) != 0) {
        why = "cannot make a control group in " + parent + ": " + std::strerror(errno);
        continue;
      }
      std::ofstream out(dir / limitFile);
      out << limit << std::flush;
      if (out && fs::exists(dir / "cgroup.procs")) {
        dir_ = dir;
        return;
      }
      why = "cannot limit the memory of a control group in " + parent;
      ::rmdir(dir.c_str());
    }
  }
  ~LimitedGroup() {
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  LimitedGroup(const LimitedGroup&) = delete;
  LimitedGroup& operator=(const LimitedGroup&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// The counters of 64 threads for some 2.5 million bins want 2.6 GB, far more
// than the group's 400 MB: refused before they are taken, however much memory
// the machine has.
TEST(MemoryGroups, ABlockThatDoesNotFitTheGroupsLimitIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a control group with a memory limit";
  std::string why;
  const LimitedGroup group(400ull << 20, why);
  if (group.dir().empty()) GTEST_SKIP() << why;
  const fs::path dir = gstest::freshDir("group");
  gstest::writeFile(dir / "script.gs",
                    "grain\n struct fcc\n lp 3.52\n radius 10\n atom Ni\n geometry sphere\nend\n"
                    "pdh\n bin 0.00001\n threads 64\nend\nprint after\n");
  const auto r = gstest::runMeasuredIn(dir, -1, 0, (group.dir() / "cgroup.procs").string());
  EXPECT_EQ(r.status, -3);
  EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("after"), std::string::npos);
  EXPECT_LT(r.peakKiB, 400 << 10);
}

// A diff block counts the pattern it replaces as room, so it releases it before
// it builds the new one. Here the first block leaves a pattern of 6.5 million
// points (261 MB), nearly all of them extrapolated from 2θ = 0: it computes
// few, so it takes little beside the pattern. Then the room shrinks to 8 MiB,
// as when other programs take the memory. The second block, of 2.8 million
// points, needs 249 MB and fits where the old pattern was; held beside it, its
// θ, Q, s and scattering factors alone took 90 MB, more than the 8 MiB and the
// 64 MiB heap that the C library reserves for the thread running the script
// (counted already, so the limit does not see what is taken from it), and the
// block failed for want of memory. The run holds some 260 MB at its peak.
TEST(MemoryLimits, APatternReplacedIsNotHeldBesideTheNewOne) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is not installed";
  // Sets the address-space limit of the running program to what it maps now and 8 MiB.
  const std::string lower =
      "p=$PPID\n"
      "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != grainsim ]; do p=$(cut -d' ' -f4 /proc/$p/stat); done\n"
      "kib=$(awk '/^VmSize:/ {print $2}' /proc/$p/status)\n"
      "prlimit --pid \"$p\" --as=$(( (kib + 8192) * 1024 )):\n";
  const auto r = gstest::runScript(
      "grain\n struct sc\n lp 2\n radius 8\n atom Ni\n geometry sphere\nend\npdh\n bin 0.1\nend\n"
      "diff\n lambda 0.5\n range 169 0.000026 170\nend\nsystem sh lower.sh\n"
      "diff\n lambda 0.5\n range 1 0.00006 170\nend\nprint after\n",
      {}, {{"lower.sh", lower}, {"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" after\n"), std::string::npos);
}

}  // namespace
