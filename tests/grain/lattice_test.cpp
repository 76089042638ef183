// Cubic lattice builders: every grain is compared, site by site, with the
// lattice sites enumerated here on their own; plus defects, zb110 bonds and
// the random and shape-parameter readers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "grain/cubiclattices.h"
#include "nanograin_support.h"

using namespace grtest;
using NanoGrain::StNanoGrain;

namespace {

// One parametrised case: the words handed to the builder as a script would give them, plus
// lpValue, which sitesByType uses to turn built positions back into sites, and extent, from which
// expectedSites enumerates the sites by itself.
struct LatticeCase {
  const char* structure;
  std::vector<std::string> types;
  std::string lp, radius, geometry;
  double lpValue;
  // Example: radius "3lp" is three cells, that is 12 quarter cells, so the sphere case with it has
  // extent 12; "2.5lp" gives 10.
  long extent;  // sphere: radius in quarter cells (exact); cube: corner cells n on each side
};

// Returns one site set per atom type, in the order the types are listed, all in whole quarter-cell
// coordinates. A structure without a branch below reports a failure and returns nothing, which
// then also fails the size check in the test.
std::vector<SiteSet> expectedSites(const LatticeCase& c) {
  const std::string s = c.structure;
  const long n = c.extent;
  // feni builds a cube whatever the geometry word.
  if (c.geometry == "sphere" && s != "feni") {
    // A sphere keeps every site within R quarter cells of the origin, so the case's radius must be
    // a whole number of quarter cells for this enumeration to match exactly.
    const long R = c.extent;
    if (s == "sc") return {sitesInSphere(isSC, R)};
    if (s == "bcc") return {sitesInSphere(isBCC, R)};
    const SiteSet fcc = sitesInSphere(isFCC, R);
    if (s == "fcc") return {fcc};
    // The zb second type uses the same sphere but its own site rule, so the two types can differ
    // in count.
    if (s == "zb") return {fcc, sitesInSphere(isZbAnion, R)};
    if (s == "uo2") return {fcc, sitesInSphere(isAnion, R)};
  } else {
    // Cubes hold the cells with corners -n..n; shifted sites reach past n on the positive side.
    if (s == "sc") return {sitesInBox(isSC, -4 * n, 4 * n)};
    // The cell whose corner is at n holds sites up to half a cell past it, 4n + 2 quarter cells,
    // while sc has only corner sites and stops at 4n. For fcc with n = 1 this gives 108 sites, the
    // 27 cells of four sites that the defect tests expect.
    if (s == "bcc") return {sitesInBox(isBCC, -4 * n, 4 * n + 2)};
    const SiteSet fcc = sitesInBox(isFCC, -4 * n, 4 * n + 2);
    if (s == "fcc") return {fcc};
    if (s == "zb") return {fcc, shifted(fcc, 1)};
    // The uo2 anion box starts one quarter cell in from -4n and ends one past 4n + 2; for n = 1 it
    // runs from -3 to 7.
    if (s == "uo2") return {fcc, sitesInBox(isAnion, -4 * n + 1, 4 * n + 3)};
    if (s == "feni") {
      SiteSet planes0, planes1;
      // feni splits the fcc sites by layer: sites whose z is a multiple of four quarter cells, the
      // planes through cell corners, form the first type and all others the second, so the types
      // alternate plane by plane along z.
      for (const auto& site : fcc) (mod4(site[2]) == 0 ? planes0 : planes1).insert(site);
      return {planes0, planes1};
    }
  }
  // Reached only by a structure that none of the branches above handles.
  ADD_FAILURE() << "no enumeration for " << s << " " << c.geometry;
  return {};
}

// gtest prints a failing parameter with this instead of its raw bytes.
void PrintTo(const LatticeCase& c, std::ostream* out) {
  *out << c.structure << " lp " << c.lp << " radius " << c.radius << " " << c.geometry;
}

class LatticeTest : public testing::TestWithParam<LatticeCase> {};

// Builds the grain from the case's records through runBlock, then demands that each type holds
// exactly the independently enumerated sites, that atoms stay grouped by type and that ids rise
// strictly from 0, or from 1 for feni.
TEST_P(LatticeTest, HoldsExactlyTheLatticeSites) {
  const LatticeCase& c = GetParam();
  StNanoGrain grain;
  std::vector<std::vector<std::string>> records = {
      {"struct", c.structure}, {"lp", c.lp}, {"radius", c.radius}, {"geometry", c.geometry}};
  // One type goes under the word "atom", several under "atoms", followed by the type names in
  // order.
  std::vector<std::string> atoms = {c.types.size() == 1 ? "atom" : "atoms"};
  atoms.insert(atoms.end(), c.types.begin(), c.types.end());
  records.push_back(atoms);
  const BlockRun run = runBlock(grain, records);
  ASSERT_TRUE(run.ok) << run.err;

  const auto expected = expectedSites(c);
  const auto built = sitesByType(grain, c.lpValue);
  ASSERT_EQ(built.size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    // Counts are compared first so that a failure shows both sizes before the plain set
    // comparison.
    EXPECT_EQ(built[t].size(), expected[t].size()) << "type " << t;
    EXPECT_TRUE(built[t] == expected[t]) << "type " << t << " sites differ";
  }
  expectGroupedByType(grain);
  EXPECT_EQ(grain.atoms.front().id, std::string(c.structure) == "feni" ? 1u : 0u);
  for (std::size_t i = 1; i < grain.atoms.size(); ++i) EXPECT_LT(grain.atoms[i - 1].id, grain.atoms[i].id);
}

// Spheres use radii that are whole quarter cells, so the test compares exactly;
// "Nlp" radii put sites right on the surface.
INSTANTIATE_TEST_SUITE_P(
    Spheres, LatticeTest,
    testing::Values(LatticeCase{"sc", {"Ni"}, "4", "11", "sphere", 4, 11},
                    LatticeCase{"sc", {"Fe"}, "5.431", "3lp", "sphere", 5.431, 12},
                    LatticeCase{"bcc", {"Fe"}, "4", "11", "sphere", 4, 11},
                    LatticeCase{"bcc", {"Fe"}, "2.87", "2.5lp", "sphere", 2.87, 10},
                    LatticeCase{"fcc", {"Ni"}, "4", "11", "sphere", 4, 11},
                    LatticeCase{"fcc", {"Ni"}, "5.431", "3lp", "sphere", 5.431, 12},
                    LatticeCase{"fcc", {"Ni"}, "uniform 4 4", "normal 11 0", "sphere", 4, 11},
                    LatticeCase{"zb", {"Zn", "S"}, "5.431", "2lp", "sphere", 5.431, 8},
                    LatticeCase{"zb", {"Zn", "S"}, "2", "4.5", "sphere", 2, 9},
                    LatticeCase{"uo2", {"U", "O"}, "4", "11", "sphere", 4, 11},
                    LatticeCase{"uo2", {"U", "O"}, "5.47", "2lp", "sphere", 5.47, 8},
                    LatticeCase{"uo2", {"U", "O"}, "lognormal 0 0", "uniform 3 3", "sphere", 1, 12}));

// Here n is the whole number of cells in the radius: "8" or "11" with lp 4 give 2, "7.9" gives 1,
// and "3" gives 0, which leaves only the origin for sc. The cylinder and the feni sphere are
// expected to build the same cube as a cube of that size.
INSTANTIATE_TEST_SUITE_P(Cubes, LatticeTest,
                         testing::Values(LatticeCase{"sc", {"Ni"}, "4", "8", "cube", 4, 2},
                                         LatticeCase{"sc", {"Ni"}, "4", "3", "cube", 4, 0},
                                         LatticeCase{"bcc", {"Fe"}, "4", "11", "cube", 4, 2},
                                         LatticeCase{"fcc", {"Ni"}, "5.431", "3lp", "cube", 5.431, 3},
                                         LatticeCase{"fcc", {"Ni"}, "4", "11", "cylinder", 4, 2},
                                         LatticeCase{"zb", {"Zn", "S"}, "4", "8", "cube", 4, 2},
                                         LatticeCase{"uo2", {"U", "O"}, "4", "7.9", "cube", 4, 1},
                                         LatticeCase{"feni", {"Fe", "Ni"}, "3.6", "2lp", "cube", 3.6, 2},
                                         LatticeCase{"feni", {"Fe", "Ni"}, "3.6", "7.3", "sphere", 3.6, 2}));

// With lp 4 one unit is a quarter cell, so the farthest site, such as (10, 4, 2) with r² = 100 +
// 16 + 4 = 120, is the largest fcc value not above 11² = 121, and maxR is its root.
TEST(Lattice, FccSphereOfRadiusElevenHolds369Atoms) {
  StNanoGrain grain;
  const auto run =
      runBlock(grain, {{"struct", "fcc"}, {"atom", "Ni"}, {"lp", "4"}, {"radius", "11"}, {"geometry", "sphere"}});
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(grain.atoms.size(), 369u);
  EXPECT_NEAR(grain.maxR, std::sqrt(120.0), 1e-12);
}

// zb110: the builder's positions form diamond; the two species must sit on its two sublattices.
TEST(Lattice, Zb110BondsJoinUnlikeAtoms) {
  StNanoGrain grain;
  const double lp = 5.431;
  const auto run = runBlock(
      grain, {{"struct", "zb110"}, {"atoms", "Zn", "S"}, {"lp", "5.431"}, {"radius", "12"}, {"geometry", "cube"}});
  ASSERT_TRUE(run.ok) << run.err;
  // NL = 1, NI = 3, NJ = 2 points on each half axis, eight atoms per point.
  ASSERT_EQ(grain.atoms.size(), 8u * 2 * 6 * 4);
  expectGroupedByType(grain);
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{192, 192}));
  // Nearest-neighbour distance in diamond, a quarter of the cube diagonal: about 2.352 for lp
  // 5.431.
  const double bond = lp * std::sqrt(3.0) / 4;
  std::size_t fourBonded = 0;
  for (std::size_t i = 0; i < grain.atoms.size(); ++i) {
    const auto& a = grain.atoms[i];
    EXPECT_DOUBLE_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
    int bonds = 0;
    for (std::size_t j = 0; j < grain.atoms.size(); ++j) {
      if (i == j) continue;
      const auto& b = grain.atoms[j];
      const double d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
      // No pair may be closer than a bond, so no two atoms coincide.
      ASSERT_GT(d, bond - 1e-6) << "atoms " << i << " and " << j << " too close";
      if (d < bond + 1e-6) {
        ++bonds;
        EXPECT_NE(a.typeIndex, b.typeIndex) << "atoms " << i << " and " << j << " bonded but alike";
      }
    }
    // Surface atoms have fewer than four bonds; more than four would mean extra atoms at bond
    // length.
    EXPECT_LE(bonds, 4);
    fourBonded += bonds == 4;
  }
  // At least one atom must have all four bonds, or the unlike-type check above could pass with no
  // bonds at all.
  EXPECT_GT(fourBonded, 0u);
}

// Defects on the xy face site: with probability 1 in a shell holding every cell,
// each F1 becomes a dumbbell along the chosen axis, or gains an interstitial.
struct DefectCase {
  // The words that follow "disloc": the defect kind, the values the builder reads for it, then an
  // optional axis letter.
  std::vector<std::string> words;
  // Otherwise the index of the Site coordinate along which the dumbbell lies: 0, 1 or 2 for x, y
  // or z. Without a letter the case expects z.
  int axis;  // -1: interstitial at the corner + (1,1,1) quarter cells
};

void PrintTo(const DefectCase& c, std::ostream* out) {
  for (const auto& w : c.words) *out << w << " ";
}

class DefectTest : public testing::TestWithParam<DefectCase> {};

TEST_P(DefectTest, ReplacesOrJoinsEveryFaceSiteInTheShell) {
  const auto& c = GetParam();
  StNanoGrain grain;
  std::vector<std::string> disloc = {"disloc"};
  disloc.insert(disloc.end(), c.words.begin(), c.words.end());
  const auto run =
      runBlock(grain, {{"struct", "fcc"}, {"atom", "Ni"}, {"lp", "4"}, {"radius", "4"}, {"geometry", "cube"}, disloc});
  ASSERT_TRUE(run.ok) << run.err;
  SiteSet selected, plain;
  for (const auto& a : grain.atoms) {
    const Site s{std::lround(a.x), std::lround(a.y), std::lround(a.z)};  // lp 4: one unit is a quarter cell
    (a.selected ? selected : plain).insert(s);
  }
  SiteSet expectSelected;
  for (long i = -1; i <= 1; ++i)
    for (long j = -1; j <= 1; ++j)
      for (long k = -1; k <= 1; ++k) {
        // The F1 site of each of the 27 cells (corners -1..1, since radius 4 with lp 4 is one
        // cell): the centre of the cell's lower xy face, two quarter cells in along x and y.
        const Site f1{4 * i + 2, 4 * j + 2, 4 * k};
        if (c.axis < 0) {
          expectSelected.insert({4 * i + 1, 4 * j + 1, 4 * k + 1});
        } else {
          for (long dir : {1, -1}) {
            Site s = f1;
            // A dumbbell puts two atoms one quarter cell either side of the F1 site along the
            // axis.
            s[c.axis] += dir;
            expectSelected.insert(s);
          }
        }
      }
  EXPECT_TRUE(selected == expectSelected);
  // Per cell the four fcc sites lose F1 to a dumbbell and keep three plain atoms, while an
  // interstitial keeps all four; either way each cell ends with five atoms.
  EXPECT_EQ(plain.size(), 27u * (c.axis < 0 ? 4 : 3));
  EXPECT_EQ(grain.atoms.size(), 27u * 5);
}

// The first case gives no axis letter and expects the z dumbbell.
INSTANTIATE_TEST_SUITE_P(Defects, DefectTest,
                         testing::Values(DefectCase{{"dumbell", "uniform", "0", "100", "1"}, 2},
                                         DefectCase{{"dumbell", "uniform", "0", "100", "1", "x"}, 0},
                                         DefectCase{{"dumbell", "uniform", "0", "100", "1", "y"}, 1},
                                         DefectCase{{"dumbell", "uniform", "0", "100", "1", "z"}, 2},
                                         DefectCase{{"intdef", "uniform", "0", "100", "1"}, -1}));

// The shell from 50 to 60 is expected to hold no cell, so the grain stays the 27 × 4 plain fcc
// sites with none selected.
TEST(Lattice, DefectsOutsideTheShellLeavePlainFcc) {
  StNanoGrain grain;
  const auto run = runBlock(grain, {{"struct", "fcc"},
                                    {"atom", "Ni"},
                                    {"lp", "4"},
                                    {"radius", "4"},
                                    {"geometry", "cube"},
                                    {"disloc", "dumbell", "uniform", "50", "60", "1"}});
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(grain.atoms.size(), 27u * 4);
  for (const auto& a : grain.atoms) EXPECT_FALSE(a.selected);
}

TEST(RandomValue, DrawsOfEachDistribution) {
  using NanoGrain::getRandomValue;
  // Ranges of zero width return their one value exactly: uniform 4.5 to 4.5, normal with sigma 0,
  // and lognormal 0 0, which is e⁰ = 1.
  EXPECT_EQ(getRandomValue({"uniform", "4.5", "4.5"}), 4.5);
  EXPECT_EQ(getRandomValue({"normal", "7", "0"}), 7.0);
  EXPECT_EQ(getRandomValue({"lognormal", "0", "0"}), 1.0);
  EXPECT_EQ(getRandomValue({"poisson", "3", "9"}), 1.0);
  for (int i = 0; i < 2000; ++i) {
    const double u = getRandomValue({"uniform", "2", "3"});
    // Uniform draws lie in the half-open range [2, 3).
    EXPECT_TRUE(u >= 2 && u < 3) << u;
    const double n = getRandomValue({"normal", "10", "1"});
    EXPECT_TRUE(n >= 7 && n <= 13) << n;
    EXPECT_GT(getRandomValue({"lognormal", "0", "1"}), 0);
  }
  // A missing parameter is the builder's own error; a word that is not a number surfaces as
  // std::invalid_argument.
  EXPECT_THROW(getRandomValue({"uniform", "4"}), NanoGrain::GrainError);
  EXPECT_THROW(getRandomValue({"poisson", "x", "1"}), std::invalid_argument);
}

TEST(RandomValue, ShapeParameters) {
  using NanoGrain::shapePrmValue;
  EXPECT_EQ(shapePrmValue("3.5"), 3.5);
  // rand(a,b) draws uniformly from [a, b); equal bounds give that value exactly, and a plain
  // number is read as it stands.
  EXPECT_EQ(shapePrmValue("rand(2,2)"), 2.0);
  for (int i = 0; i < 200; ++i) {
    const double v = shapePrmValue("rand(1.5,2.5)");
    EXPECT_TRUE(v >= 1.5 && v < 2.5) << v;
  }
  // rand with a single bound is rejected.
  EXPECT_THROW(shapePrmValue("rand(2)"), NanoGrain::GrainError);
}

}  // namespace
