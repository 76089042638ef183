// The pdh block: settings, the counting methods on grains with known histograms,
// agreement of methods and thread counts, and the error paths.
#include "pdh/cpdh.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <iomanip>
#include <regex>

#include "pdh_support.h"
#include "script/scriptanalyser.h"

using pdhtest::runPdh;
using pdhtest::Site;

namespace {

struct PdhFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  PdhFixture() { pdh.grain = &grain; }

  // The counts of a histogram as (bin, count) pairs of its non-empty bins.
  static std::vector<std::pair<std::size_t, double>> nonEmpty(const StDataGeneric<double>& h) {
    std::vector<std::pair<std::size_t, double>> v;
    for (std::size_t i = 0; i < h.size; ++i)
      if (h.data[i] != 0) v.emplace_back(i, h.data[i]);
    return v;
  }
};

using Bins = std::vector<std::pair<std::size_t, double>>;

// Each case fills the grain with one atom type, runs a block and checks the length, the non-empty
// bins and the total. The two-atom cases sit at ±1, and their 5 bins match 2.5 × maxR 1 × 2 bins
// per Å. The cubes have maxR √3, and 2.5 × 1.732 × 4 = 17.3 gives 18.
TEST_F(PdhFixture, KnownHistogramsOfOneType) {
  struct Case {
    const char* name;
    std::vector<Site> sites;
    std::vector<std::vector<std::string>> settings;
    std::size_t nbins;
    Bins bins;
  };
  // "bin 0.5" and "bin 2" give the same width: a value above 1 is read as bins per Å, so 2 means
  // 0.5 Å. For rangeN the width is (stop − start)/(count − 1): 4/16 = 0.25.
  const std::vector<Case> cases = {
      // 2.0 A apart with bins of 0.5 A: exactly 4 bin units, the pair is in bin 4.
      {"two atoms on a boundary", {{-1, 0, 0}, {1, 0, 0}}, {{"bin", "0.5"}}, 5, {{4, 1}}},
      {"bin above 1 counts bins per A", {{-1, 0, 0}, {1, 0, 0}}, {{"bin", "2"}}, 5, {{4, 1}}},
      // Edges 2 (bin 8), face diagonals 2.83 (bin 11), body diagonals 3.46 (bin 13).
      {"cube corners", pdhtest::cubeCorners(2, false), {{"bin", "0.25"}}, 18, {{8, 12}, {11, 12}, {13, 4}}},
      {"cube corners, mode double",
       pdhtest::cubeCorners(2, false),
       {{"bin", "0.25"}, {"mode", "double"}},
       18,
       {{8, 12}, {11, 12}, {13, 4}}},
      {"cube corners, 3 threads",
       pdhtest::cubeCorners(2, false),
       {{"bin", "0.25"}, {"threads", "3"}},
       18,
       {{8, 12}, {11, 12}, {13, 4}}},
      // rangeN 0 .. 4 in 17 bins: width 0.25 whatever maxR says.
      {"rangeN", pdhtest::cubeCorners(2, false), {{"rangeN", "0", "17", "4"}}, 17, {{8, 12}, {11, 12}, {13, 4}}},
  };
  for (const auto& c : cases) {
    pdhtest::setAtoms(grain, c.sites, {"Cu"});
    const auto run = runPdh(pdh, c.settings);
    ASSERT_TRUE(run.ok) << c.name;
    EXPECT_EQ(pdh.status, 0) << c.name << run.err;
    EXPECT_EQ(pdh.dataY.size, c.nbins) << c.name;
    EXPECT_EQ(pdh.dataX.size, c.nbins) << c.name;
    EXPECT_EQ(nonEmpty(pdh.dataY), c.bins) << c.name;
    // Every pair is counted exactly once. For the 8 cube corners that is 8·7/2 = 28 = 12 + 12 + 4.
    const double n = static_cast<double>(c.sites.size());
    EXPECT_EQ(pdhtest::sum(pdh.dataY), n * (n - 1) / 2) << c.name;
  }
}

TEST_F(PdhFixture, GridIsBinIndexTimesWidth) {
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, false), {"Cu"});
  runPdh(pdh, {{"bin", "32"}});
  ASSERT_EQ(pdh.status, 0);
  ASSERT_EQ(pdh.dataX.size, 139u);  // ceil(sqrt(3) * 2.5 * 32)
  // Exact equality works here because 0.03125 is a power of two, so i × 0.03125 has no rounding.
  for (std::size_t i = 0; i < pdh.dataX.size; ++i) EXPECT_EQ(pdh.dataX.data[i], static_cast<double>(i) * 0.03125);
}

// Alternating corners put each type on a tetrahedron. Each type gets 6 face-diagonal pairs, and
// the 16 mixed pairs are the 12 edges plus the 4 body diagonals: 6 + 16 + 6 = 28. With two types
// the grid is 2.25 × maxR long, not 2.5.
TEST_F(PdhFixture, TwoTypeCubeFillsThePartialsInPairOrder) {
  // Corners alternate types, and the atom list is not grouped by type.
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, true), {"Fe", "Ni"});
  for (const char* mode : {"single", "double"}) {
    const auto run = runPdh(pdh, {{"bin", "0.25"}, {"threads", "2"}, {"mode", mode}});
    EXPECT_EQ(pdh.status, 0) << run.err;
    ASSERT_EQ(pdh.partials.size(), 3u);
    // With more than one type the counts go only to the per-pair histograms, and the total stays
    // empty.
    EXPECT_TRUE(pdh.dataY.empty);
    EXPECT_EQ(pdh.dataX.size, 16u);                                          // ceil(sqrt(3) * 2.25 * 4)
    EXPECT_EQ(nonEmpty(pdh.partials[0]), (Bins{{11, 6}})) << mode;           // Fe-Fe: face diagonals
    EXPECT_EQ(nonEmpty(pdh.partials[1]), (Bins{{8, 12}, {13, 4}})) << mode;  // Fe-Ni: edges, body diagonals
    EXPECT_EQ(nonEmpty(pdh.partials[2]), (Bins{{11, 6}})) << mode;           // Ni-Ni
  }
}

TEST_F(PdhFixture, ThreeTypesGiveSixPartialsWithTheirTitles) {
  // The fourth coordinate is the type index. The types are A at the origin, B on x, and C on y and
  // z. That gives AB 1, AC 2, BC 2 and CC 1 pair, while AA and BB have none.
  pdhtest::setAtoms(grain, {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 2}}, {"A", "B", "C"});
  const auto run = runPdh(pdh, {{"bin", "0.1"}});
  EXPECT_EQ(pdh.status, 0);
  ASSERT_EQ(pdh.partials.size(), 6u);
  const std::vector<double> pairs = {0, 1, 2, 0, 2, 1};  // AA AB AC BB BC CC
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(pdhtest::sum(pdh.partials[k]), pairs[k]) << k;
  // Pair (1, 2) of 3 types is BC, the fifth entry in the order AA AB AC BB BC CC, so its index is
  // 4.
  EXPECT_EQ(Cpdh::pairIndex(1, 2, 3), 4u);
  EXPECT_NE(run.out.find(" PDH 6/6 "), std::string::npos) << run.out;
}

// Two atoms of different types at the origin are reported with their type names. The block still
// ends with status 0.
TEST_F(PdhFixture, AtomsAtTheSamePlaceAreReported) {
  pdhtest::setAtoms(grain, {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}}, {"Fe", "Ni"});
  const auto run = runPdh(pdh, {});
  EXPECT_EQ(pdh.status, 0);
  EXPECT_NE(run.err.find(" ERROR:  detected atoms at the same positions \n\t\t types: Fe, Ni\n"), std::string::npos)
      << run.err;
}

// A grain of lattice parameter 3.615 built by the grain block, in one and two types.
struct FccFixture : PdhFixture {
  // Builds an fcc sphere with the grain block and stops the test unless it comes out with one
  // type. Tests that need two types call makeTwoTypes afterwards.
  void build(double radius) {
    ASSERT_TRUE(pdhtest::buildGrain(grain, {{"struct", "fcc"},
                                            {"lp", "3.615"},
                                            {"radius", std::to_string(radius)},
                                            {"atom", "Cu"},
                                            {"geometry", "sphere"}}));
    ASSERT_EQ(grain.atomTypes.size(), 1u);
  }
  void makeTwoTypes() {
    grain.atomTypes.push_back({"Au", ""});
    // Atoms 0, 3, 6 and so on become Au, and the rest stay Cu. Both types then spread through the
    // whole sphere.
    for (std::size_t k = 0; k < grain.atoms.size(); ++k) grain.atoms[k].typeIndex = k % 3 == 0 ? 1 : 0;
  }
};

TEST_F(FccFixture, FixedChecksumOfAnFccSphere) {
  build(12);
  const auto run = runPdh(pdh, {});
  ASSERT_EQ(pdh.status, 0) << run.err;
  double weighted = 0;
  // Weighting each count by its bin index plus one makes the sum depend on where the counts lie,
  // not only on how many there are. A pair shifted by one bin changes the checksum.
  for (std::size_t i = 0; i < pdh.dataY.size; ++i) weighted += static_cast<double>(i + 1) * pdh.dataY.data[i];
  const double n = static_cast<double>(grain.atoms.size());
  EXPECT_EQ(grain.atoms.size(), 627u);
  EXPECT_EQ(pdhtest::sum(pdh.dataY), n * (n - 1) / 2);
  EXPECT_EQ(pdh.dataY.size, 960u);
  EXPECT_EQ(weighted, 78228038.0) << std::setprecision(17) << weighted;

  // The same bins as the plain double loop on coordinates times 1/w.
  std::vector<double> x, y, z;
  // The coordinates are scaled by 32, the default bins per Å (width 0.03125), before the reference
  // count.
  for (const auto& a : grain.atoms) {
    x.push_back(a.x * 32);
    y.push_back(a.y * 32);
    z.push_back(a.z * 32);
  }
  const auto plain = pdhtest::plainCount(x, y, z, pdh.dataY.size);
  for (std::size_t i = 0; i < pdh.dataY.size; ++i) ASSERT_EQ(pdh.dataY.data[i], static_cast<double>(plain[i])) << i;
}

TEST_F(FccFixture, ThreadCountsAndMethodsGiveTheSameBins) {
  build(10);
  // The thread counts also include every processor of the machine. This covers uneven splits of
  // the atoms among workers.
  const std::string all = std::to_string(omp_get_num_procs());
  runPdh(pdh, {{"threads", "1"}});
  ASSERT_EQ(pdh.status, 0);
  const auto reference = pdhtest::values(pdh.dataY);
  for (const std::string mthmode : {"openmp", "stdthread"})
    for (const std::string& threads : std::vector<std::string>{"1", "2", "5", all}) {
      runPdh(pdh, {{"threads", threads}, {"mthmode", mthmode}});
      ASSERT_EQ(pdh.status, 0);
      const auto v = pdhtest::values(pdh.dataY);
      // stdthread histograms are 2.25 maxR long, OpenMP ones 2.5 maxR; the tail is empty.
      const std::size_t common = std::min(v.size(), reference.size());
      EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + common),
                std::vector<double>(reference.begin(), reference.begin() + common))
          << mthmode << " " << threads;
      const double n = static_cast<double>(grain.atoms.size());
      EXPECT_EQ(pdhtest::sum(pdh.dataY), n * (n - 1) / 2);
    }
  // mthmode carries over from block to block, so the test sets it back to the default before
  // ending.
  pdh.mthmode = 0;
}

TEST_F(FccFixture, PartialsAddUpToTheTotal) {
  build(10);
  makeTwoTypes();
  // For each thread count, a stdthread run supplies the total and an openmp run supplies the three
  // partials. The bins of the partials must then add up, one by one, to that total.
  for (const std::string threads : {"1", "3"}) {
    runPdh(pdh, {{"threads", threads}});
    ASSERT_EQ(pdh.status, 0);
    ASSERT_EQ(pdh.partials.size(), 3u);
    runPdh(pdh, {{"threads", threads}, {"mthmode", "stdthread"}});
    ASSERT_EQ(pdh.status, 0);
    // Worker threads count only the total and drop the per-pair histograms.
    EXPECT_TRUE(pdh.partials.empty());
    const auto total = pdhtest::values(pdh.dataY);
    runPdh(pdh, {{"threads", threads}, {"mthmode", "openmp"}});
    ASSERT_EQ(pdh.partials.size(), 3u);
    // The partials must be exactly as long as the stdthread total for the bin-by-bin sum below to
    // cover every bin.
    ASSERT_EQ(pdh.partials[0].size, total.size());
    for (std::size_t i = 0; i < total.size(); ++i)
      ASSERT_EQ(pdh.partials[0].data[i] + pdh.partials[1].data[i] + pdh.partials[2].data[i], total[i]) << i;
  }
}

TEST_F(FccFixture, TheGrainIsLeftBitForBit) {
  build(8);
  makeTwoTypes();
  // The atoms are copied before any run. The coordinates and r2 are then compared bit for bit, so
  // even a change of sign on zero would show.
  const auto before = grain.atoms;
  for (int k = 0; k < 3; ++k)
    for (const char* mthmode : {"openmp", "stdthread"}) runPdh(pdh, {{"bin", "0.1"}, {"mthmode", mthmode}});
  // Dropping the Au type leaves atoms whose type index names no declared type. The grain must stay
  // untouched on that run too, whatever its outcome.
  grain.atomTypes.pop_back();
  runPdh(pdh, {{"mthmode", "openmp"}, {"bin", "0.07"}});
  ASSERT_EQ(before.size(), grain.atoms.size());
  for (std::size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(std::memcmp(&before[k].x, &grain.atoms[k].x, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&before[k].y, &grain.atoms[k].y, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&before[k].z, &grain.atoms[k].z, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&before[k].r2, &grain.atoms[k].r2, sizeof(double)), 0);
  }
}

TEST_F(PdhFixture, PairsBeyondTheHistogramAreLeftOutWithAWarning) {
  // rangeN 0 .. 2 in 5 bins of 0.5: the edges (2.0) fall into the last bin, the diagonals beyond.
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, false), {"Cu"});
  // The width is 2/(5 − 1) = 0.5. The 12 edges at 2.0 land in bin 4, the last one. The 12 face
  // diagonals and 4 body diagonals, 16 pairs in all, lie beyond it and are left out.
  auto run = runPdh(pdh, {{"rangeN", "0", "5", "2"}});
  EXPECT_EQ(pdh.status, 0);
  EXPECT_EQ(pdh.dataY.size, 5u);
  EXPECT_EQ(nonEmpty(pdh.dataY), (Bins{{4, 12}}));
  EXPECT_NE(run.err.find("16 atom pairs lie beyond the last bin of the histogram and were not counted"),
            std::string::npos)
      << run.err;
  // A maxR that understates the grain, for each method.
  for (const char* mthmode : {"openmp", "stdthread"}) {
    // The atom at z = 40 lies far outside maxR 1, so its two pairs fall past the end of the
    // histogram. Only the 1 Å pair is counted.
    pdhtest::setAtoms(grain, {{0, 0, 0}, {1, 0, 0}, {0, 0, 40}}, {"Cu"});
    grain.maxR = 1;
    run = runPdh(pdh, {{"bin", "0.5"}, {"mthmode", mthmode}});
    EXPECT_EQ(pdh.status, 0);
    EXPECT_EQ(pdhtest::sum(pdh.dataY), 1);
    EXPECT_NE(run.err.find("2 atom pairs lie beyond"), std::string::npos) << run.err;
  }
  // The only pair that is counted is Fe–Ni, so the sum of partials 1 and 2 is 1. The two Ni pairs
  // reaching z = 40 are reported as beyond.
  pdhtest::setAtoms(grain, {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 40, 1}}, {"Fe", "Ni"});
  grain.maxR = 1;
  run = runPdh(pdh, {{"bin", "0.5"}, {"mthmode", "openmp"}});
  EXPECT_EQ(pdhtest::sum(pdh.partials[1]) + pdhtest::sum(pdh.partials[2]), 1);
  EXPECT_NE(run.err.find("2 atom pairs lie beyond"), std::string::npos) << run.err;
}

TEST_F(PdhFixture, SettingsOfABlock) {
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, false), {"Cu"});
  // A block with no records must use width 0.03125, one thread and mode single. It should write
  // only its start line once the progress display is removed.
  auto run = runPdh(pdh, {});
  EXPECT_EQ(pdh.bin, "0.03125");
  EXPECT_EQ(pdh.threads, "1");
  EXPECT_EQ(pdh.mode, 0);
  EXPECT_EQ(pdh.getBinWidth(), 0.03125);
  EXPECT_EQ(pdhtest::withoutProgress(run.out), " start PDH computation\n");

  run = runPdh(pdh,
               {{"bin", "1"}, {"mode", "double"}, {"threads", "2"}, {"comment", "first"}, {"printPrm"}, {"difftime"}});
  EXPECT_EQ(pdh.getBinWidth(), 1.0);
  // The console writes reals with one decimal once a progress display has run.
  // The time itself is whatever the clock says: a busy machine may take a second.
  const std::string listing =
      " start PDH computation\n*** pdh parameters ***\n#bin: 1\n#mode: double\n#threads: 2\n#comment: first\n"
      " computation time (seconds): ";
  const std::string out = pdhtest::withoutProgress(run.out);
  // The elapsed time may print as an integer or with one decimal, so only its form is checked, not
  // its value.
  EXPECT_TRUE(out.starts_with(listing) &&
              std::regex_match(out.substr(listing.size()), std::regex("[0-9]+(\\.[0-9])?\n")))
      << out;

  // mthmode stays from block to block; everything else starts anew.
  runPdh(pdh, {{"mthmode", "stdthread"}, {"bin", "0.5"}});
  // The chosen method is checked through its member pointer. With one type, stdthread selects
  // pdhByCppThreads and openmp selects monoLatticePdh, and the choice holds across a block with no
  // records. Adding a second type makes openmp select multiLatticePdh.
  EXPECT_EQ(pdh.calcMethod, &Cpdh::pdhByCppThreads);
  runPdh(pdh, {});
  EXPECT_EQ(pdh.calcMethod, &Cpdh::pdhByCppThreads);
  EXPECT_EQ(pdh.bin, "0.03125");
  EXPECT_TRUE(pdh.comment.empty());
  runPdh(pdh, {{"mthmode", "openmp"}});
  EXPECT_EQ(pdh.calcMethod, &Cpdh::monoLatticePdh);
  grain.atomTypes.push_back({"Ni", ""});
  runPdh(pdh, {});
  EXPECT_EQ(pdh.calcMethod, &Cpdh::multiLatticePdh);
}

TEST_F(PdhFixture, ListingOfAnOpenBlockShowsTheHeldHistograms) {
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, true), {"Fe", "Ni"});
  runPdh(pdh, {});
  ASSERT_EQ(pdh.partials.size(), 3u);
  // Opening a missing file fails with status 1. The listing still shows what the object holds from
  // the previous run: the three partials as Y size 3, and no grid.
  const auto run = runPdh(pdh, {{"open", "a.pdhl"}, {"printPrm"}});
  EXPECT_EQ(pdh.status, 1);
  EXPECT_EQ(run.out, "*** pdh parameters ***\ninput file : a.pdhl\nX size 0\nY size 3\nbin width 0.03125\n");
}

TEST_F(PdhFixture, RangeNStatesTheWidthUsed) {
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, false), {"Cu"});
  // rangeN 0, 101, 10 gives a width of 10/100 = 0.1. That width is written back into bin, so the
  // stream header shows 0.1.
  runPdh(pdh, {{"rangeN", "0", "101", "10"}});
  EXPECT_EQ(pdh.status, 0);
  EXPECT_EQ(pdh.dataX.size, 101u);
  EXPECT_EQ(pdh.bin, "0.1");
  std::ostringstream header;
  header << pdh;
  EXPECT_EQ(header.str(), "#bin: 0.1\n#mode: single\n#threads: 1\n");
}

// Each case gives its sites, its number of types, its records, and the status and stderr it
// expects. With no atoms or maxR 0, the one-type and the two-type paths report different messages.
TEST_F(PdhFixture, ErrorsAndTheirStatus) {
  struct Case {
    const char* name;
    std::vector<Site> sites;
    std::size_t types;
    std::vector<std::vector<std::string>> settings;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no atoms", {}, 1, {}, 2, " Error: PDH not possible, reason: grain not initialized\n"},
      {"no atoms, two types", {}, 2, {}, 2, "ERROR: pdh computation is not possible, grain->maxR*2.125*ibin=0\n"},
      {"no atoms, stdthread",
       {},
       1,
       {{"mthmode", "stdthread"}},
       2,
       " Error: PDH not possible, reason: grain not initialized\n"},
      {"maxR 0", {{0, 0, 0}}, 1, {}, 2, " Error: PDH not possible, reason: grain not initialized\n"},
      {"maxR 0, two types",
       {{0, 0, 0}},
       2,
       {},
       2,
       "ERROR: pdh computation is not possible, grain->maxR*2.125*ibin=0\n"},
      // One atom has no pair: nothing to count, so no histogram is passed on as a result.
      {"one atom",
       {{0, 0, 1}},
       1,
       {{"bin", "0.5"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the grain has one atom, so there are no atom pairs to count\n"},
      {"one atom, stdthread",
       {{0, 0, 1}},
       1,
       {{"bin", "0.5"}, {"mthmode", "stdthread"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the grain has one atom, so there are no atom pairs to count\n"},
      {"threads 0",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"threads", "0"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the number of threads must be at least 1\n"},
      {"threads 0, two types",
       {{1, 0, 0}, {0, 1, 0}},
       2,
       {{"threads", "0"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the number of threads must be at least 1\n"},
      {"threads 0, stdthread",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"threads", "0"}, {"mthmode", "stdthread"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the number of threads must be at least 1\n"},
      {"bin 0",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"bin", "0"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the bin width must be greater than 0\n"},
      {"tiny bin",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"bin", "1e-9"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the histogram would need more than 16777216 bins; choose a wider bin\n"},
      {"rangeN without stop",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"rangeN", "0", "10"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: rangeN needs a start, a bin count and a stop\n"},
      {"rangeN of one bin",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"rangeN", "0", "1", "5"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: rangeN needs at least 2 bins\n"},
      {"rangeN of 00 bins",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"rangeN", "0", "00", "5"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: rangeN needs at least 2 bins\n"},
      {"rangeN backwards",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"rangeN", "5", "10", "1"}},
       2,
       "\033[48;5;1mERROR: \033[0mpdh: the stop of rangeN must lie above its start\n"},
      {"open of a missing file",
       {{1, 0, 0}, {0, 1, 0}},
       1,
       {{"open", "a.pdhl"}},
       1,
       "ERROR: file couldn't be opened\n\033[48;5;1mERROR: \033[0mpdh: no histogram loaded from a.pdhl: it cannot be "
       "opened\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = {"Fe", "Ni"};
    // The names are cut to the case's type count, so that "Fe" alone gives the one-type path.
    names.resize(c.types);
    pdhtest::setAtoms(grain, c.sites, names);
    // Status and mthmode carry over between runs, so they are cleared before each case. Otherwise
    // a case would inherit the previous one's method or error.
    pdh.status = 0;
    pdh.mthmode = 0;
    const auto run = runPdh(pdh, c.settings);
    ASSERT_TRUE(run.ok) << c.name;
    EXPECT_EQ(pdh.status, c.status) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  pdh.mthmode = 0;
}

TEST_F(PdhFixture, NoGrainIsNothingToCount) {
  // A Cpdh whose grain was never set is refused with status 2, through the same message as a zero
  // maxR.
  Cpdh lone;
  const auto run = runPdh(lone, {});
  EXPECT_EQ(run.err, "ERROR: pdh computation is not possible, grain->maxR*2.125*ibin=0\n");
  EXPECT_EQ(lone.status, 2);
}

TEST_F(PdhFixture, AtomOfAnUndeclaredTypeIsRefused) {
  // Type index 2 is out of range for two declared types, so the whole block is refused with status
  // 2.
  pdhtest::setAtoms(grain, {{0, 0, 0, 0}, {1, 0, 0, 2}}, {"Fe", "Ni"});
  const auto run = runPdh(pdh, {});
  EXPECT_EQ(pdh.status, 2);
  EXPECT_NE(run.err.find("an atom's type is not among the grain's atom types"), std::string::npos);
}

TEST_F(PdhFixture, WarningsForSettingsThatDoNotApply) {
  pdhtest::setAtoms(grain, {{0, 0, 0, 0}, {1, 0, 0, 1}}, {"Fe", "Ni"});
  // With two types, rangeN is ignored with a warning, and the bin stays at its default.
  auto run = runPdh(pdh, {{"rangeN", "0", "11", "10"}});
  EXPECT_EQ(pdh.status, 0);
  EXPECT_NE(run.err.find("rangeN is used only for one atom type"), std::string::npos) << run.err;
  EXPECT_EQ(pdh.bin, "0.03125");
  run = runPdh(pdh, {{"bin", "0.1nm"}});
  EXPECT_NE(run.err.find("the unit after the bin width is ignored"), std::string::npos) << run.err;
  // The unit "A" passes without a warning, while "nm" is warned about and ignored rather than
  // converted.
  run = runPdh(pdh, {{"bin", "0.1A"}});
  EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
}

TEST_F(PdhFixture, UnknownRecordIsRefused) {
  // An unknown record makes the run fail as a whole, and the error names the record and its value.
  const auto run = runPdh(pdh, {{"bin", "0.1"}, {"colour", "red"}});
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, "Error: cpdh  unknown command colour red  line 1425\n");
}

TEST_F(PdhFixture, VariablesInFileNames) {
  std::vector<ClKeyValues> vars;
  vars.emplace_back("stem", "run7");
  pdhtest::setAtoms(grain, {{0, 0, 0}, {1, 0, 0}}, {"Cu"});
  // ${stem} in the file name is replaced from the variable list before the name is stored. A
  // variable that is not in the list makes the run throw.
  runPdh(pdh, {{"save", "${stem}.nosuchformat"}}, &vars);
  EXPECT_EQ(pdh.saveFile, "run7.nosuchformat");
  EXPECT_THROW(runPdh(pdh, {{"save", "${missing}.pdhs"}}, &vars), Script::ResultRepVar);
  // gtest's GetCapturedStderr and GetCapturedStdout end a capture. Here they close the one that
  // the thrown run left open.
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
}

TEST(StDataGeneric, CopiesOwnAndMovesHandOver) {
  StDataGeneric<double> a;
  EXPECT_TRUE(a.empty);
  a.allocate(3);
  for (int i = 0; i < 3; ++i) a.data[i] = i;
  // Copying allocates a buffer of its own. Copying an empty histogram gives another empty one.
  StDataGeneric<double> b = a;
  EXPECT_NE(b.data, a.data);
  EXPECT_FALSE(b.empty);
  EXPECT_EQ(b.data[2], 2.0);
  StDataGeneric<double> c;
  // moveTo hands the buffer over and leaves the source empty with a null data pointer. allocate(0)
  // also leaves the histogram empty.
  a.moveTo(c);
  EXPECT_TRUE(a.empty);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(c.size, 3u);
  c.allocate(0);
  EXPECT_TRUE(c.empty);
  StDataGeneric<double> empty;
  StDataGeneric<double> copyOfEmpty = empty;
  EXPECT_TRUE(copyOfEmpty.empty);

  Cpdh pdh;
  // import takes over b's buffer as dataX, which leaves b empty.
  pdh.import(b, copyOfEmpty);
  EXPECT_EQ(pdh.dataX.size, 3u);
  EXPECT_TRUE(b.empty);
}

}  // namespace
