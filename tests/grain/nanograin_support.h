// Test helpers for the grain block: running a block from records, and lattice
// sites enumerated on their own (in quarter-cell units) to compare grains with.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "grain/nanograin.h"

namespace grtest {

struct BlockRun {
  bool ok = false;
  std::string out;
  std::string err;
};

// Runs {"grain"}, the records, {"end"} through parseCommands, capturing both streams.
inline BlockRun runBlock(NanoGrain::StNanoGrain& grain, const std::vector<std::vector<std::string>>& records,
                         std::vector<ClKeyValues>* variables = nullptr) {
  std::vector<ClKeyValues> commands;
  commands.emplace_back("grain");
  for (const auto& r : records) {
    ClKeyValues record;
    record << r;
    commands.push_back(record);
  }
  commands.emplace_back("end");
  std::vector<ClKeyValues> none;
  std::size_t index = 1;
  BlockRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.ok = grain.parseCommands(commands, index, variables ? variables : &none);
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  if (run.ok) {
    EXPECT_EQ(index, commands.size() - 1) << "a block that succeeds ends on its end record";
  }
  return run;
}

using Site = std::array<long, 3>;  // position in units of lp / 4
using SiteSet = std::set<Site>;

// Sublattices of the cubic structures, as tests on quarter-unit coordinates.
inline long mod4(long v) { return ((v % 4) + 4) % 4; }
inline bool isSC(const Site& s) { return mod4(s[0]) == 0 && mod4(s[1]) == 0 && mod4(s[2]) == 0; }
inline bool isBCC(const Site& s) { return isSC(s) || (mod4(s[0]) == 2 && mod4(s[1]) == 2 && mod4(s[2]) == 2); }
inline bool isFCC(const Site& s) {
  const bool even = s[0] % 2 == 0 && s[1] % 2 == 0 && s[2] % 2 == 0;
  return even && ((s[0] + s[1] + s[2]) / 2) % 2 == 0;
}
// Zinc-blende anions: the fcc lattice shifted by a quarter of the cell diagonal.
inline bool isZbAnion(const Site& s) { return isFCC(Site{s[0] - 1, s[1] - 1, s[2] - 1}); }
// Fluorite anions: the simple cubic lattice of spacing lp/2 shifted by lp/4.
inline bool isAnion(const Site& s) { return s[0] % 2 != 0 && s[1] % 2 != 0 && s[2] % 2 != 0; }

// Sites of `onLattice` with |site| <= radiusQ (radius in quarter units, compared exactly).
template <typename Pred>
SiteSet sitesInSphere(Pred onLattice, long radiusQ) {
  SiteSet sites;
  const long r2 = radiusQ * radiusQ;
  for (long a = -radiusQ; a <= radiusQ; ++a)
    for (long b = -radiusQ; b <= radiusQ; ++b)
      for (long c = -radiusQ; c <= radiusQ; ++c)
        if (a * a + b * b + c * c <= r2 && onLattice(Site{a, b, c})) sites.insert({a, b, c});
  return sites;
}

// Sites of `onLattice` in the box [lo, hi]^3 (quarter units).
template <typename Pred>
SiteSet sitesInBox(Pred onLattice, long lo, long hi) {
  SiteSet sites;
  for (long a = lo; a <= hi; ++a)
    for (long b = lo; b <= hi; ++b)
      for (long c = lo; c <= hi; ++c)
        if (onLattice(Site{a, b, c})) sites.insert({a, b, c});
  return sites;
}

inline SiteSet shifted(const SiteSet& sites, long d) {
  SiteSet out;
  for (const auto& s : sites) out.insert({s[0] + d, s[1] + d, s[2] + d});
  return out;
}

// The grain's atoms of each type in quarter units; fails the test for an atom
// off the quarter grid, a duplicate, or an r2 that does not match the position.
inline std::vector<SiteSet> sitesByType(const NanoGrain::StNanoGrain& grain, double lp) {
  std::vector<SiteSet> byType(grain.atomTypes.size());
  const double q = lp / 4;
  for (const auto& a : grain.atoms) {
    Site s{std::lround(a.x / q), std::lround(a.y / q), std::lround(a.z / q)};
    EXPECT_NEAR(a.x / q, s[0], 1e-6);
    EXPECT_NEAR(a.y / q, s[1], 1e-6);
    EXPECT_NEAR(a.z / q, s[2], 1e-6);
    EXPECT_DOUBLE_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
    EXPECT_LT(a.typeIndex, byType.size());
    if (a.typeIndex >= byType.size()) continue;
    EXPECT_TRUE(byType[a.typeIndex].insert(s).second) << "duplicate atom at " << a.x << " " << a.y << " " << a.z;
  }
  return byType;
}

// Atoms of one type stand together, types in increasing order, and the
// counts per type match.
inline void expectGroupedByType(const NanoGrain::StNanoGrain& grain) {
  for (std::size_t i = 1; i < grain.atoms.size(); ++i)
    ASSERT_LE(grain.atoms[i - 1].typeIndex, grain.atoms[i].typeIndex) << "atom " << i;
  ASSERT_EQ(grain.atomsPerType.size(), grain.atomTypes.size());
  for (std::size_t t = 0; t < grain.atomTypes.size(); ++t) {
    std::size_t n = 0;
    for (const auto& a : grain.atoms) n += a.typeIndex == t;
    EXPECT_EQ(grain.atomsPerType[t], n) << "type " << t;
  }
}

}  // namespace grtest
