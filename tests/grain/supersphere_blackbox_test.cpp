// Grain blocks that cut sc, bcc and fcc cubes to supersphere shapes: the kept
// atoms, their centring and the shape description, against sites enumerated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "support/runner.h"

namespace {

struct Site {
  double x, y, z;
};

// The cube a grain block builds for lp 4 and radius 8: corners -8 .. 8 and,
// per corner, the lattice's shifted sites (which reach one step farther up).
std::vector<Site> cubeSites(const std::string& structure) {
  // Cell offsets in units of the lattice parameter 4: sc keeps only the corner, bcc adds the body
  // centre and fcc adds three face centres.
  std::vector<Site> cell = {{0, 0, 0}};
  if (structure == "bcc") cell.push_back({2, 2, 2});
  if (structure == "fcc") cell.insert(cell.end(), {{2, 2, 0}, {2, 0, 2}, {0, 2, 2}});
  std::vector<Site> sites;
  // i, j and k run from -2 to 2, so the corners lie at -8 .. 8 in steps of 4: 125 corners, each
  // with 1, 2 or 4 sites, and shifted sites reaching 10 on an axis.
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j)
      for (int k = -2; k <= 2; ++k)
        for (const auto& s : cell) sites.push_back({4.0 * i + s.x, 4.0 * j + s.y, 4.0 * k + s.z});
  return sites;
}

// S = sum over directions d of |d . (x/a, y/b, z/c)|^p, for each shape family.
using Directions = std::vector<Site>;
// With p = 2 and a = b = c = 1 the cubic sum is x² + y² + z², so that shape is an ordinary ball.
const Directions cubicDirs = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const Directions octDirs = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};
const Directions dodDirs = {{1, 1, 0}, {1, -1, 0}, {0, 1, 1}, {0, 1, -1}, {1, 0, 1}, {1, 0, -1}};

// Projects the point onto each direction and adds |projection|^p; for example octDirs at (1, 0, 0)
// gives four terms of 1, so 4 whatever p is.
double powerSum(const Directions& dirs, const Site& s, double p) {
  double sum = 0;
  for (const auto& d : dirs) sum += std::pow(std::fabs(d.x * s.x + d.y * s.y + d.z * s.z), p);
  return sum;
}

struct Shape {
  std::string geometryLine;  // the block's geometry record
  std::string description;   // after "#shapeParams: "; R is a placeholder "@"
  // The exponent applies both to every term and to R in the final comparison.
  double p;
  // Divisors that stretch the shape along each axis; positions are divided by them before any
  // projection.
  double a = 1, b = 1, c = 1;
  double w1 = 0, w2 = 0;  // weights of the octahedral and dodecahedral sums, or -1 alone
  Directions dirs;        // for a single family
};

// Compares the sum with R^p instead of taking a root, and uses <= so sites exactly on the surface
// are kept; an empty direction list selects the polyhedral mix of cubic, weighted octahedral and
// weighted dodecahedral sums.
bool inside(const Shape& shape, const Site& raw, double R) {
  const Site s{raw.x / shape.a, raw.y / shape.b, raw.z / shape.c};
  double sum;
  if (shape.dirs.empty())
    sum = powerSum(cubicDirs, s, shape.p) + shape.w1 * powerSum(octDirs, s, shape.p) +
          shape.w2 * powerSum(dodDirs, s, shape.p);
  else sum = powerSum(shape.dirs, s, shape.p);
  return sum <= std::pow(R, shape.p);
}

// Default stream formatting with six significant digits; the expected strings are compared
// verbatim with the file's atom lines, so this must format positions the same way the file does.
std::string fmt(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// "%f" gives six decimals, so an R of 8.4 becomes "8.400000", as the description expects.
std::string fixed6(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// The atom lines of an .xyz file without their type names, sorted.
std::vector<std::string> positions(const std::string& xyz) {
  std::istringstream in(xyz);
  std::string line;
  // The first two .xyz lines hold the atom count and a comment line, not atoms.
  std::getline(in, line);
  std::getline(in, line);
  std::vector<std::string> out;
  while (std::getline(in, line)) out.push_back(line.substr(line.find('\t') + 1));
  // Sorting makes the comparison independent of the order in which atoms are written.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(SuperSphereGrains, CubesAreCentredMeasuredAndCut) {
  // For the poly line, p is 4 and (a,b) = (1.5, 3), so the weights are 1/1.5^4 and 1/3^4, and 1.5
  // is the z divisor.
  const Shape shapes[] = {
      {"geometry cubic 2", "cubic structure (R,p)=(@,2.000000)", 2, 1, 1, 1, 0, 0, cubicDirs},
      {"geometry cubic 6 1 1 2", "cubic structure (R,p,a,b,c)=(@,6.000000,1.000000,1.000000,2.000000)", 6, 1, 1, 2, 0,
       0, cubicDirs},
      {"geometry cubic 30", "cubic structure (R,p)=(@,30.000000)", 30, 1, 1, 1, 0, 0, cubicDirs},
      {"geometry oct 9", "octahedral structure (R,p)=(@,9.000000)", 9, 1, 1, 1, 0, 0, octDirs},
      {"geometry dod 7.5", "dodecahedral structure (R,p)=(@,7.500000)", 7.5, 1, 1, 1, 0, 0, dodDirs},
      {"geometry poly 4 1.5 3 1 1 1.5",
       "polyhedral structure (R,p,a,b,c)=(@,4.000000,1.000000,1.000000,1.500000), (a,b)=(1.500000,3.000000)",
       4,
       1,
       1,
       1.5,
       1 / std::pow(1.5, 4),
       1 / std::pow(3, 4),
       {}},
  };
  for (const std::string structure : {"sc", "bcc", "fcc"}) {
    // Centre the enumerated cube the way the program must: by the mean position.
    auto sites = cubeSites(structure);
    Site mean{0, 0, 0};
    for (const auto& s : sites) mean = {mean.x + s.x, mean.y + s.y, mean.z + s.z};
    const double n = static_cast<double>(sites.size());
    // For sc the cube is symmetric and the mean is 0; for bcc and fcc the shifted sites pull the
    // mean to 1 on each axis, so the largest coordinate becomes 10 - 1 = 9.
    mean = {mean.x / n, mean.y / n, mean.z / n};
    double xmax = -1e300, ymax = -1e300, zmax = -1e300;
    for (auto& s : sites) {
      s = {s.x - mean.x, s.y - mean.y, s.z - mean.z};
      xmax = std::max(xmax, s.x), ymax = std::max(ymax, s.y), zmax = std::max(zmax, s.z);
    }
    // R is 5 % beyond the smallest positive extent: 8.4 for sc and 9.45 for bcc and fcc.
    const double R = 1.05 * std::min({xmax, ymax, zmax});
    EXPECT_EQ(R, structure == "sc" ? 8.4 : 1.05 * 9) << structure;

    for (const auto& shape : shapes) {
      std::vector<std::string> expected;
      for (const auto& s : sites)
        if (inside(shape, s, R)) expected.push_back(fmt(s.x) + "\t" + fmt(s.y) + "\t" + fmt(s.z));
      std::sort(expected.begin(), expected.end());
      // Each shape must cut the cube to something nontrivial: more than one atom, and no more than
      // all the sites.
      ASSERT_GT(expected.size(), 1u);
      ASSERT_LE(expected.size(), sites.size());

      const auto run = gstest::runScript("grain\n  struct " + structure + "\n  atom Fe\n  lp 4\n  radius 8\n  " +
                                         shape.geometryLine + "\n  save g.xyz\n  printPrm\nend\n");
      const std::string what = structure + " / " + shape.geometryLine;
      EXPECT_EQ(run.status, 0) << what << run.err;
      std::string description = shape.description;
      // Fills the "@" placeholder with R in the program's six-decimal format.
      description.replace(description.find('@'), 1, fixed6(R));
      // The description must fill a whole output line, which the surrounding newlines enforce.
      EXPECT_NE(run.out.find("\n#shapeParams: " + description + "\n"), std::string::npos) << what << run.out;
      EXPECT_NE(run.out.find("\n#totalNumberOfAtoms: " + std::to_string(expected.size()) + "\n"), std::string::npos)
          << what << run.out;
      EXPECT_EQ(positions(gstest::readFile(run.dir / "g.xyz")), expected) << what;
    }
  }
}

TEST(SuperSphereGrains, ShapeSettingsThatCannotMakeAShapeEndTheBlock) {
  // Cubic takes one or four numbers, every number must be positive, and dod takes p alone; a
  // rejected line must stop the block before save writes g.xyz.
  const std::pair<std::string, std::string> cases[] = {
      {"geometry cubic 6 1 2",
       "ERROR  supersphere cubic takes the exponent p alone or p and three divisors a b c, got:  6 1 2\n"},
      {"geometry cubic 6 1 0 2", "ERROR  supersphere parameters must be positive numbers, got:  6 1 0 2\n"},
      {"geometry oct 0", "ERROR  supersphere parameters must be positive numbers, got:  0\n"},
      {"geometry dod 8 1 1 2", "ERROR  supersphere dod takes the exponent p alone, got:  8 1 1 2\n"},
  };
  for (const auto& [line, message] : cases) {
    const auto run =
        gstest::runScript("grain\n  struct sc\n  atom Fe\n  lp 4\n  radius 8\n  " + line + "\n  save g.xyz\nend\n");
    EXPECT_NE(run.err.find(message), std::string::npos) << line << "\n" << run.err;
    EXPECT_FALSE(std::filesystem::exists(run.dir / "g.xyz")) << line;
  }
}
