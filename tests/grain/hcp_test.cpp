// Close-packed layer stacks: grains compared with the stack sites enumerated
// here on their own, cross-sections, the second sublattice and its caps, the
// errors of the builder, random sequences and stacking faults.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "grain/crandom.h"
#include "grain/csupersphere.h"
#include "grain/hcplattice.h"
#include "nanograin_support.h"

using namespace grtest;
using NanoGrain::StNanoGrain;

namespace {

using Key = std::array<long long, 3>;
using KeySet = std::multiset<Key>;

// Rounds each coordinate to units of 1e-5 so that positions reached by different floating-point
// paths compare equal, e.g. 2.4494897 becomes 244949.
Key key(double x, double y, double z) { return {std::llround(x * 1e5), std::llround(y * 1e5), std::llround(z * 1e5)}; }

// A multiset rather than a set, so an atom placed twice counts twice and makes the comparison with
// the expected sites fail.
KeySet keys(const std::vector<NanoGrain::StAtom>& atoms) {
  KeySet set;
  for (const auto& a : atoms) set.insert(key(a.x, a.y, a.z));
  return set;
}

// The sites of a stack: layer i at height (i - L/2) d, its letter's offset
// added to the triangular lattice p (0, a) + q (a sqrt3/2, a/2). A sphere
// keeps sites within R; a cylinder keeps the lattice points within R of the
// axis, each moved by its layer's offset.
KeySet stackSites(const std::string& sequence, double lp, double R, bool sphere) {
  // a is the in-plane neighbour distance lp/√2, d the layer spacing lp/√3 and h the spacing of
  // lattice rows; for lp 4 these are about 2.828, 2.309 and 2.449.
  const double a = lp / std::sqrt(2.0), d = lp / std::sqrt(3.0), h = a * std::sqrt(3.0) / 2;
  // The index range must cover the whole disc on the skewed p,q grid, plus the B and C offsets; R
  // 10 with lp 4 gives 2·10/2.828 = 7.07, so M = 7 + 3 = 10.
  const long M = static_cast<long>(2 * R / a) + 3;
  const long L = static_cast<long>(sequence.size());
  KeySet sites;
  for (long i = 0; i < L; ++i) {
    const char c = static_cast<char>(std::toupper(sequence[i]));
    const double ox = c == 'B' ? h / 3 : c == 'C' ? 2 * h / 3 : 0;
    const double oy = c == 'B' ? a / 2 : 0;
    // Integer division centres the stack: 9 layers lie at -4d .. 4d, while 4 layers lie at -2d ..
    // d, one more below the centre than above.
    const double z = static_cast<double>(i - L / 2) * d;
    for (long p = -M; p <= M; ++p) {
      for (long q = -M; q <= M; ++q) {
        const double x = q * h, y = p * a + q * a / 2;
        // A sphere tests the shifted site in three dimensions. A cylinder tests only the unshifted
        // lattice point in the plane, with no height limit, so every layer of a cylinder holds the
        // same number of sites.
        const double r2 = sphere ? (x + ox) * (x + ox) + (y + oy) * (y + oy) + z * z : x * x + y * y;
        // The relative slack of 1e-9 keeps sites that lie exactly on the boundary despite rounding
        // in R·R.
        if (r2 <= R * R * (1 + 1e-9)) sites.insert(key(x + ox, y + oy, z));
      }
    }
  }
  return sites;
}

using Records = std::vector<std::vector<std::string>>;

// Every block built here has a single Ni type and the second sublattice off; the case's own
// records follow these base records.
Records stackBlock(const std::string& geometry, const std::string& lp, const std::string& radius,
                   const Records& extra) {
  Records r = {{"struct", "hcp"},      {"lp", lp},     {"radius", radius},
               {"geometry", geometry}, {"atom", "Ni"}, {"hcpsl", "no"}};
  r.insert(r.end(), extra.begin(), extra.end());
  return r;
}

// expectedSequence is what the grain must store in hcpabc after building, and it is also the
// sequence from which the expected sites are enumerated.
struct StackCase {
  const char* name;
  std::string geometry, lp, radius;
  Records sequence;
  std::string expectedSequence;
};

// Lets gtest print a failing parameter by its case name rather than as raw bytes.
void PrintTo(const StackCase& c, std::ostream* out) { *out << c.name; }

class StackTest : public testing::TestWithParam<StackCase> {};

// Builds the block, checks the stored sequence, then compares the atom multiset with stackSites.
// Every geometry except "cylinder" is compared as a sphere, which is how the cube case is checked.
// It also checks the cached squared radius and that every atom has type 0.
TEST_P(StackTest, HoldsEveryStackSiteOfItsShape) {
  const auto& c = GetParam();
  StNanoGrain grain;
  const auto run = runBlock(grain, stackBlock(c.geometry, c.lp, c.radius, c.sequence));
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(grain.hcpabc, c.expectedSequence);
  const KeySet expected =
      stackSites(c.expectedSequence, std::stod(c.lp), std::stod(c.radius), c.geometry != "cylinder");
  EXPECT_EQ(grain.atoms.size(), expected.size());
  EXPECT_TRUE(keys(grain.atoms) == expected);
  for (const auto& a : grain.atoms) {
    EXPECT_DOUBLE_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
    EXPECT_EQ(a.typeIndex, 0u);
  }
}

// The lambda turns each case's name into the name of its instantiated test.
INSTANTIATE_TEST_SUITE_P(
    Stacks, StackTest,
    testing::Values(
        StackCase{"written_ABC_sphere", "sphere", "4", "8", {{"hcpabc", "abc", "ABCABCABC"}}, "ABCABCABC"},
        // ceil(2R/d) layers: R 10, lp 4 gives 9.
        StackCase{"pattern_AB_sphere", "sphere", "4", "10", {{"hcpfillup", "AB"}}, "ABABABABA"},
        StackCase{"pattern_with_count", "sphere", "4", "6", {{"hcpfillup", "ABAC", "7"}}, "ABACABA"},
        // A cube with a written sequence is built as a sphere.
        StackCase{"cube_is_sphere", "cube", "4", "8", {{"hcpabc", "abc", "ABCABCABC"}}, "ABCABCABC"},
        // Radii of many in-plane distances: the base plane must reach the
        // whole disc, and B and C sites beyond the base atoms' disc.
        // ceil(2 * 25 / d) = 29 layers for lp 3.
        StackCase{"large_sphere", "sphere", "3", "25", {{"hcpfillup", "ABC"}}, "ABCABCABCABCABCABCABCABCABCAB"},
        StackCase{"cylinder", "cylinder", "4", "7", {{"hcpfillup", "AB", "5"}}, "ABABA"},
        StackCase{"large_cylinder", "cylinder", "4", "42", {{"hcpfillup", "ABC", "4"}}, "ABCA"}),
    [](const auto& info) { return std::string(info.param.name); });

// Maps each atom's offset from the first atom into cubic coordinates in units of lp/2.
// Face-centred cubic sites are exactly the integer points with an even sum. The set rejects two
// atoms on one site, and the size check keeps the test from passing on an almost empty grain.
TEST(HcpStack, AbcStackIsTheFaceCentredCubicLattice) {
  // The frame whose z is the cubic [111]: w1 = (0, a, 0) is the cubic
  // (1, -1, 0) lp/2 and the layer step the cubic (1, 1, 1) lp/3.
  StNanoGrain grain;
  const double lp = 4;
  ASSERT_TRUE(runBlock(grain, stackBlock("sphere", "4", "12", {{"hcpfillup", "ABC"}})).ok);
  const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0), s6 = std::sqrt(6.0);
  // ex, ey and ez are the stack's x, y and z axes written in cubic coordinates, so component k of
  // the offset in cubic coordinates is dx·ex[k] + dy·ey[k] + dz·ez[k].
  const std::array<double, 3> ex{-1 / s6, -1 / s6, 2 / s6}, ey{1 / s2, -1 / s2, 0}, ez{1 / s3, 1 / s3, 1 / s3};
  const auto& o = grain.atoms.front();
  std::set<std::array<long, 3>> seen;
  for (const auto& a : grain.atoms) {
    std::array<long, 3> half{};
    for (int k = 0; k < 3; ++k) {
      // A neighbour one step a = lp/√2 along y maps to cubic (lp/2, -lp/2, 0), that is half (1,
      // -1, 0), whose sum 0 is even.
      const double v = ((a.x - o.x) * ex[k] + (a.y - o.y) * ey[k] + (a.z - o.z) * ez[k]) / (lp / 2);
      half[k] = std::lround(v);
      ASSERT_NEAR(v, static_cast<double>(half[k]), 1e-9);
    }
    EXPECT_EQ((half[0] + half[1] + half[2]) % 2, 0) << "not an fcc site";
    EXPECT_TRUE(seen.insert(half).second);
  }
  EXPECT_GT(grain.atoms.size(), 400u);
}

TEST(HcpStack, CrossSections) {
  // lp 4 gives a = 2.83; R 2.5 makes l = 1, R 6 makes l = 3. A hexagon of
  // edge n atoms holds 3n(n-1)+1; the rhombus (2l+2)^2.
  struct Case {
    const char* hcpcs;
    const char* radius;
    std::size_t atoms;
  };
  // For hex, edge n = 3 gives 3·3·2+1 = 19 and n = 5 gives 61. For rhomb, l = 1 gives 4² = 16 and
  // l = 3 gives 8² = 64. For circle, the count stays open.
  const Case cases[] = {{"hex", "2.5", 19}, {"rhomb", "2.5", 16}, {"circle", "2.5", 1},
                        {"hex", "6", 61},   {"rhomb", "6", 64},   {"circle", "6", 0}};
  for (const auto& c : cases) {
    StNanoGrain grain;
    const auto run =
        runBlock(grain, stackBlock("cylinder", "4", c.radius, {{"hcpabc", "abc", "A"}, {"hcpcs", c.hcpcs}}));
    ASSERT_TRUE(run.ok) << c.hcpcs << " " << run.err;
    // A zero count in the table stands for the circle, whose expected size comes from stackSites
    // for one A layer treated as a cylinder.
    const std::size_t expected = c.atoms ? c.atoms : stackSites("A", 4, std::stod(c.radius), false).size();
    EXPECT_EQ(grain.atoms.size(), expected) << c.hcpcs << " radius " << c.radius;
  }
  // The shapes are uncut whatever the geometry.
  StNanoGrain sphere;
  ASSERT_TRUE(runBlock(sphere, stackBlock("sphere", "4", "3", {{"hcpabc", "abc", "A"}, {"hcpcs", "hex"}})).ok);
  // 7 is the hexagon of edge 2 by the formula above: 3·2·1+1.
  EXPECT_EQ(sphere.atoms.size(), 7u) << "the sphere test still cuts the hexagon";
}

TEST(HcpStack, SecondSublatticeAndTerminations) {
  // Cylinder R 3, lp 4: 7 sites per layer (a centre and its six neighbours), 4 layers.
  const double d = 4 / std::sqrt(3.0);
  struct Case {
    const char* name;
    Records extra;
    std::vector<std::string> types;
    std::vector<std::size_t> perType;
  };
  // The counts follow from 7 sites per layer. 28 is 4 layers; 21 is 3 layers once the bottom layer
  // goes; 14 is two capping layers of hydrogen; 56 is 28 Ni with a partner each.
  const Case cases[] = {
      {"two types, copies of every atom", {}, {"Ga", "As"}, {28, 28}},
      {"termination yes: the top layer has no partner, the bottom layer goes",
       {{"hcpsurfA", "yes"}},
       {"Ga", "As"},
       {21, 21}},
      {"hydrogen caps below the bottom and above the top partners",
       {{"hcpsurfA", "H"}},
       {"Ga", "As", "H"},
       {28, 28, 14}},
      {"one type with hcpsl", {{"hcpsl", "yes"}}, {"Ni"}, {56}},
      {"one type without", {}, {"Ni"}, {28}},
  };
  for (const auto& c : cases) {
    StNanoGrain grain;
    Records r = {{"struct", "hcp"}, {"lp", "4"}, {"radius", "3"}, {"geometry", "cylinder"}, {"hcpfillup", "AB", "4"}};
    r.push_back(c.types.size() == 1 ? std::vector<std::string>{"atom", "Ni"}
                                    : std::vector<std::string>{"atoms", "Ga", "As"});
    // The one-type case with no extra records switches the partner sublattice off explicitly,
    // while the hcpsl-yes case brings its own record; two-type blocks get no hcpsl record at all.
    if (c.types.size() == 1 && c.extra.empty()) r.push_back({"hcpsl", "no"});
    r.insert(r.end(), c.extra.begin(), c.extra.end());
    const auto run = runBlock(grain, r);
    ASSERT_TRUE(run.ok) << c.name << ": " << run.err;
    ASSERT_EQ(grain.atomTypes.size(), c.types.size()) << c.name;
    for (std::size_t t = 0; t < c.types.size(); ++t) EXPECT_EQ(grain.atomTypes[t].name, c.types[t]) << c.name;
    EXPECT_EQ(grain.atomsPerType, c.perType) << c.name;
    expectGroupedByType(grain);
  }
  // Every partner stands 0.75 d above its atom.
  StNanoGrain grain;
  ASSERT_TRUE(runBlock(grain, {{"struct", "hcp"},
                               {"lp", "4"},
                               {"radius", "3"},
                               {"geometry", "cylinder"},
                               {"hcpfillup", "AB", "4"},
                               {"atoms", "Ga", "As"}})
                  .ok);
  // The partners occupy the second half of the atom list in the same order, so atom N+i is the
  // partner of atom i.
  const std::size_t N = grain.atoms.size() / 2;
  for (std::size_t i = 0; i < N; ++i) {
    const auto &a = grain.atoms[i], &b = grain.atoms[N + i];
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
    // 0.75·d is the hcpU value of the header; for lp 4 it is about 1.732.
    EXPECT_NEAR(b.z - a.z, 0.75 * d, 1e-12);
    EXPECT_DOUBLE_EQ(b.r2, b.x * b.x + b.y * b.y + b.z * b.z);
  }
}

TEST(HcpStack, StretchedSuperSphereKeepsEverySiteWithinItsShape) {
  // |x/2|^8 + |y/2|^8 + |z|^8 <= 7.5^8 reaches 15 in the plane, beyond the radius 10.
  StNanoGrain grain;
  const std::string sequence = "ABABABABA";
  const auto run = runBlock(grain, {{"struct", "hcp"},
                                    {"lp", "4"},
                                    {"radius", "10"},
                                    {"geometry", "cubic", "8", "2", "2", "1"},
                                    {"atom", "Ni"},
                                    {"hcpsl", "no"},
                                    {"hcpabc", "abc", sequence}});
  ASSERT_TRUE(run.ok) << run.err;
  KeySet expected;
  const double a = 4 / std::sqrt(2.0), d = 4 / std::sqrt(3.0), h = a * std::sqrt(3.0) / 2;
  // Odd layers are B, shifted by (h/3, a/2). The outer layers at ±4d ≈ ±9.24 lie beyond |z| = 7.5
  // and stay empty, while ±3d ≈ 6.93 is kept.
  for (long i = 0; i < 9; ++i) {
    const double ox = i % 2 ? h / 3 : 0, oy = i % 2 ? a / 2 : 0, z = static_cast<double>(i - 4) * d;
    // An index range of ±20 reaches beyond the in-plane extent of 15 on the skewed grid, whose
    // steps are about 2.4 to 2.8.
    for (long p = -20; p <= 20; ++p)
      for (long q = -20; q <= 20; ++q) {
        const double x = q * h + ox, y = p * a + q * a / 2 + oy;
        if (std::pow(std::fabs(x / 2), 8) + std::pow(std::fabs(y / 2), 8) + std::pow(std::fabs(z), 8) <=
            std::pow(7.5, 8))
          expected.insert(key(x, y, z));
      }
  }
  EXPECT_EQ(grain.atoms.size(), expected.size());
  EXPECT_TRUE(keys(grain.atoms) == expected);
}

TEST(HcpStack, SuperSphereCutsEachSiteWithThreeQuartersOfTheRadius) {
  // A cubic supersphere of exponent 2 is the sphere of radius 0.75 R.
  StNanoGrain grain;
  const auto run = runBlock(grain, {{"struct", "hcp"},
                                    {"lp", "4"},
                                    {"radius", "10"},
                                    {"geometry", "cubic", "2"},
                                    {"atom", "Ni"},
                                    {"hcpsl", "no"},
                                    {"hcpabc", "abc", "ABCABCABC"}});
  ASSERT_TRUE(run.ok) << run.err;
  // With exponent 2 the supersphere is the plain sphere of radius 0.75·10 = 7.5, so the sphere
  // enumeration must match it site for site.
  EXPECT_TRUE(keys(grain.atoms) == stackSites("ABCABCABC", 4, 7.5, true));
  ASSERT_NE(grain.shape, nullptr);
  EXPECT_EQ(grain.shape->description, "cubic structure (R,p)=(7.500000,2.000000)");
}

TEST(HcpStack, Errors) {
  struct Case {
    const char* name;
    Records records;
    std::string err;
  };
  const Case cases[] = {
      {"no sequence and no pattern", {}, "ERROR  empty hcp string\n"},
      {"a drawn sequence without layers", {{"hcpabc", "uniform", "0", "0", "abc"}}, "ERROR  empty hcp string\n"},
      {"cylinder from a pattern without count",
       {{"geometry", "cylinder"}, {"hcpfillup", "AB"}},
       "ERROR  geometry cylinder needs the number of layers after the hcpfillup pattern, e.g. hcpfillup ABC 12\n"},
      {"pattern in a cube",
       {{"geometry", "cube"}, {"hcpfillup", "AB", "4"}},
       "ERROR  hcpfillup fills geometry sphere or geometry cylinder only; for a cube or a supersphere (geometry cube, cubic, oct, dod or poly) write the layers with hcpabc\n"},
      {"a letter that is no layer", {{"hcpabc", "abc", "ABD"}}, "ERROR  unknown sequence type: D\n"},
      {"uniform bounds the wrong way round",
       {{"hcpabc", "uniform", "5", "2", "abc"}},
       "ERROR  a uniform layer count needs bounds 0 <= p1 <= p2 <= 100000: 5 2\n"},
      {"negative uniform bound",
       {{"hcpabc", "uniform", "-3", "2", "random"}},
       "ERROR  a uniform layer count needs bounds 0 <= p1 <= p2 <= 100000: -3 2\n"},
      {"huge drawn count", {{"hcpabc", "normal", "1e7", "1", "abc"}}, ""},
      {"fault count that is no number",
       {{"hcpabc", "abc", "ABCABC"}, {"insfault", "random", "x"}},
       "ERROR  the number of stacking faults must be a whole number: x\n"},
      {"termination of a single layer removes it",
       {{"hcpabc", "abc", "A"}, {"atoms", "Zn", "Se"}, {"hcpsurfA"}},
       "ERROR  number of atoms is 0\n"},
  };
  for (const auto& c : cases) {
    StNanoGrain grain;
    Records r = {{"struct", "hcp"}, {"lp", "4"}, {"radius", "5"}};
    // Each case gets a sphere and one Ni type unless it brings its own geometry or atoms record,
    // so one table can vary either.
    bool geometry = false, types = false;
    for (const auto& rec : c.records) {
      geometry = geometry || rec[0] == "geometry";
      types = types || rec[0] == "atoms";
    }
    if (!geometry) r.push_back({"geometry", "sphere"});
    if (!types) r.push_back({"atom", "Ni"});
    r.insert(r.end(), c.records.begin(), c.records.end());
    const auto run = runBlock(grain, r);
    EXPECT_FALSE(run.ok) << c.name;
    // Only the huge drawn count has no fixed message: the drawn number ends it, so rfind at
    // position 0 checks just the prefix.
    if (c.err.empty()) {
      EXPECT_EQ(run.err.rfind("ERROR  the drawn layer count is not within 0 .. 100000: ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err) << c.name;
    }
  }
}

// ---- random sequences ------------------------------------------------------

std::string drawn(std::vector<std::string> words) {
  // Returns the sequence that buildRandomABC leaves in hcpabc for the given words.
  StNanoGrain grain;
  grain.buildRandomABC(words);
  return grain.hcpabc;
}

TEST(HcpSequence, RandomSequences) {
  // A fixed seed makes the drawn lengths and random letters repeat from run to run.
  Crandom::seedSource(17);
  // uniform 3 3 repeats the pattern three times, giving 9 letters. Bounds 0 0 give an empty
  // sequence, and 2.9 is cut to 2 repeats of "ab".
  EXPECT_EQ(drawn({"uniform", "3", "3", "abc"}), "ABCABCABC");
  EXPECT_EQ(drawn({"uniform", "0", "0", "abc"}), "");
  EXPECT_EQ(drawn({"uniform", "2.9", "2.9", "ab"}), "ABAB");  // bounds cut towards zero
  EXPECT_EQ(drawn({"uniform", "2", "2", "abac"}), "ABACABAC");
  // normal with mean 1 and spread 0 yields exactly one copy of the pattern.
  EXPECT_EQ(drawn({"normal", "1", "0", "abcacb"}), "ABCACB");
  // The random mode yields one letter even for a drawn count of 0.
  EXPECT_EQ(drawn({"uniform", "0", "0", "random"}).size(), 1u);
  EXPECT_EQ(drawn({"uniform", "1", "1", "random"}).size(), 1u);
  std::set<std::size_t> lengths;
  for (int run = 0; run < 50; ++run) {
    const std::string s = drawn({"uniform", "2", "5", "abc"});
    lengths.insert(s.size());
    // Random layers are lowercase a, b or c, and no two neighbouring letters are equal.
    const std::string r = drawn({"uniform", "40", "40", "random"});
    ASSERT_EQ(r.size(), 40u);
    for (std::size_t i = 0; i < r.size(); ++i) {
      ASSERT_TRUE(r[i] == 'a' || r[i] == 'b' || r[i] == 'c') << r;
      if (i > 0) {
        ASSERT_NE(r[i], r[i - 1]) << r;
      }
    }
  }
  // Counts 2 .. 5 times the three letters of "abc" give 6 .. 15; all four lengths must appear
  // within the 50 runs.
  EXPECT_EQ(lengths, (std::set<std::size_t>{6, 9, 12, 15}));
}

// ---- stacking faults -------------------------------------------------------

struct Faulted {
  std::string sequence;
  std::vector<std::size_t> positions;
  std::string err;
};

// Sets the sequence, mode and count directly and captures standard error around insertFaults. The
// tests use mode 1 for random faults and mode 2 for custom faults.
Faulted faulted(const std::string& sequence, int mode, const std::string& count) {
  StNanoGrain grain;
  grain.hcpabc = sequence;
  grain.faultMode = mode;
  grain.faultCount = count;
  testing::internal::CaptureStderr();
  grain.insertFaults();
  return {grain.hcpabc, grain.faultPositions, testing::internal::GetCapturedStderr()};
}

// Twelve layers with two faults keep their length of 12, so two layers are dropped from the end.
// Each fault lands inside its own segment, and the position sets show that every slot of each
// segment is reached over 200 runs.
TEST(HcpFaults, RandomFaultsOnePerSegment) {
  Crandom::seedSource(3);
  const std::string twelve = "ABCABCABCABC";
  std::set<std::size_t> firsts, seconds;
  for (int run = 0; run < 200; ++run) {
    const auto f = faulted(twelve, 1, "2");
    ASSERT_EQ(f.sequence.size(), 12u);
    ASSERT_EQ(f.positions.size(), 2u);
    firsts.insert(f.positions[0]);
    seconds.insert(f.positions[1]);
    // Taking the inserted letters out gives the first ten letters back, and
    // each inserted letter differs from both neighbours.
    std::string rest = f.sequence;
    // The later position is erased first so that the earlier index still points at its inserted
    // letter.
    rest.erase(f.positions[1], 1);
    rest.erase(f.positions[0], 1);
    ASSERT_EQ(rest, twelve.substr(0, 10));
    for (const auto p : f.positions) {
      const char c = f.sequence[p];
      ASSERT_TRUE(c == 'a' || c == 'b' || c == 'c');
      // Inserted letters are lowercase and the original layers uppercase, so the neighbours are
      // lowered before comparing. Positions never fall at either end, so p-1 and p+1 stay in
      // range.
      ASSERT_NE(c, std::tolower(f.sequence[p - 1]));
      ASSERT_NE(c, std::tolower(f.sequence[p + 1]));
    }
  }
  EXPECT_EQ(firsts, (std::set<std::size_t>{1, 2, 3, 4}));
  EXPECT_EQ(seconds, (std::set<std::size_t>{7, 8, 9, 10}));
}

TEST(HcpFaults, CountsAndCustomFaults) {
  struct Case {
    std::string sequence;
    int mode;
    std::string count;
    Faulted expected;
  };
  const Case cases[] = {
      // Too many faults for the stack: it keeps every layer, unfaulted.
      {"ABCABCABCABC", 1, "4", {"ABCABCABCABC", {}, "WARNING: number of faults is too big\n"}},
      {"ABCABCABCABC", 2, "4", {"ABCABCABCABC", {}, "WARNING: number of faults is too big\n"}},
      {"ABCABC", 1, "0", {"ABCABC", {}, "WARNING: number of faults is equal 0; operation ignored\n"}},
      {"ABCABC", 1, "-1", {"ABCABC", {}, "WARNING: number of faults is less than 0; operation ignored\n"}},
      {"ABC", 1, "5", {"ABC", {}, "WARNING: number of faults is too big\n"}},
      // Custom faults stand in the middle of their segments.
      {"ABCABC", 2, "1", {"ABaCAB", {2}, ""}},
      {"ABABABABABAB", 2, "2", {"ABcABABAcBAB", {2, 8}, ""}},
  };
  for (const auto& c : cases) {
    const auto f = faulted(c.sequence, c.mode, c.count);
    EXPECT_EQ(f.sequence, c.expected.sequence) << c.sequence << " " << c.count;
    EXPECT_EQ(f.positions, c.expected.positions) << c.sequence << " " << c.count;
    EXPECT_EQ(f.err, c.expected.err) << c.sequence << " " << c.count;
  }
}

TEST(HcpFaults, FaultLetters) {
  // Each result is the layer letter that differs from both given letters. When the two are equal
  // the lowest other letter is used, so aa gives b and cc gives a.
  const char* const pairs[][2] = {{"ab", "c"}, {"ac", "b"}, {"aa", "b"}, {"bc", "a"},
                                  {"ba", "c"}, {"ca", "b"}, {"cb", "a"}, {"cc", "a"}};
  for (const auto& p : pairs) EXPECT_EQ(NanoGrain::faultLetter(p[0][0], p[0][1]), p[1][0]) << p[0];
  // A character that is not a layer letter yields 0.
  EXPECT_EQ(NanoGrain::faultLetter('x', 'a'), 0);
}

}  // namespace
