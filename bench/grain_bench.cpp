// Building rate of the cubic lattice builders: atoms per second for an fcc
// sphere of about 10^6 atoms, and for the fluorite and zinc-blende variants.
#include <chrono>
#include <cstdio>
#include <string>

#include "grain/nanograin.h"

namespace {

// Builds the same grain three times and prints the highest rate in atoms per second, with the atom
// count of the last build.
void run(const char* label, const char* structure, const char* types, const char* geometry) {
  NanoGrain::StNanoGrain grain;
  constexpr int repeats = 3;
  double best = 0;
  std::size_t atoms = 0;
  for (int r = 0; r < repeats; ++r) {
    // Every repeat sets all parameters again from a reset, so each build starts from the same
    // settings.
    grain.resetPrms();
    grain.structure = structure;
    grain.atomTypes.clear();
    // Splits `types` at spaces into one atom type per word, so "Zn S" gives "Zn" then "S"; runs of
    // spaces are skipped.
    for (const char* t = types; *t;) {
      std::string name;
      while (*t && *t != ' ') name += *t++;
      while (*t == ' ') ++t;
      grain.atomTypes.push_back({name, ""});
    }
    grain.lp = "4.08";
    grain.radius = "39.1lp";
    grain.geometry = geometry;
    // Only build() is timed, not the parameter setup.
    const auto start = std::chrono::steady_clock::now();
    grain.build();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    atoms = grain.atoms.size();
    const double rate = static_cast<double>(atoms) / took.count();
    // The fastest build is kept.
    if (rate > best) best = rate;
  }
  std::printf("%-28s %9zu atoms  %12.0f atoms/s\n", label, atoms, best);
}

}  // namespace

int main() {
  run("fcc sphere", "fcc", "Ni", "sphere");
  run("fcc cube", "fcc", "Ni", "cube");
  run("zinc blende sphere", "zb", "Zn S", "sphere");
  run("fluorite sphere", "uo2", "U O", "sphere");
  return 0;
}
