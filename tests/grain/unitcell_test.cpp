// Unit-cell lattices: atom types from the basis names, the replication order
// and positions, type grouping, and the blocks that cannot build a cell.
#include <gtest/gtest.h>

#include "grain/unitcell.h"
#include "nanograin_support.h"

using namespace grtest;
using NanoGrain::StNanoGrain;

namespace {

using Records = std::vector<std::vector<std::string>>;

Records cellBlock(const Records& basis, const std::vector<std::string>& replicate, const Records& extra = {}) {
  // The cell vectors are (2,0,0), (0,3,0) and a tilted (0.5,0,4), so z replication also shifts x
  // by 0.5 per cell.
  Records r = {{"struct", "uc"}, {"ucp"}, {"vx", "2", "0", "0"}, {"vy", "0", "3", "0"}, {"vz", "0.5", "0", "4"}};
  r.insert(r.end(), basis.begin(), basis.end());
  r.push_back({"end"});
  // An empty replicate list omits the record altogether rather than writing a bare "replicate".
  if (!replicate.empty()) {
    std::vector<std::string> rep = {"replicate"};
    rep.insert(rep.end(), replicate.begin(), replicate.end());
    r.push_back(rep);
  }
  r.insert(r.end(), extra.begin(), extra.end());
  return r;
}

TEST(UnitCell, ReplicatesCellsInOrderWithTheirBasis) {
  StNanoGrain grain;
  const auto run = runBlock(grain, cellBlock({{"Ni", "0", "0", "0"}, {"Ni", "1", "1.5", "0"}}, {"2", "1", "1"}));
  ASSERT_TRUE(run.ok) << run.err;
  ASSERT_EQ(grain.atomTypes.size(), 1u);
  // Cell 0 then cell 1 along vx, each with its two basis atoms; one type keeps the build order.
  const double expected[][3] = {{0, 0, 0}, {1, 1.5, 0}, {2, 0, 0}, {3, 1.5, 0}};
  ASSERT_EQ(grain.atoms.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(grain.atoms[i].x, expected[i][0]);
    EXPECT_EQ(grain.atoms[i].y, expected[i][1]);
    EXPECT_EQ(grain.atoms[i].z, expected[i][2]);
    EXPECT_EQ(grain.atoms[i].id, i);
  }
}

TEST(UnitCell, EveryCellPositionAndTypesGroupedInBasisOrder) {
  StNanoGrain grain;
  const Records basis = {{"Ga", "0", "0", "0"}, {"As", "0.5", "0.75", "1"}, {"Ga", "1", "1.5", "2"}};
  const auto run = runBlock(grain, cellBlock(basis, {"3", "2", "4"}, {{"atom", "Zn"}}));
  ASSERT_TRUE(run.ok) << run.err;
  // Types come from the basis names in order of first appearance, and the declared Zn is dropped.
  ASSERT_EQ(grain.atomTypes.size(), 2u) << "declared types give way to the basis names";
  EXPECT_EQ(grain.atomTypes[0].name, "Ga");
  EXPECT_EQ(grain.atomTypes[1].name, "As");
  // 3 × 2 × 4 = 24 cells; Ga occurs twice in the basis, giving 48, and As once, giving 24.
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{48, 24}));
  expectGroupedByType(grain);
  // The set of positions per type, enumerated on its own.
  std::multiset<std::tuple<double, double, double, std::size_t>> expected, built;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 4; ++k)
        for (std::size_t b = 0; b < 3; ++b) {
          const double bx = std::stod(basis[b][1]), by = std::stod(basis[b][2]), bz = std::stod(basis[b][3]);
          // Position = i·vx + j·vy + k·vz + basis offset, and the type index is 1 only for the As
          // entry.
          expected.insert({2 * i + 0.5 * k + bx, 3 * j + by, 4 * k + bz, b == 1 ? 1u : 0u});
        }
  for (const auto& a : grain.atoms) {
    built.insert({a.x, a.y, a.z, a.typeIndex});
    EXPECT_DOUBLE_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
  }
  EXPECT_TRUE(built == expected);
}

TEST(UnitCell, ChargeOfADeclaredTypeStaysWithItsName) {
  StNanoGrain grain;
  const auto run = runBlock(grain, cellBlock({{"Zn", "0", "0", "0"}, {"Se", "1", "1", "1"}}, {"1", "1", "1"},
                                             {{"charge", "Se", "-2"}, {"atom", "Zn"}}));
  ASSERT_TRUE(run.ok) << run.err;
  ASSERT_EQ(grain.atomTypes.size(), 2u);
  // Zn got no charge record, so its charge stays empty, while Se keeps the -2 given under its
  // name.
  EXPECT_EQ(grain.atomTypes[0].charge, "");
  EXPECT_EQ(grain.atomTypes[1].name, "Se");
  EXPECT_EQ(grain.atomTypes[1].charge, "-2");
}

TEST(UnitCell, Counts) {
  struct Case {
    std::vector<std::string> replicate;
    bool ok;
    std::size_t atoms;
    std::string err;
  };
  const Case cases[] = {
      {{"3.000000", "1", "2"}, true, 6, ""},  // a variable's value
      {{"0", "4", "4"}, false, 0, "ERROR  number of atoms is 0\n"},
      {{"2", "-1", "4"}, false, 0, "ERROR  number of atoms is 0\n"},
      {{"2.5", "1", "1"}, false, 0, "ERROR  replicate counts must be whole numbers: 2.5 1 1\n"},
      {{"2", "x", "1"}, false, 0, "ERROR  replicate counts must be whole numbers: 2 x 1\n"},
      {{"100000", "100000", "1000"},
       false,
       0,
       "ERROR  unit-cell grain too large: replicate and the basis give more atoms than 1000000000\n"},
  };
  for (const auto& c : cases) {
    StNanoGrain grain;
    const auto run = runBlock(grain, cellBlock({{"Ni", "0", "0", "0"}}, c.replicate));
    EXPECT_EQ(run.ok, c.ok) << c.replicate[0];
    EXPECT_EQ(grain.atoms.size(), c.atoms) << c.replicate[0];
    EXPECT_EQ(run.err, c.err) << c.replicate[0];
  }
}

TEST(UnitCell, BlocksWithoutCellOrCounts) {
  StNanoGrain noCounts;
  auto run = runBlock(noCounts, cellBlock({{"Ni", "0", "0", "0"}}, {}, {{"radius", "10"}}));
  EXPECT_FALSE(run.ok);
  // A missing replicate record and a missing ucp sub-block fail with different messages.
  EXPECT_EQ(run.err, "ERROR  struct uc needs a replicate record with three repetition counts\n");

  StNanoGrain noCell;
  run = runBlock(noCell, {{"struct", "uc"}, {"lp", "4"}, {"radius", "10"}, {"geometry", "sphere"}, {"atom", "Ni"}});
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, "ERROR  struct uc needs a ucp sub-block with the vectors vx, vy, vz and its basis atoms\n");
}

TEST(UnitCell, WholeNumbers) {
  long long v = 0;
  // Surrounding spaces are allowed, and "-2.000000" counts as the whole number -2.
  EXPECT_TRUE(NanoGrain::wholeNumber(" 7 ", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(NanoGrain::wholeNumber("-2.000000", v));
  EXPECT_EQ(v, -2);
  // Refuses empty text, fractions, trailing characters, inf, nan, values outside long long such as
  // 1e300, and more than one number.
  for (const char* bad : {"", "1.5", "3x", "inf", "nan", "1e300", "1 2"})
    EXPECT_FALSE(NanoGrain::wholeNumber(bad, v)) << bad;
}

}  // namespace
