// The gr block in process: reading its records, the r grid rules, cf, norm and
// the error paths, on a hand-made pattern and histogram grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "diffraction/cgr.h"
#include "script/scriptanalyser.h"
#include "support/runner.h"

namespace {

// A grain, histogram grid, pattern and gr block wired as the driver wires them.
struct GrFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  Cdiff diff;
  Cgr gr;
  std::vector<ClKeyValues> vars;
  std::filesystem::path dir = gstest::freshDir("gr");
  std::filesystem::path oldDir = std::filesystem::current_path();

  GrFixture() {
    pdh.grain = &grain;
    diff.pdh = &pdh;
    gr.diff = &diff;
    std::filesystem::current_path(dir);
  }
  ~GrFixture() override {
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
  }

  // Histogram grid 0, 0.1 ... lastR.
  void setHistogram(double lastR) {
    const auto n = static_cast<std::size_t>(std::lround(lastR / 0.1)) + 1;
    pdh.dataX.allocate(n);
    for (std::size_t i = 0; i < n; ++i) pdh.dataX.data[i] = 0.1 * static_cast<double>(i);
    pdh.dataX.data[n - 1] = lastR;
  }
  // Pattern of two atoms d apart on Q = 0 .. qmax.
  void setTwoAtomPattern(double d = 2.5, double qmax = 20, std::size_t m = 2001) {
    for (auto* a : {&diff.data2Theta, &diff.dataQ, &diff.dataI, &diff.dataS}) a->allocate(m);
    for (std::size_t j = 0; j < m; ++j) {
      const double q = qmax * static_cast<double>(j) / static_cast<double>(m - 1);
      diff.data2Theta.data[j] = q;  // only its length and empty flag are read
      diff.dataQ.data[j] = q;
      diff.dataS.data[j] = 1 + (j == 0 ? 1.0 : std::sin(q * d) / (q * d));
      diff.dataI.data[j] = diff.dataS.data[j];
    }
  }
  // Reads a block given as lines (records as the grammar makes them), closed by "end".
  bool parse(const std::vector<std::string>& lines) {
    std::vector<ClKeyValues> cmds;
    for (const auto& l : lines) appKeyValues(cmds, l);
    cmds.emplace_back("end");
    std::size_t index = 0;
    const bool ok = gr.parseCommands(cmds, index, &vars);
    if (ok) {
      EXPECT_EQ(index, cmds.size() - 1);
    }
    return ok;
  }
  // Runs calc and returns the code it threw, 0 when none.
  int calcCode() {
    try {
      gr.calc();
    } catch (Cgr::EGr e) {
      return e;
    }
    return 0;
  }
  std::vector<double> values(const StDataGeneric<double>& a) { return {a.data, a.data + a.size}; }
};

}  // namespace

TEST_F(GrFixture, ReadsEveryRecordAndResetsForEachBlock) {
  vars.emplace_back("run", "7");
  ASSERT_TRUE(parse({"cf 0.1", "difftime", "norm", "range 1 0.01 10", "save g${run}.gr", "save h.dat", "threads 4",
                     "wf lorch", "printPrm", "comment any words"}));
  EXPECT_EQ(gr.cf, "0.1");
  EXPECT_TRUE(gr.norm);
  EXPECT_EQ(gr.range, "1 0.01 10");
  EXPECT_EQ(gr.saveFiles, (std::vector<std::string>{"g7.gr", "h.dat"}));
  EXPECT_EQ(gr.threads, "4");
  EXPECT_EQ(gr.wf, "lorch");
  EXPECT_TRUE(gr.printParams);

  // A block with only a save record takes the defaults, not the last block's values.
  ASSERT_TRUE(parse({"save g.grb"}));
  EXPECT_EQ(gr.range, "0 0.125");
  EXPECT_EQ(gr.rangeN, "");
  EXPECT_EQ(gr.wf, "box");
  EXPECT_EQ(gr.threads, "1");
  EXPECT_EQ(gr.cf, "1");
  EXPECT_EQ(gr.plot, "");
  EXPECT_FALSE(gr.norm);
  EXPECT_FALSE(gr.printParams);
  EXPECT_EQ(gr.saveFiles, (std::vector<std::string>{"g.grb"}));

  // A bare plot record keeps a blank so that the block still knows it had one.
  std::vector<ClKeyValues> cmds{ClKeyValues("plot", ""), ClKeyValues("end")};
  std::size_t index = 0;
  ASSERT_TRUE(gr.parseCommands(cmds, index, &vars));
  EXPECT_EQ(gr.plot, " ");
}

TEST_F(GrFixture, UnknownRecordIsReportedAndRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse({"range 0 0.1", "bogus 1 2"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: gr  unknown command bogus 1 2  line 274\n");
}

TEST_F(GrFixture, UnknownVariableInASaveNamePassesThrough) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(parse({"save g${nope}.gr"}), Script::ResultRepVar);
  testing::internal::GetCapturedStderr();
}

TEST_F(GrFixture, GridRules) {
  setHistogram(12.3);
  struct Case {
    std::vector<std::string> lines;
    double rmin, dr;
    std::size_t n;
    double last;
  };
  const Case cases[] = {
      {{}, 0, 0.125, 99, 12.25},                // defaults: up to the last histogram distance
      {{"range 1 0.01 10"}, 1, 0.01, 901, 10},  // 900 steps
      {{"range 0 0.1 0.3"}, 0, 0.1, 4, 0.3},    // 0.3/0.1 is 2.9999999999999996
      {{"range 2 0.5"}, 2, 0.5, 21, 12},        // no stop: the histogram's last distance
      {{"rangeN 0 11 1"}, 0, 0.1, 11, 1},
      {{"rangeN 0 7 1"}, 0, 1.0 / 6, 7, 1},               // exactly 7 points, step not rounded
      {{"rangeN 2 5"}, 2, 10.3 / 4, 5, 12.3},             // no stop: ends at the last distance
      {{"rangeN 0 3 1", "range 0 0.5 1"}, 0, 0.5, 3, 1},  // the later record wins
      {{"range 0 0.5 1", "rangeN 0 5 1"}, 0, 0.25, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "defaults" : c.lines.back());
    ASSERT_TRUE(parse(c.lines));
    const StGrGrid g = gr.makeGrid();
    EXPECT_EQ(g.rmin, c.rmin);
    EXPECT_DOUBLE_EQ(g.dr, c.dr);
    EXPECT_EQ(g.n, c.n);
    EXPECT_NEAR(g.rmin + static_cast<double>(g.n - 1) * g.dr, c.last, 1e-12);
  }
}

TEST_F(GrFixture, UnusableGridIsAnErrorAndNothingIsReplacedOrWritten) {
  setHistogram(12.3);
  setTwoAtomPattern();
  ASSERT_TRUE(parse({"range 1 1 3", "save keep.dat"}));
  testing::internal::CaptureStdout();
  ASSERT_EQ(calcCode(), 0);
  testing::internal::GetCapturedStdout();
  const auto r = values(gr.dataR), g = values(gr.dataG);
  std::filesystem::remove("keep.dat");

  struct Case {
    std::string line, message;
  };
  const Case cases[] = {
      {"range 1 0.5 0.8", "\nERROR: diffDataSize==0  or size<0 \n"},
      {"range 0 0 5", "ERROR: the step of the r grid must be a number other than 0, range: 0 0 5\n"},
      {"rangeN 0 01 1", "ERROR: rangeN needs at least 2 points, got 01\n"},
      {"rangeN 0 00", "ERROR: rangeN needs at least 2 points, got 00\n"},
      {"rangeN 3 4 3", "ERROR: the step of the r grid must be a number other than 0, range: 3 4 3\n"},
      {"rangeN 0 99999999999 1", "ERROR: the r grid has too many points, range: 0 99999999999 1\n"},
      {"range 0 1e-300 1", "ERROR: the r grid has too many points, range: 0 1e-300 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(parse({c.line, "save keep.dat", "save keep.gr"}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(calcCode(), Cgr::GR_GRID);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists("keep.dat"));
    EXPECT_FALSE(std::filesystem::exists("keep.gr"));
    EXPECT_EQ(values(gr.dataR), r);
    EXPECT_EQ(values(gr.dataG), g);
  }

  // Without a histogram there is no last distance to end a grid without a stop.
  pdh.dataX.freeMem();
  ASSERT_TRUE(parse({"range 0 0.5"}));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(calcCode(), Cgr::GR_GRID);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: no histogram distances to end the r grid at; give its last r\n");
  testing::internal::GetCapturedStdout();
}

// As in the diff block, a transform needs at least one thread.
TEST_F(GrFixture, ThreadsBelowOneIsAnErrorAndNothingIsReplacedOrWritten) {
  setHistogram(12.3);
  setTwoAtomPattern();
  ASSERT_TRUE(parse({"range 1 1 3"}));
  testing::internal::CaptureStdout();
  ASSERT_EQ(calcCode(), 0);
  testing::internal::GetCapturedStdout();
  const auto g = values(gr.dataG);
  for (const char* line : {"threads 0", "threads -2"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(parse({"range 0 0.5 3", line, "save keep.gr"}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(calcCode(), Cgr::GR_VALUE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: wrong value of 'threads' directive: at least 1 thread is needed\n");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists("keep.gr"));
    EXPECT_EQ(values(gr.dataG), g);
  }
}

TEST_F(GrFixture, TwoAtomGrainWithCfNormAndBothWindows) {
  setHistogram(12.3);
  setTwoAtomPattern();
  struct Result {
    std::vector<double> r, g;
  };
  auto run = [&](const std::vector<std::string>& lines) {
    EXPECT_TRUE(parse(lines));
    testing::internal::CaptureStdout();
    EXPECT_EQ(calcCode(), 0);
    testing::internal::GetCapturedStdout();
    return Result{values(gr.dataR), values(gr.dataG)};
  };
  for (const char* wf : {"wf box", "wf lorch"}) {
    SCOPED_TRACE(wf);
    const Result plain = run({"range 0.5 0.25 6", wf});
    ASSERT_EQ(plain.r.size(), 23u);
    // The peak lies at the distance of the two atoms.
    EXPECT_EQ(plain.r[std::max_element(plain.g.begin(), plain.g.end()) - plain.g.begin()], 2.5);

    // cf scales the stored r only.
    const Result scaled = run({"range 0.5 0.25 6", wf, "cf 0.1"});
    EXPECT_EQ(scaled.g, plain.g);
    for (std::size_t i = 0; i < plain.r.size(); ++i) EXPECT_EQ(scaled.r[i], plain.r[i] * 0.1);

    // norm: same shape, absolute values summing to 1.
    const Result normed = run({"range 0.5 0.25 6", wf, "norm"});
    double sum = 0;
    for (double v : plain.g) sum += std::fabs(v);
    double normedSum = 0;
    for (std::size_t i = 0; i < plain.g.size(); ++i) {
      EXPECT_NEAR(normed.g[i], plain.g[i] / sum, 1e-15);
      normedSum += std::fabs(normed.g[i]);
    }
    EXPECT_NEAR(normedSum, 1.0, 1e-14);
  }
  // The threads record changes how the points are shared out, not the values.
  const Result oneThread = run({"range 0 0.01 8", "wf lorch", "threads 1"});
  const Result threeThreads = run({"range 0 0.01 8", "wf lorch", "threads 3"});
  EXPECT_EQ(threeThreads.g, oneThread.g);

  // The Lorch window damps the termination ripples: the box peak is higher.
  const Result box = run({"range 2.5 1 2.5"});
  const Result lorch = run({"range 2.5 1 2.5", "wf lorch"});
  // At r = d the box integral is Qmax/(pi d) - sin(2 d Qmax)/(2 d pi d).
  const double pi = 3.141592653589793;
  EXPECT_NEAR(box.g[0], 20 / (pi * 2.5) - std::sin(100.0) / (5 * pi * 2.5), 5e-3);
  EXPECT_LT(lorch.g[0], box.g[0]);
}

TEST_F(GrFixture, NormOfAZeroGReportsAndLeavesItUnchanged) {
  setHistogram(12.3);
  setTwoAtomPattern();
  for (std::size_t j = 0; j < diff.dataS.size; ++j) diff.dataS.data[j] = 1;  // S = 1: G = 0
  ASSERT_TRUE(parse({"range 0 0.5 2", "norm"}));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(calcCode(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: normalization failure\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(values(gr.dataG), std::vector<double>(5, 0.0));
}

TEST_F(GrFixture, NoPatternStopsBeforeAnythingElse) {
  setHistogram(12.3);
  ASSERT_TRUE(parse({"save g.gr"}));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(calcCode(), Cgr::GR_NO_PATTERN);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: diffraction data buffer is empty\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists("g.gr"));
}

TEST_F(GrFixture, BadNumbersPassThroughAndKeepThePreviousResult) {
  setHistogram(12.3);
  setTwoAtomPattern();
  ASSERT_TRUE(parse({"range 0 1 3"}));
  testing::internal::CaptureStdout();
  ASSERT_EQ(calcCode(), 0);
  testing::internal::GetCapturedStdout();
  const auto g = values(gr.dataG);
  for (const char* what : {"cf", "threads"}) {
    ASSERT_TRUE(parse({"range 0 0.5 3"}));
    (std::string(what) == "cf" ? gr.cf : gr.threads) = "x";
    testing::internal::CaptureStdout();
    EXPECT_THROW(gr.calc(), std::invalid_argument) << what;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(values(gr.dataG), g);
  }
}

TEST_F(GrFixture, ParameterListingAndPlotMessage) {
  setHistogram(12.3);
  setTwoAtomPattern();
  std::vector<ClKeyValues> cmds;
  appKeyValues(cmds, "rangeN 0 7 1");
  appKeyValues(cmds, "printprm");
  appKeyValues(cmds, "wf lorch");
  cmds.emplace_back("plot", " gnuplot");
  cmds.emplace_back("end");
  std::size_t index = 0;
  ASSERT_TRUE(gr.parseCommands(cmds, index, &vars));
  testing::internal::CaptureStdout();
  ASSERT_EQ(calcCode(), 0);
  // The progress display draws between the listing and the plot message.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(
      out.starts_with(" start G(r) computations\n"
                      "*** G(r) parameters ***\n"
                      "#range: 0 0.16666666666666666 1\n"
                      "#wf: lorch\n"
                      "#threads: 1\n"))
      << out;
  EXPECT_TRUE(out.ends_with("INFO: plotting for WIN \tis not avalaible\n")) << out;
}

// A G(r) that holds inf or NaN is the block's error: nothing is written.
TEST_F(GrFixture, AGThatIsNotFiniteIsTheBlocksError) {
  setHistogram(12.3);
  struct Case {
    const char* what;
    double s;
  } cases[] = {
      {"a pattern so large that the sum overflows", 1e308},
      {"a pattern that is no number", std::nan("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setTwoAtomPattern();
    for (std::size_t j = 1; j < diff.dataS.size; ++j) diff.dataS.data[j] = c.s;
    ASSERT_TRUE(parse({"range 1 0.5 3", "save g.dat", "save g.gr"}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(calcCode(), Cgr::GR_VALUE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: G(r) is not a finite number (inf or NaN) at r = 1\n");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists("g.dat"));
    EXPECT_FALSE(std::filesystem::exists("g.gr"));
  }
}
