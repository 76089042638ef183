// The diff block: its settings, the post-processing steps and every way a
// block can fail, each leaving no half-made pattern behind.
#include <gtest/gtest.h>

#include <numeric>

#include "cdiff_fixture.h"
#include "grain/crandom.h"

using namespace difftest;

// Drives the diff block through the DiffRig fixture: records are parsed into a Cdiff, calc() runs
// it and returns an Outcome with its code, standard output and standard error, and the tests
// compare the four pattern arrays (2θ, Q, I, S) with values worked out here. The tests cover which
// settings persist or reset between blocks, which blocks parse refuses, the polarisation,
// Debye-Waller, normalisation and noise steps, the scattering-factor file and the console listing.
// They also cover every failure of calc, which must leave all four arrays empty even when an
// earlier block had filled them. Several tests build two rigs that differ in one record, so that
// record's effect is read off their ratio or difference.
TEST(DiffBlock, SettingsResetPerBlockWhileRangeLambdaAndRadiationCarryOver) {
  DiffRig rig;
  // The first block sets every record once. The Q word after the three numbers of range is not
  // kept in the stored range string, and an empty plot argument is stored as one space.
  ASSERT_TRUE(rig.parse({{"range", "10", "0.05", "50", "Q"},
                         {"lambda", "Cu"},
                         {"radiation", "neutron"},
                         {"threads", "4"},
                         {"norm"},
                         {"noiseSQ", "normal", "0", "0.01"},
                         {"plot", ""},
                         {"comment", "first"},
                         {"extrapolate", "no"},
                         {"difftime"},
                         {"printPrm"},
                         {"save", "a.dat"}}));
  const Cdiff& d = rig.diff;
  EXPECT_EQ(d.range, "10 0.05 50");
  EXPECT_EQ(d.threads, "4");
  EXPECT_TRUE(d.norm);
  EXPECT_EQ(d.noise, "normal 0 0.01");
  EXPECT_EQ(d.plot, " ");
  EXPECT_EQ(d.comment, "first");
  EXPECT_TRUE(d.diffTime && d.printParams && !d.xray);
  EXPECT_EQ(d.saveFiles, std::vector<std::string>{"a.dat"});
  EXPECT_EQ(d.saveMode, 15u);

  // A second block with neither range nor lambda reuses them; the rest starts afresh.
  ASSERT_TRUE(rig.parse({{"save", "b.dat"}}));
  EXPECT_EQ(d.range, "10 0.05 50");
  EXPECT_EQ(d.lambda, "Cu");
  // The radiation carries over as well: xray stays false from the neutron record of the first
  // block.
  EXPECT_FALSE(d.xray);
  // threads returns to 1, and extrapolate and unix2dox come back on even though the first block
  // had turned extrapolate off.
  EXPECT_EQ(d.threads, "1");
  EXPECT_TRUE(d.extrapolate && d.unix2dox);
  EXPECT_FALSE(d.norm || d.polarization || d.nosf || d.fastsinc || d.diffTime || d.printParams);
  EXPECT_TRUE(d.noise.empty() && d.dw.empty() && d.plot.empty() && d.comment.empty());
  EXPECT_EQ(d.saveFiles, std::vector<std::string>{"b.dat"});
}

TEST(DiffBlock, RadiationIsXrayUntilARecordSaysOtherwise) {
  DiffRig rig;
  // A fresh rig is X-ray before any parse, and a block without a radiation record leaves it so.
  EXPECT_TRUE(rig.diff.xray);
  ASSERT_TRUE(rig.parse({{"range", "1", "1", "5"}, {"lambda", "1"}}));
  EXPECT_TRUE(rig.diff.xray);
}

TEST(DiffBlock, RefusedBlocks) {
  struct Case {
    std::vector<std::vector<std::string>> records;
    std::string err;
  };
  // The cases lack range, lack lambda, or carry an unknown record. parse must return false and
  // print exactly this one message, so any extra line on stderr fails the case.
  const Case cases[] = {
      {{{"lambda", "1"}}, "ERROR: diffraction range undefined\n"},
      {{{"range", "1", "1", "5"}}, "ERROR: diffraction lambda undefined\n"},
      {{{"range", "1", "1", "5"}, {"bogus", "x"}}, "Error: cpdiff  unknown command bogus x  line 241\n"},
  };
  for (const Case& c : cases) {
    // Each case gets a new rig, so no range or lambda can carry over from the case before.
    DiffRig rig;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.parse(c.records));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

namespace {

// A two-atom grain with a pattern from 0 to 180 degrees.
void twoAtoms(DiffRig& rig, std::vector<std::vector<std::string>> extra = {}) {
  // Two Cu atoms share one pair in bin 40 of a 100-bin grid of width 0.05. With range 0 5 180 the
  // pattern has 180/5 + 1 = 37 points, index i at 5i degrees. Extra records come after the common
  // three, so a test can add or override settings.
  rig.oneType("Cu", 2, 100, 0.05, {{40, 1}});
  extra.insert(extra.begin(), {{"range", "0", "5", "180"}, {"lambda", "1.5"}, {"nosf", "yes"}});
  ASSERT_TRUE(rig.parse(extra));
}

// Copies size values out of the raw array, so whole arrays can be compared with EXPECT_EQ.
std::vector<double> copyOf(const StDataGeneric<double>& a) { return {a.data, a.data + a.size}; }

}  // namespace

TEST(DiffBlock, PolarisationScalesIAndS) {
  DiffRig plain, pol;
  twoAtoms(plain);
  twoAtoms(pol, {{"polarization", "yes"}});
  ASSERT_EQ(plain.calc().code, 0);
  ASSERT_EQ(pol.calc().code, 0);
  // Each polarised value must equal the plain one times (1 + cos²2θ)/2 exactly. data2Theta holds
  // radians, so std::cos takes it as it is.
  for (std::size_t i = 0; i < plain.points(); ++i) {
    const double c = std::cos(plain.diff.data2Theta.data[i]);
    const double p = (1 + c * c) / 2;
    EXPECT_DOUBLE_EQ(pol.diff.dataI.data[i], plain.diff.dataI.data[i] * p);
    EXPECT_DOUBLE_EQ(pol.diff.dataS.data[i], plain.diff.dataS.data[i] * p);
  }
  // 2θ = 90 degrees halves both; 2θ = 0 leaves them.
  EXPECT_DOUBLE_EQ(pol.diff.dataS.data[18], plain.diff.dataS.data[18] / 2);
  // Index 18 is 18 × 5 = 90 degrees, where cos = 0 gives p = 1/2. Index 0 is 0 degrees, where p =
  // (1 + 1)/2 = 1.
  EXPECT_DOUBLE_EQ(pol.diff.dataS.data[0], plain.diff.dataS.data[0]);
}

TEST(DiffBlock, DebyeWallerDampsThePairTermsOnly) {
  // Two atoms 2.025 apart (bin 40 of width 0.05, taken at its middle): with a
  // mean-square displacement u, S = 1 + exp(-Q²u/3) sin(Qd)/(Qd) and I is S
  // times the self term Σ N f², all times the polarisation factor when it is
  // on. Over the whole range S tends to 1, not to 0. With two types the
  // cross term is damped the same way and the self term f² + f'² stays.
  constexpr double u = 0.5, d = 2.025;
  struct Case {
    bool twoTypes, nosf, polarized;
  };
  // The cases are: one type with and without scattering factors, one type with real factors and
  // polarisation, and two types with and without polarisation. With nosf off, the factors come
  // from the shipped scFact.sft.
  const Case cases[] = {
      {false, true, false}, {false, false, false}, {false, false, true}, {true, false, false}, {true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "two types " << c.twoTypes << ", nosf " << c.nosf << ", polarised "
                                    << c.polarized);
    DiffRig plain, damped;
    // Both rigs get the same grain. For two types the single pair lies in the cross partial (index
    // 1) at bin 40, and the like-type partials are empty.
    for (DiffRig* rig : {&plain, &damped}) {
      if (c.twoTypes) {
        rig->types({{"Cu", 1}, {"O", 1}});
        rig->grid(100, 0.05);
        rig->partials(100, {{}, {{40, 1}}, {}});
      } else {
        rig->oneType("Cu", 2, 100, 0.05, {{40, 1}});
      }
    }
    std::vector<std::vector<std::string>> records = {{"range", "0", "1", "180"},
                                                     {"lambda", "1.5"},
                                                     {"nosf", c.nosf ? "yes" : "no"},
                                                     {"filesft", gstest::sourcePath("data/scFact.sft").string()}};
    ASSERT_TRUE(plain.parse(records));
    records.push_back({"polarization", c.polarized ? "yes" : "no"});
    records.push_back({"dw", "0.5"});
    ASSERT_TRUE(damped.parse(records));
    ASSERT_EQ(plain.calc().code, 0);
    ASSERT_EQ(damped.calc().code, 0);
    // range 0 1 180 gives 181 points with index i at i degrees, so index 150 is 150 degrees.
    ASSERT_EQ(damped.points(), 181u);
    for (std::size_t i = 0; i < damped.points(); ++i) {
      const double q = damped.diff.dataQ.data[i];
      const double twoTheta = damped.diff.data2Theta.data[i];
      const double p = c.polarized ? (1 + std::cos(twoTheta) * std::cos(twoTheta)) / 2 : 1.0;
      const double e = std::exp(-q * q * u / 3);
      // The undamped pattern gives the self term and the pair term apart.
      const double self = plain.diff.dataI.data[i] / plain.diff.dataS.data[i];
      const double pairS = plain.diff.dataS.data[i] - 1;
      SCOPED_TRACE(twoTheta * 180 / kPi);
      if (!c.twoTypes) {
        // Only for one type is the pair term the plain sinc at the bin middle, 2.025 = (40 + 0.5)
        // × 0.05. With two types it is scaled by the scattering factors.
        EXPECT_NEAR(pairS, sincRef(q * d), 1e-12);
      }
      if (c.nosf) {
        // With nosf on every factor is 1, so the self term is the atom count, 2.
        EXPECT_DOUBLE_EQ(self, 2.0);
      }
      EXPECT_NEAR(damped.diff.dataS.data[i], p * (1 + e * pairS), 1e-12);
      EXPECT_NEAR(damped.diff.dataI.data[i], p * self * (1 + e * pairS), 1e-12 * self);
    }
    // At 2θ = 150 the pair term is gone: S is the polarisation factor alone.
    EXPECT_NEAR(damped.diff.dataS.data[150], c.polarized ? 0.875 : 1.0, 1e-4);
  }
  // Points extrapolated below the range carry no pattern and stay 0.
  DiffRig low;
  low.oneType("Cu", 2, 100, 0.05, {{40, 1}});
  // A start of 10 with the default extrapolation gives indices 0 to 9 (0 to 9 degrees) below the
  // range plus 171 computed points, 181 in all. dw must not write into the extrapolated points.
  ASSERT_TRUE(low.parse({{"range", "10", "1", "180"}, {"lambda", "1.5"}, {"nosf", "yes"}, {"dw", "0.5"}}));
  ASSERT_EQ(low.calc().code, 0);
  ASSERT_EQ(low.points(), 181u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(low.diff.dataI.data[i], 0.0);
    EXPECT_EQ(low.diff.dataS.data[i], 0.0);
  }
  // Index 10 is the first computed point, at 10 degrees.
  EXPECT_GT(low.diff.dataS.data[10], 0.0);
}

TEST(DiffBlock, NormalisationMakesEachArraySumToOneOrReportsFailure) {
  DiffRig rig;
  twoAtoms(rig, {{"norm"}});
  ASSERT_EQ(rig.calc().code, 0);
  auto sum = [](const StDataGeneric<double>& a) { return std::accumulate(a.data, a.data + a.size, 0.0); };
  EXPECT_NEAR(sum(rig.diff.dataI), 1.0, 1e-12);
  EXPECT_NEAR(sum(rig.diff.dataS), 1.0, 1e-12);

  rig.diff.allocMem(3);
  for (std::size_t i = 0; i < 3; ++i) rig.diff.dataI.data[i] = rig.diff.dataS.data[i] = 0.0;
  rig.diff.dataS.data[1] = 1.0;  // S sums to 1 but I to 0: both stay as they are
  testing::internal::CaptureStderr();
  rig.diff.normIS();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: normalization failure\n");
  EXPECT_EQ(copyOf(rig.diff.dataS), (std::vector<double>{0, 1, 0}));
}

TEST(DiffBlock, NoiseIsAddedToSOnlyWithTheRequestedDistribution) {
  struct Case {
    const char *word, *p1, *p2;
    double mean, sd;  // of the added values
    double lo, hi;    // bounds they must keep
  };
  // The expected moments: normal(0, 0.01) has sd 0.01. Uniform on [−1, 1] has sd 2/√12 = 1/√3.
  // Lognormal with μ = 0, σ = 0.5 has mean e^(σ²/2) = e^0.125 and variance (e^(σ²) − 1)e^(σ²), and
  // is never negative, hence its lower bound 0.
  const Case cases[] = {
      {"normal", "0", "0.01", 0.0, 0.01, -1, 1},
      {"uniform", "-1", "1", 0.0, 1 / std::sqrt(3.0), -1, 1},
      {"lognormal", "0", "0.5", std::exp(0.125), std::sqrt((std::exp(0.25) - 1) * std::exp(0.25)), 0, 1e9},
  };
  for (const Case& c : cases) {
    DiffRig plain, noisy;
    plain.oneType("Cu", 2, 100, 0.05, {{40, 1}});
    noisy.oneType("Cu", 2, 100, 0.05, {{40, 1}});
    // extrapolate no keeps every point computed. Range 1 to 150 in steps of 0.005 gives 149/0.005
    // + 1 = 29801 points, enough for the statistics below.
    ASSERT_TRUE(
        plain.parse({{"range", "1", "0.005", "150"}, {"lambda", "1.5"}, {"nosf", "yes"}, {"extrapolate", "no"}}));
    ASSERT_TRUE(noisy.parse({{"range", "1", "0.005", "150"},
                             {"lambda", "1.5"},
                             {"nosf", "yes"},
                             {"extrapolate", "no"},
                             {"noiseSQ", c.word, c.p1, c.p2}}));
    ASSERT_EQ(plain.calc().code, 0);
    ASSERT_EQ(noisy.calc().code, 0);
    const std::size_t n = plain.points();
    ASSERT_GT(n, 29000u);
    double s = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(noisy.diff.dataI.data[i], plain.diff.dataI.data[i]);
      const double x = noisy.diff.dataS.data[i] - plain.diff.dataS.data[i];
      ASSERT_GE(x, c.lo - 1e-12);
      ASSERT_LE(x, c.hi + 1e-12);
      s += x;
      s2 += x * x;
    }
    const double mean = s / n, sd = std::sqrt(s2 / n - mean * mean);
    // The mean may stray by five standard errors, sd/√n. The spread must lie within 5% of the
    // expected sd.
    EXPECT_NEAR(mean, c.mean, 5 * c.sd / std::sqrt(static_cast<double>(n))) << c.word;
    EXPECT_NEAR(sd, c.sd, 0.05 * c.sd) << c.word;
  }
}

// Every failure: its messages, what reaches the driver, and an emptied pattern.
TEST(DiffBlock, FailuresReportAndLeaveNoPattern) {
  struct Case {
    const char* name;
    void (*setup)(DiffRig&);
    int code;
    std::string err;
  };
  // Every case first builds the same one-type grain and a good pattern, then corrupts one input
  // through setup. Each failure is therefore checked against a block that would otherwise succeed.
  auto oneType = [](DiffRig& r) { r.oneType("Cu", 2, 100, 0.05, {{40, 1}}); };
  // The range cases are: a step of 0, a start equal to the stop (one point), a stop below the
  // start, a negative start while extrapolation is on by default, and a step so small that
  // 10/1e−300 = 1e301 points would be needed.
  const Case cases[] = {
      {"step 0", [](DiffRig& r) { r.diff.range = "10 0 50"; }, Cdiff::DIFF_RANGE,
       "ERROR: wrong values of 'range' directive\nERROR:  diffraction block, code 4\n"},
      {"one point", [](DiffRig& r) { r.diff.range = "10 0.05 10"; }, Cdiff::DIFF_RANGE,
       "ERROR: wrong values of 'range' directive\nERROR:  diffraction block, code 4\n"},
      {"stop below start", [](DiffRig& r) { r.diff.range = "10 0.05 5"; }, Cdiff::DIFF_RANGE,
       "ERROR: wrong values of 'range' directive\nERROR:  diffraction block, code 4\n"},
      {"negative start extrapolated", [](DiffRig& r) { r.diff.range = "-1 0.1 5"; }, Cdiff::DIFF_RANGE,
       "ERROR: wrong values of 'range' directive\nERROR:  diffraction block, code 4\n"},
      {"absurd point count", [](DiffRig& r) { r.diff.range = "0 1e-300 10"; }, Cdiff::DIFF_RANGE,
       "ERROR: wrong values of 'range' directive\nERROR:  diffraction block, code 4\n"},
      {"wavelength 0", [](DiffRig& r) { r.diff.lambda = "0"; }, Cdiff::DIFF_VALUE,
       "ERROR: wrong value of 'lambda' directive: the wavelength must be above 0\nERROR:  diffraction block, code 6\n"},
      {"no thread", [](DiffRig& r) { r.diff.threads = "0"; }, Cdiff::DIFF_VALUE,
       "ERROR: wrong value of 'threads' directive: at least 1 thread is needed\nERROR:  diffraction block, code 6\n"},
      {"uniform bounds", [](DiffRig& r) { r.diff.noise = "uniform 1 1"; }, Cdiff::DIFF_VALUE,
       "ERROR: wrong values of 'noiseSQ' directive: uniform noise needs its first bound below its second\n"
       "ERROR:  diffraction block, code 6\n"},
      {"normal width", [](DiffRig& r) { r.diff.noise = "normal 0 0"; }, Cdiff::DIFF_VALUE,
       "ERROR: wrong values of 'noiseSQ' directive: normal and lognormal noise need a width above 0\n"
       "ERROR:  diffraction block, code 6\n"},
      {"lognormal width", [](DiffRig& r) { r.diff.noise = "lognormal 0 -1"; }, Cdiff::DIFF_VALUE,
       "ERROR: wrong values of 'noiseSQ' directive: normal and lognormal noise need a width above 0\n"
       "ERROR:  diffraction block, code 6\n"},
      {"dw not a number", [](DiffRig& r) { r.diff.dw = "abc"; }, 100, "diffraction block\n"},
      {"dw out of range", [](DiffRig& r) { r.diff.dw = "1e999"; }, 0, "ERROR: Out of Range error: stod\n"},
      {"no atoms", [](DiffRig& r) { r.grain.atomsPerType[0] = 0; }, Cdiff::DIFF_VALUE,
       "ERROR: the grain has no atoms\nERROR:  diffraction block, code 6\n"},
      {"no histogram", [](DiffRig& r) { r.pdh.dataX.freeMem(); }, Cdiff::DIFF_EMPTY_PDH,
       "ERROR: pdh is empty\nERROR: empty PDH\n"},
      {"empty total", [](DiffRig& r) { r.pdh.dataY.freeMem(); }, Cdiff::DIFF_VALUE,
       "ERROR: the histograms do not belong to the grain: the total histogram is empty\n"
       "ERROR:  diffraction block, code 6\n"},
      {"short total", [](DiffRig& r) { DiffRig::fill(r.pdh.dataY, 50, {}); }, Cdiff::DIFF_VALUE,
       "ERROR: the histograms do not belong to the grain: the total histogram has 50 bins, the distance grid 100\n"
       "ERROR:  diffraction block, code 6\n"},
      {"two types, total only",
       [](DiffRig& r) {
         // The grain now has two types, but only the one-type total histogram from the set-up,
         // with no partials.
         r.types({{"Cu", 1}, {"Au", 1}});
       },
       Cdiff::DIFF_EMPTY_PDH, "ERROR: empty PDH\nERROR: empty PDH\n"},
      {"three types, three partials",
       [](DiffRig& r) {
         // Three types need 3 × 4 / 2 = 6 partials, one per unordered type pair, so three partials
         // are refused.
         r.types({{"Cu", 1}, {"Au", 1}, {"Ag", 1}});
         r.partials(100, {{}, {{40, 1}}, {}});
       },
       Cdiff::DIFF_VALUE,
       "ERROR: the histograms do not belong to the grain: 3 partial histograms for 3 atom types, 6 needed\n"
       "ERROR:  diffraction block, code 6\n"},
      {"short partial",
       [](DiffRig& r) {
         r.types({{"Cu", 1}, {"Au", 1}});
         r.partials(100, {{}, {{40, 1}}, {}});
         // Partial 2 is cut to 99 bins against a 100-bin distance grid.
         DiffRig::fill(r.pdh.partials[2], 99, {});
       },
       Cdiff::DIFF_VALUE,
       "ERROR: the histograms do not belong to the grain: partial histogram 2 has 99 bins, the distance grid 100\n"
       "ERROR:  diffraction block, code 6\n"},
      {"counts for fewer types",
       [](DiffRig& r) {
         // A second atom type is added while atomsPerType keeps its single count.
         r.grain.atomTypes.push_back({"Au", ""});
         r.partials(100, {{}, {{40, 1}}, {}});
       },
       Cdiff::DIFF_VALUE,
       "ERROR: the histograms do not belong to the grain: 1 atom counts for 2 atom types\n"
       "ERROR:  diffraction block, code 6\n"},
  };
  for (const Case& c : cases) {
    DiffRig rig;
    oneType(rig);
    ASSERT_TRUE(rig.parse({{"range", "0", "5", "180"}, {"lambda", "1.5"}, {"nosf", "yes"}}));
    ASSERT_EQ(rig.calc().code, 0);  // a pattern from an earlier block
    ASSERT_FALSE(rig.diff.data2Theta.empty);
    // setup runs on the rig whose arrays are already filled, so the emptiness check below shows
    // that the failing calc cleared them.
    c.setup(rig);
    const Outcome o = rig.calc();
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
    EXPECT_TRUE(rig.diff.data2Theta.empty && rig.diff.dataQ.empty && rig.diff.dataI.empty && rig.diff.dataS.empty)
        << c.name;
  }
}

TEST(DiffBlock, ScatteringFactorFailures) {
  struct Case {
    const char* name;
    const char* file;
    const char* radiation;
    std::string err;
  };
  // Each file lacks something the chosen radiation needs. The cases are: the Cu section, under an
  // absent or lower-case header or as a header with nothing after it; the ncs entry for neutrons;
  // all nine X-ray coefficients, or just b4 in the sixth case; or a neutron length that makes the
  // self sum 0.
  const Case cases[] = {
      {"missing element", "[NI] a1=1 b1=1 a2=1 b2=1 a3=1 b3=1 a4=1 b4=1 c=1 ncs=1\n", "xray",
       "ERROR: file scFact.sft, missing element [CU]\nERROR: missing scattering factors (scFAct.sft)\n"},
      {"lower-case header", "[Cu] a1=1 b1=1 a2=1 b2=1 a3=1 b3=1 a4=1 b4=1 c=1 ncs=1\n", "xray",
       "ERROR: file scFact.sft, missing element [CU]\nERROR: missing scattering factors (scFAct.sft)\n"},
      {"header is the last token", "[NI] ncs=1\n[CU]\n", "neutron",
       "ERROR: file scFact.sft, missing element [CU]\nERROR: missing scattering factors (scFAct.sft)\n"},
      {"no neutron length", "[CU] a1=1 b1=1 a2=1 b2=1 a3=1 b3=1 a4=1 b4=1 c=1\n[NI] ncs=1\n", "neutron",
       "ERROR : missing/incorrect neutron cross section for Cu\nERROR: missing scattering factors (scFAct.sft)\n"},
      {"no X-ray coefficients", "[CU] ncs=7.718\n", "xray",
       "ERROR : missing/incorrect electron scattering factor(s) for Cu\n"
       "ERROR: missing scattering factors (scFAct.sft)\n"},
      {"coefficient missing", "[CU] a1=1 b1=1 a2=1 b2=1 a3=1 b3=1 a4=1 c=1 ncs=1\n", "xray",
       "ERROR : missing/incorrect electron scattering factor(s) for Cu\n"
       "ERROR: missing scattering factors (scFAct.sft)\n"},
      {"zero neutron length", "[CU] ncs=0\n", "neutron",
       "ERROR: the self-scattering sum of the atoms is 0 or not a number at 2Theta = 0\n"
       "ERROR:  diffraction block, code 6\n"},
  };
  for (const Case& c : cases) {
    DiffRig rig;
    rig.oneType("Cu", 2, 100, 0.05, {{40, 1}});
    // The text goes to a file whose path is read back from diff.filesft and passed through the
    // filesft record.
    rig.sft(c.file);
    ASSERT_TRUE(rig.parse(
        {{"range", "0", "5", "180"}, {"lambda", "1.5"}, {"radiation", c.radiation}, {"filesft", rig.diff.filesft}}));
    const Outcome o = rig.calc();
    // Only a nonzero code is required here; the exact messages and an empty S pin the failure
    // down.
    EXPECT_NE(o.code, 0) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
    EXPECT_TRUE(rig.diff.dataS.empty) << c.name;
  }
}

TEST(DiffBlock, NeutronLengthsMayBeNegativeAndNosfNeedsNoFile) {
  DiffRig neg, nosf;
  neg.oneType("H", 2, 100, 0.05, {{40, 1}});
  // A negative neutron length is accepted. At Q = 0 every sinc is 1, so S = 2 and I = N b² × S = 2
  // × 3.739² × 2 ≈ 55.9.
  neg.sft("[H] ncs=-3.739\n");
  ASSERT_TRUE(neg.parse(
      {{"range", "0", "5", "180"}, {"lambda", "1.5"}, {"radiation", "neutron"}, {"filesft", neg.diff.filesft}}));
  ASSERT_EQ(neg.calc().code, 0);
  EXPECT_NEAR(neg.diff.dataI.data[0], 2 * 3.739 * 3.739 * 2, 1e-4);  // Q = 0: I = N b² · N

  // An element found in no file and a file path that does not exist still yield a pattern when
  // nosf is on. Every factor is 1 and the self term is the atom count, so I = 2 S.
  nosf.oneType("Xx", 2, 100, 0.05, {{40, 1}});
  ASSERT_TRUE(nosf.parse(
      {{"range", "0", "5", "180"}, {"lambda", "1.5"}, {"nosf", "yes"}, {"filesft", nosf.path("nowhere.sft")}}));
  const Outcome o = nosf.calc();
  EXPECT_EQ(o.code, 0) << o.err;
  for (std::size_t i = 0; i < nosf.points(); ++i) EXPECT_EQ(nosf.diff.dataI.data[i], 2 * nosf.diff.dataS.data[i]);
}

TEST(DiffBlock, ConsoleLinesOfTimePlotAndParameters) {
  DiffRig rig;
  // difftime, a plot request, the parameter listing and a save each add console output that is
  // checked below.
  twoAtoms(rig, {{"difftime"}, {"plot", " with lines"}, {"printprm"}, {"save", rig.path("p.dat")}});
  const Outcome o = rig.calc();
  ASSERT_EQ(o.code, 0) << o.err;
  // The progress display draws between the listing and the time line.
  const std::string listing =
      " start DIFF computation\n"
      "*** diffraction parameters ***\n"
      "#range: 0 5 180\n#source: xray\n#lambda: 1.5\n#extrapolate: 1\n#threads: 1\n#fastsinc: 0\n#nosf: 1\n"
      "#polarization: 0\n#normalization: 0\n#numOfatoms: 2\n#dw: 0\n"
      "# output file : " +
      rig.path("p.dat") + "\n";
  // The listing must open the output exactly: #extrapolate and #nosf are printed as 1, and the
  // save adds one # output file line.
  EXPECT_EQ(o.out.substr(0, listing.size()), listing);
  const std::size_t time = o.out.find(" computation time (seconds): ");
  ASSERT_NE(time, std::string::npos) << o.out;
  const std::size_t timeEnd = o.out.find('\n', time);
  // After the time line, nothing but the plot notice may follow.
  EXPECT_EQ(o.out.substr(timeEnd + 1), "INFO: plotting for WIN \tis not avalaible\n");
}
