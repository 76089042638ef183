// Supersphere shapes, the bounding box, centring and the supersphere cut of a grain.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "grain/csupersphere.h"

using namespace NanoGrain;

namespace {

// Fills r2 as the squared distance from the origin, which the code under test keeps updated after
// moves.
StAtom atomAt(double x, double y, double z, std::size_t id = 0) {
  StAtom a;
  a.x = x, a.y = y, a.z = z, a.r2 = x * x + y * y + z * z, a.id = id;
  return a;
}

}  // namespace

TEST(SuperSphere, DescriptionsNameShapeAndParameters) {
  struct Case {
    std::unique_ptr<CSuperSphere> shape;
    std::string description;
  };
  // The constructors take the exponent before R, while the description lists R first; for
  // polyhedral the trailing (a,b) pair holds the octahedral and dodecahedral bases, apart from the
  // optional divisors.
  Case cases[] = {
      {std::make_unique<CCubic>("cubic structure", 8, 10), "cubic structure (R,p)=(10.000000,8.000000)"},
      {std::make_unique<CCubic>("cubic structure", 8, 10, 1, 1, 2),
       "cubic structure (R,p,a,b,c)=(10.000000,8.000000,1.000000,1.000000,2.000000)"},
      {std::make_unique<COctahedral>("octahedral structure", 1.5, 7.25),
       "octahedral structure (R,p)=(7.250000,1.500000)"},
      {std::make_unique<CPolyhedral>(4, 12.5, 1.5, 2),
       "polyhedral structure (R,p)=(12.500000,4.000000), (a,b)=(1.500000,2.000000)"},
      {std::make_unique<CPolyhedral>(4, 12.5, 1.5, 2, 1, 2, 3),
       "polyhedral structure (R,p,a,b,c)=(12.500000,4.000000,1.000000,2.000000,3.000000), (a,b)=(1.500000,2.000000)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shape->description, c.description);
    // Exact equality, so the cached Rp must come from std::pow(R, p) itself.
    EXPECT_EQ(c.shape->Rp, std::pow(c.shape->R, c.shape->p));
  }
  CPolyhedral poly(4, 12.5, 1.5, 2);
  EXPECT_EQ(poly.invQ1p, 1 / std::pow(1.5, 4));
  // For CPolyhedral(4, 12.5, 1.5, 2) the weights are 1/1.5^4 and 1/2^4 = 1/16.
  EXPECT_EQ(poly.invQ2p, 1 / 16.0);
}

// Every pair of cases brackets a surface point: (3, 4, 0) lies exactly at radius 5, (0.5, 0.5,
// 0.5) sums to exactly 3 for oct, and the 60th power makes the cube nearly sharp, so (4.9, 4.9,
// 4.9) gives about 3·0.98^60 ≈ 0.89 of R^p.
TEST(SuperSphere, InsideTestsIncludeTheSurface) {
  CCubic ball("c", 2, 5);
  COctahedral oct("o", 1, 3);    // along an axis the sum is 4|x|
  CDodecahedral dod("d", 1, 6);  // (1,1,0) sums to 6, along an axis 4|x|
  CCubic cube("c", 60, 5);
  // With c = 2 and R = 10 the shape reaches 20 along z but only 10 along x and y.
  CCubic stretched("c", 8, 10, 1, 1, 2);
  CPolyhedral poly(1, 10, 2, 4);  // (x,0,0): |x| + 4|x|/2 + 4|x|/4 = 4|x|
  struct Case {
    CSuperSphere& shape;
    double x, y, z;
    bool inside;
  };
  const Case cases[] = {
      {ball, 3, 4, 0, true},         {ball, 0, -3, -4, true},        {ball, 3, 4, 0.01, false},
      {oct, 0.75, 0, 0, true},       {oct, 0, -0.75, 0, true},       {oct, 0.76, 0, 0, false},
      {oct, 0.5, 0.5, 0.5, true},    {oct, 0.5, 0.5, 0.51, false},   {dod, 1, 1, 0, true},
      {dod, 0, -1, 1, true},         {dod, 1.01, 1, 0, false},       {dod, 1.5, 0, 0, true},
      {cube, 4.9, 4.9, 4.9, true},   {cube, -4.9, 4.9, -4.9, true},  {cube, 5.1, 0, 0, false},
      {stretched, 0, 0, 19.9, true}, {stretched, 19.9, 0, 0, false}, {stretched, 0, 10, 0, true},
      {poly, 2.5, 0, 0, true},       {poly, 0, 0, -2.5, true},       {poly, 2.6, 0, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.shape.isValid(c.x, c.y, c.z), c.inside) << c.shape.name << " " << c.x << " " << c.y << " " << c.z;
}

// The grid is integer and 4.3² = 18.49 is not an integer, so no grid point falls on the surface
// and rounding cannot flip a case.
TEST(SuperSphere, SquareExponentKeepsExactlyTheBall) {
  CCubic ball("c", 2, 4.3);
  for (int i = -6; i <= 6; ++i)
    for (int j = -6; j <= 6; ++j)
      for (int k = -6; k <= 6; ++k)
        EXPECT_EQ(ball.isValid(i, j, k), i * i + j * j + k * k <= 4.3 * 4.3) << i << " " << j << " " << k;
}

TEST(SuperSphere, ShapesAreSymmetricUnderSignChangesForOddAndFractionalExponents) {
  for (double p : {1.0, 1.5, 3.0, 7.0}) {
    for (const auto& point : {StVector{0.3, 1.1, -2.7}, StVector{2.2, -0.4, 0.9}}) {
      const double o = octahedralSum(point.x, point.y, point.z, p);
      const double d = dodecahedralSum(point.x, point.y, point.z, p);
      // The three low bits of signs choose which coordinates to negate, giving all eight sign
      // patterns; a flip only reorders the absolute terms, so near-equality allows for the changed
      // summation order.
      for (int signs = 0; signs < 8; ++signs) {
        const double X = signs & 1 ? -point.x : point.x;
        const double Y = signs & 2 ? -point.y : point.y;
        const double Z = signs & 4 ? -point.z : point.z;
        EXPECT_DOUBLE_EQ(octahedralSum(X, Y, Z, p), o) << p << " " << signs;
        EXPECT_DOUBLE_EQ(dodecahedralSum(X, Y, Z, p), d) << p << " " << signs;
      }
    }
  }
}

TEST(StMinMax, BoxOfAtomsAndOfAnEmptyList) {
  StMinMax box;
  box.searchForMinMax({atomAt(1, -2, 3), atomAt(-4, 5, 0.5), atomAt(2, 0, -6)});
  EXPECT_EQ((std::vector<double>{box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax}),
            (std::vector<double>{-4, 2, -2, 5, -6, 3}));
  // getMaxAbs is the largest maximum, getMinAbs the smallest minimum, and getMinPos the smallest
  // of the three maxima, here min(2, 5, 3) = 2.
  EXPECT_EQ(box.getMaxAbs(), 5);
  EXPECT_EQ(box.getMinAbs(), -6);
  EXPECT_EQ(box.getMinPos(), 2);

  // A new search resets the box, so an empty list leaves +inf minima and -inf maxima, not the
  // previous values.
  box.searchForMinMax({});
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ((std::vector<double>{box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax}),
            (std::vector<double>{inf, -inf, inf, -inf, inf, -inf}));
}

TEST(GrainCentering, MeanIsTheSameBitForBitForEveryThreadCount) {
  std::vector<StAtom> atoms;
  for (std::size_t i = 0; i < 50000; ++i) {
    const double t = static_cast<double>(i);
    // Coordinates range from about 1e6 (the z of atom 0) down to small values, so sums grouped
    // differently per thread would round differently.
    atoms.push_back(atomAt(std::sin(t) * 1e3 + 0.1, std::cos(t * 0.7) * 17.3, t * 1e-3 + 1e6 / (t + 1)));
  }
  // The thread count is process-wide; later tests get back the one they started with.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const StVector first = meanPosition(atoms);
  for (int threads : {2, 3, 5, 8}) {
    omp_set_num_threads(threads);
    const StVector mean = meanPosition(atoms);
    EXPECT_EQ(mean.x, first.x) << threads;
    EXPECT_EQ(mean.y, first.y) << threads;
    EXPECT_EQ(mean.z, first.z) << threads;
  }
  omp_set_num_threads(saved);
  // An empty list gives 0, not a division by zero.
  EXPECT_EQ(meanPosition({}).x, 0);
}

TEST(GrainCentering, MovesTheMeanToTheOriginAndUpdatesR2) {
  StNanoGrain g;
  // The thread setting is a string that grainCentering applies process-wide, as the check after
  // the call shows.
  g.threads = "3";
  g.atoms = {atomAt(1, 2, 3), atomAt(3, 2, 1), atomAt(5, 2, 8)};
  g.grainCentering();
  EXPECT_EQ(omp_get_max_threads(), 3);
  // The mean of the three atoms is (3, 2, 4), so each expected position is the atom minus that
  // mean.
  const StVector expected[] = {{-2, 0, -1}, {0, 0, -3}, {2, 0, 4}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(g.atoms[i].x, expected[i].x);
    EXPECT_DOUBLE_EQ(g.atoms[i].y, expected[i].y);
    EXPECT_DOUBLE_EQ(g.atoms[i].z, expected[i].z);
    const auto& a = g.atoms[i];
    EXPECT_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
  }
}

namespace {

// A simple-cubic cube of lattice parameter 4 from 0 to 16 on each axis, far
// from the origin, so the cut has to centre it first (to -8 .. 8, R = 8.4).
void fillOffsetCube(StNanoGrain& g) {
  g.atoms.clear();
  std::size_t id = 0;
  // Ids follow i, j, k order, so id = 25i + 5j + k, the same order in which the test later walks
  // the centred cube.
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j)
      for (int k = 0; k <= 4; ++k) g.atoms.push_back(atomAt(4.0 * i, 4.0 * j, 4.0 * k, id++));
}

}  // namespace

TEST(BuildSuperSphere, CentresMeasuresAndCutsEveryShape) {
  // After centring, the 0 .. 16 cube spans -8 .. 8, so R is 1.05 × 8 = 8.4.
  const double R = 1.05 * 8;
  using Inside = std::function<bool(double, double, double)>;
  auto pw = [](double t, double p) { return std::pow(std::fabs(t), p); };
  struct Case {
    std::string geometry, params, description;
    Inside inside;
  };
  const Case cases[] = {
      {"cubic", " 2", "cubic structure (R,p)=(8.400000,2.000000)",
       [&](double x, double y, double z) { return x * x + y * y + z * z <= R * R; }},
      {"cubic", " 8 1 1 2", "cubic structure (R,p,a,b,c)=(8.400000,8.000000,1.000000,1.000000,2.000000)",
       [&](double x, double y, double z) { return pw(x, 8) + pw(y, 8) + pw(z / 2, 8) <= std::pow(R, 8); }},
      {"oct", " 9", "octahedral structure (R,p)=(8.400000,9.000000)",
       [&](double x, double y, double z) {
         return pw(x + y + z, 9) + pw(-x + y + z, 9) + pw(x - y + z, 9) + pw(x + y - z, 9) <= std::pow(R, 9);
       }},
      {"dod", " 7.5", "dodecahedral structure (R,p)=(8.400000,7.500000)",
       [&](double x, double y, double z) {
         return pw(x + y, 7.5) + pw(x - y, 7.5) + pw(y + z, 7.5) + pw(y - z, 7.5) + pw(x + z, 7.5) + pw(x - z, 7.5) <=
                std::pow(R, 7.5);
       }},
      {"poly", " 2 1.5 3 1 1 1",
       "polyhedral structure (R,p,a,b,c)=(8.400000,2.000000,1.000000,1.000000,1.000000), (a,b)=(1.500000,3.000000)",
       [&](double x, double y, double z) {
         const double cube = x * x + y * y + z * z;
         const double oct = pw(x + y + z, 2) + pw(-x + y + z, 2) + pw(x - y + z, 2) + pw(x + y - z, 2);
         const double dod = pw(x + y, 2) + pw(x - y, 2) + pw(y + z, 2) + pw(y - z, 2) + pw(x + z, 2) + pw(x - z, 2);
         return cube + oct / 2.25 + dod / 9 <= R * R;
       }},
  };
  for (const auto& c : cases) {
    StNanoGrain g;
    fillOffsetCube(g);
    g.geometry = c.geometry;
    g.geometryParams = c.params;
    g.buildSuperSphere();
    ASSERT_NE(g.shape, nullptr) << c.geometry;
    EXPECT_EQ(g.shape->description, c.description);
    std::vector<std::size_t> expectedIds;
    std::size_t id = 0;
    // Walks the centred positions in the same order as fillOffsetCube, so the kept atoms must keep
    // their build order for the id lists to match.
    for (int i = -2; i <= 2; ++i)
      for (int j = -2; j <= 2; ++j)
        for (int k = -2; k <= 2; ++k, ++id)
          if (c.inside(4.0 * i, 4.0 * j, 4.0 * k)) expectedIds.push_back(id);
    std::vector<std::size_t> ids;
    for (const auto& a : g.atoms) {
      ids.push_back(a.id);
      EXPECT_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
    }
    EXPECT_EQ(ids, expectedIds) << c.geometry << c.params;
    // The cut must drop some of the 125 atoms but keep more than one.
    EXPECT_LT(ids.size(), 125u) << c.geometry << c.params;
    EXPECT_GT(ids.size(), 1u) << c.geometry << c.params;
  }
}

TEST(BuildSuperSphere, RefusesIncompleteOrNonPositiveParameters) {
  // Cubic needs one or four numbers, poly six, and oct and dod take p alone; zero or negative
  // values are refused as well.
  const std::pair<std::string, std::string> cases[] = {
      {"cubic", ""},
      {"cubic", " 8 1"},
      {"cubic", " 8 1 1"},
      {"cubic", " 0"},
      {"cubic", " -2"},
      {"cubic", " 8 1 0 1"},
      {"oct", ""},
      {"poly", " 4 1 1 1 1"},
      {"poly", " 4 0 1 1 1 1"},
      {"poly", " 4 1 1 1 -1 1"},
      {"oct", " 8 1 1 2"},
      {"dod", " 8 2"},
  };
  for (const auto& [geometry, params] : cases) {
    StNanoGrain g;
    fillOffsetCube(g);
    g.geometry = geometry;
    g.geometryParams = params;
    try {
      g.buildSuperSphere();
      ADD_FAILURE() << geometry << params << " was accepted";
    } catch (const GrainError& e) {
      EXPECT_NE(e.text.find(" supersphere "), std::string::npos) << e.text;
      // The message must quote the given parameters, or say "no shape parameters" when the string
      // is empty.
      EXPECT_NE(e.text.find(params.empty() ? "no shape parameters" : params), std::string::npos) << e.text;
    }
    // A refused shape leaves the grain's atoms untouched.
    EXPECT_EQ(g.atoms.size(), 125u) << geometry << params;
  }
}
