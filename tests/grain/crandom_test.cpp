// Random-number sources, densities and element tables.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "grain/crandom.h"
#include "base/elements.h"

// Two generators built one after the other must give different first draws. Reseeding the shared
// source with the same number must make later generators repeat each other draw for draw. Every
// seed handed out must lie between 1 and 2147483646, the nonzero values below the modulus of
// std::minstd_rand0.
TEST(Crandom, GeneratorsMadeTogetherDifferAndAFixedSourceRepeats) {
  CrandomUni first(0, 1), second(0, 1);
  EXPECT_NE(first.randNumber(), second.randNumber());

  Crandom::seedSource(42);
  CrandomNor a(0, 1);
  Crandom::seedSource(42);
  CrandomNor b(0, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.randNumber(), b.randNumber());

  for (int i = 0; i < 1000; ++i) {
    const auto seed = Crandom::nextSeed();
    ASSERT_GE(seed, 1u);
    ASSERT_LE(seed, 2147483646u);
  }
}

TEST(Crandom, UniformMatchesTheLibraryDistributionOnItsBounds) {
  CrandomUni gen(2.0, 5.0);
  // Copying the engine before any draw lets the library distribution replay the same stream, so
  // each of the 100 values must match exactly.
  std::minstd_rand0 engine = gen.engine;
  std::uniform_real_distribution<double> library(2.0, 5.0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(gen.randNumber(), library(engine));

  // Equal bounds always give that bound. Reversed bounds must still give values in (2, 5].
  CrandomUni equal(3.5, 3.5);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(equal.randNumber(), 3.5);
  CrandomUni reversed(5.0, 2.0);
  for (int i = 0; i < 100; ++i) {
    const double v = reversed.randNumber();
    EXPECT_TRUE(v > 2.0 && v <= 5.0) << v;
  }
}

TEST(Crandom, LognormalIsExpOfNormal) {
  Crandom::seedSource(7);
  CrandomLogNor log(0.5, 0.25);
  // A copy of the engine replays the normal draws z, so each value must equal exp(0.5 + 0.25 z).
  std::minstd_rand0 engine = log.engine;
  std::normal_distribution<double> z(0.0, 1.0);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(log.randNumber(), std::exp(0.5 + 0.25 * z(engine)), 1e-12);
}

TEST(Densities, ValuesAtKnownPoints) {
  // With bounds 1 and 2 the density is 1 at both ends, so both ends count as inside. A point
  // outside, or reversed bounds, gives 0.
  EXPECT_EQ(uniform(1.0, 1.0, 2.0), 1.0);
  EXPECT_EQ(uniform(2.0, 1.0, 2.0), 1.0);
  EXPECT_EQ(uniform(2.5, 1.0, 2.0), 0.0);
  EXPECT_EQ(uniform(1.5, 2.0, 1.0), 0.0);
  const double peak = 1.0 / std::sqrt(2.0 * M_PI);
  EXPECT_NEAR(normal(3.0, 3.0, 1.0), peak, 1e-15);
  // normal(1, 0, 2) is exp(-1/(2*4)) = exp(-0.125) times the peak, divided by sigma 2. lognormal
  // at e with mu 0 and sigma 1 has ln e = 1, so it is exp(-0.5) times the peak, divided by e.
  EXPECT_NEAR(normal(1.0, 0.0, 2.0), std::exp(-0.125) * peak / 2.0, 1e-15);
  EXPECT_NEAR(lognormal(1.0, 0.0, 1.0), peak, 1e-15);
  EXPECT_NEAR(lognormal(std::exp(1.0), 0.0, 1.0), std::exp(-0.5) * peak / std::exp(1.0), 1e-15);
}

TEST(Elements, TablesAreIndependent) {
  // Both tables map element names to text values and have their own sizes: 16 masses and 6 entries
  // in xrad.
  EXPECT_EQ(Elements::xrad.at("Fe"), "1.936");
  EXPECT_EQ(Elements::mass.at("Fe"), "55.845");
  EXPECT_EQ(Elements::mass.size(), 16u);
  EXPECT_EQ(Elements::xrad.size(), 6u);
  EXPECT_EQ(Elements::mass.at("U"), "238.028913");
  EXPECT_EQ(Elements::xrad.begin()->first, "Ag");
}
