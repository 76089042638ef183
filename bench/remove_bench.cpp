// Memory of `remove` with long bond lengths: the peak resident size of the
// process before and after removing weakly bonded atoms from an fcc sphere of
// about 10^5 atoms, against the memory of the grain's own atom list.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "grain/nanograin.h"

namespace {

// Peak resident size of this process so far, in MB (ru_maxrss is in kB on Linux).
double peakMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void buildSphere(NanoGrain::StNanoGrain& grain) {
  grain.resetPrms();
  grain.structure = "fcc";
  grain.atomTypes.clear();
  grain.atomTypes.push_back({"Ni", ""});
  grain.lp = "3.52";
  grain.radius = "64";
  grain.geometry = "sphere";
  grain.build();
}

}  // namespace

int main() {
  NanoGrain::StNanoGrain grain;
  buildSphere(grain);
  const double grainMB = static_cast<double>(grain.atoms.capacity() * sizeof(NanoGrain::StAtom)) / (1024.0 * 1024.0);
  std::printf("fcc sphere: %zu atoms, atom list %.1f MB\n", grain.atoms.size(), grainMB);
  // Bond lengths from the nearest neighbours to 24 Angstrom, where an inner
  // atom has about 5000 bonds (stored as neighbour lists, 4 GB).
  for (const char* setting : {"11 2.5", "150 8", "1200 16", "4000 24"}) {
    buildSphere(grain);
    const double before = peakMB();
    grain.remove = setting;
    grain.threads = "3";
    const auto start = std::chrono::steady_clock::now();
    grain.removeAtoms();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double after = peakMB();
    std::printf("remove %-8s kept %6zu atoms %6.2f s  peak %6.1f MB = %.1f x the atom list (before %.1f MB)\n", setting,
                grain.atoms.size(), took.count(), after, after / grainMB, before);
  }
  return 0;
}
