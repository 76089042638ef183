// Sine, cosine and exponential made of additions, multiplications and bit
// operations only, so that they give the same bits on every processor, in
// every vector width and in scalar code, as long as contraction into fused
// multiply-adds is off. The library's functions may not: their vector variants
// and their per-processor scalar variants can differ in the last bit, and
// other architectures bring other libraries. Every value that reaches a
// written pattern or G(r) goes through these.
#pragma once
#include <bit>
#include <cstdint>
#include <limits>

namespace portablemath_detail {

// sin r for |r| <= π/2: the Taylor series to degree 41 economised to degree 17
// with Chebyshev polynomials (truncation below 2e-19), evaluated in a tree
// (Estrin) rather than one long chain, so that vector loops overlap better.
__attribute__((always_inline)) inline double sinReduced(double r) {
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double p01 = -0x1.5555555555554p-3 + 0x1.111111111104dp-7 * r2;
  const double p23 = -0x1.a01a01a0100e8p-13 + 0x1.71de3a510d3e6p-19 * r2;
  const double p45 = -0x1.ae64543d65534p-26 + 0x1.6123acc26b77cp-33 * r2;
  const double p67 = -0x1.ae3c309881608p-41 + 0x1.8782feed0bf91p-49 * r2;
  const double p = (p01 + p23 * r4) + (p45 + p67 * r4) * r8;
  return r + r * (r2 * p);
}

// cos r for |r| <= π/4: 1 - r²/2 + the Taylor series from r⁴ to r¹⁶
// (truncation below 3e-18), with the rounding error of 1 - r²/2 carried into
// the sum of the small terms. The divisions are folded at compile time, each
// correctly rounded.
__attribute__((always_inline)) inline double cosReduced(double r) {
  const double z = r * r;
  double q = 1.0 / 20922789888000.0;
  q = -1.0 / 87178291200.0 + z * q;
  q = 1.0 / 479001600.0 + z * q;
  q = -1.0 / 3628800.0 + z * q;
  q = 1.0 / 40320.0 + z * q;
  q = -1.0 / 720.0 + z * q;
  q = 1.0 / 24.0 + z * q;
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * z) * q);
}

// Adding 1.5·2^52 to a value of magnitude below 2^51 rounds it to the nearest
// integer (ties to even) and leaves that integer in the low bits of the mantissa.
constexpr double kShifter = 0x1.8p52;

}  // namespace portablemath_detail

// Accurate to about 3 ulp for |x| below 2^26·π ≈ 2.1e8; beyond, the reduction
// loses bits (still the same ones on every processor).
__attribute__((always_inline)) inline double portableSin(double x) {
  using namespace portablemath_detail;
  // n = x/π rounded to the nearest integer; its lowest bit tells whether it is odd.
  const double t = x * 0x1.45f306dc9c883p-2 + kShifter;
  const double n = t - kShifter;
  // r = x - n·π with π in three parts; n times each of the first two is exact
  // for |n| < 2^26, and so is the first subtraction.
  double r = x - n * 0x1.921fb54p+1;
  r = r - n * 0x1.10b461p-29;
  r = r - n * 0x1.a62633145c06ep-57;
  // sin(r + nπ) = (-1)^n sin r: move n's lowest bit into the sign bit.
  const std::uint64_t odd = std::bit_cast<std::uint64_t>(t) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(sinReduced(r)) ^ odd);
}

// Accurate to about 2.5 ulp for |x| below 2^25·π ≈ 1.05e8, and to an ulp at
// the zero π/2; at the zeros beyond, its absolute error stays below about
// 2^-100·|x|. x is reduced by the nearest multiple of π/2 and the quarter
// period picks the sine or cosine of the rest, so the cosine is exact at 0 and
// keeps its small values near π/2, which sin(x + π/2) would round away.
__attribute__((always_inline)) inline double portableCos(double x) {
  using namespace portablemath_detail;
  // n = 2x/π rounded to the nearest integer; r = x - n·π/2 with π/2 in three
  // parts, n times each of the first two exact for |n| < 2^26.
  const double t = x * 0x1.45f306dc9c883p-1 + kShifter;
  const double n = t - kShifter;
  double r = x - n * 0x1.921fb54p+0;
  r = r - n * 0x1.10b461p-30;
  r = r - n * 0x1.a62633145c06ep-58;
  // cos(r + nπ/2) is cos r, -sin r, -cos r, sin r for n mod 4 = 0, 1, 2, 3
  // (the low bits of t hold n in two's complement).
  const std::uint64_t quarter = std::bit_cast<std::uint64_t>(t) & 3;
  const double v = (quarter & 1) != 0 ? sinReduced(r) : cosReduced(r);
  const std::uint64_t negate = ((quarter + 1) & 2) << 62;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ negate);
}

// e^x to about 1 ulp over the whole range, subnormal results included: 0 below
// about -745.13, +inf above about 709.78, a NaN for a NaN.
inline double portableExp(double x) {
  using namespace portablemath_detail;
  if (x != x) return x + x;
  if (x > 709.8) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  // k = x/ln 2 rounded to the nearest integer, r = x - k·ln 2 with ln 2 in two
  // parts; k times the first, of 32 significant bits, is exact for |k| < 2^21,
  // so |r| <= ln 2 / 2 with an error far below an ulp of e^r.
  const double t = x * 0x1.71547652b82fep0 + kShifter;
  const double k = t - kShifter;
  const double r = (x - k * 0x1.62e42feep-1) - k * 0x1.a39ef35793c76p-33;
  // e^r by its Taylor series to degree 13: the remainder is below 5e-18 for
  // |r| <= ln 2 / 2. The divisions are folded at compile time, correctly rounded.
  double p = 1.0 / 6227020800.0;
  p = 1.0 / 479001600.0 + r * p;
  p = 1.0 / 39916800.0 + r * p;
  p = 1.0 / 3628800.0 + r * p;
  p = 1.0 / 362880.0 + r * p;
  p = 1.0 / 40320.0 + r * p;
  p = 1.0 / 5040.0 + r * p;
  p = 1.0 / 720.0 + r * p;
  p = 1.0 / 120.0 + r * p;
  p = 1.0 / 24.0 + r * p;
  p = 1.0 / 6.0 + r * p;
  p = 0.5 + r * p;
  const double y = 1.0 + (r + (r * r) * p);
  // y·2^k in two exact steps of 2^k1 and 2^k2 (k = k1 + k2, both within the
  // normal exponents for -1075 <= k <= 1025): only the last product rounds,
  // once, when the result is subnormal or overflows.
  const auto ki = static_cast<std::int64_t>(k);
  const std::int64_t k1 = ki / 2;
  const std::int64_t k2 = ki - k1;
  const double s1 = std::bit_cast<double>(static_cast<std::uint64_t>(k1 + 1023) << 52);
  const double s2 = std::bit_cast<double>(static_cast<std::uint64_t>(k2 + 1023) << 52);
  return y * s1 * s2;
}
