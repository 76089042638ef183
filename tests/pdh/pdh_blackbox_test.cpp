// Whole scripts with pdh blocks run through the program: what it prints, and
// the histogram files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "pdh_support.h"
#include "support/runner.h"

namespace {

// A small fcc sphere of 79 atoms: bins of 0.1 A, maxR 5.1128 (two types when asked).
std::string grainBlock(bool twoTypes = false) {
  return std::string("grain\n struct fcc\n lp 3.615\n radius 6\n ") + (twoTypes ? "atoms Cu Au\n" : "atom Cu\n") +
         " geometry sphere\nend\n";
}

// Standard error without the grain block's own notes (plain "WARNING: " lines).
std::string pdhErrors(const std::string& err) {
  std::istringstream in(err);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("WARNING: ", 0) != 0) kept += line + "\n";
  return kept;
}

struct Case {
  const char* name;
  std::string script;
  std::string out;  // standard output without the progress display
  std::string err;  // pdhErrors of standard error
  std::vector<std::string> files;
};

const std::string kStart = "grain building/reading\npdh\n start PDH computation\n";

TEST(PdhBlackBox, Scripts) {
  const std::vector<Case> cases = {
      {"count and save",
       grainBlock() + "pdh\n bin 0.1\n save g.pdhs\n threads 3\nend\npdh\n mthmode stdthread\n save g.pdhl\nend\n",
       kStart + "\npdh\n start PDH computation\n\n",
       "",
       {"g.pdhl", "g.pdhs"}},
      {"file names from variables",
       "stem = \"run\"\n" + grainBlock() + "pdh\n save ${stem}_1.dat\nend\n",
       kStart + "\n",
       "",
       {"run_1.dat"}},
      {"no grain",
       "pdh\nend\nprint after\n",
       "pdh\n start PDH computation\n\n",
       "ERROR: pdh computation is not possible, grain->maxR*2.125*ibin=0\nERROR: PDH status not OK\nSTOP\n",
       {}},
      {"threads 0",
       grainBlock() + "pdh\n threads 0\n save g.pdhs\nend\n",
       kStart + "\n",
       "\033[48;5;1mERROR: \033[0mpdh: the number of threads must be at least 1\nERROR: PDH status not OK\nSTOP\n",
       {}},
      {"unknown save format",
       grainBlock() + "pdh\n save g.txt\nend\nprint after\n",
       kStart + "\n after\n",
       "Warning:  PDH results not saved\n",
       {}},
      {"open of a missing file",
       "pdh\n open g.pdhl\nend\n",
       "pdh\n\n",
       "ERROR: file couldn't be opened\n\033[48;5;1mERROR: \033[0mpdh: no histogram loaded from g.pdhl: it cannot be "
       "opened\n"
       "ERROR: PDH status not OK\nSTOP\n",
       {}},
      {"file that cannot be written",
       grainBlock() + "pdh\n save no/such/folder/g.pdhs\nend\n",
       kStart + "\n",
       "ERROR: couldn't open file for saving, PDH results will be lost: no/such/folder/g.pdhs (No such file or "
       "directory)\nERROR: PDH status not OK\nSTOP\n",
       {}},
  };
  for (const auto& c : cases) {
    const auto run = gstest::runScript(c.script);
    EXPECT_EQ(pdhtest::withoutProgress(run.out), c.out) << c.name;
    EXPECT_EQ(pdhErrors(run.err), c.err) << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(run.status, 0) << c.name << run.err;
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(run.dir))
      if (e.path().filename() != "script.gs") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << c.name;
  }
}

// The two methods agree on a two-type grain's total, and a file written after the
// worker threads would not hold the per-pair columns its header promises: refused.
TEST(PdhBlackBox, TwoTypeGrain) {
  const auto run = gstest::runScript(grainBlock(true) +
                                     "pdh\n bin 0.1\n save g.pdhl\nend\npdh\n bin 0.1\n mthmode stdthread\n save "
                                     "t.pdhs\nend\n");
  EXPECT_NE(pdhErrors(run.err).find("the worker-thread method counts only the total histogram"), std::string::npos)
      << run.err;
  const std::string pdhl = gstest::readFile(run.dir / "g.pdhl");
  EXPECT_NE(pdhl.find("#atomTypes: 2\t\tCu\tAu\n"), std::string::npos) << pdhl;
  EXPECT_NE(pdhl.find("        Cu-Cu        Cu-Au        Au-Au\n"), std::string::npos) << pdhl;
  EXPECT_FALSE(std::filesystem::exists(run.dir / "t.pdhs"));
}

}  // namespace
