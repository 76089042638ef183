// The avepdh block on small histogram files written by the test: its settings,
// averages worked out by hand, the hand-over to the pdh object and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "pdh/avelisting.h"
#include "pdh/cavepdh.h"
#include "pdh/pdhhandover.h"
#include "pdh_support.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<double>>;

// A number as the shortest text that reads back to it exactly.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A histogram text file in the PDHL layout: `rows` holds the position and the
// value of every pair column; an empty `atoms` leaves out the atom-count line.
std::string histogramText(const std::vector<std::string>& types, const std::string& binWidth, const Rows& rows,
                          long sizeRows = -1, const std::string& atoms = "0") {
  std::string s = "#ver: 0\n#title: test\n#sizeRC: " + std::to_string(sizeRows < 0 ? long(rows.size()) : sizeRows) +
                  "\t" + std::to_string(types.size() * (types.size() + 1) / 2 + 1) + "\n#date: today\n";
  s += "#atomTypes: " + std::to_string(types.size()) + "\t";
  for (const auto& t : types) s += "\t" + t;
  s += "\n";
  if (!atoms.empty()) s += "#atomsNumber: " + atoms + "\n";
  s += "#atomsXYZ: zelk\n#binWidth: " + binWidth + "\n#comment: \n#X\n####\n";
  for (const auto& row : rows) {
    for (double v : row) s += " " + num(v);
    s += "\n";
  }
  return s;
}

struct BlockRun {
  int status = 0;
  bool accepted = false;
  std::string out;
  std::string err;
};

// Every test runs in a fresh working folder, where the block leaves its listing file.
class AvePdhTest : public ::testing::Test {
 protected:
  fs::path previous;
  fs::path dir;
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  Cavepdh ave;
  std::vector<ClKeyValues> variables;

  void SetUp() override {
    previous = fs::current_path();
    dir = gstest::freshDir("avepdh");
    fs::current_path(dir);
    pdh.grain = &grain;
    ave.pdh = &pdh;
    // What an earlier pdh block left: the hand-over must replace it, a stop must not touch it.
    pdh.dataX.allocate(2);
    pdh.dataY.allocate(2);
    pdh.dataX.data[0] = pdh.dataY.data[0] = 7;
    pdh.dataX.data[1] = pdh.dataY.data[1] = 8;
    pdh.bin = "0.5";
    grain.atomTypes = {{"Fe", ""}};
    grain.atomsPerType = {2};
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  void write(const std::string& name, const std::string& text) { gstest::writeFile(dir / name, text); }

  BlockRun run(const std::vector<std::vector<std::string>>& lines) {
    auto commands = pdhtest::records("avepdh", lines);
    std::size_t index = 1;
    BlockRun r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.accepted = ave.parseCommands(commands, index, &variables);
    if (r.accepted) ave.calc();
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    r.status = ave.status;
    if (r.accepted) {
      EXPECT_EQ(index, commands.size() - 1);
    }
    return r;
  }

  void expectPdhUntouched() {
    EXPECT_EQ(pdhtest::values(pdh.dataY), (std::vector<double>{7, 8}));
    EXPECT_EQ(pdh.bin, "0.5");
    ASSERT_EQ(grain.atomTypes.size(), 1u);
    EXPECT_EQ(grain.atomTypes[0].name, "Fe");
  }
};

std::vector<double> column(const StDataGeneric<double>& d, std::size_t n) {
  auto v = pdhtest::values(d);
  v.resize(n);
  return v;
}

}  // namespace

TEST_F(AvePdhTest, SettingsOfTheBlock) {
  variables.push_back(ClKeyValues("stem", "run7"));
  write("run7.pdhl", histogramText({"A"}, "0.5", {{1, 2}}));

  // weight is kept from the last block that had one; printprm and printPrm both print.
  auto r = run({{"open", "echo ${stem}.pdhl"}, {"save", "${stem}.dat"}, {"weight", "uniform 1 2"}, {"printprm"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ave.openFiles, "echo run7.pdhl");
  EXPECT_TRUE(fs::exists(dir / "run7.dat"));
  EXPECT_EQ(r.out,
            "#openFiles: echo run7.pdhl\n#weight: uniform 1 2\n#numberOfAtomTypes: 1\n#binWidth: 2\n"
            "#minmaxBin: 1 1\n#filesListing:\n");
  r = run({{"open", "echo run7.pdhl"}, {"printPrm"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("#weight: uniform 1 2\n"), std::string::npos);
  EXPECT_EQ(ave.saveFile, "");

  // An .lhs file starts its grid at 0 whatever the rows' bounds.
  r = run({{"open", "echo run7.pdhl"}, {"save", "run7.lhs"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ave.minBin, 0);
  EXPECT_EQ(pdhtest::values(pdh.dataY), (std::vector<double>{0, 0, 2, 0}));

  // Rejected blocks: without open, and with a record it does not know.
  r = run({{"save", "x.dat"}});
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.err, "ERROR: empty set, did you forgot set 'open' command");
  EXPECT_EQ(r.out, "\n");
  r = run({{"open", "ls"}, {"bin", "0.1", "x"}});
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(r.err, "Error: cavepdh  unknown command bin 0.1 x  line 364\n");
}

// Three one-type files, one with a finer bin width: every file weighs 1/3 and its
// rows fall into the bins of the first file's grid by truncation.
TEST_F(AvePdhTest, AveragesOneTypeFilesAndHandsTheAverageOver) {
  write("a.pdhl", histogramText({"Ni"}, "0.25", {{1.0, 2}, {1.25, 4}, {1.5, 0}, {1.75, 6}}));
  write("b.pdhl", histogramText({"Ni"}, "4", {{1.25, 2}, {2.0, 10}}));
  write("c.pdhl", histogramText({"Ni"}, "0.125", {{1.125, 3}, {1.375, 3}, {1.875, 6}}));
  const auto r = run({{"open", "ls *.pdhl"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ave.binWidth, 4);
  EXPECT_EQ(ave.minBin, 1.0);
  EXPECT_EQ(ave.maxBin, 2.0);
  // 36 pairs over 3 files, 12 per file: nearest to the 10 pairs of 5 atoms.
  EXPECT_EQ(ave.atomsNumber, 5u);

  // The pdh object now holds the average on the grid 1 + k/4, 8 bins.
  EXPECT_EQ(pdhtest::values(pdh.dataX), (std::vector<double>{1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75}));
  ASSERT_EQ(pdh.dataY.size, 8u);
  const std::vector<double> expected{5.0 / 3, 3, 0, 4, 10.0 / 3, 0, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(pdh.dataY.data[i], expected[i]) << i;
  EXPECT_TRUE(ave.avePdhs[0].empty);
  EXPECT_EQ(ave.avePdhs[0].size, 0u);
  EXPECT_EQ(pdh.bin, "0.03125");
  ASSERT_EQ(grain.atomTypes.size(), 1u);
  EXPECT_EQ(grain.atomTypes[0].name, "Ni");
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{5}));
  EXPECT_TRUE(grain.atoms.empty());

  // The listing left in the working folder: the count, the bound rows, the names.
  EXPECT_EQ(gstest::readFile(dir / "pdhfiles.tmp"), "3\n1 2\n2 10\na.pdhl\nb.pdhl\nc.pdhl\n");
}

// The averaged grain's atom count, written and handed over: the mean of the
// counts the files declare, to the nearest; from the mean pair count only when
// a file declares none (0 declares none).
TEST_F(AvePdhTest, AtomCountOfTheAverage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> files;  // declared count, pairs
    std::size_t atoms;
  };
  const std::vector<Case> cases = {
      // The mean pair count, 115278, would be the 481 atoms of no grain averaged.
      {"sizes differ", {{"79", 3081}, {"675", 227475}}, 377},
      {"a mean halfway", {{"4", 6}, {"5", 10}}, 5},
      {"a mean below halfway", {{"4", 6}, {"4", 6}, {"5", 10}}, 4},
      {"a file declares 0", {{"0", 13}, {"7", 15}}, 6},        // 14 pairs: 15 are nearer than 10
      {"a file without a count", {{"", 12}, {"5", 12.8}}, 5},  // 12.4 pairs: 10 are nearer than 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    std::string listing = "printf '%s\\n'";
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::string name = "f" + std::to_string(i) + ".pdhl";
      write(name, histogramText({"Ni"}, "0.25", {{1.0, c.files[i].second}}, -1, c.files[i].first));
      listing += " " + name;
    }
    const auto r = run({{"open", listing}, {"save", "ave.pdhs"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ave.atomsNumber, c.atoms);
    EXPECT_NE(gstest::readFile(dir / "ave.pdhs").find("\n#atomsNumber: " + std::to_string(c.atoms) + "\n"),
              std::string::npos);
    EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{c.atoms}));
  }
}

TEST_F(AvePdhTest, AveragesEveryPairColumnOfTwoTypesAndHandsNothingOver) {
  write("x.pdhl", histogramText({"A", "B"}, "0.5", {{0.5, 1, 2, 3}, {1.0, 0, 0, 4}}));
  write("y.pdhl", histogramText({"A", "B"}, "0.5", {{0.5, 3, 0, 1}, {1.5, 2, 2, 2}}));
  write("z.pdhl", histogramText({"A", "B"}, "0.5", {{0.5, 9, 9, 9}}));
  // files2ave takes the first names of the listing only.
  const auto r = run({{"open", "printf '%s\\n' x.pdhl y.pdhl z.pdhl"}, {"files2ave", "2"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ave.numberOfAtomTypes, 2u);
  EXPECT_EQ(ave.atomNames, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(ave.avePdhs.size(), 3u);
  EXPECT_EQ(column(ave.avePdhs[0], 4), (std::vector<double>{2, 0, 1, 0}));
  EXPECT_EQ(column(ave.avePdhs[1], 4), (std::vector<double>{1, 0, 1, 0}));
  EXPECT_EQ(column(ave.avePdhs[2], 4), (std::vector<double>{2, 2, 1, 0}));
  EXPECT_EQ(ave.avePdhs[0].size, 4u);
  EXPECT_EQ(ave.atomsNumber, 5u);  // 20 pairs over 2 files: the 10 pairs of 5 atoms
  // Nothing is handed over, and the histogram held before is no longer there
  // to pass for this average.
  EXPECT_EQ(r.err,
            "\033[38;5;4mWARNING: \033[0mavepdh: an average of several atom types is not handed over; the "
            "current histogram is emptied\n");
  EXPECT_TRUE(pdh.dataX.empty);
  EXPECT_EQ(pdh.dataY.size, 0u);
  EXPECT_TRUE(pdh.partials.empty());
}

// Positions written with 11 significant digits lie a hair off their bin edges;
// each still lands in its own bin, none in the bin below.
TEST_F(AvePdhTest, PositionsReadBackFromTextKeepTheirBins) {
  Rows rows;
  for (int k = 0; k < 400; ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%.11g", 1.7 + k * 0.05);
    rows.push_back({std::stod(text), 1.0 + k});
  }
  write("g.pdhl", histogramText({"C"}, "0.05", rows));
  const auto r = run({{"open", "echo g.pdhl"}});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(pdh.dataY.size, 400u);
  for (int k = 0; k < 400; ++k) ASSERT_EQ(pdh.dataY.data[k], 1.0 + k) << k;
}

// A listing file of an earlier run may be a link to a user's file: it is
// replaced, and what it pointed to stays as it was.
TEST_F(AvePdhTest, ListingFileNeverFollowsALink) {
  write("a.pdhl", histogramText({"C"}, "0.5", {{1, 2}}));
  write("mine.txt", "keep me\n");
  fs::create_symlink("mine.txt", dir / "pdhfiles.tmp");
  const auto r = run({{"open", "echo a.pdhl"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gstest::readFile(dir / "mine.txt"), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(dir / "pdhfiles.tmp"));
  EXPECT_EQ(gstest::readFile(dir / "pdhfiles.tmp"), "1\n1 2\n1 2\na.pdhl\n");
}

// Every stop names its cause, sets its status, writes no file and hands nothing over.
TEST_F(AvePdhTest, StopsLeaveNothingHalfDone) {
  const std::string one = histogramText({"C"}, "0.5", {{1, 2}, {1.5, 4}});
  const std::string two = histogramText({"A", "B"}, "0.5", {{1, 2, 3, 4}});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::vector<std::string>> lines;
    std::string err;
    int status;
  };
  const std::string see = "\n       see: cavepdh:";
  const std::string reads = "; avepdh reads histogram text files (.pdhs, .pdhl) and .pls files\n";
  const std::vector<Case> cases = {
      {"listing command fails",
       {},
       {{"open", "ls none*.pdhl 2>/dev/null"}},
       "ERROR: the listing command failed (exit status 2): ls none*.pdhl 2>/dev/null\n",
       2},
      {"nothing listed", {}, {{"open", "true"}}, "ERROR: number of files is equal  0\n", 2},
      {"files2ave 0",
       {{"a.pdhl", one}},
       {{"open", "echo a.pdhl"}, {"files2ave", "0"}},
       "ERROR: number of files is equal  0\n",
       2},
      {"files2ave above the count",
       {{"a.pdhl", one}},
       {{"open", "echo a.pdhl"}, {"files2ave", "3"}},
       "ERROR: number of listed files less than 'files2ave'\n",
       2},
      {"files2ave beyond any count",
       {{"a.pdhl", one}},
       {{"open", "echo a.pdhl"}, {"files2ave", "99999999999999999999999"}},
       "ERROR: number of listed files less than 'files2ave'\n",
       2},
      {"first file missing",
       {{"a.pdhl", one}},
       {{"open", "printf '%s\\n' gone.pdhl a.pdhl"}},
       "ERROR: couldn't open a file gone.pdhl" + see + "516\n",
       2},
      {"later file missing, one type",
       {{"a.pdhl", one}},
       {{"open", "printf '%s\\n' a.pdhl gone.pdhl"}},
       "ERROR: couldn't open a file gone.pdhl" + see + "597\n",
       1},
      {"later file missing, two types",
       {{"x.pdhl", two}},
       {{"open", "printf '%s\\n' x.pdhl gone.pdhl"}},
       "ERROR: couldn't open a file gone.pdhl" + see + "670\n",
       1},
      {"no bin width",
       {{"a.pdhl", "#sizeRC: 1 2\n#atomTypes: 1 C\n 1 2\n"}},
       {{"open", "echo a.pdhl"}},
       "ERROR: wrong format (binwidth is equal 0 or not set)\n"
       "       file: a.pdhl: it has no \"#binWidth:\" line" +
           reads,
       1},
      {"no atom types",
       {{"a.pdhl", "#sizeRC: 1 2\n#binWidth: 0.5\n 1 2\n"}},
       {{"open", "echo a.pdhl"}},
       "ERROR: wrong format (binwidth is equal 0 or not set)\n"
       "       file: a.pdhl: its \"#atomTypes:\" line is missing or does not name its atom types" +
           reads,
       1},
      {"negative bin width",
       {{"a.pdhl", "#sizeRC: 1 2\n#atomTypes: 1 C\n#binWidth: -0.5\n 1 2\n"}},
       {{"open", "echo a.pdhl"}},
       "ERROR: wrong format (binwidth is equal 0 or not set)\n"
       "       file: a.pdhl: its bin value -0.5 is no bin width (a width in Angstrom up to 1, bins per Angstrom above 1)" +
           reads,
       1},
      {"no columns",
       {{"a.pdhl", "#sizeRC: 1 0\n#atomTypes: 1 C\n#binWidth: 0.5\n 1 2\n"}},
       {{"open", "echo a.pdhl"}},
       "ERROR: rows*cols==0\n",
       2},
      {"no value column",
       {{"a.pdhl", "#sizeRC: 1 1\n#atomTypes: 1 C\n#binWidth: 0.5\n 1\n"}},
       {{"open", "echo a.pdhl"}},
       "ERROR: the number of columns does not fit the atom types, file: a.pdhl\n",
       2},
      {"no size line",
       {{"a.pdhl", "#atomTypes: 1 C\n#binWidth: 0.5\n 1 2\n"}},
       {{"open", "echo a.pdhl"}},
       "ERROR: unknown number of rows, file: a.pdhl\n",
       2},
      {"later file without rows",
       {{"a.pdhl", one}, {"b.pdhl", "#sizeRC: 0 2\n#atomTypes: 1 C\n#binWidth: 0.5\n"}},
       {{"open", "printf '%s\\n' a.pdhl b.pdhl"}},
       "ERROR: unknown number of rows, file: b.pdhl\n",
       1},
      {"types disagree",
       {{"a.pdhl", one}, {"x.pdhl", two}},
       {{"open", "printf '%s\\n' a.pdhl x.pdhl"}},
       "ERROR: the columns or atom types differ from those of the first file, file: x.pdhl\n",
       1},
      {"type names disagree",
       {{"a.pdhl", one}, {"b.pdhl", histogramText({"Ni"}, "0.5", {{1, 2}})}},
       {{"open", "printf '%s\\n' a.pdhl b.pdhl"}},
       "ERROR: the columns or atom types differ from those of the first file, file: b.pdhl\n",
       1},
      {"short file",
       {{"a.pdhl", one}, {"b.pdhl", histogramText({"C"}, "0.5", {{1, 2}, {1.5, 2}}, 3)}},
       {{"open", "printf '%s\\n' a.pdhl b.pdhl"}},
       " ERROR file ends before all its rows were read: b.pdhl\n",
       2},
      {"more rows declared than the file can hold",
       {{"a.pdhl", one}, {"b.pdhl", histogramText({"C"}, "0.5", {{1, 2}}, 1000)}},
       {{"open", "printf '%s\\n' a.pdhl b.pdhl"}},
       " ERROR more rows declared than the file can hold, file: b.pdhl\n",
       2},
      {"row short of a value",
       {{"x.pdhl", two}, {"y.pdhl", histogramText({"A", "B"}, "0.5", {{1, 2, 3}, {1, 2, 3, 4}}, 2)}},
       {{"open", "printf '%s\\n' x.pdhl y.pdhl"}},
       " ERROR row that is not a position and its values, file: y.pdhl, line 12\n",
       2},
      {"value that is not a number",
       {{"a.pdhl", one}, {"b.pdhl", histogramText({"C"}, "0.5", {}, 1) + " 1 nan\n"}},
       {{"open", "printf '%s\\n' a.pdhl b.pdhl"}},
       " ERROR row that is not a position and its values, file: b.pdhl, line 12\n",
       2},
      {"position far beyond any grain",
       {{"a.pdhl", one}, {"b.pdhl", histogramText({"C"}, "0.5", {{1e7, 1}})}},
       {{"open", "printf '%s\\n' a.pdhl b.pdhl"}},
       "ERROR: the averaged histogram would need more than 16777216 bins; check the positions in the files\n",
       2},
      {"no rows in any file",
       {{"a.pdhl", histogramText({"C"}, "0.5", {}, 1)}},
       {{"open", "echo a.pdhl"}},
       "ERROR: no histogram rows found in the listed files\n",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    for (const auto& [name, text] : c.files) write(name, text);
    auto lines = c.lines;
    lines.push_back({"save", "out.pdhs"});
    const auto r = run(lines);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(fs::exists(dir / "out.pdhs"));
    expectPdhUntouched();
  }
}

// A file that cannot be written is reported and fails the block, so the run
// does not end as a success; the average is still done and handed over.
TEST_F(AvePdhTest, UnwritableSaveFileFailsTheBlockButKeepsTheAverage) {
  write("a.pdhl", histogramText({"C"}, "0.5", {{1, 2}}));
  const auto r = run({{"open", "echo a.pdhl"}, {"save", "no/such/folder/ave.pdhs"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ERROR: couldn't save data to file: no/such/folder/ave.pdhs (No such file or directory)\n");
  EXPECT_EQ(pdhtest::values(pdh.dataY), (std::vector<double>{2, 0}));
}

// The hand-over gives the pdh object the very buffer of the source on a grid
// rebuilt from minBin and the bins per unit length; what is not the pdh
// block's settings stays.
// The listing command gets an empty input, never the program's own: with a
// terminal or an open pipe there, a command that reads its input would wait forever.
TEST(AvePdhListing, CommandReadsItsInputFromDevNull) {
  int unwritten[2];
  ASSERT_EQ(pipe(unwritten), 0);
  const int ownInput = dup(0);
  dup2(unwritten[0], 0);
  std::vector<std::string> names;
  const bool ran = AvePdh::runListingCommand("readlink /proc/self/fd/0", names);
  dup2(ownInput, 0);
  close(ownInput);
  close(unwritten[0]);
  close(unwritten[1]);
  EXPECT_TRUE(ran);
  EXPECT_EQ(names, std::vector<std::string>{"/dev/null"});
}

TEST(AvePdhHandOver, MovesTheHistogramAndResetsThePdhSettings) {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  pdh.grain = &grain;
  grain.atomTypes = {{"Fe", "2+"}, {"Ni", ""}};
  grain.atomsPerType = {10, 20};
  grain.atoms.resize(30);
  pdh.bin = "0.05";
  pdh.saveFile = "old.pdhs";
  pdh.title = "old";
  pdh.status = 3;
  pdh.mthmode = 1;
  pdh.partials.resize(3);
  pdh.partials[1].allocate(5);
  pdh.dataX.allocate(2);
  pdh.dataY.allocate(2);

  StDataGeneric<double> source;
  source.allocate(400);
  for (std::size_t k = 0; k < 400; ++k) source.data[k] = static_cast<double>(k);
  const double* buffer = source.data;
  handOverHistogram(pdh, source, 32, 2.5, 99, "Cu");

  EXPECT_EQ(pdh.dataY.data, buffer);
  EXPECT_EQ(pdh.dataY.size, 400u);
  EXPECT_FALSE(pdh.dataY.empty);
  EXPECT_TRUE(source.empty);
  EXPECT_EQ(source.data, nullptr);
  ASSERT_EQ(pdh.dataX.size, 400u);
  EXPECT_EQ(pdh.dataX.data[0], 2.5);
  EXPECT_EQ(pdh.dataX.data[1], 2.53125);
  EXPECT_EQ(pdh.dataX.data[399], 14.96875);
  EXPECT_EQ(pdh.bin, "0.03125");
  EXPECT_EQ(pdh.saveFile, "");
  EXPECT_EQ(pdh.threads, "1");
  EXPECT_EQ(pdh.title, "results of PDH calculations");
  EXPECT_EQ(pdh.status, 3);
  EXPECT_EQ(pdh.mthmode, 1);
  EXPECT_EQ(pdh.partials[1].size, 5u);
  EXPECT_TRUE(grain.atoms.empty());
  ASSERT_EQ(grain.atomTypes.size(), 1u);
  EXPECT_EQ(grain.atomTypes[0].name, "Cu");
  EXPECT_EQ(grain.atomTypes[0].charge, "");
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{99}));

  // An empty source: no grid, and a total without an array whose flag says it was handed over.
  StDataGeneric<double> none;
  handOverHistogram(pdh, none, 20, 0, 0, "C");
  EXPECT_TRUE(pdh.dataX.empty);
  EXPECT_EQ(pdh.dataX.size, 0u);
  EXPECT_EQ(pdh.dataY.data, nullptr);
  EXPECT_EQ(pdh.dataY.size, 0u);
  EXPECT_FALSE(pdh.dataY.empty);
  EXPECT_EQ(pdh.bin, "0.03125");
}
