// A sine made of additions, multiplications and bit operations only, so that
// it gives the same bits on every processor, in every vector width and in
// scalar code, as long as contraction into fused multiply-adds is off. The
// library sine may not: its vector variants and its per-processor scalar
// variants can differ in the last bit. Accurate to about 3 ulp for |x| below
// 2^26·π ≈ 2.1e8; beyond, the reduction loses bits (still the same ones on
// every processor).
#pragma once
#include <bit>
#include <cstdint>

__attribute__((always_inline)) inline double portableSin(double x) {
  // n = x/π rounded to the nearest integer: adding 1.5·2^52 leaves the integer in
  // the low bits of the mantissa, and its lowest bit tells whether n is odd.
  constexpr double shifter = 0x1.8p52;
  const double t = x * 0x1.45f306dc9c883p-2 + shifter;
  const double n = t - shifter;
  // r = x - n·π with π in three parts; n times each of the first two is exact
  // for |n| < 2^26, and so is the first subtraction.
  double r = x - n * 0x1.921fb54p+1;
  r = r - n * 0x1.10b461p-29;
  r = r - n * 0x1.a62633145c06ep-57;
  // sin r for |r| <= π/2: the Taylor series to degree 41 economised to degree 17
  // with Chebyshev polynomials (truncation below 2e-19), evaluated in a tree
  // (Estrin) rather than one long chain, so that vector loops overlap better.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double p01 = -0x1.5555555555554p-3 + 0x1.111111111104dp-7 * r2;
  const double p23 = -0x1.a01a01a0100e8p-13 + 0x1.71de3a510d3e6p-19 * r2;
  const double p45 = -0x1.ae64543d65534p-26 + 0x1.6123acc26b77cp-33 * r2;
  const double p67 = -0x1.ae3c309881608p-41 + 0x1.8782feed0bf91p-49 * r2;
  const double p = (p01 + p23 * r4) + (p45 + p67 * r4) * r8;
  const double s = r + r * (r2 * p);
  // sin(r + nπ) = (-1)^n sin r: move n's lowest bit into the sign bit.
  const std::uint64_t odd = std::bit_cast<std::uint64_t>(t) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(s) ^ odd);
}
