// The portable sine, cosine and exponential against the library's long-double
// functions: within a few units in the last place over wide ranges, and exact
// where a value is exact.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "diffraction/portablemath.h"

namespace {

// |v - ref| in units in the last place of the double nearest ref.
double ulps(double v, long double ref) {
  const double r = std::fabs(static_cast<double>(ref));
  const double ulp = r == 0.0 ? std::numeric_limits<double>::denorm_min()
                              : std::nextafter(r, std::numeric_limits<double>::infinity()) - r;
  return static_cast<double>(std::fabs(static_cast<long double>(v) - ref) / ulp);
}

struct Range {
  double lo, hi, maxUlps;
};

template <class Fn, class Ref>
void expectWithin(const Range& range, Fn fn, Ref ref, const char* name) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> pick(range.lo, range.hi);
  double worst = 0.0, at = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double x = pick(random);
    const double e = ulps(fn(x), ref(static_cast<long double>(x)));
    if (e > worst) {
      worst = e;
      at = x;
    }
  }
  EXPECT_LE(worst, range.maxUlps) << name << " on [" << range.lo << ", " << range.hi << "] at " << at;
}

TEST(PortableMath, SineAndCosineStayWithinAFewUlps) {
  const Range ranges[] = {{-1e-8, 1e-8, 3}, {-1, 1, 3},     {0, 1.5708, 3}, {0, 3.1416, 3},
                          {-100, 100, 3},   {-1e4, 1e4, 3}, {-1e8, 1e8, 3}};
  for (const Range& r : ranges) {
    expectWithin(r, portableSin, sinl, "sin");
    expectWithin(r, portableCos, cosl, "cos");
  }
}

// Near the zeros of the cosine the reduction by π/2 in three parts keeps an
// absolute error of about 2^-110·|x|; at the one zero below π, where the
// polarisation factor needs it, the relative error stays below an ulp.
TEST(PortableMath, CosineNearItsZeros) {
  for (int n = 0; n < 1000; ++n) {
    double x = (n + 0.5) * 3.14159265358979323846;
    for (int step = 0; step < 4; ++step, x = std::nextafter(x, 0.0)) {
      const long double ref = cosl(static_cast<long double>(x));
      if (n == 0) {
        EXPECT_LE(ulps(portableCos(x), ref), 1.0) << x;
      }
      EXPECT_LE(std::fabs(static_cast<long double>(portableCos(x)) - ref), 0x1p-100L * x) << x;
    }
  }
}

TEST(PortableMath, ExponentialStaysWithinAnUlpSubnormalsIncluded) {
  const Range ranges[] = {{-1e-10, 1e-10, 1}, {-1, 1, 1},       {-50, 0, 1},
                          {-708, 709.78, 1},  {700, 709.78, 1}, {-745.1, -708.4, 1}};
  for (const Range& r : ranges) expectWithin(r, portableExp, expl, "exp");
}

TEST(PortableMath, ExactValuesAndSpecialCases) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  EXPECT_EQ(bits(portableSin(0.0)), bits(0.0));
  EXPECT_EQ(portableSin(1e-300), 1e-300);
  EXPECT_EQ(portableCos(0.0), 1.0);
  EXPECT_EQ(portableCos(-0.0), 1.0);
  EXPECT_EQ(portableCos(1e-9), 1.0);
  EXPECT_EQ(portableCos(std::numbers::pi), -1.0);
  for (double x : {inf, -inf, std::nan("")}) {
    EXPECT_TRUE(std::isnan(portableSin(x))) << x;
    EXPECT_TRUE(std::isnan(portableCos(x))) << x;
  }
  EXPECT_EQ(portableExp(0.0), 1.0);
  EXPECT_EQ(portableExp(-0.0), 1.0);
  EXPECT_EQ(portableExp(1e-300), 1.0);
  EXPECT_EQ(portableExp(-745.13), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(bits(portableExp(-745.2)), bits(0.0));
  EXPECT_EQ(bits(portableExp(-1e300)), bits(0.0));
  EXPECT_EQ(bits(portableExp(-inf)), bits(0.0));
  EXPECT_LE(ulps(portableExp(709.78), expl(static_cast<long double>(709.78))), 1.0);
  EXPECT_EQ(portableExp(709.79), inf);
  EXPECT_EQ(portableExp(1e300), inf);
  EXPECT_EQ(portableExp(inf), inf);
  EXPECT_TRUE(std::isnan(portableExp(std::nan(""))));
}

}  // namespace
