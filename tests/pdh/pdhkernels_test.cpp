// Pair-counting kernels against the plain double loop: every thread count and
// both drivers give exactly its bins, also for pairs beyond the histogram.
#include "pdh/pdhkernels.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>

#include "pdh_support.h"

namespace {

// Coordinates in bin units: a lattice-like block with repeated distances, a few
// atoms far outside the histogram, and pairs exactly on bin boundaries.
Pdh::StPdhCoords mixedCoords(std::size_t n) {
  Pdh::StPdhCoords c;
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::size_t k = 0; k < n; ++k) {
    double x, y, z;
    if (k % 3 == 0) {  // on a grid of 4 bin units: distances 4, 4*sqrt(2) ...
      x = 4.0 * static_cast<double>(k % 7);
      y = 4.0 * static_cast<double>((k / 7) % 5);
      z = 4.0 * static_cast<double>(k / 35);
    } else {
      x = 60 * next() - 30;
      y = 60 * next() - 30;
      z = 60 * next() - 30;
    }
    if (k % 97 == 5) x += 1e6;  // far beyond the last bin
    c.x.push_back(x);
    c.y.push_back(y);
    c.z.push_back(z);
  }
  return c;
}

TEST(PdhKernels, EveryDriverAndThreadCountGivesThePlainBins) {
  const auto c = mixedCoords(1001);
  const std::size_t nbins = 90;
  const auto expected = pdhtest::plainCount(c.x, c.y, c.z, nbins);
  ASSERT_GT(expected[nbins], 0u) << "the fixture must reach beyond the histogram";
  const int all = omp_get_num_procs();
  for (int threads : {1, 2, 3, all, 2 * all + 1}) {
    EXPECT_EQ(Pdh::countSameOmp(c, 0, c.size(), nbins, threads), expected) << "OpenMP, threads " << threads;
    EXPECT_EQ(Pdh::countSameThreads(c, nbins, threads), expected) << "std::thread, threads " << threads;
  }
}

TEST(PdhKernels, RangesAndCrossPairs) {
  const auto c = mixedCoords(300);
  const std::size_t nbins = 70;
  auto slice = [&c](std::size_t from, std::size_t to) {
    return pdhtest::plainCount({c.x.begin() + from, c.x.begin() + to}, {c.y.begin() + from, c.y.begin() + to},
                               {c.z.begin() + from, c.z.begin() + to}, nbins);
  };
  EXPECT_EQ(Pdh::countSameOmp(c, 100, 231, nbins, 3), slice(100, 231));
  // Cross pairs are the pairs of the union less those within each part.
  auto cross = slice(100, 300);
  const auto a = slice(100, 231), b = slice(231, 300);
  for (std::size_t i = 0; i <= nbins; ++i) cross[i] -= a[i] + b[i];
  for (int threads : {1, 4}) EXPECT_EQ(Pdh::countCrossOmp(c, 100, 231, 231, 300, nbins, threads), cross);
}

// The pdh block takes one team's counters for all its counts: every count
// must leave them at 0 for the next one.
TEST(PdhKernels, OneTeamServesCountAfterCount) {
  const auto c = mixedCoords(300);
  const std::size_t nbins = 70;
  const auto all = pdhtest::plainCount(c.x, c.y, c.z, nbins);
  Pdh::StTeamCounts team(nbins, 3);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Pdh::countSameOmp(c, 0, c.size(), team), all) << "OpenMP, round " << round;
    EXPECT_EQ(Pdh::countSameThreads(c, team), all) << "std::thread, round " << round;
  }
  EXPECT_EQ(Pdh::countCrossOmp(c, 0, 1, 1, 2, team), Pdh::countSameOmp(c, 0, 2, team));
}

TEST(PdhKernels, SmallAndEmptyRanges) {
  Pdh::StPdhCoords two;
  two.x = {0.0, 4.0};
  two.y = {0.0, 0.0};
  two.z = {0.0, 0.0};
  std::vector<std::uint64_t> bin4(11, 0);
  bin4[4] = 1;
  EXPECT_EQ(Pdh::countSameOmp(two, 0, 2, 10, 8), bin4);
  EXPECT_EQ(Pdh::countSameThreads(two, 10, 8), bin4);
  EXPECT_EQ(Pdh::countSameOmp(two, 0, 1, 10, 2), std::vector<std::uint64_t>(11, 0));
  EXPECT_EQ(Pdh::countSameOmp(two, 1, 1, 10, 2), std::vector<std::uint64_t>(11, 0));
}

TEST(PdhKernels, BinIndexOfSpecialDistances) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Partners of an atom at the origin: on a boundary, just below one, the last
  // bin, exactly the length, beyond it, distances that are no number, none,
  // and distances whose squares are subnormal.
  const std::vector<double> x = {4.0,   std::nextafter(4.0, 0.0), 9.5, 10.0, 3e9, nan, inf, 0.0, 1e-160, 2.3e-162,
                                 2e-155};
  const std::vector<std::uint32_t> expected = {4, 3, 9, 10, 10, 10, 10, 0, 0, 0, 0};
  // Repeated past a vector width, so that every road sees each case.
  std::vector<double> xs, zeros(17 * x.size(), 0.0);
  for (int r = 0; r < 17; ++r) xs.insert(xs.end(), x.begin(), x.end());
  std::vector<std::uint32_t> idx(xs.size()), plain(xs.size());
  Pdh::binIndexBlock(xs.data(), zeros.data(), zeros.data(), 0, 0, 0, xs.size(), 10, idx.data());
  Pdh::binIndexPlain(xs.data(), zeros.data(), zeros.data(), 0, 0, 0, xs.size(), 10, plain.data());
  for (std::size_t k = 0; k < xs.size(); ++k) {
    EXPECT_EQ(idx[k], expected[k % x.size()]) << k;
    EXPECT_EQ(plain[k], expected[k % x.size()]) << k;
  }
}

// Squared distances within a few units in the last place of c*c, of the
// midpoints below c, and anywhere: the fast roads must agree with the plain loop
// for short histograms and long ones (the two estimates of the fast road).
TEST(PdhKernels, FastRoadsAgreeWithThePlainLoopOnBoundaries) {
  std::uint64_t state = 777;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 11;
  };
  for (std::uint32_t nbins : {3u, 100u, 8000u, 8001u, 200000u, 16777216u}) {
    const std::size_t m = 4099;  // not a multiple of the vector widths
    std::vector<double> x(m), y(m), z(m);
    for (int round = 0; round < 60; ++round) {
      for (std::size_t k = 0; k < m; ++k) {
        const double c = static_cast<double>(next() % (nbins + 2));
        double v = c;
        const int steps = static_cast<int>(next() % 9) - 4;
        for (int q = 0; q < std::abs(steps); ++q) v = std::nextafter(v, steps < 0 ? 0.0 : 1e300);
        if (k % 5 == 4) v = static_cast<double>(next() % 1000000) / 1000000.0 * (nbins + 3);
        // Split the distance over two axes now and then, so that s is not a square of a double.
        const double share = k % 3 == 0 ? 0.6 : 1.0;
        x[k] = v * share;
        y[k] = v * std::sqrt(1 - share * share);
        z[k] = k % 7 == 0 ? 0.25 : 0.0;
      }
      std::vector<std::uint32_t> fast(m), plain(m);
      Pdh::binIndexBlock(x.data(), y.data(), z.data(), 0, 0, 0, m, nbins, fast.data());
      Pdh::binIndexPlain(x.data(), y.data(), z.data(), 0, 0, 0, m, nbins, plain.data());
      ASSERT_EQ(fast, plain) << "nbins " << nbins;
    }
  }
}

}  // namespace
