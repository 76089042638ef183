// Random-number sources over the minimal-standard linear congruential engine,
// and the probability densities used to weight grain sizes.
#pragma once
#include <cstdint>
#include <random>

class Crandom {
 public:
  double a;
  double b;
  std::minstd_rand0 engine;  // multiplier 16807, modulus 2^31 - 1

  Crandom(const double& a, const double& b);
  virtual double randNumber() = 0;
  virtual ~Crandom() = default;

  // Seed for a new engine, in 1 .. 2147483646. Every engine of the program is
  // seeded from one process-wide source that is seeded once from the clock, so
  // engines made within one clock tick still differ.
  static std::uint_fast32_t nextSeed();
  // Restarts the process-wide source from a fixed value (for tests only).
  static void seedSource(std::uint64_t value);
};

class CrandomUni : public Crandom {
 public:
  std::uniform_real_distribution<double> dist;  // canonical u in [0, 1), scaled to [a, b)
  CrandomUni(const double& a, const double& b);
  double randNumber() override;
};

class CrandomNor : public Crandom {
 public:
  std::normal_distribution<double> dist;
  CrandomNor(const double& a, const double& b);
  double randNumber() override;
};

class CrandomLogNor : public Crandom {
 public:
  std::lognormal_distribution<double> dist;
  CrandomLogNor(const double& a, const double& b);
  double randNumber() override;
};

double uniform(const double& x, const double& a, const double& b);
double normal(const double& x, const double& mu, const double& sigma);
double lognormal(const double& x, const double& mu, const double& sigma);
