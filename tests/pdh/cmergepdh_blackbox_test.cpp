// Whole scripts with mergepdh blocks run through the program: histogram files
// of grains made by the program merged, the merged file, a diff block on the
// merge, the file list kept for a later block, and runs that must stop.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sstream>

#include "merge_support.h"
#include "base/filetext.h"
#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

// fcc Cu spheres of radius 3, 5 and 6 (13, 43 and 79 atoms, grain radii 2.6,
// 3.9 and 4.8 by their atom counts): one file in each of three radius groups,
// so that every draw is known.
std::string grainsWithHistograms(const std::string& extension) {
  std::string s;
  for (const char* radius : {"3", "5", "6"})
    s += std::string("grain\n struct fcc\n lp 3.615\n radius ") + radius +
         "\n atom Cu\n geometry sphere\nend\npdh\n bin 0.1\n save g" + radius + extension + "\nend\n";
  return s;
}

const std::string kMergeBlock = "mergepdh\n weight uniform 0 100\n flimit 1\n range 0 1 7\n save m.pdh\n";

// The group lines of the merge above; reals are in fixed notation after the
// progress display of the pdh blocks.
const std::string kGroups =
    "1/7  0.5000000 ignored \n2/7  1.5000000 ignored \n"
    "3/7  2.5000000   numOfRandFiles totalNumberOfAtoms: 1 13\n"
    "4/7  3.5000000   numOfRandFiles totalNumberOfAtoms: 1 56\n"
    "5/7  4.5000000   numOfRandFiles totalNumberOfAtoms: 1 135\n"
    "6/7  5.5000000 ignored \n7/7  6.5000000 ignored \n\n";
const std::string kLoaded = " data loading\n\r0/3\r1/3\r2/3\r data loaded\n";

// The merged file without its date line, and the sum of its counts.
std::string withoutDate(std::string file) {
  const std::size_t date = file.find("#date: ");
  if (date != std::string::npos) file.erase(date, file.find('\n', date) + 1 - date);
  return file;
}

double countsOf(const std::string& file) {
  std::istringstream in(file);
  std::string line;
  double sum = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    double d = 0, c = 0;
    row >> d >> c;
    sum += c;
  }
  return sum;
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST(MergeBlackBox, MergesTextAndBinaryFilesAlike) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;  // the mergepdh part of standard output
  };
  const std::vector<Case> cases = {
      {"text files", grainsWithHistograms(".pdhs") + kMergeBlock + " open ls g*.pdhs\nend\n",
       "mergepdh\nnumOfpdhfiles:  3\n" + kLoaded + kGroups},
      {"binary files", grainsWithHistograms(".pls") + kMergeBlock + " open ls g*.pls\nend\n",
       "mergepdh\nnumOfpdhfiles:  3\n" + kLoaded + kGroups},
  };
  std::string first;
  for (const auto& c : cases) {
    const auto res = gstest::runScript(c.script);
    EXPECT_EQ(res.status, 0) << c.name << res.err;
    EXPECT_NE(res.out.find(c.out), std::string::npos) << c.name << "\n" << res.out;
    const std::string merged = withoutDate(gstest::readFile(res.dir / "m.pdh"));
    EXPECT_EQ(merged.rfind("#ver: 0\n#title: avePdh\n", 0), 0u) << c.name;
    EXPECT_NE(merged.find("#atomTypes: 1\tCu\n#atomsNumber: 135\n#atomsXYZ: ignore\n#binWidth: 10\n"),
              std::string::npos)
        << c.name << "\n"
        << merged;
    // Every pair of every drawn grain once: 13·12/2 + 43·42/2 + 79·78/2.
    EXPECT_EQ(countsOf(merged), 78 + 903 + 3081) << c.name;
    if (first.empty()) first = merged;
    EXPECT_EQ(merged, first) << c.name;
    // Nothing of the listing is left in the folder.
    for (const auto& name : filesIn(res.dir))
      EXPECT_TRUE(name == "script.gs" || name == "m.pdh" || name.rfind("g", 0) == 0) << c.name << ": " << name;
  }
}

TEST(MergeBlackBox, ADiffBlockAndALaterMergeWorkOnTheMerge) {
  const auto res = gstest::runScript(grainsWithHistograms(".pdhs") + kMergeBlock + " open ls g*.pdhs\nend\n" +
                                         "diff\n lambda 1.5406\n range 10 0.5 90\n save d.dat\nend\n"
                                         "mergepdh\n weight uniform 0 100\n range 0 1 7\nend\n",
                                     {}, {{"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}});
  EXPECT_EQ(res.status, 0) << res.err;
  // The second block keeps the file list, the save name and flimit.
  EXPECT_NE(res.out.find("mergepdh\nWARNING: pdh files taken from the previous run\n" + kLoaded + kGroups),
            std::string::npos)
      << res.out;
  ASSERT_TRUE(fs::exists(res.dir / "d.dat"));
  std::istringstream pattern(gstest::readFile(res.dir / "d.dat"));
  double twoTheta = 0, intensity = 0, top = 0;
  std::string rest;
  while (pattern >> twoTheta >> intensity && std::getline(pattern, rest)) top = std::max(top, intensity);
  EXPECT_GT(top, 0);
}

TEST(MergeBlackBox, RunsThatStop) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;  // part of standard output
    std::string err;  // part of standard error
  };
  const std::string err1 = "\033[48;5;1mERROR: \033[0m";
  const std::string settings = " weight uniform 0 1\n flimit 1\n range 0 1 2\nend\nprint after\n";
  const std::vector<Case> cases = {
      {"nothing listed", "mergepdh\n open true .pdhs\n" + settings, "mergepdh\nnumOfpdhfiles:  0\n\n",
       "ERROR: file listing is empty\nSTOP\n"},
      {"listing fails", "mergepdh\n open ls none*.pdhs\n" + settings, "mergepdh\n\n",
       err1 + "mergepdh: the listing command failed (exit status 2): ls none*.pdhs\nSTOP\n"},
      {"weight missing", "mergepdh\n open ls\n flimit 1\n range 0 1 2\nend\nprint after\n", "mergepdh\n\n",
       "ERROR: weight distribution not given"},
      {"variable in open", "stem = \"none\"\nmergepdh\n open ls ${stem}*.pdhs\n" + settings, "mergepdh\n\n",
       err1 + "mergepdh: the listing command failed (exit status 2): ls none*.pdhs\n"},
  };
  for (const auto& c : cases) {
    const auto res = gstest::runScript(c.script);
    EXPECT_EQ(res.status, -3) << c.name;
    EXPECT_NE(res.out.find(c.out), std::string::npos) << c.name << "\n" << res.out;
    EXPECT_EQ(res.out.find("after"), std::string::npos) << c.name;
    EXPECT_NE(res.err.find(c.err), std::string::npos) << c.name << "\n" << res.err;
    EXPECT_EQ(filesIn(res.dir), std::set<std::string>{"script.gs"}) << c.name;
  }
}

// The draws of a group are taken a share at a time: the memory of a merge does
// not grow with flimit, while the sum is that of every draw.
TEST(MergeBlackBox, ManyDrawsTakeNoMoreMemoryThanOne) {
  const fs::path dir = gstest::freshDir("draws");
  gstest::writeFile(dir / "a.pdhs", "#sizeRC: 1\t2\n#atomTypes: 1\tCu\n#atomsNumber: 125\n#binWidth: 0.125\n 1 2\n");
  long oneKiB = 0;
  for (const char* flimit : {"1", "20000000"}) {
    gstest::writeFile(dir / "script.gs", std::string("mergepdh\n open ls a.pdhs\n weight uniform 0 100\n flimit ") +
                                             flimit + "\n range 5 1 6\n save m.pdh\nend\n");
    const auto run = gstest::runMeasuredIn(dir);
    ASSERT_EQ(run.status, 0) << flimit << run.err;
    const std::string merged = gstest::readFile(dir / "m.pdh");
    EXPECT_EQ(countsOf(merged), 2 * std::stod(flimit)) << flimit;
    EXPECT_NE(merged.find("#atomsNumber: " + std::to_string(125 * std::stoull(flimit)) + "\n"), std::string::npos)
        << flimit;
    if (oneKiB == 0) oneKiB = run.peakKiB;
    // 20 million draws held as a list would take 80 MB.
    else
      EXPECT_LE(run.peakKiB, oneKiB + 16 * 1024) << run.peakKiB << " KiB for 20000000 draws, " << oneKiB << " for one";
  }
}

// A group's files are kept once read while the memory allows; when the next
// one would not fit beside them, they are let go and read again when drawn,
// instead of the block failing. Two files of 48 MB of rows, one group, under
// an address-space limit that holds one of them but not both.
TEST(MergeBlackBox, FilesKeptForTheDrawsAreLetGoWhenTheNextDoesNotFit) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  constexpr std::uint64_t kRows = 3000000;
  const fs::path dir = gstest::freshDir("kept");
  for (const char* name : {"a.pls", "b.pls"}) {
    const std::string head = mergetest::plsHead(125, 0.125, kRows, 1.0, 1.0);
    // Written a megabyte at a time: the test never holds the file.
    std::string chunk;
    for (int i = 0; i < 65536; ++i) {
      filetext::putF64(chunk, 1.0);
      filetext::putF64(chunk, 1.0);
    }
    std::ofstream out(dir / name, std::ios::binary);
    out << head;
    for (std::uint64_t n = 0; n < kRows / 65536; ++n) out << chunk;
    out << chunk.substr(0, (kRows % 65536) * 16);
    ASSERT_TRUE(out.good());
  }
  gstest::writeFile(dir / "script.gs",
                    "mergepdh\n open ls *.pls\n weight uniform 0 100\n flimit 10\n range 5 1 6\n save m.pdh\nend\n");
  const auto run = gstest::runMeasuredIn(dir, RLIMIT_AS, 112UL << 20);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countsOf(gstest::readFile(dir / "m.pdh")), 10.0 * kRows);
  fs::remove(dir / "a.pls");
  fs::remove(dir / "b.pls");
}
