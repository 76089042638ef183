// Whole scripts with avepdh blocks run through the program: the averaged
// histogram reaching a following diff block, an average read back, and stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// The histogram of a small Cu sphere, saved under `name` (bins of 0.05 A).
std::string grainAndPdh(const std::string& radius, const std::string& name) {
  return "grain\n struct fcc\n lp 3.615\n radius " + radius + "\n atom Cu\n geometry sphere\nend\n" +
         "pdh\n bin 0.05\n save " + name + "\nend\n";
}

std::vector<std::pair<std::string, std::string>> scatteringFile() {
  return {{"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}};
}

std::string dataRows(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind('#', 0) != 0) kept += line + "\n";
  return kept;
}

}  // namespace

// Two copies of a file average to the file itself: the diff blocks after the two
// averages compute the same pattern, and one of another grain gives another.
TEST(AvePdhBlackBox, DiffWorksOnTheAverage) {
  const std::string diff = "diff\n lambda 0.5\n range 10 1 60\n save ";
  const auto run = gstest::runScript(
      grainAndPdh("6", "a.pdhl") + grainAndPdh("8", "b.pdhl") + "avepdh\n open printf '%s\\n' a.pdhl a.pdhl\nend\n" +
          diff + "twice.dat\nend\n" + "avepdh\n open echo a.pdhl\nend\n" + diff + "once.dat\nend\n" +
          "avepdh\n open printf '%s\\n' a.pdhl b.pdhl\nend\n" + diff + "mixed.dat\nend\n",
      {}, scatteringFile());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  const std::string once = gstest::readFile(run.dir / "once.dat");
  EXPECT_FALSE(once.empty());
  EXPECT_EQ(gstest::readFile(run.dir / "twice.dat"), once);
  EXPECT_NE(gstest::readFile(run.dir / "mixed.dat"), once);
}

// An averaged PDHS file is itself a file to average: read back alone, it gives
// the same rows, although its positions are written with 11 digits only.
TEST(AvePdhBlackBox, AveragedFileReadsBackToTheSameRows) {
  const auto run = gstest::runScript(grainAndPdh("6", "a.pdhs") + grainAndPdh("8", "b.pdhl") +
                                     "avepdh\n open ls a.pdhs b.pdhl\n save ave.pdhs\nend\n"
                                     "avepdh\n open ls ave.pdhs\n save again.pdhs\nend\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string first = gstest::readFile(run.dir / "ave.pdhs");
  ASSERT_EQ(first.rfind("#ver: 1\n#title: avePdh\n#sizeRC: ", 0), 0u) << first;
  EXPECT_GT(dataRows(first).size(), 100u);
  EXPECT_EQ(dataRows(gstest::readFile(run.dir / "again.pdhs")), dataRows(first));
}

// A block that cannot average stops the run before anything after it.
TEST(AvePdhBlackBox, StopsTheRun) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no open", "avepdh\n save x.dat\nend\nprint after\n", "avepdh\n\n",
       "ERROR: empty set, did you forgot set 'open' command"},
      {"listing fails", "avepdh\n open ls nothing* 2>/dev/null\nend\nprint after\n", "avepdh\n\n",
       "ERROR: the listing command failed (exit status 2): ls nothing* 2>/dev/null\nSTOP\n"},
      {"file missing", "avepdh\n open echo gone.pdhs\n save x.dat\nend\nprint after\n", "avepdh\n\n",
       "ERROR: couldn't open a file gone.pdhs\n       see: cavepdh:516\nSTOP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = gstest::runScript(c.script, {}, scatteringFile());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, -3);
    EXPECT_FALSE(std::filesystem::exists(run.dir / "x.dat"));
  }
}
