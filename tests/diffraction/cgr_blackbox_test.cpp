// gr blocks run by the program: the whole road grain -> pdh -> diff -> gr on an
// fcc grain, and gr blocks that must stop the run without writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// The scattering-factor file in the run folder keeps its warning off standard error.
std::vector<std::pair<std::string, std::string>> scatteringFile() {
  return {{"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}};
}

// Rows "r<tab>G" of a .dat file.
std::vector<std::pair<double, double>> readRows(const std::filesystem::path& path) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(gstest::readFile(path));
  double r, g;
  while (in >> r >> g) rows.emplace_back(r, g);
  return rows;
}

}  // namespace

TEST(GrBlackBox, FccGrainPeaksAtItsNeighbourDistances) {
  const double a = 4.08;
  const auto res = gstest::runScript(
      "grain\n  struct fcc\n  lp 4.08\n  atom Au\n  radius 10\n  geometry sphere\nend\n"
      "pdh\n  bin 0.01\nend\n"
      "diff\n  lambda 0.5\n  range 1 0.05 170\nend\n"
      "gr\n  range 1 0.01 6\n  wf lorch\n  save g.dat\n  save g.gr\nend\n",
      {}, scatteringFile());
  ASSERT_EQ(res.err.find("ERROR"), std::string::npos) << res.err;
  ASSERT_EQ(res.err.find("STOP"), std::string::npos) << res.err;
  const auto rows = readRows(res.dir / "g.dat");
  ASSERT_EQ(rows.size(), 501u);
  EXPECT_NEAR(rows.front().first, 1.0, 1e-12);
  EXPECT_NEAR(rows.back().first, 6.0, 1e-9);
  auto gAt = [&](std::size_t i) { return rows[i].second; };

  // The highest point of G is the nearest-neighbour distance a/sqrt(2).
  const auto top =
      std::max_element(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
  EXPECT_NEAR(top->first, a / std::sqrt(2.0), 0.03);

  // The first four neighbour shells each give a positive local maximum.
  for (double d : {a / std::sqrt(2.0), a, a * std::sqrt(1.5), a * std::sqrt(2.0)}) {
    SCOPED_TRACE(d);
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < rows.size(); ++i)
      if (std::fabs(rows[i].first - d) < 0.15 && (best == 0 || gAt(i) > gAt(best))) best = i;
    ASSERT_NE(best, 0u);
    EXPECT_NEAR(rows[best].first, d, 0.03);
    EXPECT_GT(gAt(best), 0.0);
    EXPECT_GT(gAt(best), gAt(best - 1));
    EXPECT_GT(gAt(best), gAt(best + 1));
  }

  // The .gr file holds the same rows under its header.
  const std::string gr = gstest::readFile(res.dir / "g.gr");
  EXPECT_TRUE(gr.starts_with("#ver: 01\n#title: gr data\n#numOfAtoms: ")) << gr.substr(0, 200);
  EXPECT_NE(gr.find("\n#sizeRC: 501\t2\n#range: 1 0.01 6\n#wf: lorch\n#threads: 1\n#r\tG(r)\n"), std::string::npos);
  EXPECT_TRUE(gr.ends_with(gstest::readFile(res.dir / "g.dat")));
}

TEST(GrBlackBox, BlocksThatStopTheRunWriteNothing) {
  struct Case {
    std::string script, out, err;
  };
  const std::string road =
      "grain\n  struct fcc\n  lp 4.08\n  atom Au\n  radius 6\n  geometry sphere\nend\n"
      "pdh\n  bin 0.01\nend\n"
      "diff\n  lambda 0.5\n  range 1 0.5 170\nend\n";
  const Case cases[] = {
      {"gr\n  save g.gr\nend\nprint after\n", "G(r)\n", "ERROR: diffraction data buffer is empty\nSTOP\n"},
      {road + "gr\n  range 1 0.5 0.8\n  save g.gr\nend\nprint after\n", "",
       "\nERROR: diffDataSize==0  or size<0 \nSTOP\n"},
      {road + "gr\n  range 1 0 3\n  save g.gr\nend\nprint after\n", "",
       "ERROR: the step of the r grid must be a number other than 0, range: 1 0 3\nSTOP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto res = gstest::runScript(c.script, {}, scatteringFile());
    if (!c.out.empty()) {
      EXPECT_EQ(res.out, c.out);
    }
    EXPECT_TRUE(res.err.ends_with(c.err)) << res.err;
    EXPECT_EQ(res.out.find("after"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(res.dir / "g.gr"));
  }
}
