// The G(r) kernel on hand-made patterns: windows, weights, the transform of a
// two-atom grain against the integral it approximates, thread independence, normalisation.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "diffraction/grtransform.h"

namespace {
constexpr double pi = std::numbers::pi;

// The transform of q/s with the given window at every r.
std::vector<double> windowedG(const std::vector<double>& q, const std::vector<double>& s, CWindowFunction& w,
                              const std::vector<double>& r) {
  w.setPrm(q.back());
  std::vector<double> work(q.size()), g(r.size());
  grWeights(q.data(), s.data(), q.size(), w, work.data());
  grSineTransform(q.data(), work.data(), q.size(), r.data(), r.size(), g.data());
  return g;
}

// S(Q) of two atoms d apart, each pair counted once: 1 + (2/N) h sinc(Qd) with N = 2, h = 1.
struct TwoAtoms {
  double d = 2.5;
  double qmax = 20;
  std::vector<double> q, s;
  explicit TwoAtoms(std::size_t m) : q(m), s(m) {
    for (std::size_t j = 0; j < m; ++j) {
      q[j] = qmax * static_cast<double>(j) / static_cast<double>(m - 1);
      s[j] = 1 + (j == 0 ? 1.0 : std::sin(q[j] * d) / (q[j] * d));
    }
  }
};

// (2/pi) * integral_0^qmax Q [S(Q) - 1] w(Q) sin(Qr) dQ by Simpson's rule on a
// grid far finer than the pattern's, in long double.
double referenceG(const TwoAtoms& a, double lorchD, double r) {
  const int steps = 40000;
  const long double h = static_cast<long double>(a.qmax) / steps;
  auto f = [&](long double q) -> long double {
    if (q == 0) return 0;
    long double w = lorchD == 0 ? 1 : std::sin(lorchD * q) / (lorchD * q);
    return q * (std::sin(q * a.d) / (q * a.d)) * w * std::sin(q * r);
  };
  long double sum = f(0) + f(a.qmax);
  for (int k = 1; k < steps; ++k) sum += (k % 2 ? 4 : 2) * f(k * h);
  return static_cast<double>(2 / static_cast<long double>(pi) * sum * h / 3);
}
}  // namespace

TEST(GrWindow, LorchIsOneAtZeroAndZeroAtQmaxBoxIsOne) {
  CWindowLorch lorch;
  lorch.setPrm(20.0);
  EXPECT_EQ(lorch(0.0), 1.0);
  EXPECT_NEAR(lorch(20.0), 0.0, 1e-15);
  EXPECT_NEAR(lorch(10.0), 2 / pi, 1e-15);
  CWindowBoxCar box;
  box.setPrm(20.0);
  for (double q : {0.0, 3.0, 20.0}) EXPECT_EQ(box(q), 1.0);
  // A pattern that ends at Q = 0 gives a window of 1, not sin(inf)/inf.
  lorch.setPrm(0.0);
  EXPECT_EQ(lorch(5.0), 1.0);
}

// Three points worked out by hand: work = {0, 1/(2pi), 3/(2pi)} times the window at Q_j.
TEST(GrTransform, ThreePointPatternGivesTheHandWorkedSum) {
  const std::vector<double> q{0, 1, 2}, s{1, 2, 1}, r{0.3, 1.0, 2.7};
  CWindowBoxCar box;
  CWindowLorch lorch;
  const auto gBox = windowedG(q, s, box, r);
  const auto gLorch = windowedG(q, s, lorch, r);
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_NEAR(gBox[i], (std::sin(r[i]) + 3 * std::sin(2 * r[i])) / (2 * pi), 1e-14);
    EXPECT_NEAR(gLorch[i], (2 / pi * std::sin(r[i]) + 3 * std::sin(pi) / pi * std::sin(2 * r[i])) / (2 * pi), 1e-14);
  }
  // S = 1 everywhere: every weight is 0 and so is G.
  const auto flat = windowedG(q, {1, 1, 1}, box, r);
  for (double g : flat) EXPECT_EQ(g, 0.0);
}

TEST(GrTransform, TwoAtomGrainMatchesTheIntegralAndPeaksAtItsDistance) {
  const TwoAtoms a(20001);
  std::vector<double> r;
  for (double x = 0.5; x < 6; x += 0.25) r.push_back(x);
  CWindowBoxCar box;
  CWindowLorch lorch;
  const auto gBox = windowedG(a.q, a.s, box, r);
  const auto gLorch = windowedG(a.q, a.s, lorch, r);
  for (std::size_t i = 0; i < r.size(); ++i) {
    // With the box window the integral is closed-form:
    // (1/(pi d)) [sin(Qmax(r-d))/(r-d) - sin(Qmax(r+d))/(r+d)], Qmax/(pi d) at r = d.
    const double dm = r[i] - a.d, dp = r[i] + a.d;
    const double exact = (dm == 0 ? a.qmax : std::sin(a.qmax * dm) / dm) / (pi * a.d) -
                         std::sin(a.qmax * dp) / (dp * pi * a.d);
    EXPECT_NEAR(gBox[i], exact, 2e-3) << "r = " << r[i];
    EXPECT_NEAR(gBox[i], referenceG(a, 0, r[i]), 2e-3) << "r = " << r[i];
    EXPECT_NEAR(gLorch[i], referenceG(a, pi / a.qmax, r[i]), 2e-3) << "r = " << r[i];
  }
  for (const std::vector<double>* g : {&gBox, &gLorch}) {
    const auto peak = std::max_element(g->begin(), g->end()) - g->begin();
    EXPECT_EQ(r[peak], a.d);
  }
}

TEST(GrTransform, ResultDoesNotDependOnTheThreadCount) {
  const TwoAtoms a(3001);
  std::vector<double> r(777);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = 0.01 * static_cast<double>(i);
  CWindowLorch lorch;
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto one = windowedG(a.q, a.s, lorch, r);
  for (int threads : {2, 3, 8}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(windowedG(a.q, a.s, lorch, r), one) << threads << " threads";
  }
  omp_set_num_threads(before);
}

TEST(GrNormalize, ScalesToUnitAbsoluteSumOrRefusesAZeroSum) {
  std::vector<double> g{1, -3, 0, 4};
  ASSERT_TRUE(grNormalize(g.data(), g.size()));
  EXPECT_EQ(g, (std::vector<double>{0.125, -0.375, 0, 0.5}));

  for (std::vector<double> bad : {std::vector<double>{0, 0, 0}, std::vector<double>{1, NAN}, std::vector<double>{}}) {
    const auto before = bad;
    EXPECT_FALSE(grNormalize(bad.data(), bad.size()));
    EXPECT_EQ(bad.size(), before.size());
    for (std::size_t i = 0; i < bad.size(); ++i)
      EXPECT_EQ(std::isnan(bad[i]) ? 0.0 : bad[i], std::isnan(before[i]) ? 0.0 : before[i]);
  }
}
