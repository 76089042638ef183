// The mergepdh block on histogram files written by the tests: settings, radius
// groups and weighted draws, group sums, the merged file, the hand-over, the
// file list kept between blocks, and the error paths.
#include "pdh/cmergepdh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "base/filetext.h"
#include "grain/crandom.h"
#include "merge_support.h"
#include "pdh_support.h"
#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::pair<double, double>>;

// A PDHS file of one atom type as the pdh block writes it; `range` adds the
// "#binMinMax" line from the rows.
std::string pdhsFile(std::uint64_t atoms, const std::string& bin, const Rows& rows, bool range = true,
                     const std::string& sizeRC = "") {
  std::ostringstream s;
  s << "#ver: 1\n#title: results of PDH calculations\n";
  // An empty `sizeRC` writes the row count and two columns; any other text is written as given, so
  // a case can declare more rows than it holds ("3\t2"), a non-number ("x") or the columns of two
  // types ("1\t4").
  s << "#sizeRC: " << (sizeRC.empty() ? std::to_string(rows.size()) + "\t2" : sizeRC) << "        \n";
  s << "#date: Mon Dec 14 10:00:00 2026\n#atomTypes: 1\t\tCu\n";
  s << "#atomsNumber: " << atoms << "\n#atomsXYZ: zelk\n#binWidth: " << bin << "\n";
  // With `range` false the "#binMinMax" line is left out, as for b.pdhs in the uniform merge. With
  // no rows the line reads "inf" and 0, the same bounds plsFile gives an empty PLS file.
  if (range)
    s << "#binMinMax: " << (rows.empty() ? "inf" : std::to_string(rows.front().first)) << '\t'
      << (rows.empty() ? 0.0 : rows.back().first) << "      \n";
  // The title line and a rule of 44 '#' close the header; each row is a space, the distance, a
  // space and the count in the stream's default notation, so 1.0 is written "1" and 1e308
  // "1e+308".
  s << "#comment: \n#                    X                 Cu-Cu\n" << std::string(44, '#') << '\n';
  for (const auto& [d, c] : rows) s << ' ' << d << ' ' << c << '\n';
  return s.str();
}

using filetext::putF64;
using filetext::putU64;

// A PLS file of rows of a distance and one count.
std::string plsFile(std::uint64_t atoms, double bin, const Rows& rows, const std::string& marker = "v01",
                    std::uint64_t types = 1) {
  // The first and last rows give the declared smallest and largest distance, with +inf and 0 for
  // no rows; `marker` and `types` let a case write a header that is no PLS file or one of two
  // types.
  std::string s = mergetest::plsHead(atoms, bin, rows.size(),
                                     rows.empty() ? std::numeric_limits<double>::infinity() : rows.front().first,
                                     rows.empty() ? 0.0 : rows.back().first, marker, types);
  // Each row is two 8-byte doubles, distance then count, 16 bytes a row; cutting bytes off the end
  // leaves fewer rows than the header declares.
  for (const auto& [d, c] : rows) {
    putF64(s, d);
    putF64(s, c);
  }
  return s;
}

// Right-aligned in the 14 characters of the merged file's columns.
std::string col(const std::string& text) { return std::string(14 - text.size(), ' ') + text; }

// What one block leaves: whether parseCommands accepted it, and all it printed to standard output
// and standard error during parsing and calc.
struct BlockRun {
  bool parsed = false;
  std::string out;
  std::string err;
};

// Every test gets a fresh grain, a pdh object that points to it and a merge block that points to
// the pdh object, so a hand-over lands in this grain and pdh object; the folder comes from
// freshDir and goes with the fixture.
struct MergeFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  Cmergepdh merge;
  fs::path dir = gstest::freshDir("merge");
  // The stream's state as found, put back by the destructor so the notation forced below does not
  // reach later tests.
  std::ios::fmtflags savedFlags = std::cout.flags();
  std::streamsize savedPrecision = std::cout.precision();

  MergeFixture() {
    pdh.grain = &grain;
    merge.pdh = &pdh;
    // An earlier progress display in this process leaves the stream in fixed
    // notation; these tests read the group lines in the default notation.
    std::cout.flags(std::ios::fmtflags{});
    // Six digits with no notation flag is the stream's default, in which 0.5 prints as "0.5" and
    // not "0.500000" as in the blackbox group lines.
    std::cout.precision(6);
  }
  // Restores the stream and removes the folder with every file the test wrote, the merged files
  // included.
  ~MergeFixture() override {
    std::cout.flags(savedFlags);
    std::cout.precision(savedPrecision);
    fs::remove_all(dir);
  }

  // Returns the full path so cases can build printf listings from what they wrote.
  std::string put(const std::string& name, const std::string& content) {
    gstest::writeFile(dir / name, content);
    return (dir / name).string();
  }
  // An absolute pattern makes ls print absolute names, which the error texts of the cases expect
  // after the folder.
  std::string listing(const std::string& pattern) const { return "ls " + (dir / pattern).string(); }

  // One mergepdh block: parseCommands and, when it accepts, calc.
  BlockRun run(const std::vector<std::vector<std::string>>& lines) {
    // No variable is substituted in these blocks; one empty list serves every run.
    static std::vector<ClKeyValues> none;
    // The index starts at 1, past the block's opening record; after parsing it must stand on the
    // last record, checked below whether or not the block was accepted.
    auto commands = pdhtest::records("mergepdh", lines);
    std::size_t index = 1;
    BlockRun r;
    // Both streams are captured before parsing, so the messages of a rejected block are seen as
    // well as those of calc.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.parsed = merge.parseCommands(commands, index, &none);
    // calc runs only on an accepted block; a rejected one leaves the merge state of the previous
    // run.
    if (r.parsed) merge.calc();
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    // Unlike the avepdh fixture, the index is checked for rejected blocks too.
    EXPECT_EQ(index, commands.size() - 1);
    return r;
  }

  // The full path of a name without writing anything, for save targets and for files that must not
  // appear.
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Grain radii: 27 atoms 3.33, 64 atoms 4.44, 125 atoms 5.55, 216 atoms 6.66,
// 343 atoms 7.77, 512 atoms 8.88, 1000 atoms 11.10.

TEST_F(MergeFixture, UniformMergeSavesAndHandsOver) {
  // By their atom counts a, b and c fall into the groups at 3.5, 4.5 and 5.5 of the range 0 1 8;
  // each is its group's only file, so flimit 2 draws it twice.
  put("a.pdhs", pdhsFile(27, "0.125", {{1.0, 2}}));
  put("b.pdhs", pdhsFile(64, "0.125", {{1.0, 1}, {1.5, 3}}, false));
  put("c.pdhs", pdhsFile(125, "0.125", {{2.0, 5}}));
  // Its 3.0 sets the upper end of the grid, which is why the merged file spans 1 to 3 though no
  // drawn file reaches it.
  put("d.pdhs", pdhsFile(1000, "0.125", {{3.0, 7}}));  // beyond the range, but its distances count
  // The group at 7.5 holds it alone; uniform 3 6 gives that group no draw, which is the warning
  // checked below.
  put("e.pdhs", pdhsFile(343, "0.125", {{1.0, 9}}));   // weight 0 at its radius
  // Two types and eight atoms in the grain before the merge; the hand-over must leave one type,
  // Cu, and no atoms.
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, true), {"Fe", "Ni"});

  const BlockRun r = run({{"open", listing("*.pdhs")},
                          {"save", path("m.pdh")},
                          {"weight", "uniform 3 6"},
                          {"flimit", "2"},
                          {"range", "0", "1", "8"}});
  ASSERT_TRUE(r.parsed) << r.err;
  // The atom totals add up over the groups: 2·27 = 54, then 54 + 2·64 = 182, then 182 + 2·125 =
  // 432. The line for 7.5 ends without a newline, its warning going to standard error.
  EXPECT_EQ(r.out,
            "numOfpdhfiles:  5\n data loading\n\r0/5\r1/5\r2/5\r3/5\r4/5\r data loaded\n"
            "1/8     0.5 ignored \n2/8     1.5 ignored \n3/8     2.5 ignored \n"
            "4/8     3.5   numOfRandFiles totalNumberOfAtoms: 2 54\n"
            "5/8     4.5   numOfRandFiles totalNumberOfAtoms: 2 182\n"
            "6/8     5.5   numOfRandFiles totalNumberOfAtoms: 2 432\n"
            "7/8     6.5 ignored \n8/8     7.5");
  // A group the distribution gives no files warns and the block goes on; the status stays 0.
  EXPECT_EQ(r.err, "WARNING: parameters of random distribution for r=7.5 give number of random files less than 0\n");
  EXPECT_EQ(merge.status, 0);

  // 8 bins per A from 1 to 3: 17 bins.
  std::string file = gstest::readFile(dir / "m.pdh");
  // The date line holds the time of writing, so it is cut out before the whole file is compared.
  const std::size_t date = file.find("#date: ");
  ASSERT_NE(date, std::string::npos);
  file.erase(date, file.find('\n', date) + 1 - date);
  // Only the three non-zero bins of the 17 are written; the row count and its tab are padded to
  // the width of the bin count plus one, three characters here, so "3\t" takes one space before
  // the 2.
  EXPECT_EQ(file,
            "#ver: 0\n#title: avePdh\n#sizeRC: 3\t 2\n#atomTypes: 1\tCu\n#atomsNumber: 432\n"
            "#atomsXYZ: ignore\n#binWidth: 8\n"
            "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=( " +
                col("1") + "," + col("3") +
                ")\n"
                "#" +
                col("X") + " " + col("Cu-Cu") + "\n" + std::string(30, '#') + "\n" + " " + col("1") + " " + col("6") +
                "\n" + " " + col("1.5") + " " + col("6") + "\n" + " " + col("2") + " " + col("10") + "\n");

  // The pdh object now holds the merged histogram of one type C.
  std::vector<double> expected(17, 0.0);
  // Bin k lies at 1 + k/8: two draws of a (2 each) and b (1 each) give 6 at 1.0, b's 3 twice gives
  // 6 at 1.5, bin 4, and c's 5 twice gives 10 at 2.0, bin 8.
  expected[0] = 6;
  expected[4] = 6;
  expected[8] = 10;
  EXPECT_EQ(pdhtest::values(pdh.dataY), expected);
  ASSERT_EQ(pdh.dataX.size, 17u);
  // The grid is rebuilt from minBin 1 in steps of 1/8, ending at 3.0 in bin 16.
  EXPECT_EQ(pdh.dataX.data[0], 1.0);
  EXPECT_EQ(pdh.dataX.data[16], 3.0);
  ASSERT_EQ(grain.atomTypes.size(), 1u);
  EXPECT_EQ(grain.atomTypes[0].name, "Cu");
  EXPECT_EQ(grain.atomsPerType, std::vector<std::size_t>{432});
  EXPECT_TRUE(grain.atoms.empty());
  // The merged histogram has been moved into the pdh object and the block keeps none of it.
  EXPECT_EQ(merge.mergedPdh.size, 0u);
  EXPECT_TRUE(merge.mergedPdh.empty);
}

// Six files of 27 to 512 atoms lie one each in the groups at 3.5 to 8.5; a group's draw count is
// the density at its centre scaled so that the peak is flimit, cut to its whole part.
TEST_F(MergeFixture, DistributionsSetTheFilesDrawnPerGroup) {
  // One file per group with one count each: a group's draws are all of its file.
  for (std::uint64_t atoms : {27, 64, 125, 216, 343, 512})
    put("f" + std::to_string(atoms) + ".pdhs", pdhsFile(atoms, "0.125", {{1.0, 1}}));
  // The weight, flimit and the expected group lines and warnings of one distribution.
  struct Case {
    const char* weight;
    const char* flimit;
    std::string out;  // group lines
    std::string err;
  };
  const std::string warn = "WARNING: parameters of random distribution for r=";
  const std::string warnEnd = " give number of random files less than 0\n";
  // For normal 6 1 the counts 8.8 and 3.2 are cut to 8 and 3, and 0.44 to none, which warns: 3·64
  // = 192, 192 + 8·125 = 1192, 1192 + 8·216 = 2920, 2920 + 3·343 = 3949. For the lognormal, 6.10
  // gives 6·27 = 162 and 7.38 gives the last 7·512, reaching 10071.
  const std::vector<Case> cases = {
      // The normal density peaks at 6 with flimit files: 10 exp(-1/8) = 8.8, 10 exp(-9/8) = 3.2, 0.44.
      {"normal 6 1", "10",
       "1/10     0.5 ignored \n2/10     1.5 ignored \n3/10     2.5 ignored \n"
       "4/10     3.5"
       "5/10     4.5   numOfRandFiles totalNumberOfAtoms: 3 192\n"
       "6/10     5.5   numOfRandFiles totalNumberOfAtoms: 8 1192\n"
       "7/10     6.5   numOfRandFiles totalNumberOfAtoms: 8 2920\n"
       "8/10     7.5   numOfRandFiles totalNumberOfAtoms: 3 3949\n"
       "9/10     8.5"
       "10/10     9.5 ignored \n",
       warn + "3.5" + warnEnd + warn + "8.5" + warnEnd},
      // The lognormal density peaks at exp(2 - 0.25) = 5.75 with 10 files: 6.10 at 3.5, 8.86 at 4.5, 9.96 at
      // 5.5, 9.71 at 6.5, 8.69 at 7.5, 7.38 at 8.5.
      {"lognormal 2 0.5", "10",
       "1/10     0.5 ignored \n2/10     1.5 ignored \n3/10     2.5 ignored \n"
       "4/10     3.5   numOfRandFiles totalNumberOfAtoms: 6 162\n"
       "5/10     4.5   numOfRandFiles totalNumberOfAtoms: 8 674\n"
       "6/10     5.5   numOfRandFiles totalNumberOfAtoms: 9 1799\n"
       "7/10     6.5   numOfRandFiles totalNumberOfAtoms: 9 3743\n"
       "8/10     7.5   numOfRandFiles totalNumberOfAtoms: 8 6487\n"
       "9/10     8.5   numOfRandFiles totalNumberOfAtoms: 7 10071\n"
       "10/10     9.5 ignored \n",
       ""},
  };
  // The file list carries over between blocks, so it is cleared to have each case list the files
  // again.
  for (const auto& c : cases) {
    merge.pdhFiles.clear();
    const BlockRun r =
        run({{"open", listing("*.pdhs")}, {"weight", c.weight}, {"flimit", c.flimit}, {"range", "0", "1", "10"}});
    ASSERT_TRUE(r.parsed) << c.weight << r.err;
    // The group lines start at "1/10"; what precedes them is the file count and the loading
    // progress.
    const std::size_t groups = r.out.find("1/10");
    ASSERT_NE(groups, std::string::npos) << c.weight;
    EXPECT_EQ(r.out.substr(groups), c.out) << c.weight;
    EXPECT_EQ(r.err, c.err) << c.weight;
    EXPECT_EQ(merge.status, 0) << c.weight;
  }
}

// A group's draws, with repetition, are one run of the engine seeded for the
// block, however many shares of 65,536 they are taken in: each grain is drawn
// as often as in one list of all the draws. Three grains of one group, each
// with its own bin, so that the merge counts how often each was drawn; a share
// that restarted the engine would repeat the first share's draws.
TEST_F(MergeFixture, DrawsWithReplacementFromASeededEngine) {
  // All three radii lie in the one group at 5.5, and their single rows lie in bins 0, 1 and 2 of
  // width 0.125, so each bin counts how often its file was drawn.
  put("a.pdhs", pdhsFile(125, "0.125", {{1.0, 1}}));
  put("b.pdhs", pdhsFile(126, "0.125", {{1.125, 1}}));
  put("c.pdhs", pdhsFile(127, "0.125", {{1.25, 1}}));
  // Within one share; over three, the last of them a part one.
  for (const int draws : {7, 2 * 65536 + 8928}) {
    SCOPED_TRACE(draws);
    // seedSource is set to the same value before the test's own draws and before the block, so the
    // engine here gets the seed the block will get and the counts can be compared exactly.
    Crandom::seedSource(20261214);
    std::minstd_rand0 engine(Crandom::nextSeed());
    std::uniform_int_distribution<int> pick(0, 2);
    std::vector<double> drawn(3, 0.0);
    std::uint64_t atoms = 0;
    for (int i = 0; i < draws; ++i) {
      const int p = pick(engine);
      drawn[static_cast<std::size_t>(p)] += 1;
      // Each draw adds its file's atom count, 125 plus its index, to the total the group line must
      // show.
      atoms += 125 + static_cast<std::uint64_t>(p);
    }
    Crandom::seedSource(20261214);
    const BlockRun r = run({{"open", listing("*.pdhs")},
                            {"weight", "uniform 0 100"},
                            {"flimit", std::to_string(draws)},
                            {"range", "5", "1", "6"}});
    ASSERT_TRUE(r.parsed) << r.err;
    // uniform 0 100 over the single group 5 to 6 gives it all flimit draws.
    EXPECT_NE(r.out.find("1/1     5.5   numOfRandFiles totalNumberOfAtoms: " + std::to_string(draws) + " " +
                         std::to_string(atoms) + "\n"),
              std::string::npos)
        << r.out;
    // Bin for bin equal to the counts of one list of all draws; a restarted engine for each share
    // would repeat the first share's draws and differ here.
    EXPECT_EQ(pdhtest::values(pdh.dataY), drawn);
    EXPECT_EQ(pdhtest::sum(pdh.dataY), draws);
  }
}

// a.pls has 27 atoms (group 3.5) and b.pls 125 (group 5.5) in the range 3 1 6; each is drawn once,
// giving the total 27 + 125 = 152.
TEST_F(MergeFixture, BinaryFilesOfEitherBinForm) {
  // 0.125 (a width) and 8 (bins per A) are the same bins.
  put("a.pls", plsFile(27, 0.125, {{1.0, 2}, {1.5, 1}}));
  // A bin value above 1 is read as bins per A, so 8 matches a's width of 0.125.
  put("b.pls", plsFile(125, 8, {{2.0, 4}}));
  const BlockRun r = run({{"open", listing("*.pls")},
                          {"save", path("m.pdh")},
                          {"weight", "uniform 0 100"},
                          {"flimit", "1"},
                          {"range", "3", "1", "6"}});
  ASSERT_TRUE(r.parsed) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(merge.status, 0);
  EXPECT_NE(r.out.find("3/3     5.5   numOfRandFiles totalNumberOfAtoms: 1 152\n"), std::string::npos) << r.out;
  // Nine bins from 1 to 2: 1.0 in bin 0, 1.5 in bin 4, 2.0 in bin 8.
  std::vector<double> expected(9, 0.0);
  expected[0] = 2;
  expected[4] = 1;
  expected[8] = 4;
  EXPECT_EQ(pdhtest::values(pdh.dataY), expected);
  // The merged file states the bin as bins per A whichever form the files used.
  EXPECT_NE(gstest::readFile(dir / "m.pdh").find("#binWidth: 8\n"), std::string::npos);
}

// One bin width written as a width by one file and as bins per A by another:
// 0.11 A and 9.090909090909092 per A, whose inverse is 0.10999999999999999.
// The files merge bin for bin whichever comes first.
TEST_F(MergeFixture, TextFilesOfOneBinWidthInEitherFormMerge) {
  // The shortest text that reads back to 1/0.11; its inverse differs from 0.11 in the last digits,
  // which is what the merge must bear.
  const std::string width = "0.11", perAngstrom = filetext::shortestText(1 / 0.11);
  ASSERT_EQ(perAngstrom, "9.090909090909092");
  // Both orders are tried, since the first file's bin sets the grid that the second must match.
  for (const auto& [first, second] : {std::pair{width, perAngstrom}, std::pair{perAngstrom, width}}) {
    SCOPED_TRACE(first);
    // A fresh folder and an empty file list for each order, so no file of the other order is
    // listed.
    fs::remove_all(dir);
    fs::create_directories(dir);
    merge.pdhFiles.clear();
    put("a.pdhs", pdhsFile(27, first, {{1.1, 2}, {1.21, 1}}));
    put("b.pdhs", pdhsFile(125, second, {{1.1, 4}}));
    const BlockRun r = run({{"open", "printf '%s\\n' " + path("a.pdhs") + " " + path("b.pdhs")},
                            {"weight", "uniform 0 100"},
                            {"flimit", "1"},
                            {"range", "3", "1", "6"}});
    ASSERT_TRUE(r.parsed) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(merge.status, 0);
    // a is drawn in the group at 3.5 and b in that at 5.5; 1.1 takes 2 + 4 and 1.21, one width on,
    // takes 1.
    EXPECT_EQ(pdhtest::values(pdh.dataY), (std::vector<double>{6, 1}));
  }
}

// Each case lists files that cannot be read or merged; every one must stop the block with status 1
// and hand nothing over.
TEST_F(MergeFixture, UnreadableInputStopsTheBlock) {
  std::string shortPls = plsFile(27, 0.125, {{1.0, 2}, {1.5, 1}});
  // Five bytes off the last row leave less than the two declared 16-byte rows.
  shortPls.resize(shortPls.size() - 5);
  const auto ok = pdhsFile(27, "0.125", {{1.0, 2}});
  // The one row, written " 1 2\n", is cut off, leaving a header that declares a row it does not
  // hold.
  const std::string headerOnly = ok.substr(0, ok.size() - std::string(" 1 2\n").size());
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written and listed in this order
    std::string err;                                         // "@" stands for the folder of the files
  };
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  // The text of both one-type cases, followed by the file's name.
  const std::string oneType = err1 + "mergepdh: only histogram files of one atom type can be merged, file: @";
  const std::string plsHeader =
      "its PLS header is cut short or damaged; a PLS file holds \"v01\", the type count and names, the atom count, "
      "the bin, the row count, the smallest and the largest distance, then \"DATA\" and the rows\n";
  const std::vector<Case> cases = {
      {"bins differ",
       {{"a.pdhs", ok}, {"b.pdhs", pdhsFile(125, "4", {{1.0, 1}})}},
       "ERROR: inconsistent binWidth, file: @b.pdhs\n"},
      {"listed file missing",
       {{"a.pdhs", ok}, {"gone.pdhs", ""}},
       err1 + "mergepdh: a listed file cannot be opened: @gone.pdhs; check the names the open command prints\n"},
      {"no row count and no range",
       {{"a.pdhs", pdhsFile(27, "0.125", {{1.0, 2}}, false, "x")}},
       "ERROR: wrong format of file: @a.pdhs: its \"#sizeRC:\" line does not hold a whole number of rows and 2 (the "
       "columns); write them there\n"},
      {"ends in its header",
       {{"a.pdhs", headerOnly}},
       "ERROR: wrong format of file: @a.pdhs: it ends after its header where \"#sizeRC:\" declares 1 rows; write the "
       "rows or declare 0\n"},
      {"atom count not a number",
       {{"a.pdhs", "#sizeRC: 1\t2\n#atomsNumber: many\n#binWidth: 0.125\n 1 1\n"}},
       "ERROR: wrong format of file: @a.pdhs: its \"#atomsNumber:\" line does not hold a whole number; write the "
       "grain's atom count there\n"},
      {"two atom types", {{"a.pdhs", pdhsFile(27, "0.125", {{1.0, 2}}, true, "1\t4")}}, oneType + "a.pdhs\n"},
      {"rows cut short",
       {{"a.pdhs", pdhsFile(125, "0.125", {{1.0, 2}}, true, "3\t2")}},
       "ERROR: wrong format of file: @a.pdhs: its header declares 3 rows of 2 values each, more than the rest of the "
       "file can hold; write the number of rows it holds\n"},
      {"no distance at all",
       {{"a.pdhs", pdhsFile(27, "0.125", {})}},
       err1 + "mergepdh: the histogram files hold no distance; nothing to merge\n"},
      {"binary: short file",
       {{"a.pls", shortPls}},
       "ERROR: wrong format of file: @a.pls: its header declares 2 rows of 2 values each, more than the rest of the "
       "file can hold; write the number of rows it holds\n"},
      {"binary: a PLS file cut in its header",
       {{"a.pls", plsFile(27, 0.125, {{1.0, 2}}).substr(0, 20)}},
       "ERROR: wrong format of file: @a.pls: " + plsHeader},
      {"binary: not a PLS file",
       {{"a.pls", plsFile(27, 0.125, {{1.0, 2}}, "v00")}},
       "ERROR: wrong format of file: @a.pls: it is neither a histogram text file (\"#\" header lines first) nor a "
       "PLS file (\"v01\" first); list .pdhs and .pls files\n"},
      {"empty file",
       {{"a.pdhs", ok}, {"b.pdhs", ""}},
       "ERROR: wrong format of file: @b.pdhs: it is empty; write the histogram of a grain there (a .pdhs or .pls "
       "file)\n"},
      {"binary: two atom types", {{"a.pls", plsFile(27, 0.125, {{1.0, 2}}, "v01", 2)}}, oneType + "a.pls\n"},
      {"binary: different bins",
       {{"a.pls", plsFile(27, 0.125, {{1.0, 2}})}, {"b.pls", plsFile(125, 0.25, {{1, 1}})}},
       "ERROR: inconsistent binWidth, file: @b.pls\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string command = "printf '%s\\n'";
    for (const auto& [name, content] : c.files) {
      // gone.pdhs is listed but never written, so opening it fails.
      if (name != "gone.pdhs") put(name, content);
      command += " " + path(name);
    }
    std::string err = c.err;
    // Each "@" becomes the folder and a slash, giving the full paths the messages print.
    for (std::size_t at = err.find('@'); at != std::string::npos; at = err.find('@'))
      err.replace(at, 1, dir.string() + "/");
    // The list, the pdh histogram and the grain are reset, so that any hand-over would show as a
    // non-empty histogram or a changed atom count.
    merge.pdhFiles.clear();
    pdh.dataY.freeMem();
    pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, false), {"Cu"});
    const BlockRun r = run({{"open", command}, {"weight", "uniform 0 100"}, {"flimit", "1"}, {"range", "3", "1", "6"}});
    ASSERT_TRUE(r.parsed) << c.name;
    EXPECT_EQ(merge.status, 1) << c.name;
    // Searched for, not compared, since some cases print more than the checked message.
    EXPECT_NE(r.err.find(err), std::string::npos) << c.name << "\n" << r.err;
    // Nothing handed over: the grain and the pdh object keep what they held.
    EXPECT_EQ(pdh.dataY.size, 0u) << c.name;
    EXPECT_EQ(grain.atoms.size(), 8u) << c.name;
    EXPECT_EQ(merge.mergedPdh.size, 0u) << c.name;
  }
}

// A listing that is empty or whose command fails is an error with status 1, and no names are kept.
TEST_F(MergeFixture, ListingFailuresAreErrors) {
  struct Case {
    const char* command;
    std::string out;
    std::string err;
  };
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  // "cat" reads the command's input and ends on an empty one; a command that exits with an error
  // fails the block even after printing a name, and the shell's 127 for an unknown command is
  // reported as it is.
  const std::vector<Case> cases = {
      {"true", "numOfpdhfiles:  0\n", "ERROR: file listing is empty\n"},
      // The command's input is empty, never the terminal.
      {"cat", "numOfpdhfiles:  0\n", "ERROR: file listing is empty\n"},
      {"echo a.pdhs; exit 3", "", err1 + "mergepdh: the listing command failed (exit status 3): echo a.pdhs; exit 3\n"},
      {"no-such-listing-command-here 2>/dev/null", "",
       err1 + "mergepdh: the listing command failed (exit status 127): no-such-listing-command-here 2>/dev/null\n"},
  };
  for (const auto& c : cases) {
    const BlockRun r =
        run({{"open", c.command}, {"weight", "uniform 0 100"}, {"flimit", "1"}, {"range", "3", "1", "6"}});
    ASSERT_TRUE(r.parsed) << c.command;
    EXPECT_EQ(r.out, c.out) << c.command;
    EXPECT_EQ(r.err, c.err) << c.command;
    EXPECT_EQ(merge.status, 1) << c.command;
    // No name is kept, not even the one printed before exit 3.
    EXPECT_TRUE(merge.pdhFiles.empty()) << c.command;
  }
}

// getPdhFiles appends to the list it is given: the name already there stays first, the blank line
// is skipped, a name with a space stays whole and the last line needs no newline.
TEST_F(MergeFixture, ListingKeepsNamesInOrderAndSkipsBlankLines) {
  std::vector<StNameRadii> files{{"kept", 1.0}};
  testing::internal::CaptureStdout();
  const bool ok = getPdhFiles("printf 'z.pdhs\\n\\na b.pdhs\\nc.pdhs'", files);
  // The count is of the names added, three, not of the whole list.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "numOfpdhfiles:  3\n");
  ASSERT_TRUE(ok);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "z.pdhs", "a b.pdhs", "c.pdhs"}));
}

// One file of 125 atoms, drawn three times into the single group at 5.5: count 2 three times gives
// 6.
TEST_F(MergeFixture, FileListAndSettingsCarryOverToTheNextBlock) {
  put("a.pdhs", pdhsFile(125, "0.125", {{1.0, 2}}));
  BlockRun r = run({{"open", listing("*.pdhs")},
                    {"save", path("first.pdh")},
                    {"weight", "uniform 0 100"},
                    {"flimit", "3"},
                    {"range", "5", "1", "6"}});
  ASSERT_TRUE(r.parsed);
  ASSERT_EQ(merge.status, 0);
  EXPECT_EQ(pdhtest::values(pdh.dataY), std::vector<double>{6});

  // A file added later is not seen; open, save and flimit stay; weight and range must be given again.
  put("b.pdhs", pdhsFile(126, "0.125", {{1.0, 5}}));
  // Removed so that its coming back shows the kept save name was used again.
  fs::remove(dir / "first.pdh");
  // Without range the block is rejected even though weight is given.
  r = run({{"weight", "uniform 0 100"}});
  EXPECT_FALSE(r.parsed);
  EXPECT_EQ(r.err, "ERROR: range not given");
  EXPECT_EQ(r.out, "\n");
  // flimit 3 is kept, so a.pdhs alone is drawn three times again and gives 6.
  r = run({{"weight", "uniform 0 100"}, {"range", "5", "1", "6"}});
  ASSERT_TRUE(r.parsed) << r.err;
  EXPECT_EQ(r.out.rfind("WARNING: pdh files taken from the previous run\n data loading\n", 0), 0u) << r.out;
  EXPECT_EQ(merge.status, 0);
  EXPECT_EQ(merge.pdhFiles.size(), 1u);
  EXPECT_EQ(pdhtest::values(pdh.dataY), std::vector<double>{6});
  EXPECT_TRUE(fs::exists(dir / "first.pdh"));
}

// Each case parses into a fresh block, so nothing carries over from a previous case.
TEST_F(MergeFixture, BlockSettings) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> lines;
    bool parsed;
    std::string out;
    std::string err;
  };
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  // Records shared by the cases, each valid on its own.
  const std::vector<std::string> open{"open", "ls"}, weight{"weight", "normal 5 1"}, range{"range", "0", "1", "10"},
      flimit{"flimit", "4"};
  const std::string badWeight =
      err1 + "mergepdh: weight needs a distribution and two numbers; the second of normal and lognormal above 0\n";
  const std::string badRange =
      err1 + "mergepdh: range needs three numbers, a step above 0 and an upper limit above the lower one\n";
  // Missing open, weight or range print a newline and an uncoloured message without one; a missing
  // flimit and the bad values give a coloured message ending in a newline. A range of 10 in steps
  // of 0.000001 is 10000000 groups, above the limit.
  const std::vector<Case> cases = {
      {"all given", {open, weight, range, flimit, {"printPrm"}, {"printprm"}}, true, "", ""},
      {"no open", {weight, range, flimit}, false, "\n", "ERROR: empty set, did you forgot set 'open' command"},
      {"no weight", {open, range, flimit}, false, "\n", "ERROR: weight distribution not given"},
      {"no range", {open, weight, flimit}, false, "\n", "ERROR: range not given"},
      {"no flimit", {open, weight, range}, false, "", err1 + "mergepdh: flimit not given\n"},
      {"unknown key",
       {open, {"files2ave", "3"}},
       false,
       "",
       "Error: cmergepdh  unknown command files2ave 3  line 109\n"},
      {"normal of width 0", {open, {"weight", "normal 5 0"}, range, flimit}, false, "", badWeight},
      {"weight missing a number", {open, {"weight", "lognormal 5"}, range, flimit}, false, "", badWeight},
      {"weight not a number", {open, {"weight", "uniform 1 x"}, range, flimit}, false, "", badWeight},
      {"weight split by tabs", {open, {"weight", "uniform\t1\t2"}, range, flimit}, true, "", ""},
      {"step 0", {open, weight, {"range", "0", "0", "10"}, flimit}, false, "", badRange},
      {"upper below lower", {open, weight, {"range", "10", "1", "0"}, flimit}, false, "", badRange},
      {"too many groups",
       {open, weight, {"range", "0", "0.000001", "10"}, flimit},
       false,
       "",
       err1 + "mergepdh: the range would give more than 1000000 radius groups\n"},
  };
  for (const auto& c : cases) {
    Cmergepdh fresh;
    static std::vector<ClKeyValues> none;
    auto commands = pdhtest::records("mergepdh", c.lines);
    std::size_t index = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool parsed = fresh.parseCommands(commands, index, &none);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(parsed, c.parsed) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
}

TEST_F(MergeFixture, RadiusGroups) {
  struct Case {
    std::string from, step, to;
    std::uint64_t groups;
  };
  // The ceiling of the span is divided by the step.
  for (const auto& c : std::vector<Case>{{"1", "0.5", "10", 18}, {"1.2", "0.5", "3.7", 6}, {"0", "3", "10", 3}}) {
    // The settings are set as text, as parsing would store them, and readSettings turns them into
    // numbers and the group count.
    merge.weight = "uniform 0 1";
    merge.flimit = "1";
    merge.rangeFrom = c.from;
    merge.rangeStep = c.step;
    merge.rangeTo = c.to;
    Cmergepdh::StMergeSettings s;
    ASSERT_TRUE(merge.readSettings(s));
    EXPECT_EQ(s.groups, c.groups) << c.from << " " << c.step << " " << c.to;
  }

  // 1000 atoms: radius 11.0965, the twelfth group from 0 by 1; 600 atoms (9.36)
  // lies between the last group of 0, 3, 10 (up to 9) and 10: in no group.
  put("a.pdhs", pdhsFile(1000, "0.125", {{1.0, 1}}));
  put("b.pdhs", pdhsFile(600, "0.125", {{1.0, 1}}));
  // Radii are not known yet; scanFiles works them out from each file's atom count.
  std::vector<StNameRadii> files{{path("a.pdhs"), 0}, {path("b.pdhs"), 0}};
  std::vector<std::vector<StNameRadii>> groups;
  merge.rangeFrom = "0";
  merge.rangeStep = "1";
  merge.rangeTo = "20";
  // Captured across both scans to keep their printing out of the test output, and dropped
  // afterwards.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(merge.scanFiles(groups, files));
  ASSERT_EQ(groups.size(), 20u);
  // a.pdhs, of radius 11.0965, lies in the group from 11 to 12, index 11.
  EXPECT_EQ(groups[11].size(), 1u);
  EXPECT_NEAR(files[0].radius, 11.0965, 1e-4);
  merge.rangeStep = "3";
  merge.rangeTo = "10";
  // Three groups of 3 from 0 end at 9; a (11.1) and b (9.36) both lie beyond, so every group is
  // empty.
  ASSERT_TRUE(merge.scanFiles(groups, files));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(groups.size(), 3u);
  for (const auto& g : groups) EXPECT_TRUE(g.empty());
  // The scan also sets the grid: a bin of 0.125 gives 8 per A, and both files' first row gives
  // minBin 1.
  EXPECT_EQ(merge.binWidth, 8);
  EXPECT_EQ(merge.minBin, 1.0);
}

// The merge state is set as a scan would leave it, three bins of 8 per A from 1, and then sumGroup
// reads a file whose rows lie outside that grid.
TEST_F(MergeFixture, AFileChangedAfterTheScanIsRefusedWhole) {
  // The scan saw distances from 1 to 1.25 (three bins of 8 per A); the file
  // now holds a row before them or beyond them, within its own declared range.
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  struct Case {
    const char* name;
    Rows rows;
    std::string err;  // "@" stands for the file
  };
  const std::vector<Case> cases = {
      {"beyond the last bin",
       {{1.0, 2}, {1.25, 3}, {1.375, 5}},
       "mergepdh: a row lies outside the merged distances, file: @, line 15: 1.375 is not within 1 to 1.25\n"},
      {"before the first bin",
       {{0.5, 1}, {1.0, 2}},
       "mergepdh: a row lies outside the merged distances, file: @, line 13: 0.5 is not within 1 to 1.25\n"},
  };
  for (const auto& c : cases) {
    const std::string name = put("a.pdhs", pdhsFile(125, "0.125", c.rows));
    // The grid covers 1, 1.125 and 1.25; 1.375 would be bin 3 and 0.5 would come before bin 0.
    merge.minBin = 1.0;
    merge.binWidth = 8;
    merge.typeName = "Cu";
    merge.totalNumberOfAtoms = 0;
    // Zeroed, so any count added before the refusal would show.
    merge.mergedPdh.allocate(3);
    std::fill(merge.mergedPdh.data, merge.mergedPdh.data + 3, 0.0);
    Cmergepdh::DrawnFiles drawn;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(merge.sumGroup({{name, 0}}, {0, 0}, drawn)) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    std::string expected = err1 + c.err + err1 +
                           "mergepdh: a drawn file changed after all were checked: @; nothing merged\n";
    for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@'))
      expected.replace(at, 1, name);
    EXPECT_EQ(err, expected) << c.name;
    // Nothing of it is added.
    EXPECT_EQ(pdhtest::values(merge.mergedPdh), (std::vector<double>{0, 0, 0})) << c.name;
    EXPECT_EQ(merge.totalNumberOfAtoms, 0u) << c.name;
  }
}

namespace {

// `file` with its line that starts with `key` replaced by `line`.
std::string withLine(std::string file, const std::string& key, const std::string& line) {
  // Replaces from `key` up to the end of its line, keeping the newline; `key` must be in the file.
  const std::size_t at = file.find(key);
  return file.replace(at, file.find('\n', at) - at, line);
}

// A PLS file of one type named "A" with the 8 bytes at header field `field`
// (0 atom count, 1 bin, 2 row count, 3 smallest and 4 largest distance) replaced.
template <typename T>
std::string withField(std::string file, int field, T value) {
  // Doubles go in through putF64 and counts through putU64, so the bytes have the layout the
  // reader takes.
  std::string bytes;
  if constexpr (std::is_same_v<T, double>) putF64(bytes, value);
  else putU64(bytes, value);
  // The header fields are taken to start at byte 20 and to be 8 bytes each, so field 4 starts at
  // byte 52.
  return file.replace(20 + 8 * static_cast<std::size_t>(field), 8, bytes);
}

}  // namespace

// A file is read whole and checked before anything is drawn: the outcome does
// not depend on the draw, and a file that is not what it declares is refused
// with what is wrong and what to write.
TEST_F(MergeFixture, FilesThatAreNotWhatTheyDeclareAreRefusedBeforeTheDraw) {
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  const std::string wrong = "ERROR: wrong format of file: @";
  const Rows three = {{1.0, 1}, {1.5, 1}, {3.0, 1}};
  const std::string pls = plsFile(125, 0.125, three);
  const std::string writeRows = "; write the number of rows it holds\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written and listed in this order
    std::string err;                                         // "@" stands for the folder of the files
  };
  const std::vector<Case> cases = {
      {"text rows beyond #binMinMax",
       {{"a.pdhs",
         withLine(pdhsFile(125, "0.125", {{2.5, 1}, {10.0, 1}, {19.875, 1}}), "#binMinMax", "#binMinMax: 2.49 10")}},
       err1 + "mergepdh: a row lies outside the distances its file declares, file: @a.pdhs, line 15: its position is "
              "not within 2.49 to 10; write the range of its rows in \"#binMinMax:\"\n"},
      {"PLS rows beyond its largest distance",
       {{"a.pls", withField(pls, 4, 1.5)}},
       err1 + "mergepdh: a row lies outside the distances its file declares, file: @a.pls, row 3: its position is not "
              "within 1 to 1.5; write the range of its rows in its header\n"},
      {"PLS rows before its smallest distance",
       {{"a.pls", withField(pls, 3, 2.0)}},
       err1 + "mergepdh: a row lies outside the distances its file declares, file: @a.pls, row 1: its position is not "
              "within 2 to 3; write the range of its rows in its header\n"},
      {"PLS row count beyond the file",
       {{"a.pls", withField(pls, 2, std::uint64_t{1000})}},
       wrong + "a.pls: its header declares 1000 rows of 2 values each, more than the rest of the file can hold" +
           writeRows},
      {"PLS range not finite",
       {{"a.pls", withField(pls, 3, std::numeric_limits<double>::quiet_NaN())}},
       wrong + "a.pls: it declares rows but its smallest and largest distance are not both finite numbers; write the "
               "range of its rows\n"},
      {"PLS bin 0",
       {{"a.pls", withField(pls, 1, 0.0)}},
       wrong +
           "a.pls: its bin value 0 is not a finite number above 0; write the bin width in Angstrom (up to 1) or the "
           "bins per Angstrom (above 1)\n"},
      {"PLS range of too many bins",
       {{"a.pls", withField(pls, 4, 1e9)}},
       err1 + "mergepdh: the distances a file declares span more than 16777216 bins, file: @a.pls: 1 to 1e+09 with "
              "bins of 0.125; write the range of its rows in its header\n"},
      {"PLS distance below 0",
       {{"a.pls", withField(plsFile(125, 0.125, {{-1.5, 1}, {1.0, 1}}), 3, 0.0)}},
       err1 + "mergepdh: a distance is below 0, file: @a.pls, row 1; a distance is never below 0\n"},
      {"PLS smallest distance below 0",
       {{"a.pls", withField(pls, 3, -1.0)}},
       err1 + "mergepdh: a distance is below 0, file: @a.pls, its declared smallest distance: -1; a distance is never "
              "below 0\n"},
      {"text rows beyond #sizeRC",
       {{"a.pdhs", pdhsFile(125, "0.125", {{1.0, 1}, {1.5, 1}}, true, "1\t2")}},
       wrong + "a.pdhs: it holds more rows than the 1 its header declares (line 14 is the first beyond them)" +
           writeRows},
      // Group 3 to 4 only: b.pdhs (radius 11.1) is never drawn.
      {"a bad file that is not drawn",
       {{"a.pdhs", pdhsFile(27, "0.125", {{1.0, 2}})}, {"b.pdhs", pdhsFile(1000, "0.125", {{1.0, 2}, {1.5, -1}})}},
       err1 + "mergepdh: a count is below 0, file: @b.pdhs, line 14\nERROR: wrong format of file: @b.pdhs\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string command = "printf '%s\\n'";
    for (const auto& [name, content] : c.files) command += " " + put(name, content);
    std::string err = c.err;
    for (std::size_t at = err.find('@'); at != std::string::npos; at = err.find('@'))
      err.replace(at, 1, dir.string() + "/");
    merge.pdhFiles.clear();
    pdh.dataY.freeMem();
    const BlockRun r = run({{"open", command},
                            {"save", path("m.pdh")},
                            {"weight", "uniform 0 100"},
                            {"flimit", "1"},
                            {"range", "3", "1", "4"}});
    ASSERT_TRUE(r.parsed) << c.name;
    EXPECT_EQ(merge.status, 1) << c.name;
    EXPECT_NE(r.err.find(err), std::string::npos) << c.name << "\n" << r.err;
    // No group line at all: the block stops before any draw.
    EXPECT_EQ(r.out.find("numOfRandFiles"), std::string::npos) << c.name;
    // No merged file is saved, and below, nothing is handed over.
    EXPECT_FALSE(fs::exists(dir / "m.pdh")) << c.name;
    EXPECT_EQ(pdh.dataY.size, 0u) << c.name;
  }
}

// Sums that would overflow stop the block with status 1, no file and no hand-over.
TEST_F(MergeFixture, SumsThatOverflowAreRefused) {
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  struct Case {
    const char* name;
    std::string file;
    const char* flimit;
    const char* from;  // one group from here, 1e6 wide
    std::string err;
  };
  // A grain of 1e19 atoms has the radius 2390671.
  const std::vector<Case> cases = {
      {"counts", pdhsFile(125, "0.125", {{1.0, 1e308}, {1.5, 1}}), "5", "5",
       err1 + "mergepdh: the merged counts exceed the largest number a double holds; nothing merged (draw fewer "
              "files with flimit, or merge files of smaller counts)\n"},
      {"atom counts", pdhsFile(10000000000000000000u, "0.125", {{1.0, 1}}), "2", "2000000",
       err1 + "mergepdh: the atom counts of the drawn files add up to more than 18446744073709551615; nothing "
              "merged\n"},
  };
  for (const auto& c : cases) {
    // Overwrites the previous case's file; the list is cleared so it is listed again.
    put("a.pdhs", c.file);
    merge.pdhFiles.clear();
    // The upper limit is `from` plus 1e6 as a whole number, so the range holds exactly one group.
    const std::string to = std::to_string(std::stoull(c.from) + 1000000);
    const BlockRun r = run({{"open", listing("*.pdhs")},
                            {"save", path("m.pdh")},
                            {"weight", "uniform 0 1e9"},
                            {"flimit", c.flimit},
                            {"range", c.from, "1000000", to}});
    ASSERT_TRUE(r.parsed) << c.name << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(merge.status, 1) << c.name;
    EXPECT_FALSE(fs::exists(dir / "m.pdh")) << c.name;
    EXPECT_EQ(pdh.dataY.size, 0u) << c.name;
  }
}

// A save that fails sets status 1 and hands nothing over, unlike the avepdh block, which still
// hands over its average.
TEST_F(MergeFixture, AFailedSaveIsAFailedBlock) {
  put("a.pdhs", pdhsFile(125, "0.125", {{1.0, 2}}));
  const BlockRun r = run({{"open", listing("*.pdhs")},
                          {"save", path("missing/m.pdh")},
                          {"weight", "uniform 0 100"},
                          {"flimit", "1"},
                          {"range", "5", "1", "6"}});
  ASSERT_TRUE(r.parsed);
  EXPECT_EQ(r.err, "ERROR: couldn't save data to file: " + path("missing/m.pdh") + " (No such file or directory)\n");
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(pdh.dataY.size, 0u);
}

// The merged file's header and rows for given bins, bin width 32 per A, minBin 1.5 and maxBin
// 60.2.
TEST_F(MergeFixture, MergedFileWidthsAndEmptyHistogram) {
  // 1880 bins: a field of 5 characters for the row count and its tab.
  StDataGeneric<double> hist;
  hist.allocate(1880);
  std::fill(hist.data, hist.data + 1880, 0.0);
  std::ostringstream none;
  // The date text is passed in with its newline, so the output is fixed and compared whole.
  writeMergedPdh(none, hist, 1, "C", 0, 32, 1.5, 60.2, "DATE\n");
  // All bins zero: no rows, and "0\t" padded to five characters for 1880 bins.
  EXPECT_EQ(none.str(),
            "#ver: 0\n#title: avePdh\n#sizeRC: 0\t   2\n#date: DATE\n#atomTypes: 1\tC\n#atomsNumber: 0\n"
            "#atomsXYZ: ignore\n#binWidth: 32\n"
            "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=( " +
                col("1.5") + "," + col("60.2") + ")\n#" + col("X") + " " + col("C-C") + "\n" + std::string(30, '#') +
                "\n");
  // 1234 non-zero bins give 1234 rows; bin 3 lies at 1.5 + 3/32 = 1.59375.
  for (std::size_t i = 0; i < 1234; ++i) hist.data[i] = 1;
  hist.data[3] = 12.5;
  std::ostringstream full;
  writeMergedPdh(full, hist, 1, "C", 7, 32, 1.5, 60.2, "DATE\n");
  EXPECT_NE(full.str().find("#sizeRC: 1234\t2\n"), std::string::npos);
  EXPECT_NE(full.str().find("\n " + col("1.59375") + " " + col("12.5") + "\n"), std::string::npos);
}

}  // namespace
