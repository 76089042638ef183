// Histogram files carried from block to block as a user runs them: a merged or
// averaged histogram reloaded, merged again or converted must give the pattern,
// the bins, the atom type and the atom count of the grains it came from. A
// file that cannot be a histogram is refused by every block that reads it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"
#include "base/filetext.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::string>> scatteringFile() {
  return {{"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}};
}

std::string sphere(const std::string& atom, const std::string& lp, const std::string& radius) {
  return "grain\n struct fcc\n atom " + atom + "\n lp " + lp + "\n radius " + radius + "\n geometry sphere\nend\n";
}

std::string diffTo(const std::string& name) {
  return "diff\n lambda Cu\n range 20 0.25 100\n save " + name + "\nend\n";
}

// A merge that draws every listed file once: one file per radius group.
std::string mergeOf(const std::string& listing, const std::string& save) {
  return "mergepdh\n open " + listing + "\n weight uniform 0 100\n flimit 1\n range 0 0.25 40\n save " + save +
         "\nend\n";
}

// The data rows of a text file, one vector of numbers per row.
std::vector<std::vector<double>> rowsOf(const fs::path& file) {
  std::istringstream in(gstest::readFile(file));
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<double> row;
    for (double v = 0; words >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Two tables equal value for value, up to the last digits of the writing.
void expectSameRows(const fs::path& a, const fs::path& b) {
  const auto ra = rowsOf(a), rb = rowsOf(b);
  ASSERT_EQ(ra.size(), rb.size()) << a << " " << b;
  ASSERT_FALSE(ra.empty()) << a;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    ASSERT_EQ(ra[i].size(), rb[i].size()) << a << " row " << i;
    for (std::size_t k = 0; k < ra[i].size(); ++k)
      ASSERT_NEAR(ra[i][k], rb[i][k], 1e-9 * std::max(1.0, std::fabs(ra[i][k]))) << a << " row " << i << " col " << k;
  }
}

std::string headerLine(const fs::path& file, const std::string& key) {
  std::istringstream in(gstest::readFile(file));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line;
  return "";
}

}  // namespace

// One nickel grain counted with bins of 0.02 A (not a binary fraction), merged
// alone, and the merged file loaded again: the merge is the grain's histogram
// bin for bin under the grain's own atom type, and all three routes give one pattern.
TEST(HistogramFilesBlackBox, MergeOfOneFileAndItsReloadGiveTheGrainsPattern) {
  const auto run = gstest::runScript(sphere("Ni", "3.524", "7") + "pdh\n bin 0.02\n save g.pdhs\nend\n" +
                                         diffTo("direct.dat") + mergeOf("ls g.pdhs", "m.pdhs") + diffTo("merged.dat") +
                                         "pdh\n open m.pdhs\nend\n" + diffTo("reloaded.dat"),
                                     {}, scatteringFile());
  ASSERT_EQ(run.status, 0) << run.err;
  expectSameRows(run.dir / "g.pdhs", run.dir / "m.pdhs");
  EXPECT_EQ(headerLine(run.dir / "m.pdhs", "#atomTypes:"), "#atomTypes: 1\tNi");
  EXPECT_EQ(headerLine(run.dir / "m.pdhs", "#atomsNumber:"), headerLine(run.dir / "g.pdhs", "#atomsNumber:"));
  expectSameRows(run.dir / "direct.dat", run.dir / "merged.dat");
  expectSameRows(run.dir / "merged.dat", run.dir / "reloaded.dat");
}

// The example of a size distribution: the merged histogram is the sum of the
// files drawn, bin for bin, and its pattern does not change when it is reloaded,
// from the merged file or from a .pdhl copy of it.
TEST(HistogramFilesBlackBox, SizeDistributionExampleReloadsToItsOwnPattern) {
  std::string script = gstest::readFile(gstest::sourcePath("examples/size-distribution.gs"));
  // Every file is drawn once, each in a group of its own, so that the sum is known.
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"weight normal 8 2", "weight uniform 0 100"},
                                                        {"flimit 4", "flimit 1"},
                                                        {"range 4 2 12", "range 0 0.25 40"}}) {
    const std::size_t at = script.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    script.replace(at, from.size(), to);
  }
  // The example's own diff block, saving elsewhere.
  auto diffAs = [](const std::string& name) {
    return "diff\n lambda Cu\n range 10 0.05 120\n threads 4\n save " + name + "\nend\n";
  };
  script += "pdh\n open Ni_powder.pdhs\n save copy.pdhl\nend\n" + diffAs("a.diff") + "pdh\n open copy.pdhl\nend\n" +
            diffAs("b.diff");
  const auto run = gstest::runScript(script, {}, scatteringFile());
  ASSERT_EQ(run.status, 0) << run.err;

  // The bins of the files, summed by position.
  std::vector<std::pair<double, double>> sum;
  std::size_t atoms = 0;
  for (const char* r : {"6", "8", "10", "12", "14"}) {
    const fs::path file = run.dir / (std::string("Ni_r") + r + ".pdhs");
    atoms += std::stoul(headerLine(file, "#atomsNumber:").substr(14));
    for (const auto& row : rowsOf(file)) {
      const long k = std::lround(row[0] / 0.02);
      if (sum.size() <= static_cast<std::size_t>(k)) sum.resize(static_cast<std::size_t>(k) + 1);
      sum[static_cast<std::size_t>(k)].second += row[1];
    }
  }
  std::size_t nonEmpty = 0;
  for (const auto& row : rowsOf(run.dir / "Ni_powder.pdhs")) {
    const long k = std::lround(row[0] / 0.02);
    ASSERT_NEAR(row[0], 0.02 * static_cast<double>(k), 1e-9);
    ASSERT_LT(static_cast<std::size_t>(k), sum.size());
    EXPECT_EQ(row[1], sum[static_cast<std::size_t>(k)].second) << "position " << row[0];
    ++nonEmpty;
  }
  std::size_t expected = 0;
  for (const auto& s : sum) expected += s.second > 0 ? 1 : 0;
  EXPECT_EQ(nonEmpty, expected);
  EXPECT_EQ(headerLine(run.dir / "Ni_powder.pdhs", "#atomsNumber:"), "#atomsNumber: " + std::to_string(atoms));

  expectSameRows(run.dir / "Ni_powder.diff", run.dir / "a.diff");
  expectSameRows(run.dir / "Ni_powder.diff", run.dir / "b.diff");
}

// A loop over two materials: each mergepdh block merges the files its own
// listing names, and the pattern of nickel files is nickel's.
TEST(HistogramFilesBlackBox, MergeBlocksInALoopEachUseTheirOwnFiles) {
  const auto run = gstest::runScript(
      sphere("Cu", "3.615", "6") + "pdh\n bin 0.05\n save m1_a.pdhs\nend\n" + sphere("Ni", "3.524", "7") +
          "pdh\n bin 0.05\n save m2_a.pdhs\nend\n" + diffTo("ni.dat") + "for k=1:1:2\n" +
          mergeOf("ls m${k}_*.pdhs", "merged${k}.pdhs") + diffTo("merged${k}.dat") + "end\n",
      {}, scatteringFile());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(headerLine(run.dir / "merged1.pdhs", "#atomTypes:"), "#atomTypes: 1\tCu");
  EXPECT_EQ(headerLine(run.dir / "merged2.pdhs", "#atomTypes:"), "#atomTypes: 1\tNi");
  expectSameRows(run.dir / "m1_a.pdhs", run.dir / "merged1.pdhs");
  expectSameRows(run.dir / "m2_a.pdhs", run.dir / "merged2.pdhs");
  expectSameRows(run.dir / "ni.dat", run.dir / "merged2.dat");
}

// An averaged file and a pdh file of the same bins merge together, whichever
// way each writes the bin width (100 bins per A, or 0.01 A), also for a width
// that is no whole number of bins per A; the merged file is written with the
// bins it was merged on, so its pattern does not change when it is reloaded.
TEST(HistogramFilesBlackBox, MergesAnAveragedFileWithAPdhFileOfTheSameBins) {
  const struct {
    const char* bin;
    const char* perAngstrom;
  } cases[] = {{"0.01", "100"}, {"0.03", "33.333333333333336"}};
  for (const auto& c : cases) {
    const std::string bin = c.bin;
    const auto run = gstest::runScript(sphere("Cu", "3.615", "6") + "pdh\n bin " + bin + "\n save a.pdhs\nend\n" +
                                           sphere("Cu", "3.615", "8") + "pdh\n bin " + bin + "\n save b.pdhs\nend\n" +
                                           "avepdh\n open ls a.pdhs\n save ave.pdhs\nend\n" +
                                           mergeOf("ls b.pdhs ave.pdhs", "m.pdhs") + diffTo("merged.dat") +
                                           "pdh\n open m.pdhs\nend\n" + diffTo("reloaded.dat"),
                                       {}, scatteringFile());
    ASSERT_EQ(run.status, 0) << c.bin << "\n" << run.err;
    EXPECT_EQ(headerLine(run.dir / "a.pdhs", "#binWidth:"), "#binWidth: " + bin);
    EXPECT_EQ(headerLine(run.dir / "ave.pdhs", "#binWidth:"), std::string("#binWidth: ") + c.perAngstrom);
    EXPECT_EQ(headerLine(run.dir / "m.pdhs", "#binWidth:"), std::string("#binWidth: ") + c.perAngstrom);
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    expectSameRows(run.dir / "merged.dat", run.dir / "reloaded.dat");
  }
}

// The average of identical grains has their atom count, and its pattern is the
// grain's own, the self term included; a listed name may hold a blank.
TEST(HistogramFilesBlackBox, AverageOfIdenticalGrainsKeepsTheirAtomCount) {
  const auto run = gstest::runScript(sphere("Cu", "3.615", "6") + "pdh\n bin 0.05\n save g.pdhl\nend\n" +
                                         diffTo("direct.dat") + "system cp g.pdhl 'g copy.pdhl'\n" +
                                         "avepdh\n open ls *.pdhl\n save ave.pdhs\nend\n" + diffTo("average.dat"),
                                     {}, scatteringFile());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(headerLine(run.dir / "ave.pdhs", "#atomsNumber:"), headerLine(run.dir / "g.pdhl", "#atomsNumber:"));
  expectSameRows(run.dir / "direct.dat", run.dir / "average.dat");
}

// The average of two grain sizes is the grain of their mean atom count (79 and
// 675 atoms: 377, where the mean pair count would say 481), so its pattern,
// self term included, is the mean of the two patterns.
TEST(HistogramFilesBlackBox, AverageOfTwoSizesHasTheMeanPattern) {
  auto grainAndPattern = [](const std::string& radius) {
    return sphere("Ni", "3.524", radius) + "pdh\n bin 0.01\n save r" + radius + ".pdhs\nend\n" +
           "diff\n lambda Cu\n range 10 0.5 120\n save r" + radius + ".diff\nend\n" + "pdh\n bin 0.01\n save r" +
           radius + ".pls\nend\n";
  };
  // The larger grain's rows lie beyond the smaller one's, in text or in a PLS file.
  for (const char* listing : {"r6.pdhs r12.pdhs", "r6.pdhs r12.pls", "r12.pls r6.pdhs"}) {
    const auto run = gstest::runScript(grainAndPattern("6") + grainAndPattern("12") + "avepdh\n open ls " + listing +
                                           "\n save ave.pdhs\nend\n" +
                                           "diff\n lambda Cu\n range 10 0.5 120\n save ave.diff\nend\n",
                                       {}, scatteringFile());
    ASSERT_EQ(run.status, 0) << listing << "\n" << run.err;
    EXPECT_EQ(headerLine(run.dir / "r6.pdhs", "#atomsNumber:"), "#atomsNumber: 79");
    EXPECT_EQ(headerLine(run.dir / "r12.pdhs", "#atomsNumber:"), "#atomsNumber: 675");
    EXPECT_EQ(headerLine(run.dir / "ave.pdhs", "#atomsNumber:"), "#atomsNumber: 377") << listing;
    const auto small = rowsOf(run.dir / "r6.diff"), large = rowsOf(run.dir / "r12.diff"),
               ave = rowsOf(run.dir / "ave.diff");
    ASSERT_EQ(small.size(), ave.size());
    ASSERT_EQ(large.size(), ave.size());
    // The file holds the grid from 0; the 221 angles of the range carry I.
    std::size_t compared = 0;
    for (std::size_t i = 0; i < ave.size(); ++i) {
      const double mean = (small[i][2] + large[i][2]) / 2;
      ASSERT_NEAR(ave[i][2], mean, 1e-8 * mean) << listing << ", 2theta " << ave[i][0];
      compared += mean > 0 ? 1 : 0;
    }
    EXPECT_EQ(compared, 221u);
  }
}

// A loaded histogram saved in another layout keeps its atom count; such files
// merge into the grain's histogram.
TEST(HistogramFilesBlackBox, ConvertedFilesKeepTheirAtomCount) {
  const auto run = gstest::runScript(sphere("Cu", "3.615", "6") + "pdh\n bin 0.05\n save g.pdhl\nend\n" +
                                     sphere("Cu", "3.615", "3") + "pdh\n bin 0.05\nend\n" +
                                     "pdh\n open g.pdhl\n save c.pdhs\nend\n" +
                                     "pdh\n open g.pdhl\n save c.pls\nend\n" + mergeOf("ls c.pls", "m.pdhs"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string atoms = headerLine(run.dir / "g.pdhl", "#atomsNumber:");
  ASSERT_NE(atoms, "#atomsNumber: 0");
  EXPECT_EQ(headerLine(run.dir / "c.pdhs", "#atomsNumber:"), atoms);
  EXPECT_EQ(headerLine(run.dir / "m.pdhs", "#atomsNumber:"), atoms);
  expectSameRows(run.dir / "c.pdhs", run.dir / "m.pdhs");
}

// Runs whose histogram files cannot give what was asked stop with an error and
// leave no result behind.
TEST(HistogramFilesBlackBox, RunsThatStop) {
  const std::string zb = "grain\n struct zb\n atoms Zn S\n lp 4\n radius 1\n geometry cube\nend\n";
  // 600 atom types declared, with rows of two values: a grid of terabytes if
  // the declaration were believed.
  std::string types = "#atomTypes: 600\t";
  for (int t = 0; t < 600; ++t) types += "\tT" + std::to_string(t);
  const std::string manyTypes = "#ver: 0\n#title: t\n#sizeRC: 3\t180301\n#date: d\n" + types +
                                "\n#atomsNumber: 0\n#atomsXYZ: zelk\n#binWidth: 0.001\n#comment: \n#X\n####\n"
                                " 1 2\n 2 3\n 900 4\n";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;     // part of standard error
    std::string absent;  // a file that must not be written
  };
  auto withSft = [](std::vector<std::pair<std::string, std::string>> files) {
    files.push_back(scatteringFile()[0]);
    return files;
  };
  const std::vector<Case> cases = {
      {"merge that draws no file",
       sphere("Cu", "3.615", "6") + "pdh\n bin 0.05\n save g.pdhs\nend\n" +
           "mergepdh\n open ls g.pdhs\n weight uniform 0 100\n flimit 1\n range 20 1 30\n save m.pdhs\nend\n",
       {},
       "mergepdh: the weight and range drew no file; nothing merged",
       "m.pdhs"},
      {"merge of two elements",
       sphere("Cu", "3.615", "6") + "pdh\n bin 0.05\n save a.pdhs\nend\n" + sphere("Ni", "3.524", "7") +
           "pdh\n bin 0.05\n save b.pdhs\nend\n" + mergeOf("ls a.pdhs b.pdhs", "m.pdhs"),
       {},
       "mergepdh: the file is of another atom type than the files before it: b.pdhs holds Ni",
       "m.pdhs"},
      {"average of two types, then diff",
       zb + "pdh\n save t.pdhl\nend\n" + sphere("Cu", "3.615", "6") + "pdh\nend\n" + "avepdh\n open ls t.pdhl\nend\n" +
           diffTo("d.dat"),
       withSft({}), "ERROR: pdh is empty", "d.dat"},
      {"several types saved as .plb",
       zb + "pdh\n save t.plb\nend\n",
       {},
       "pdh: a .plb file holds the histogram of one atom type only; nothing saved",
       "t.plb"},
      {"a file that declares more than it holds",
       "avepdh\n open ls big.pdhl\n save ave.pdhs\nend\n",
       {{"big.pdhl", manyTypes}},
       " ERROR more columns declared than the file can hold, file: big.pdhl",
       "ave.pdhs"},
      {"a file whose rows do not hold what it declares",
       "avepdh\n open ls big.pdhl\n save ave.pdhs\nend\n",
       // Blank lines enough for the declared values at two bytes each.
       {{"big.pdhl", manyTypes + std::string(1100000, '\n')}},
       " ERROR row that is not a position and its values, file: big.pdhl, line 1",
       "ave.pdhs"},
  };
  for (const auto& c : cases) {
    const auto run = gstest::runScript(c.script + "print after\n", {}, c.files);
    EXPECT_EQ(run.status, -3) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(run.dir / c.absent)) << c.name;
  }
}

// A grid that cannot be held is the block's error, with the size it asked for.
TEST(HistogramFilesBlackBox, AverageTooLargeForMemoryNamesTheSize) {
  std::string types = "#atomTypes: 600\t";
  for (int t = 0; t < 600; ++t) types += "\tT" + std::to_string(t);
  std::string rows;
  for (const char* position : {" 1", " 16000"}) {
    rows += position;
    for (int c = 0; c < 180300; ++c) rows += " 1";
    rows += "\n";
  }
  const std::string file = "#ver: 0\n#title: t\n#sizeRC: 2\t180301\n#date: d\n" + types +
                           "\n#atomsNumber: 0\n#atomsXYZ: zelk\n#binWidth: 0.001\n#comment: \n#X\n####\n" + rows;
  const auto run = gstest::runScript("avepdh\n open ls big.pdhl\nend\nprint after\n", {}, {{"big.pdhl", file}});
  EXPECT_EQ(run.status, -3);
  EXPECT_NE(run.err.find("ERROR: not enough memory for the averaging grid of 16000000 bins x 180300 columns (" +
                         std::to_string(16000000ull * 180300ull * 8ull) + " bytes asked)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("after"), std::string::npos);
}

namespace {

// A histogram of Ni with three rows, bins of 0.05 A and 79 atoms, in each
// layout a block reads; `position` and `count` replace the second row's values.
struct StRowValues {
  std::string position = "3.5", count = "126";  // as text
  double x = 3.5, c = 126;                      // as a PLS file holds them
};

// A histogram of Ni, bins of 0.05 A, 79 atoms, with the rows given as
// "position count" texts; a .pdhs declares the range 2.45 to 4.3, a .pdhl no
// range. The rows start on line 12 of a .pdhl, 13 of a .pdhs.
std::string niText(bool pdhs, const std::vector<std::string>& rows) {
  std::string text = "#ver: " + std::string(pdhs ? "1" : "0") + "\n#title: t\n#sizeRC: " + std::to_string(rows.size()) +
                     "\t2\n#date: d\n#atomTypes: 1\t\tNi\n#atomsNumber: 79\n#atomsXYZ: zelk\n#binWidth: 0.05\n" +
                     (pdhs ? "#binMinMax: 2.45 4.3\n" : "") + "#comment: \n#X Ni-Ni\n####\n";
  for (const auto& row : rows) text += " " + row + "\n";
  return text;
}

// The same histogram as a PLS file that declares `declared` rows and the
// range minD to maxD, holding `values` (position, count, position ...) as its rows.
std::string niPls(std::uint64_t declared, const std::vector<double>& values, double minD = 2.45, double maxD = 4.3) {
  std::string s = "v01";
  filetext::putU64(s, 1);
  filetext::putU64(s, 2);
  s += "Ni";
  filetext::putU64(s, 79);
  filetext::putF64(s, 0.05);
  filetext::putU64(s, declared);
  filetext::putF64(s, minD);
  filetext::putF64(s, maxD);
  s += "DATA";
  for (double value : values) filetext::putF64(s, value);
  return s;
}

std::string textFile(const StRowValues& v, bool pdhs) {
  return niText(pdhs, {"2.45 336", v.position + " " + v.count, "4.3 456"});
}

std::string pdhlFile(const StRowValues& v) { return textFile(v, false); }
std::string pdhsFile(const StRowValues& v) { return textFile(v, true); }

std::string plsFile(const StRowValues& v) { return niPls(3, {2.45, 336.0, v.x, v.c, 4.3, 456.0}); }

// The blocks that read a file, each saving "out.pdhs" (pdh: "out.pdhl") when it succeeds.
std::string openBlock(const std::string& name) { return "pdh\n open " + name + "\n save out.pdhl\nend\n"; }
std::string averageBlock(const std::string& names) { return "avepdh\n open ls " + names + "\n save out.pdhs\nend\n"; }

}  // namespace

// Counts are finite and not below 0, positions finite: a file holding anything
// else is refused by every block that reads it, naming the file and the row,
// and nothing is made from it. A count of -0 is 0.
TEST(HistogramFilesBlackBox, ValuesNoHistogramHoldsAreRefusedByEveryBlock) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Kind {
    const char* name;
    StRowValues values;
    bool negative;  // a count below 0, else a value that is not a finite number
  };
  const std::vector<Kind> kinds = {
      {"inf count", {"3.5", "inf", 3.5, inf}, false},       {"NaN count", {"3.5", "nan", 3.5, nan}, false},
      {"negative count", {"3.5", "-126", 3.5, -126}, true}, {"NaN position", {"nan", "126", nan, 126}, false},
      {"inf position", {"inf", "126", inf, 126}, false},
  };
  struct Reader {
    const char* name;
    std::string file;  // the hostile file's name
    std::string (*make)(const StRowValues&);
    std::string script;
    std::string notNumber, negative;  // the error of each kind
  };
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  auto merge = [&err1](const std::string& name, std::string (*make)(const StRowValues&), const std::string& place) {
    return Reader{"mergepdh",
                  name,
                  make,
                  mergeOf("ls " + name, "out.pdhs"),
                  err1 + "mergepdh: a position or count is not a finite number, file: " + name + ", " + place,
                  err1 + "mergepdh: a count is below 0, file: " + name + ", " + place};
  };
  const std::vector<Reader> readers = {
      {"pdh open", "b.pdhl", pdhlFile, openBlock("b.pdhl"),
       err1 + "pdh: no histogram loaded from b.pdhl: a value is not a number, line 13",
       err1 + "pdh: no histogram loaded from b.pdhl: a count is below 0, line 13"},
      {"avepdh", "b.pdhl", pdhlFile, averageBlock("b.pdhl"),
       " ERROR row that is not a position and its values, file: b.pdhl, line 13",
       " ERROR count below 0, file: b.pdhl, line 13"},
      {"avepdh", "b.pdhs", pdhsFile, averageBlock("b.pdhs"),
       " ERROR row that is not a position and its values, file: b.pdhs, line 14",
       " ERROR count below 0, file: b.pdhs, line 14"},
      // A PLS file after a text file, which gives the grid.
      {"avepdh", "b.pls", plsFile, averageBlock("a.pdhs b.pls"),
       " ERROR position or count that is not a finite number, file: b.pls, row 2",
       " ERROR count below 0, file: b.pls, row 2"},
      merge("b.pdhl", pdhlFile, "line 13"),
      merge("b.pdhs", pdhsFile, "line 14"),
      merge("b.pls", plsFile, "row 2"),
  };
  for (const auto& r : readers) {
    for (const auto& k : kinds) {
      const std::string name = std::string(r.name) + " " + r.file + ", " + k.name;
      const auto run =
          gstest::runScript(r.script + "print after\n", {}, {{r.file, r.make(k.values)}, {"a.pdhs", pdhsFile({})}});
      EXPECT_EQ(run.status, -3) << name << "\n" << run.err;
      EXPECT_NE(run.err.find(k.negative ? r.negative : r.notNumber), std::string::npos) << name << "\n" << run.err;
      EXPECT_EQ(run.out.find("after"), std::string::npos) << name;
      EXPECT_FALSE(fs::exists(run.dir / "out.pdhs") || fs::exists(run.dir / "out.pdhl")) << name;
    }
    // The same file with counts of 0 and -0 is a histogram.
    StRowValues zero;
    zero.count = "-0";
    zero.c = -0.0;
    const auto run = gstest::runScript(r.script, {}, {{r.file, r.make(zero)}, {"a.pdhs", pdhsFile({})}});
    EXPECT_EQ(run.status, 0) << r.name << "\n" << run.err;
    EXPECT_TRUE(fs::exists(run.dir / "out.pdhs") || fs::exists(run.dir / "out.pdhl")) << r.name;
  }
}

// A histogram whose declared range was computed by one program and whose rows
// were printed by another: "#binMinMax: 2.4900000000000024 4.2999999999999972"
// over rows from 2.49 to 4.3, a few ulps inside them. Every block reads it as
// the same file whose range says 2.49 and 4.3: the same histogram, saved alike
// (pdh open: in a .pdhl that carries the range line in place of its title), and
// the same pattern after it.
TEST(HistogramFilesBlackBox, BoundsAFewUlpsInsideTheRowsAreTheRowsBounds) {
  const std::vector<std::string> rows = {"2.49 336", "3.5 126", "4.3 456"};
  const std::vector<double> values = {2.49, 336, 3.5, 126, 4.3, 456};
  // The range line of a .pdhs, or of a .pdhl in place of its title.
  const auto text = [&rows](bool pdhs, const std::string& range) {
    std::string t = niText(pdhs, rows);
    if (!pdhs) t.replace(t.find("#title: t"), 9, "#binMinMax: 2.45 4.3");
    return t.replace(t.find("2.45 4.3"), 8, range);
  };
  const std::string ulps = "2.4900000000000024 4.2999999999999972", exact = "2.49 4.3";
  const std::string ulpsPls = niPls(3, values, 2.4900000000000024, 4.2999999999999972),
                    exactPls = niPls(3, values, 2.49, 4.3);
  const struct {
    const char* name;
    std::string file, script;
    std::string fewUlps, onTheRows;  // the file with each range
  } readers[] = {
      {"pdh open", "b.pdhl", openBlock("b.pdhl"), text(false, ulps), text(false, exact)},
      {"avepdh", "b.pdhs", averageBlock("b.pdhs"), text(true, ulps), text(true, exact)},
      {"avepdh", "b.pls", averageBlock("b.pls"), ulpsPls, exactPls},
      {"mergepdh", "b.pdhs", mergeOf("ls b.pdhs", "out.pdhs"), text(true, ulps), text(true, exact)},
      {"mergepdh", "b.pls", mergeOf("ls b.pls", "out.pdhs"), ulpsPls, exactPls},
  };
  const auto withoutDate = [](const fs::path& file) {
    std::string text = gstest::readFile(file);
    const std::size_t date = text.find("#date: ");
    if (date != std::string::npos) text.erase(date, text.find('\n', date) - date);
    return text;
  };
  for (const auto& r : readers) {
    const std::string name = std::string(r.name) + " " + r.file;
    const std::string script = r.script + diffTo("d.dat");
    const auto run = gstest::runScript(script, {}, {{r.file, r.fewUlps}, scatteringFile()[0]});
    const auto ref = gstest::runScript(script, {}, {{r.file, r.onTheRows}, scatteringFile()[0]});
    ASSERT_EQ(ref.status, 0) << name << "\n" << ref.err;
    EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
    EXPECT_EQ(run.err, ref.err) << name;
    const char* saved = fs::exists(ref.dir / "out.pdhl") ? "out.pdhl" : "out.pdhs";
    EXPECT_EQ(withoutDate(run.dir / saved), withoutDate(ref.dir / saved)) << name;
    EXPECT_EQ(gstest::readFile(run.dir / "d.dat"), gstest::readFile(ref.dir / "d.dat")) << name;
  }
}

// An average that has no count above 0 would be a file of no rows: the
// block's error, with nothing saved.
TEST(HistogramFilesBlackBox, AverageWithoutCountsIsAnError) {
  const struct {
    const char* name;
    StRowValues values;
    std::string err;
  } cases[] = {
      {"all counts 0", {"3.5", "0", 3.5, 0}, "ERROR: the average has no count above 0; nothing saved\n"},
      {"all counts below 0", {"3.5", "-126", 3.5, -126}, " ERROR count below 0, file: z.pdhs, line 13"},
  };
  for (const auto& c : cases) {
    std::string file = pdhsFile(c.values);
    // Every row with the second row's count.
    for (const std::string row : {" 2.45 336\n", " 4.3 456\n"})
      file.replace(file.find(row), row.size(), row.substr(0, row.rfind(' ') + 1) + c.values.count + "\n");
    const auto run = gstest::runScript(averageBlock("z.pdhs") + "print after\n", {}, {{"z.pdhs", file}});
    EXPECT_EQ(run.status, -3) << c.name;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(run.dir / "out.pdhs")) << c.name;
  }
}

// A line of millions of words, or one word of millions of bytes, in a header
// or a row: each block refuses the file holding a few times its size at most
// (beyond what it holds for a small file), not a string for every word.
TEST(HistogramFilesBlackBox, LongLinesAreRefusedWithinAFewTimesTheFileSize) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's own memory would be measured";
  const std::string header = textFile({}, false);
  const std::string rowsStart = header.substr(0, header.find(" 2.45"));
  std::string wideStart = rowsStart;
  wideStart.replace(wideStart.find("3\t2"), 3, "1\t10000001");
  const struct {
    const char* name;
    std::string head, piece, tail;  // the file: head, then piece repeated to some 20 MB, then tail
  } lines[] = {
      {"title of many words", "#ver: 0\n#title: ", "1 ", "\n"},
      {"row of many words", rowsStart + " 2.45", " 1", "\n 3.5 126\n 4.3 456\n"},
      {"row of one long word", rowsStart + " 2.45 ", "1", "\n 3.5 126\n 4.3 456\n"},
      // As many columns declared as the row holds, one atom type.
      {"row as wide as its header declares", wideStart + " 2.45", " 1", "\n"},
  };
  const struct {
    const char* name;
    std::string script;
  } blocks[] = {
      {"pdh open", "pdh\n open b.pdhl\nend\n"},
      // The file after one that gives the grid.
      {"avepdh", "avepdh\n open ls a.pdhl b.pdhl\nend\n"},
      {"mergepdh", "mergepdh\n open ls b.pdhl\n weight uniform 0 100\n flimit 1\n range 0 0.25 40\nend\n"},
  };
  constexpr std::size_t kFileBytes = 20000000;
  const fs::path dir = gstest::freshDir("long");
  // What each block holds for a small file of the same kind.
  gstest::writeFile(dir / "a.pdhl", pdhlFile({}));
  gstest::writeFile(dir / "b.pdhl", pdhlFile({}));
  std::vector<long> smallKiB;
  for (const auto& block : blocks) {
    gstest::writeFile(dir / "script.gs", block.script);
    const auto run = gstest::runMeasuredIn(dir);
    EXPECT_EQ(run.status, 0) << block.name;
    smallKiB.push_back(run.peakKiB);
  }
  for (const auto& line : lines) {
    {
      // Written a megabyte at a time: the test never holds the file.
      std::string chunk;
      while (chunk.size() < 1000000) chunk += line.piece;
      std::ofstream out(dir / "b.pdhl", std::ios::binary);
      out << line.head;
      for (std::size_t n = 0; n < kFileBytes / chunk.size(); ++n) out << chunk;
      out << line.tail;
    }
    const auto bytes = static_cast<long>(fs::file_size(dir / "b.pdhl"));
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
      gstest::writeFile(dir / "script.gs", blocks[b].script);
      const auto run = gstest::runMeasuredIn(dir);
      EXPECT_EQ(run.status, -3) << blocks[b].name << ", " << line.name;
      EXPECT_LE(run.peakKiB, smallKiB[b] + 4 * bytes / 1024)
          << blocks[b].name << ", " << line.name << ": " << run.peakKiB << " KiB for a file of " << bytes / 1024
          << " KiB";
    }
  }
}

// Files whose rows contradict what they are: a position below 0, a row outside
// the declared range, a PLS file holding more rows than it declares, counts
// whose sum is no finite number. Every block that reads one refuses it, naming
// the file and the row, exit -3, nothing saved. A count written 1e-400 is 0,
// and a byte-order mark before a text file is passed over: those files are read.
TEST(HistogramFilesBlackBox, FilesThatLieAreRefusedByEveryBlock) {
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  struct Lie {
    const char* name;
    std::vector<std::string> rows;
    std::size_t row;         // the row (1 = first) named in the errors; 0: a sound file
    std::string pdhWhy;      // pdh open's reason, before the line
    std::string aveWhat;     // avepdh's reason, before the file
    bool text;               // also told by the text layouts (else by the PLS one only)
    bool range;              // told only by files that declare a range (.pdhs, .pls)
    std::uint64_t plsExtra;  // rows a PLS file holds beyond those it declares
    std::string bom;         // bytes before a text file
  };
  const std::string below = ": a position is below 0, line ";
  const std::string sum = ": the counts add up beyond the largest finite number, line ";
  const std::vector<Lie> lies = {
      {"a row at -1.5", {"2.45 336", "-1.5 126", "4.3 456"}, 2, below, "position below 0, file: ", true, false, 0, ""},
      {"a first row at -0.01",
       {"-0.01 336", "3.5 126", "4.3 456"},
       1,
       below,
       "position below 0, file: ",
       true,
       false,
       0,
       ""},
      {"a row beyond the declared range",
       {"2.45 336", "19.93 126", "4.3 456"},
       2,
       "",
       "position outside the range the file declares, file: ",
       true,
       true,
       0,
       ""},
      {"counts that add up to inf",
       {"2.45 1e308", "3.5 1e308", "4.3 456"},
       2,
       sum,
       "counts that add up beyond the largest finite number, file: ",
       true,
       false,
       0,
       ""},
      {"a PLS file with a row it does not declare",
       {"2.45 336", "3.5 126", "4.3 456"},
       3,
       "",
       "more rows than the header declares, file: ",
       false,
       false,
       1,
       ""},
      {"a count of 1e-400", {"2.45 336", "3.5 1e-400", "4.3 456"}, 0, "", "", true, false, 0, ""},
      {"a byte-order mark", {"2.45 336", "3.5 126", "4.3 456"}, 0, "", "", true, false, 0, "\xEF\xBB\xBF"},
  };
  enum class Layout { pdhl, pdhs, pls };
  struct Reader {
    const char* block;
    Layout layout;
    std::string file, script;
  };
  const std::vector<Reader> readers = {
      {"pdh open", Layout::pdhl, "b.pdhl", openBlock("b.pdhl")},
      {"avepdh", Layout::pdhl, "b.pdhl", averageBlock("b.pdhl")},
      {"avepdh", Layout::pdhs, "b.pdhs", averageBlock("b.pdhs")},
      // A PLS file after a text file, which gives the grid.
      {"avepdh", Layout::pls, "b.pls", averageBlock("a.pdhs b.pls")},
      {"mergepdh", Layout::pdhl, "b.pdhl", mergeOf("ls b.pdhl", "out.pdhs")},
      {"mergepdh", Layout::pdhs, "b.pdhs", mergeOf("ls b.pdhs", "out.pdhs")},
      {"mergepdh", Layout::pls, "b.pls", mergeOf("ls b.pls", "out.pdhs")},
  };
  for (const auto& lie : lies) {
    for (const auto& r : readers) {
      const bool pls = r.layout == Layout::pls;
      if (pls ? !lie.bom.empty() : (!lie.text || (lie.range && r.layout == Layout::pdhl))) continue;
      const std::string name = std::string(lie.name) + ": " + r.block + " " + r.file;
      std::string content = lie.bom + niText(r.layout == Layout::pdhs, lie.rows);
      if (pls) {
        std::vector<double> values;
        for (const auto& row : lie.rows) {
          const char* at = row.c_str();
          char* end = nullptr;
          for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
            values.push_back(v);
            at = end;
          }
        }
        content = niPls(lie.rows.size() - lie.plsExtra, values);
      }
      const auto run = gstest::runScript(r.script + "print after\n", {}, {{r.file, content}, {"a.pdhs", pdhsFile({})}});
      if (lie.row == 0) {
        EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
        EXPECT_TRUE(fs::exists(run.dir / "out.pdhs") || fs::exists(run.dir / "out.pdhl")) << name;
        continue;
      }
      EXPECT_EQ(run.status, -3) << name << "\n" << run.err;
      EXPECT_EQ(run.out.find("after"), std::string::npos) << name;
      EXPECT_FALSE(fs::exists(run.dir / "out.pdhs") || fs::exists(run.dir / "out.pdhl")) << name;
      const std::string place = pls ? "row " + std::to_string(lie.row)
                                    : "line " + std::to_string(lie.row + (r.layout == Layout::pdhs ? 12 : 11));
      std::string expected;
      if (std::string(r.block) == "pdh open") {
        expected = err1 + "pdh: no histogram loaded from b.pdhl" + lie.pdhWhy + place.substr(5) + "\n";
      } else if (std::string(r.block) == "avepdh") {
        expected = " ERROR " + lie.aveWhat + r.file + ", " + place + "\n";
      }
      // The merge block's words are its own: there the refusal is checked by its outcome.
      if (!expected.empty()) {
        EXPECT_NE(run.err.find(expected), std::string::npos) << name << "\n" << run.err;
      }
    }
  }
}

// A well-formed .pdhl of 4,000 atom types: one row of 8,002,000 counts, 16 MB,
// that would take some 700 MB as read. Under an address-space limit of 512 MB
// the blocks that read it refuse it with their "not enough memory" error
// before they take that memory: the run holds a few times the file at most.
TEST(HistogramFilesBlackBox, AFileTooLargeToHoldIsRefusedBeforeItIsRead) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's own memory would be measured";
  constexpr std::size_t kTypes = 4000;
  constexpr std::size_t kCounts = kTypes * (kTypes + 1) / 2;
  const fs::path dir = gstest::freshDir("heavy");
  {
    std::ofstream out(dir / "b.pdhl", std::ios::binary);
    out << "#ver: 0\n#title: t\n#sizeRC: 1\t" << kCounts + 1 << "\n#date: d\n#atomTypes: " << kTypes << '\t';
    for (std::size_t t = 0; t < kTypes; ++t) out << "\tT" << t;
    out << "\n#atomsNumber: 4000\n#atomsXYZ: zelk\n#binWidth: 0.05\n#comment: \n#X\n####\n 1";
    const std::string chunk = [] {
      std::string c;
      for (int i = 0; i < 500000; ++i) c += " 0";
      return c;
    }();
    std::size_t written = 0;
    for (; written + 500000 <= kCounts; written += 500000) out << chunk;
    for (; written < kCounts; ++written) out << " 0";
    out << "\n";
    ASSERT_TRUE(out.good());
  }
  const auto bytes = static_cast<long>(fs::file_size(dir / "b.pdhl"));
  const struct {
    const char* block;
    std::string script, err;
  } blocks[] = {
      {"pdh open", "pdh\n open b.pdhl\nend\nprint after\n",
       "\033[48;5;1mERROR: \033[0mpdh: no histogram loaded from b.pdhl: not enough memory to hold the declared rows "
       "and columns\n"},
      {"avepdh", "avepdh\n open ls b.pdhl\nend\nprint after\n",
       "ERROR: not enough memory for the averaging: cannot hold the rows of b.pdhl\n"},
  };
  for (const auto& b : blocks) {
    gstest::writeFile(dir / "script.gs", b.script);
    const auto run = gstest::runMeasuredIn(dir, RLIMIT_AS, 512ul << 20);
    EXPECT_EQ(run.status, -3) << b.block << "\n" << run.err;
    EXPECT_NE(run.err.find(b.err), std::string::npos) << b.block << "\n" << run.err;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << b.block;
    // What a small file costs is well below 64 MB.
    EXPECT_LE(run.peakKiB, (64l << 10) + 4 * bytes / 1024)
        << b.block << ": " << run.peakKiB << " KiB for a file of " << bytes / 1024 << " KiB";
  }
}

// The comment of an average warns that the atom count is approximated only
// when it was: when some file declared no count and the count was estimated
// from the pairs.
TEST(HistogramFilesBlackBox, AverageWarnsOfAnApproximatedCountOnlyWhenItEstimatedOne) {
  std::string uncounted = pdhsFile({});
  uncounted.replace(uncounted.find("#atomsNumber: 79"), 16, "#atomsNumber: 0");
  const struct {
    const char* name;
    std::string second, save, comment;
  } cases[] = {
      {"both declare, .pdhs", pdhsFile({}), "out.pdhs", "#comment: (minBin,maxBin)=( "},
      {"one declares none, .pdhs", uncounted, "out.pdhs",
       "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=( "},
      {"both declare, .lhs", pdhsFile({}), "out.lhs", "#comment: WARNING: radius is approximated"},
      {"one declares none, .lhs", uncounted, "out.lhs",
       "#comment: WARNING: number of atoms and radius is approximated"},
  };
  for (const auto& c : cases) {
    const auto run = gstest::runScript("avepdh\n open ls a.pdhs b.pdhs\n save " + c.save + "\nend\n", {},
                                       {{"a.pdhs", pdhsFile({})}, {"b.pdhs", c.second}});
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(headerLine(run.dir / c.save, "#comment:").substr(0, c.comment.size()), c.comment) << c.name;
  }
}
