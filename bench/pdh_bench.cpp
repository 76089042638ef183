// Pair-counting rate of the pdh block: pairs per second on fcc spheres of about
// 10^4 and 5*10^4 atoms (one and two atom types), with OpenMP and with worker
// threads, on one thread and on all cores.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "grain/nanograin.h"
#include "pdh/cpdh.h"
#include "blocks.h"

namespace {

// An fcc sphere of lattice parameter 3.615 built by the grain block; with two
// types every other atom becomes the second type.
void buildSphere(NanoGrain::StNanoGrain& grain, const std::string& radius, bool twoTypes) {
  std::vector<ClKeyValues> vars;
  auto commands =
      block("grain", {{"struct", "fcc"}, {"lp", "3.615"}, {"radius", radius}, {"atom", "Cu"}, {"geometry", "sphere"}});
  std::size_t index = 1;
  if (!grain.parseCommands(commands, index, &vars)) std::fprintf(stderr, "the grain block failed\n");
  if (twoTypes) {
    grain.atomTypes.push_back({"Au", ""});
    for (std::size_t k = 0; k < grain.atoms.size(); ++k) grain.atoms[k].typeIndex = k % 2;
  }
}

// Seconds of the fastest of `repeats` pdh blocks (parse and count), console silenced.
double timePdh(Cpdh& pdh, const std::string& mthmode, int threads, int repeats) {
  std::vector<ClKeyValues> vars;
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    auto commands = block("pdh", {{"mthmode", mthmode}, {"threads", std::to_string(threads)}});
    std::size_t index = 1;
    pdh.parseCommands(commands, index, &vars);
    const auto start = std::chrono::steady_clock::now();
    pdh.calc();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (pdh.status != 0) std::fprintf(stderr, "pdh status %d\n", pdh.status);
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  const int all = omp_get_num_procs();
  std::ostringstream silenced;
  std::printf("pair counting, fcc spheres of lattice parameter 3.615, bin 0.03125 A, %d cores\n", all);
  // Other programs on the machine lower the all-core figures; the load tells how much.
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    char load[64] = {};
    if (std::fgets(load, sizeof load, f)) std::printf("load average before the run: %s", load);
    std::fclose(f);
  }
  std::printf("%8s %6s %10s %8s %14s %11s\n", "atoms", "types", "method", "threads", "pairs/s", "efficiency");
  for (const char* radius : {"30", "52"}) {
    for (bool twoTypes : {false, true}) {
      NanoGrain::StNanoGrain grain;
      auto* out = std::cout.rdbuf(silenced.rdbuf());
      buildSphere(grain, radius, twoTypes);
      std::cout.rdbuf(out);
      Cpdh pdh;
      pdh.grain = &grain;
      const double n = static_cast<double>(grain.atoms.size());
      const double pairs = n * (n - 1) / 2;
      for (const char* mthmode : {"openmp", "stdthread"}) {
        out = std::cout.rdbuf(silenced.rdbuf());
        // Small grains take milliseconds on all cores: more runs to find the undisturbed one.
        const bool small = n < 2e4;
        const double one = timePdh(pdh, mthmode, 1, small ? 5 : 2);
        const double many = timePdh(pdh, mthmode, all, small ? 30 : 6);
        std::cout.rdbuf(out);
        silenced.str("");
        std::printf("%8.0f %6d %10s %8d %14.3e\n", n, twoTypes ? 2 : 1, mthmode, 1, pairs / one);
        std::printf("%8.0f %6d %10s %8d %14.3e %10.0f%%\n", n, twoTypes ? 2 : 1, mthmode, all, pairs / many,
                    100.0 * one / many / all);
      }
    }
  }
  return 0;
}
