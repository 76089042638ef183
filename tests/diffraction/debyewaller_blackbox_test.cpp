// The Debye-Waller factor as a user meets it: two copper atoms 2.5 apart,
// their pattern with a mean-square displacement, and the G(r) made from it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// The rows of a .dat file, each a list of its numbers.
std::vector<std::vector<double>> readRows(const std::filesystem::path& path) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(gstest::readFile(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(DebyeWallerBlackBox, TwoAtomsKeepTheSelfTermAndGrHasNoFalsePeak) {
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  const double u = 0.05;
  const auto r = gstest::runScript(
      "grain\n open two.xyz\nend\n"
      "pdh\n bin 0.01\nend\n"
      "diff\n lambda 0.5\n range 2 0.05 150\n dw 0.05\n save p.dat\nend\n"
      "gr\n range 0.5 0.01 5\n save g.dat\nend\n",
      {}, {{"two.xyz", "2\nver.01\nCu 0 0 0\nCu 2.5 0 0\n"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pattern = readRows(r.dir / "p.dat");
  ASSERT_EQ(pattern.size(), 3001u);  // 2θ from 0 (extrapolated) to 150
  for (const auto& row : pattern) {
    ASSERT_EQ(row.size(), 4u);
    const double twoTheta = row[0], q = row[1], s = row[3];
    if (twoTheta < 2) continue;  // extrapolated points hold no pattern
    // S = 1 + exp(-Q²u/3) sin(Qd)/(Qd): it never strays from 1 by more than the damping.
    ASSERT_LE(std::fabs(s - 1), std::exp(-q * q * u / 3) + 1e-9) << "2θ " << twoTheta;
  }
  EXPECT_NEAR(pattern.back()[3], 1.0, 1e-4);

  // G(r): the pair at 2.5 is the highest feature; nothing below 1.8 comes near it.
  double below = 0, peak = 0;
  for (const auto& row : readRows(r.dir / "g.dat")) {
    ASSERT_EQ(row.size(), 2u);
    if (row[0] < 1.8) below = std::max(below, std::fabs(row[1]));
    if (row[0] > 2.2 && row[0] < 2.8) peak = std::max(peak, row[1]);
  }
  EXPECT_GT(peak, 0.5);
  EXPECT_LT(below, 0.2 * peak);
}

}  // namespace
