// Debye sums: the kernels against a term-by-term sum, and whole patterns of
// small grains against values worked out from the Debye equation.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>

#include "cdiff_fixture.h"
#include "diffraction/debyesums.h"

using namespace difftest;

namespace {

double referenceSum(const std::vector<double>& r, const std::vector<double>& h, double q, bool fast) {
  double s = 0.0;
  for (std::size_t k = 0; k < r.size(); ++k) {
    const double x = q * r[k];
    if (fast && x > debye::fastSincCut) continue;
    s += h[k] * sincRef(x);
  }
  return s;
}

}  // namespace

TEST(DebyeKernel, SincAndItsCut) {
  // sinc(0) must be exactly 1 and sinc must be even. sincfast is 0 past the cut, but still the
  // true sinc at the cut itself.
  EXPECT_EQ(debye::sinc(0.0), 1.0);
  EXPECT_NEAR(debye::sinc(kPi / 2), 2.0 / kPi, 1e-15);
  EXPECT_NEAR(debye::sinc(-kPi / 2), 2.0 / kPi, 1e-15);
  EXPECT_EQ(debye::sincfast(debye::fastSincCut + 0.001), 0.0);
  EXPECT_DOUBLE_EQ(debye::sincfast(debye::fastSincCut), std::sin(debye::fastSincCut) / debye::fastSincCut);
  EXPECT_NEAR(debye::fastSincCut, 999.0264638415542, 1e-12);
}

TEST(DebyeKernel, SumsMatchTermByTermWithZeroDistancesAndQZero) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> r, h;
  r.push_back(0.0);  // a bin at distance 0: its sinc is 1, not 0/0
  h.push_back(3.0);
  for (int k = 1; k < 3001; ++k) {
    r.push_back(0.01 * k + 0.005);
    h.push_back(std::floor(100 * u(gen)));
  }
  // With q = 0 every term is h_k. With q = −2 every x is negative, so the fast cut drops nothing.
  for (double q : {0.0, 0.37, 3.3, 25.0, -2.0}) {
    for (bool fast : {false, true}) {
      const double want = referenceSum(r, h, q, fast);
      const double got = fast ? debye::sincSumFast(r.data(), h.data(), r.size(), q)
                              : debye::sincSum(r.data(), h.data(), r.size(), q);
      // The tolerance is relative to the size of the sum, since adding 3001 terms in another order
      // changes the last bits.
      EXPECT_NEAR(got, want, 1e-9 * (1.0 + std::abs(want))) << "q " << q << " fast " << fast;
    }
  }
}

TEST(DebyeKernel, ResultDoesNotDependOnThreadCount) {
  std::vector<double> r1, h1, r2, h2;
  for (int k = 0; k < 5000; ++k) {
    r1.push_back(0.03125 * (k + 0.5));
    h1.push_back((k * 7919) % 101);
    r2.push_back(0.03125 * (k + 0.5));
    h2.push_back((k * 104729) % 53);
  }
  // Two bin lists share one distance grid but have different counts: 0 to 100 in the first and 0
  // to 52 in the second.
  const debye::BinList lists[2] = {{r1.data(), h1.data(), r1.size()}, {r2.data(), h2.data(), r2.size()}};
  std::vector<double> q(777);
  for (std::size_t i = 0; i < q.size(); ++i) q[i] = 0.013 * static_cast<double>(i);
  std::vector<double> first;
  for (int threads : {1, 2, 3, 8}) {
    omp_set_num_threads(threads);
    // out holds one value per q for each of the two lists.
    std::vector<double> out(q.size() * 2);
    debye::sincSums(lists, 2, q.data(), q.size(), false, out.data());
    if (first.empty()) {
      first = out;
    } else {
      // EXPECT_EQ on the vectors demands bit-identical sums, not merely close ones, for every
      // thread count.
      EXPECT_EQ(out, first) << threads << " threads";
    }
  }
}

// Two atoms at distance d in bin ⌊d/w⌋: S = 1 + sinc(Q r) with r the middle of the bin.
TEST(DebyePattern, TwoAtomsOneTypeOnTheGrid) {
  struct Case {
    const char* range;
    bool extrapolate;
    std::size_t points, m;
    double firstComputedDeg;
  };
  // Point counts, traced: "10 0.05 50" with extrapolation has 10/0.05 = 200 points from 0 below
  // the start plus (50 − 10)/0.05 + 1 = 801 computed, 1001 in all. "1.05 0.1 2" has 10 points from
  // 0 to 0.9 and 10 from 1.05 to 1.95. A start of 0, or no extrapolation, gives m = 0.
  const Case cases[] = {
      {"10 0.05 50", true, 1001, 200, 10.0}, {"1.05 0.1 2", true, 20, 10, 1.05}, {"0 0.3 1", true, 4, 0, 0.0},
      {"20 0.5 30", false, 21, 0, 20.0},     {"-1 0.5 5", false, 13, 0, -1.0},  // negative θ and Q; S is even in Q
  };
  const double w = 0.03125, lambda = 1.5;
  const std::size_t bin = 80;  // d = 2.5 .. 2.53125, r = 2.515625
  const double r = (bin + 0.5) * w;
  for (const Case& c : cases) {
    DiffRig rig;
    rig.oneType("Cu", 2, 200, w, {{bin, 1.0}});
    ASSERT_TRUE(rig.parse(
        {{"range", c.range}, {"lambda", "1.5"}, {"nosf", "yes"}, {"extrapolate", c.extrapolate ? "yes" : "no"}}));
    const Outcome o = rig.calc();
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_EQ(rig.points(), c.points) << c.range;
    // The step is the second number of the range string.
    const double step = std::stod(split(std::string(c.range), " ")[1]);
    for (std::size_t i = 0; i < c.points; ++i) {
      // Extrapolated points run from 0 in the same step; computed points start at
      // firstComputedDeg.
      const double deg = i < c.m ? i * step : c.firstComputedDeg + (i - c.m) * step;
      ASSERT_NEAR(rig.twoThetaDeg(i), deg, 1e-9) << c.range << " point " << i;
      const double q = qOf(deg, lambda);
      ASSERT_NEAR(rig.diff.dataQ.data[i], q, 1e-12);
      const double S = i < c.m ? 0.0 : 1.0 + sincRef(q * r);
      EXPECT_NEAR(rig.diff.dataS.data[i], S, 1e-12) << c.range << " point " << i;
      EXPECT_NEAR(rig.diff.dataI.data[i], 2.0 * S, 1e-12);
    }
  }
}

TEST(DebyePattern, AtQZeroSEqualsTheAtomCount) {
  DiffRig rig;
  // Four atoms, all 6 pairs, spread over bins; Cu anode wavelength.
  rig.oneType("Cu", 4, 100, 0.05, {{50, 2}, {51, 3}, {70, 1}});
  ASSERT_TRUE(rig.parse({{"range", "0", "0.5", "5"}, {"lambda", "Cu"}, {"nosf", "yes"}}));
  ASSERT_EQ(rig.calc().code, 0);
  EXPECT_EQ(rig.diff.dataQ.data[0], 0.0);
  // At Q = 0 every sinc is 1, so S = 1 + 2 × 6 / 4 = 4, the atom count, and I = 4 × S = 16.
  EXPECT_DOUBLE_EQ(rig.diff.dataS.data[0], 4.0);
  EXPECT_DOUBLE_EQ(rig.diff.dataI.data[0], 16.0);
  // Index 10 is 10 × 0.5 = 5 degrees, and lambda Cu is taken as 1.54059.
  EXPECT_NEAR(rig.diff.dataQ.data[10], qOf(5.0, 1.54059), 1e-12);
}

// X-ray form factor from a small coefficient file; neutron lengths, one negative.
TEST(DebyePattern, ScatteringFactorsWeightTheTypes) {
  // [AA] has all nine coefficients and a positive neutron length. [BB] sets only a1, b1 and c to
  // nonzero values, so its form factor is c + a1 exp(−b1 s²), and it has a negative length.
  const std::string file =
      "[AA] a1=2 b1=1 a2=1 b2=0.5 a3=0.5 b3=2 a4=0.25 b4=4 c=0.5 ncs=5.5\n"
      "[BB] a1=1 b1=0.25 a2=0 b2=0 a3=0 b3=0 a4=0 b4=0 c=1 ncs=-3.739\n";
  // The X-ray form factor c + Σ a_i exp(−b_i s²) with the [AA] coefficients, where s = sin θ / λ.
  auto fA = [](double s) {
    const double s2 = s * s;
    return 0.5 + 2 * std::exp(-s2) + std::exp(-0.5 * s2) + 0.5 * std::exp(-2 * s2) + 0.25 * std::exp(-4 * s2);
  };
  auto fB = [](double s) { return 1.0 + std::exp(-0.25 * s * s); };
  const double w = 0.1, lambda = 0.7;
  // Pair distances are taken at bin middles: bin 20 gives 20.5 × 0.1 and bin 30 gives 30.5 × 0.1.
  const double rAB = 20.5 * w, rAA = 30.5 * w;
  for (const char* radiation : {"xray", "neutron"}) {
    for (int types : {1, 2}) {
      DiffRig rig;
      rig.sft(file);
      if (types == 1) {
        rig.oneType("Aa", 2, 64, w, {{30, 1}});
      } else {
        // One A-A pair at rAA among two A atoms and one B atom; the A-B pairs at rAB.
        rig.types({{"Aa", 2}, {"Bb", 1}});
        rig.grid(64, w);
        // Partial 0 holds A-A pairs, 1 holds A-B and 2 holds B-B. Here there is one A-A pair, two
        // A-B pairs and no B-B pair, as two A atoms and one B atom have.
        rig.partials(64, {{{30, 1}}, {{20, 2}}, {}});
      }
      ASSERT_TRUE(rig.parse(
          {{"range", "5", "5", "90"}, {"lambda", "0.7"}, {"radiation", radiation}, {"filesft", rig.diff.filesft}}));
      const Outcome o = rig.calc();
      ASSERT_EQ(o.code, 0) << o.err;
      const bool xray = std::string(radiation) == "xray";
      // Starting at index 1 skips the 0-degree point, which lies below the range start of 5, is
      // extrapolated and holds 0.
      for (std::size_t i = 1; i < rig.points(); ++i) {
        const double deg = rig.twoThetaDeg(i);
        const double q = qOf(deg, lambda), s = std::sin(deg * kPi / 360.0) / lambda;
        const double a = xray ? fA(s) : 5.5, b = xray ? fB(s) : -3.739;
        double I, S;
        if (types == 1) {
          S = 1.0 + sincRef(q * rAA);
          I = 2 * a * a * S;
        } else {
          // The self term is Σ N f², and each of the two A-B pairs enters with weight a b. With
          // the negative neutron length of B, the cross term turns negative.
          const double self = 2 * a * a + b * b;
          I = self + 2 * (a * a * sincRef(q * rAA) + a * b * 2 * sincRef(q * rAB));
          S = I / self;
        }
        // Tolerances are relative with a small absolute floor, as the coefficients are read into
        // float rows.
        EXPECT_NEAR(rig.diff.dataI.data[i], I, 1e-5 * std::abs(I) + 1e-9) << radiation << types << " at " << deg;
        EXPECT_NEAR(rig.diff.dataS.data[i], S, 1e-5 * std::abs(S) + 1e-9) << radiation << types << " at " << deg;
      }
    }
  }
}

TEST(DebyePattern, OneTypeSumsAgreeAndThreadsChangeNoBit) {
  DiffRig rig;
  std::vector<std::pair<std::size_t, double>> counts;
  for (std::size_t k = 20; k < 300; k += 3) counts.push_back({k, static_cast<double>(k % 17 + 1)});
  rig.oneType("Cu", 40, 320, 0.03125, counts);
  // The single partial repeats the total, so both sum paths see the same counts.
  rig.partials(320, {counts});
  ASSERT_TRUE(rig.parse({{"range", "2", "0.1", "120"}, {"lambda", "1.2"}, {"nosf", "yes"}, {"threads", "1"}}));
  testing::internal::CaptureStderr();
  rig.diff.monoLattice();
  // monoLattice and multiLattice are called directly, without calc, and each overwrites dataS;
  // their stderr is captured and discarded.
  const std::vector<double> mono(rig.diff.dataS.data, rig.diff.dataS.data + rig.points());
  rig.diff.multiLattice();
  const std::vector<double> multi(rig.diff.dataS.data, rig.diff.dataS.data + rig.points());
  rig.diff.threads = "5";
  rig.diff.multiLattice();
  const std::vector<double> multi5(rig.diff.dataS.data, rig.diff.dataS.data + rig.points());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(mono.size(), multi.size());
  for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_NEAR(mono[i], multi[i], 1e-12 * std::abs(mono[i]) + 1e-12);
  // Five threads must reproduce the one-thread multiLattice result bit for bit.
  EXPECT_EQ(multi, multi5);
}

// A grain of ~200 atoms: the pattern from its histogram against the exact
// pair-by-pair Debye sum. Moving a distance by at most half a bin changes a
// sinc term by at most max|sinc'|·Q·w/2 (max|sinc'| < 0.44), which bounds the
// deviation of S; taking each bin at its middle must also beat its lower edge.
TEST(DebyePattern, GrainOf200AtomsStaysWithinTheBinWidthOfTheExactSum) {
  struct Atom {
    double x, y, z;
    int type;
  };
  std::vector<Atom> atoms;
  const double a = 3.61;
  std::mt19937 gen(11);
  std::normal_distribution<double> jitter(0.0, 0.05);  // keeps distances off the bin edges
  // A lattice constant of 3.61 with four base positions gives an fcc arrangement. Atoms within 8.2
  // of the origin are kept and typed 0 and 1 alternately by index.
  const double base[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j)
      for (int k = -3; k <= 3; ++k)
        for (const auto& b : base) {
          const double x = (i + b[0]) * a, y = (j + b[1]) * a, z = (k + b[2]) * a;
          if (x * x + y * y + z * z <= 8.2 * 8.2)
            atoms.push_back({x + jitter(gen), y + jitter(gen), z + jitter(gen), static_cast<int>(atoms.size() % 2)});
        }
  ASSERT_GT(atoms.size(), 150u);
  ASSERT_LT(atoms.size(), 260u);

  const double w = 0.03125;
  const std::size_t bins = 600;
  for (int T : {1, 2}) {
    DiffRig rig;
    std::size_t nA = 0;
    // nA counts the atoms of type 0, or all atoms when T is 1.
    for (const Atom& at : atoms) nA += (T == 2 && at.type == 1) ? 0 : 1;
    std::vector<std::vector<std::pair<std::size_t, double>>> parts(T == 1 ? 1 : 3);
    std::vector<std::pair<double, int>> pairs;  // exact distance, pair index
    for (std::size_t i = 0; i < atoms.size(); ++i)
      for (std::size_t j = i + 1; j < atoms.size(); ++j) {
        const double d = std::sqrt(std::pow(atoms[i].x - atoms[j].x, 2) + std::pow(atoms[i].y - atoms[j].y, 2) +
                                   std::pow(atoms[i].z - atoms[j].z, 2));
        const int ta = T == 1 ? 0 : atoms[i].type, tb = T == 1 ? 0 : atoms[j].type;
        // Type pair (0,0) maps to partial 0, (0,1) and (1,0) to 1, and (1,1) to 2. With T = 1
        // every pair goes to 0.
        const int p = std::min(ta, tb) == 0 ? std::max(ta, tb) : 2;
        // The bin is ⌊d / w⌋, so the histogram sees each distance only through its bin.
        parts[p].push_back({static_cast<std::size_t>(d / w), 1.0});
        pairs.push_back({d, p});
      }
    if (T == 1) {
      rig.oneType("Cu", atoms.size(), bins, w, parts[0]);
    } else {
      rig.types({{"Aa", nA}, {"Bb", atoms.size() - nA}});
      rig.grid(bins, w);
      rig.partials(bins, parts);
    }
    ASSERT_TRUE(rig.parse(
        {{"range", "10", "0.25", "150"}, {"lambda", "Cu"}, {"nosf", "yes"}, {"threads", "3"}, {"extrapolate", "no"}}));
    const Outcome o = rig.calc();
    ASSERT_EQ(o.code, 0) << o.err;

    const double N = static_cast<double>(atoms.size());
    double devMid = 0, devEdge = 0;
    for (std::size_t i = 0; i < rig.points(); ++i) {
      const double q = rig.diff.dataQ.data[i];
      double exact = 0, edge = 0;
      for (const auto& [d, p] : pairs) {
        exact += sincRef(q * d);
        edge += sincRef(q * std::floor(d / w) * w);
      }
      // With nosf each factor is 1, so S = 1 + (2/N) Σ sinc over all pairs, whatever the number of
      // types.
      const double sExact = 1.0 + 2.0 / N * exact, sEdge = 1.0 + 2.0 / N * edge;
      // Example: 200 atoms have 19900 pairs. At Q = 5 the bound is 2/200 × 19900 × 0.44 × 5 ×
      // 0.03125/2 ≈ 6.8.
      const double bound = 2.0 / N * static_cast<double>(pairs.size()) * 0.44 * q * w / 2;
      ASSERT_NEAR(rig.diff.dataS.data[i], sExact, bound) << "T " << T << " point " << i;
      devMid += std::pow(rig.diff.dataS.data[i] - sExact, 2);
      devEdge += std::pow(sEdge - sExact, 2);
    }
    // Summed over all points, the squared deviation with bin middles must be below a quarter of
    // that with lower edges.
    EXPECT_LT(devMid, 0.25 * devEdge) << "T " << T;
  }
}

TEST(DebyePattern, FastSincDropsOnlyTermsBeyondTheCut) {
  DiffRig rig;
  const double w = 0.5;
  std::vector<std::pair<std::size_t, double>> counts;
  // Bins 4, 11, …, 396 at width 0.5 reach a distance of about 198. With λ = 0.5, Q climbs to about
  // 24 at 150 degrees, so Q r passes the cut for the far bins.
  for (std::size_t k = 4; k < 400; k += 7) counts.push_back({k, 1.0 + k % 5});
  rig.oneType("Cu", 30, 400, w, counts);
  ASSERT_TRUE(rig.parse(
      {{"range", "5", "1", "150"}, {"lambda", "0.5"}, {"nosf", "yes"}, {"fastsinc", "yes"}, {"extrapolate", "no"}}));
  ASSERT_EQ(rig.calc().code, 0);
  std::size_t cut = 0;
  for (std::size_t i = 0; i < rig.points(); ++i) {
    const double q = rig.diff.dataQ.data[i];
    double sum = 0;
    for (const auto& [bin, c] : counts) {
      const double x = q * (bin + 0.5) * w;
      if (x > debye::fastSincCut) {
        ++cut;
      } else {
        sum += c * sincRef(x);
      }
    }
    // Each point must equal the sum with the dropped terms left out, to within 1e−12.
    EXPECT_NEAR(rig.diff.dataS.data[i], 1.0 + 2.0 / 30 * sum, 1e-12) << "point " << i;
  }
  EXPECT_GT(cut, 100u);  // the cut did drop terms
}
