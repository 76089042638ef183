// Random-number sources seeded from one process-wide clock-seeded source, and the densities.
#include "grain/crandom.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {
constexpr std::uint64_t kModulus = 2147483647ULL;

std::uint64_t clockSeed() {
  auto ns = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count());
}

// SplitMix64 state: one step per seed handed out.
std::atomic<std::uint64_t>& sourceState() {
  static std::atomic<std::uint64_t> state{clockSeed()};
  return state;
}
}  // namespace

std::uint_fast32_t Crandom::nextSeed() {
  std::uint64_t z = sourceState().fetch_add(0x9E3779B97F4A7C15ULL) + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  std::uint64_t seed = (z & 0xFFFFFFFFULL) % kModulus;
  return static_cast<std::uint_fast32_t>(seed == 0 ? 1 : seed);
}

void Crandom::seedSource(std::uint64_t value) { sourceState().store(value); }

Crandom::Crandom(const double& a_, const double& b_) : a(a_), b(b_), engine(nextSeed()) {}

CrandomUni::CrandomUni(const double& a_, const double& b_) : Crandom(a_, b_), dist(0.0, 1.0) {}
double CrandomUni::randNumber() {
  // a + (b - a) u over the canonical u in [0, 1): the same value as the
  // library's distribution on [a, b), and defined for a >= b as well, which
  // the library's distribution does not accept.
  return a + (b - a) * dist(engine);
}

CrandomNor::CrandomNor(const double& a_, const double& b_) : Crandom(a_, b_), dist(a_, b_) {}
double CrandomNor::randNumber() { return dist(engine); }

CrandomLogNor::CrandomLogNor(const double& a_, const double& b_) : Crandom(a_, b_), dist(a_, b_) {}
double CrandomLogNor::randNumber() { return dist(engine); }

double uniform(const double& x, const double& a, const double& b) { return (a <= x && x <= b) ? 1.0 : 0.0; }

double normal(const double& x, const double& mu, const double& sigma) {
  const double t = (x - mu) / sigma;
  return std::exp(-0.5 * t * t) / sigma / 2.5066282746310002;
}

double lognormal(const double& x, const double& mu, const double& sigma) {
  const double t = (std::log(x) - mu) / sigma;
  return std::exp(-0.5 * t * t) / (x * sigma * 2.5066282746310002);
}
