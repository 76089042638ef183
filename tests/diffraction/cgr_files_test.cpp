// The G(r) files byte for byte: the writer chosen by the name, the .dat, .gr
// and .grb layouts, empty results and files that cannot be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diffraction/cgr.h"
#include "support/runner.h"

namespace {

// Each test runs inside its own fresh directory, which the constructor makes current, so the
// relative names given to saveResults land there. The objects are chained by raw pointers (gr to
// diff, diff to pdh, pdh to grain), so they must outlive gr's use of them, which members of one
// fixture do.
struct GrFilesFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  Cdiff diff;
  Cgr gr;
  std::filesystem::path dir = gstest::freshDir("grfiles");
  // This is initialised with the other members before the constructor body changes the working
  // directory, so it holds the directory to return to; the destructor returns there before
  // removing dir so the removed directory is never the current one.
  std::filesystem::path oldDir = std::filesystem::current_path();

  GrFilesFixture() {
    pdh.grain = &grain;
    diff.pdh = &pdh;
    gr.diff = &diff;
    // These three texts appear word for word in the .gr header as "#range: 0 0.125", "#wf: box"
    // and "#threads: 1".
    gr.range = "0 0.125";
    gr.wf = "box";
    gr.threads = "1";
    std::filesystem::current_path(dir);
  }
  ~GrFilesFixture() override {
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
  }
  // The loop runs over r's length, so g must have at least as many values as r.
  void setResult(const std::vector<double>& r, const std::vector<double>& g) {
    gr.dataR.allocate(r.size());
    gr.dataG.allocate(g.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      gr.dataR.data[i] = r[i];
      gr.dataG.data[i] = g[i];
    }
  }
  // Saves and returns what went to standard error.
  std::string save(const std::vector<std::string>& names) {
    // Capturing has to start before saveResults and be read right after, or its messages are lost
    // or mixed with others.
    gr.saveFiles = names;
    testing::internal::CaptureStderr();
    gr.saveResults();
    return testing::internal::GetCapturedStderr();
  }
};

// The value's bytes in this machine's order, which is how the .grb files are expected to hold the
// count and the doubles.
template <typename T>
std::string bytes(const T& v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

}  // namespace

TEST_F(GrFilesFixture, EveryWriterByteForByte) {
  grain.atoms.resize(2);
  // Two atoms give "#numOfAtoms: 2"; 123456789 shows the default six significant digits, which
  // turn it into 1.23457e+08 in the text files.
  setResult({0, 0.125, 1.5}, {0.1, -2.5e-07, 123456789});
  // The unknown ".txt" gives exactly one error line and no file, while the three names before it
  // are all written.
  EXPECT_EQ(save({"g.dat", "g.gr", "g.grb", "g.txt"}), "ERROR: Unknown file format\n");

  const std::string rows = "0\t0.1\n0.125\t-2.5e-07\n1.5\t1.23457e+08\n";
  EXPECT_EQ(gstest::readFile("g.dat"), rows);
  EXPECT_EQ(gstest::readFile("g.gr"),
            "#ver: 01\n#title: gr data\n#numOfAtoms: 2\n#sizeRC: 3\t2\n"
            "#range: 0 0.125\n#wf: box\n#threads: 1\n#r\tG(r)\n" +
                rows);
  // The .grb layout is "v00", an 8-byte row count (3 here), "DATA", then each r followed by its G
  // as raw doubles.
  std::string grb = "v00" + bytes(std::uint64_t{3}) + "DATA";
  for (auto [r, g] : {std::pair{0.0, 0.1}, {0.125, -2.5e-07}, {1.5, 123456789.0}}) grb += bytes(r) + bytes(g);
  EXPECT_EQ(gstest::readFile("g.grb"), grb);
  EXPECT_FALSE(std::filesystem::exists("g.txt"));
}

// A folder whose name holds an extension does not choose the layout of the files in it.
TEST_F(GrFilesFixture, WriterChosenByTheFileNameOnly) {
  setResult({0.5}, {2});
  // Both directories carry text-file extensions, yet the binary and unknown writers are the ones
  // chosen, by the last name component.
  std::filesystem::create_directory("run.dat");
  std::filesystem::create_directory("run.gr");
  EXPECT_EQ(save({"run.dat/g.grb", "run.gr/g.txt"}), "ERROR: Unknown file format\n");
  EXPECT_EQ(gstest::readFile("run.dat/g.grb"), "v00" + bytes(std::uint64_t{1}) + "DATA" + bytes(0.5) + bytes(2.0));
  EXPECT_FALSE(std::filesystem::exists("run.gr/g.txt"));
}

TEST_F(GrFilesFixture, EmptyResultGivesHeadersOnly) {
  // After a histogram hand-over the grain has no atoms.
  EXPECT_EQ(save({"e.dat", "e.gr", "e.grb"}), "");
  EXPECT_EQ(gstest::readFile("e.dat"), "");
  EXPECT_EQ(gstest::readFile("e.gr"),
            "#ver: 01\n#title: gr data\n#numOfAtoms: 0\n#sizeRC: 0\t2\n"
            "#range: 0 0.125\n#wf: box\n#threads: 1\n#r\tG(r)\n");
  EXPECT_EQ(gstest::readFile("e.grb"), "v00" + bytes(std::uint64_t{0}) + "DATA");
}

TEST_F(GrFilesFixture, FileThatCannotBeOpenedStopsTheSaving) {
  setResult({1}, {2});
  // "missing" does not exist in the fresh directory, so the second file cannot be opened; the
  // third is never reached.
  gr.saveFiles = {"a.dat", "missing/b.gr", "c.grb"};
  testing::internal::CaptureStderr();
  try {
    gr.saveResults();
    ADD_FAILURE() << "no throw";
  } catch (Cgr::EGr e) {
    EXPECT_EQ(e, Cgr::GR_FILE);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: couldn't open file: missing/b.gr (No such file or directory)\n");
  EXPECT_TRUE(std::filesystem::exists("a.dat"));
  EXPECT_FALSE(std::filesystem::exists("c.grb"));
}

TEST_F(GrFilesFixture, FailedWriteIsReportedNotTakenForAResult) {
  // Opening /dev/full works, but every write to it fails with "No space left on device"; the
  // link's .grb name picks the binary writer.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", "full.grb");
  // 4096 pairs make 65536 bytes of data after the header.
  std::vector<double> r(4096, 1.0);
  setResult(r, r);
  gr.saveFiles = {"full.grb"};
  testing::internal::CaptureStderr();
  EXPECT_THROW(gr.saveResults(), Cgr::EGr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: couldn't write file full.grb (No space left on device)\n");
}
