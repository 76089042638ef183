// Grain modifications on small grains: core-shell strain, vacancies, removal
// of weakly bonded atoms with its bond search, rescaling, Gaussian displacement,
// and the errors that end the grain block.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "grain/crandom.h"
#include "grain/modifications.h"
#include "nanograin_support.h"
#include "support/runner.h"

using namespace grtest;
using NanoGrain::StNanoGrain;

namespace {

using Records = std::vector<std::vector<std::string>>;
using Shell = StNanoGrain::CShells::shell;
// Outer radius of a closing shell that takes in everything beyond the last given one.
constexpr double inf = std::numeric_limits<double>::infinity();

// Takes base by value, so the caller's records stay unchanged and the result is base followed by
// more.
Records with(Records base, const Records& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// A simple cubic sphere of lp 1 and radius 10: 4169 atoms, one at the origin.
Records scSphere() { return {{"struct", "sc"}, {"atom", "Ni"}, {"lp", "1"}, {"radius", "10"}, {"geometry", "sphere"}}; }
// A zinc-blende sphere: two types, grouped Zn then S.
Records zbSphere() {
  return {{"struct", "zb"}, {"atoms", "Zn", "S"}, {"lp", "4"}, {"radius", "20"}, {"geometry", "sphere"}};
}

// ASSERT stops at the first atom out of step, so one bad modification reports once instead of once
// per atom.
void expectR2Consistent(const StNanoGrain& g) {
  for (const auto& a : g.atoms) ASSERT_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z) << "atom " << a.id;
}

// A grain read from an .xyz file written with these lines ("name x y z").
BlockRun readGrain(StNanoGrain& g, const std::vector<std::string>& lines, const Records& more) {
  // A fresh folder per call, removed once the block has read the file, so calls never see each
  // other's files.
  const auto dir = gstest::freshDir("mod");
  // The first line is the atom count, the second a version line, then one atom per line as given.
  std::string text = std::to_string(lines.size()) + "\nver.01\n";
  for (const auto& l : lines) text += l + "\n";
  gstest::writeFile(dir / "in.xyz", text);
  // The open record comes first so the modifications in more act on the grain just read.
  const auto run = runBlock(g, with({{"open", (dir / "in.xyz").string()}}, more));
  std::filesystem::remove_all(dir);
  return run;
}

std::vector<double> xsOf(const StNanoGrain& g) {
  std::vector<double> xs;
  for (const auto& a : g.atoms) xs.push_back(a.x);
  return xs;
}

// ---- core-shell strain -------------------------------------------------------

TEST(CoreShell, NewRStretchesEachShellAndShiftsWhatLiesBeyond) {
  struct Case {
    std::vector<Shell> shells;
    double r, expected;
  };
  // Each shell is {factor, outer radius}: inside its radius a shell scales distance by its factor,
  // and every radius beyond moves out by what the shells below added. For r = 7 with shells {1.1,
  // 5} and {0.9, 10}: the first gives 5 × 1.1 = 5.5, the second 0.9 × (7 − 5) = 1.8, in all 7.3.
  const Case cases[] = {
      {{{1.02, 10}, {1, inf}}, 5, 5.1},
      {{{1.02, 10}, {1, inf}}, 10, 10.2},
      {{{1.02, 10}, {1, inf}}, 20, 20.2},
      {{{1.1, 5}, {0.9, 10}, {1, inf}}, 3, 3.3},
      {{{1.1, 5}, {0.9, 10}, {1, inf}}, 7, 5.5 + 1.8},
      {{{1.1, 5}, {0.9, 10}, {1, inf}}, 12, 5.5 + 4.5 + 2},
      // Without the closing shell beyond the last one the radius still moves
      // out by the accumulated change only; without shells nothing moves.
      {{{1.02, 10}}, 20, 20.2},
      {{}, 7, 7},
  };
  for (const auto& c : cases) {
    StNanoGrain::CShells cs{c.shells};
    EXPECT_NEAR(cs.newR(c.r), c.expected, 1e-12) << "r = " << c.r << ", shells " << c.shells.size();
  }
}

TEST(CoreShell, MovesEveryAtomRadiallyButTheOneAtTheCentre) {
  StNanoGrain plain, strained;
  ASSERT_TRUE(runBlock(plain, scSphere()).ok);
  // Each line inside csh is a strain in percent and an outer radius: +2 % up to radius 4, then −1
  // % up to 7, and beyond 7 a plain shift.
  const auto run = runBlock(strained, with(scSphere(), {{"csh"}, {"2 4"}, {"-1 7"}, {"end"}}));
  ASSERT_TRUE(run.ok) << run.err;
  ASSERT_EQ(strained.atoms.size(), plain.atoms.size());
  bool centreSeen = false;
  for (std::size_t i = 0; i < plain.atoms.size(); ++i) {
    const auto& p = plain.atoms[i];
    const auto& s = strained.atoms[i];
    ASSERT_EQ(p.id, s.id);
    // The centre has no direction to move in; scaling it leaves x and r2 exactly 0.
    if (p.r2 == 0) {
      centreSeen = true;
      EXPECT_EQ(s.x, 0);
      EXPECT_EQ(s.r2, 0);
      continue;
    }
    const double r = std::sqrt(p.r2);
    // Worked value: r = 5 lies in the second shell, so 4 × 1.02 + 0.99 × 1 = 5.07.
    const double expected = r < 4 ? 1.02 * r : r < 7 ? 4.08 + 0.99 * (r - 4) : 4.08 + 2.97 + (r - 7);
    EXPECT_NEAR(std::sqrt(s.r2), expected, 1e-12) << "r = " << r;
    // Same direction: the strained position is a positive multiple of the plain one.
    const double k = expected / r;
    EXPECT_NEAR(s.x, k * p.x, 1e-12);
    EXPECT_NEAR(s.y, k * p.y, 1e-12);
    EXPECT_NEAR(s.z, k * p.z, 1e-12);
  }
  EXPECT_TRUE(centreSeen);
  expectR2Consistent(strained);
  // The plain maxR is 10, beyond both shells, so it shifts by the first shell's gain 4 × 0.02 =
  // 0.08 less the second's loss 3 × 0.01 = 0.03.
  EXPECT_NEAR(strained.maxR, plain.maxR + 4 * 0.02 - 3 * 0.01, 1e-12);
}

// ---- vacancies -----------------------------------------------------------------

TEST(Voids, RecordShowsCountAndPercentInFiveCharacters) {
  // The count, a space, the percentage right-aligned in five characters, then a percent sign: 12
  // of 1000 gives "  1.2", 1 of 3 gives " 33.3".
  EXPECT_EQ(NanoGrain::vacancyRecord(12, 1000), "12   1.2%");
  EXPECT_EQ(NanoGrain::vacancyRecord(1, 3), "1  33.3%");
  EXPECT_EQ(NanoGrain::vacancyRecord(0, 5), "0     0%");
  EXPECT_EQ(NanoGrain::vacancyRecord(4169, 4169), "4169   100%");
}

TEST(Voids, NoneAndAllAreExact) {
  StNanoGrain g;
  ASSERT_TRUE(runBlock(g, with(scSphere(), {{"voids", "0"}})).ok);
  EXPECT_EQ(g.atoms.size(), 4169u);
  EXPECT_EQ(g.atomsRemoved.str(), "0     0%");
  // Every atom gone: remove finds no pairs, and a grain without atoms ends the block.
  const auto run = runBlock(g, with(scSphere(), {{"voids", "1"}, {"remove", "0", "1.5"}, {"printPrm"}}));
  // The error ends the block before printPrm, so nothing is printed.
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, "ERROR  number of atoms is 0\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(g.atoms.empty());
  // The vacancy record is still kept after the failed block and shows all 4169 atoms gone.
  EXPECT_EQ(g.atomsRemoved.str(), "4169   100%");
}

TEST(Voids, RemovesAboutTheFractionAskedAndKeepsOrderAndTypes) {
  // A fixed seed makes the random vacancies the same on every run, so the bounds below hold
  // reproducibly.
  Crandom::seedSource(2024);
  struct Case {
    Records voids;
    double lo, hi;  // bounds of the removed fraction, generous
  };
  // One value is the vacancy probability; two are the bounds of a uniform draw for it, so {0.2,
  // 0.4} may remove any share in that range, and {0.5, 0.5} behaves like 0.5.
  const Case cases[] = {
      {{{"voids", "0.3"}}, 0.25, 0.35},
      {{{"voids", "0.05"}}, 0.03, 0.07},
      {{{"voids", "0.2", "0.4"}}, 0.16, 0.44},
      {{{"voids", "0.5", "0.5"}}, 0.45, 0.55},
  };
  StNanoGrain full;
  ASSERT_TRUE(runBlock(full, zbSphere()).ok);
  const double n = static_cast<double>(full.atoms.size());
  for (const auto& c : cases) {
    StNanoGrain g;
    ASSERT_TRUE(runBlock(g, with(zbSphere(), c.voids)).ok);
    const double removed = 1 - static_cast<double>(g.atoms.size()) / n;
    EXPECT_GE(removed, c.lo) << c.voids[0].size();
    EXPECT_LE(removed, c.hi);
    // The record must agree with the actual loss measured against the unmodified grain of the same
    // script.
    EXPECT_EQ(g.atomsRemoved.str(), NanoGrain::vacancyRecord(full.atoms.size() - g.atoms.size(), full.atoms.size()));
    // Kept atoms keep their order (ids rise), stay grouped and are counted per type.
    for (std::size_t i = 1; i < g.atoms.size(); ++i) ASSERT_LT(g.atoms[i - 1].id, g.atoms[i].id);
    expectGroupedByType(g);
    // Neither type is emptied at these fractions.
    EXPECT_GT(g.atomsPerType[0], 0u);
    EXPECT_GT(g.atomsPerType[1], 0u);
  }
}

// ---- removal of weakly bonded atoms ----------------------------------------

// Brute force: every pair tested once.
std::vector<std::size_t> bruteCounts(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, double bond) {
  // Each pair is tested once and credited to both atoms. The comparison is ≤, so a pair exactly
  // one bond apart counts, which the lattice below exercises.
  std::vector<std::size_t> counts(x.size(), 0);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = i + 1; j < x.size(); ++j) {
      const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
      if (dx * dx + dy * dy + dz * dz <= bond * bond) {
        ++counts[i];
        ++counts[j];
      }
    }
  return counts;
}

TEST(BondSearch, CountsExactlyThePairsWithinTheBondForEveryThreadCount) {
  // A random cloud plus a lattice, so that many distances equal the bond exactly.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-12, 12);
  std::vector<double> x, y, z;
  for (int i = 0; i < 9000; ++i) {
    x.push_back(u(gen));
    y.push_back(u(gen));
    z.push_back(u(gen));
  }
  // A 21 × 21 × 5 lattice of spacing 0.5 at z from 19 to 21, at least 7 above the cloud. Its
  // coordinates are exact in binary, so distances of 0.5, 1.0 or 2.5 between its points equal the
  // bond exactly.
  for (int a = -10; a <= 10; ++a)
    for (int b = -10; b <= 10; ++b)
      for (int c = -2; c <= 2; ++c) {
        x.push_back(0.5 * a);
        y.push_back(0.5 * b);
        z.push_back(20 + 0.5 * c);
      }
  // More points than kSerialBondSearchLimit, so the search beyond the serial limit is exercised.
  ASSERT_GT(x.size(), NanoGrain::kSerialBondSearchLimit);
  // The OpenMP thread count is changed for each run and restored afterwards, so later tests get
  // the earlier value back.
  const int saved = omp_get_max_threads();
  // The last bond is longer than the cloud: every point bonds with every other.
  for (double bond : {0.5, 1.0, 2.5, 1e-3, 1e3}) {
    const auto expected = bruteCounts(x, y, z, bond);
    for (int threads : {1, 3, 8}) {
      omp_set_num_threads(threads);
      const auto counts = NanoGrain::bondCounts(x.data(), y.data(), z.data(), x.size(), bond);
      EXPECT_TRUE(counts == expected) << "bond " << bond << ", threads " << threads;
    }
  }
  omp_set_num_threads(saved);
  // With a bond longer than the cloud every point has n − 1 neighbours.
  EXPECT_EQ(NanoGrain::bondCounts(x.data(), y.data(), z.data(), x.size(), 1e3)[0], x.size() - 1);
  EXPECT_EQ(NanoGrain::bondCounts(x.data(), y.data(), z.data(), 1, 1.0), std::vector<std::size_t>{0});
  // No points, even given through null pointers, give an empty result.
  EXPECT_TRUE(NanoGrain::bondCounts(nullptr, nullptr, nullptr, 0, 1.0).empty());
}

// A chain of four Ni atoms 1.5 apart (bond counts 1 2 2 1, the bonds exactly
// as long as the bond length), a Ni atom alone, and an O pair.
const std::vector<std::string> chainLines = {"Ni 0 0 0",  "Ni 1.5 0 0", "Ni 3 0 0",  "Ni 4.5 0 0",
                                             "Ni 20 0 0", "O 0 9 0",    "O 0 10.5 0"};

TEST(RemoveAtoms, KeepsAtomsWithMoreBondsThanTheLimit) {
  struct Case {
    Records remove;
    std::vector<double> keptX;  // x of the kept atoms, in order
    std::vector<std::size_t> perType;
  };
  // remove N L keeps only atoms with more than N neighbours within L. In the chain the ends have 1
  // bond and the inner atoms 2, the O pair 1 each and the lone Ni none; so N = 0 drops only the
  // lone Ni, and N = 1 keeps the two inner Ni and no O.
  const Case cases[] = {
      {{{"remove", "0", "1.5"}}, {0, 1.5, 3, 4.5, 0, 0}, {4, 2}},
      {{{"remove", "1", "1.5"}}, {1.5, 3}, {2, 0}},
      // Removing every atom leaves no grain: the block ends with an error.
      {{{"remove", "2", "1.5"}}, {}, {}},
      // A bond a little shorter than the spacing finds no bonds.
      {{{"remove", "0", "1.4999999"}}, {}, {}},
      // The probability is that of removing a weakly bonded atom; 0 keeps them, 100 is no probability.
      {{{"remove", "1", "1.5", "0"}}, {0, 1.5, 3, 4.5, 20, 0, 0}, {5, 2}},
      {{{"remove", "1", "1.5", "100"}}, {1.5, 3}, {2, 0}},
  };
  for (const auto& c : cases) {
    StNanoGrain g;
    const auto run = readGrain(g, chainLines, c.remove);
    // The failure message names the neighbour limit and bond length of the case.
    EXPECT_EQ(xsOf(g), c.keptX) << c.remove[0][1] << " " << c.remove[0][2];
    // An empty keptX marks a case whose block ends with the no-atoms error, so per-type counts are
    // not checked for it.
    if (c.keptX.empty()) {
      EXPECT_FALSE(run.ok);
      EXPECT_EQ(run.err, "ERROR  number of atoms is 0\n");
      continue;
    }
    ASSERT_TRUE(run.ok) << run.err;
    EXPECT_EQ(g.atomsPerType, c.perType);
  }
}

TEST(RemoveAtoms, ProbabilityRemovesAboutThatShareOfWeakAtomsOnly) {
  Crandom::seedSource(99);
  // 1000 lone atoms 5 apart, and one bonded pair that always stays.
  std::vector<std::string> lines = {"Ni 0 0 -10", "Ni 0 0 -9"};
  for (int i = 0; i < 1000; ++i) lines.push_back("Ni " + std::to_string(5 * i) + " 0 0");
  StNanoGrain g;
  // The lone atoms have no bonds and each goes with probability 30 %, while the pair 1 apart has
  // one bond each and must stay, first and in order.
  ASSERT_TRUE(readGrain(g, lines, {{"remove", "0", "1", "30"}}).ok);
  ASSERT_GE(g.atoms.size(), 2u);
  EXPECT_EQ(g.atoms[0].z, -10);
  EXPECT_EQ(g.atoms[1].z, -9);
  // Share of the 1000 lone atoms removed; the bounds allow 0.08 either side of 0.3.
  const double removed = 1 - static_cast<double>(g.atoms.size() - 2) / 1000;
  EXPECT_GT(removed, 0.22);
  EXPECT_LT(removed, 0.38);
}

TEST(RemoveAtoms, ResultDoesNotDependOnTheThreadCount) {
  // Above the serial limit, so the bond search runs on several threads.
  const Records grain = {{"struct", "fcc"}, {"atom", "Ni"},         {"lp", "3.52"},
                         {"radius", "32"},  {"geometry", "sphere"}, {"voids", "0.2"}};
  Crandom::seedSource(5);
  StNanoGrain reference;
  ASSERT_TRUE(runBlock(reference, grain).ok);
  ASSERT_GT(reference.atoms.size(), NanoGrain::kSerialBondSearchLimit);
  std::vector<std::size_t> expectedIds;
  for (const char* threads : {"1", "2", "5"}) {
    // Reseeding gives every run the same vacancies, so only the thread count differs between runs.
    Crandom::seedSource(5);  // the same vacancies every time
    StNanoGrain g;
    // With lp 3.52 nearest fcc neighbours are 3.52/√2 ≈ 2.49 apart, just inside 2.5, so each atom
    // counts its surviving nearest neighbours out of twelve and goes if at most 9 remain.
    ASSERT_TRUE(runBlock(g, with(grain, {{"remove", "9", "2.5"}, {"threads", threads}})).ok);
    std::vector<std::size_t> ids;
    for (const auto& a : g.atoms) ids.push_back(a.id);
    if (expectedIds.empty()) {
      expectedIds = ids;
      // The first run must remove some atoms and keep some, or equal id lists would prove nothing.
      EXPECT_LT(ids.size(), reference.atoms.size());
      EXPECT_GT(ids.size(), 0u);
    } else {
      EXPECT_EQ(ids, expectedIds) << threads << " threads";
    }
  }
}

// ---- rescaling --------------------------------------------------------------------

TEST(Rescale, OneFactorForAllAxesOrOnePerAxis) {
  StNanoGrain plain;
  ASSERT_TRUE(runBlock(plain, scSphere()).ok);
  struct Case {
    std::vector<std::string> record;
    double f[3];
  };
  // One factor applies to all three axes; three apply to x, y and z in order.
  const Case cases[] = {{{"rescale", "2"}, {2, 2, 2}}, {{"rescale", "1", "2", "0.5"}, {1, 2, 0.5}}};
  for (const auto& c : cases) {
    StNanoGrain g;
    ASSERT_TRUE(runBlock(g, with(scSphere(), {c.record})).ok);
    ASSERT_EQ(g.atoms.size(), plain.atoms.size());
    for (std::size_t i = 0; i < g.atoms.size(); ++i) {
      // Exact equality: each coordinate is expected to be a plain product of the unscaled one and
      // its factor.
      ASSERT_EQ(g.atoms[i].x, c.f[0] * plain.atoms[i].x);
      ASSERT_EQ(g.atoms[i].y, c.f[1] * plain.atoms[i].y);
      ASSERT_EQ(g.atoms[i].z, c.f[2] * plain.atoms[i].z);
      // Only the uniform factor of 2 gives an r2 exactly four times the old one, since multiplying
      // by 4 is exact in binary floating point.
      if (c.f[0] == 2 && c.f[1] == 2) {
        ASSERT_EQ(g.atoms[i].r2, 4 * plain.atoms[i].r2);
      }
    }
    expectR2Consistent(g);
  }
  StNanoGrain stretched;
  ASSERT_TRUE(runBlock(stretched, with(scSphere(), {{"rescale", "1", "2", "0.5"}})).ok);
  // The sc sphere of radius 10 holds (0, 10, 0); doubled along y it reaches 20, farther than x at
  // 10 or z at 5.
  EXPECT_EQ(stretched.maxR, 20);
}

// ---- Gaussian displacement ----------------------------------------------------

struct Spread {
  // Two slots only, indexed by typeIndex, matching the zinc-blende grains used here.
  double mean[2] = {0, 0}, sd[2] = {0, 0};
};

// Mean and standard deviation of the coordinate changes per type.
Spread spreadPerType(const StNanoGrain& before, const StNanoGrain& after) {
  Spread s;
  double n[2] = {0, 0}, sum[2] = {0, 0}, sum2[2] = {0, 0};
  for (std::size_t i = 0; i < before.atoms.size(); ++i) {
    const auto& b = before.atoms[i];
    const auto& a = after.atoms[i];
    // Atoms are paired by index, so before and after must hold the same atoms in the same order.
    const std::size_t t = b.typeIndex;
    for (double d : {a.x - b.x, a.y - b.y, a.z - b.z}) {
      n[t] += 1;
      sum[t] += d;
      sum2[t] += d * d;
    }
  }
  for (int t = 0; t < 2; ++t) {
    s.mean[t] = sum[t] / n[t];
    // Population standard deviation from the mean square less the squared mean, over all three
    // coordinates of every atom of the type.
    s.sd[t] = std::sqrt(sum2[t] / n[t] - s.mean[t] * s.mean[t]);
  }
  return s;
}

TEST(Disperse, EachTypeSpreadsByItsSigma) {
  Crandom::seedSource(31);
  StNanoGrain plain;
  ASSERT_TRUE(runBlock(plain, zbSphere()).ok);
  struct Case {
    Records disperse;
    double sd[2];
  };
  // The first disperse record that covers a type sets its sigma and later ones are ignored: after
  // "*", "Zn 5" has no effect, and S keeps 0.2 over 9. A name the grain lacks, such as Cu, is
  // accepted while every type of the grain has a sigma.
  const Case cases[] = {
      {{{"disperse", "*", "0.1"}, {"disperse", "Zn", "5"}}, {0.1, 0.1}},
      {{{"disperse", "S", "0.2"}, {"disperse", "Cu", "7"}, {"disperse", "Zn", "0.05"}, {"disperse", "S", "9"}},
       {0.05, 0.2}},
      {{{"disperse", "*", "0"}}, {0, 0}},
  };
  for (const auto& c : cases) {
    StNanoGrain g;
    ASSERT_TRUE(runBlock(g, with(zbSphere(), c.disperse)).ok);
    ASSERT_EQ(g.atoms.size(), plain.atoms.size());
    const Spread s = spreadPerType(plain, g);
    for (int t = 0; t < 2; ++t) {
      // Thousands of values per type: the sample spread is within a few percent.
      EXPECT_NEAR(s.sd[t], c.sd[t], 0.06 * c.sd[t]) << "type " << t;
      EXPECT_NEAR(s.mean[t], 0, 0.06 * c.sd[t] + 1e-15) << "type " << t;
    }
    expectR2Consistent(g);
    expectGroupedByType(g);
  }
}

TEST(Disperse, ATypeWithoutSigmaFailsWithStatus15AndMovesNothing) {
  StNanoGrain g;
  ASSERT_TRUE(runBlock(g, zbSphere()).ok);
  const auto before = xsOf(g);
  // Sets the factors directly, leaving Zn without a sigma, and calls disperseN outside a block.
  g.dispFactors = {{"O", "0.1"}, {"S", "0.1"}};
  g.disperse = true;
  testing::internal::CaptureStderr();
  EXPECT_THROW(g.disperseN(), NanoGrain::Status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unrecognized atom name(s)\n");
  // The check fails before any atom moves.
  EXPECT_EQ(xsOf(g), before);

  // Through a block the same gap, Zn without a sigma, ends the block with a second message after
  // the first.
  const auto run = runBlock(g, with(zbSphere(), {{"disperse", "S", "0.1"}}));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(
      run.err,
      "ERROR: unrecognized atom name(s)\nERROR  disperse gives no displacement for an atom type of the grain; write disperse <atom name> <sigma> for every type, or disperse * <sigma> for all types\n");
}

// ---- errors that end the block -------------------------------------------------

struct ErrorCase {
  const char* what;
  Records more;
  std::string err;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.what; }

class ModificationErrorTest : public testing::TestWithParam<ErrorCase> {};

// Each case appends its records to the sc sphere and expects the block to fail with exactly its
// message, which echoes the offending values.
TEST_P(ModificationErrorTest, EndsTheBlockWithItsMessage) {
  StNanoGrain g;
  const auto run = runBlock(g, with(scSphere(), GetParam().more));
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ModificationErrorTest,
    testing::Values(
        ErrorCase{"strain of -100 %",
                  {{"csh"}, {"-100 5"}, {"end"}},
                  "ERROR  a core-shell strain must be above -100 percent: -100 5\n"},
        ErrorCase{"radii going down",
                  {{"csh"}, {"2 10"}, {"3 5"}, {"end"}},
                  "ERROR  core-shell outer radii must not decrease from shell to shell, and all shells belong in one "
                  "csh block: 3 5\n"},
        ErrorCase{"two csh blocks",
                  {{"csh"}, {"2 4"}, {"end"}, {"csh"}, {"1 8"}, {"end"}},
                  "ERROR  core-shell outer radii must not decrease from shell to shell, and all shells belong in one "
                  "csh block: 1 8\n"},
        ErrorCase{"voids above 1",
                  {{"voids", "1.5"}},
                  "ERROR  voids probabilities must lie in [0, 1], the bounds in increasing order: 1.5\n"},
        ErrorCase{"voids bounds reversed",
                  {{"voids", "0.5", "0.2"}},
                  "ERROR  voids probabilities must lie in [0, 1], the bounds in increasing order: 0.5 0.2\n"},
        ErrorCase{"voids upper bound above 1",
                  {{"voids", "0.1", "7"}},
                  "ERROR  voids probabilities must lie in [0, 1], the bounds in increasing order: 0.1 7\n"},
        ErrorCase{"voids three values",
                  {{"voids", "0.1", "0.2", "0.3"}},
                  "ERROR  voids takes a probability, or two bounds of a uniform draw: 0.1 0.2 0.3\n"},
        ErrorCase{"remove without bond",
                  {{"remove", "2"}},
                  "ERROR  a value is missing in the grain setting: remove 2 \n"},
        ErrorCase{"remove four values",
                  {{"remove", "2", "1", "5", "6"}},
                  "ERROR  remove takes a neighbour count, a bond length and optionally a probability: 2 1 5 6\n"},
        ErrorCase{"remove bond 0", {{"remove", "2", "0"}}, "ERROR  remove needs a bond length above 0: 2 0\n"},
        ErrorCase{"remove bond negative", {{"remove", "2", "-1"}}, "ERROR  remove needs a bond length above 0: 2 -1\n"},
        ErrorCase{"remove count not whole",
                  {{"remove", "1.5", "2"}},
                  "ERROR  remove needs a neighbour count that is a whole number not below 0: 1.5 2\n"},
        ErrorCase{"remove probability above 100",
                  {{"remove", "1", "2", "150"}},
                  "ERROR  remove needs a probability in percent, from 0 to 100: 1 2 150\n"},
        ErrorCase{"remove on 0 threads",
                  {{"remove", "1", "2"}, {"threads", "0"}},
                  "ERROR  threads must be a whole number above 0: 0\n"},
        ErrorCase{"rescale two factors", {{"rescale", "2", "3"}}, "ERROR  rescale takes one factor or three: 2 3\n"},
        ErrorCase{"rescale by 0", {{"rescale", "0"}}, "ERROR  rescale factors must be numbers above 0: 0\n"},
        ErrorCase{"rescale negative",
                  {{"rescale", "1", "-1", "1"}},
                  "ERROR  rescale factors must be numbers above 0: 1 -1 1\n"},
        ErrorCase{"rescale not a number", {{"rescale", "x"}}, "ERROR  rescale factors must be numbers above 0: x\n"},
        ErrorCase{"disperse negative sigma",
                  {{"disperse", "*", "-0.1"}},
                  "ERROR  disperse needs a standard deviation that is a number not below 0: * -0.1\n"},
        ErrorCase{"disperse sigma beyond a double",
                  {{"disperse", "*", "1e400"}},
                  "ERROR  disperse needs a standard deviation that is a finite number: * 1e400\n"},
        ErrorCase{"disperse sigma not a number",
                  {{"disperse", "*", "x"}},
                  "ERROR  disperse needs a standard deviation that is a finite number: * x\n"}));

}  // namespace
