// The built program on scripts that fail and on scripts that only look as if
// they could: every error a block reports fails the run (exit -3), a sound run
// prints no error and exits 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/runner.h"

namespace {

// Every run finds the scattering-factor file through VUREVAZA.
class DataDir : public testing::Environment {
 public:
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};
const auto* const dataDir = testing::AddGlobalTestEnvironment(new DataDir);

using Files = std::vector<std::pair<std::string, std::string>>;

struct Case {
  const char* what;
  std::string script;
  Files files;
  int status;
  std::vector<std::string> errParts;  // each must appear in standard error; none: no "ERROR" at all
  std::vector<std::string> written;   // files the run must have written
};

void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto r = gstest::runScript(c.script, {}, c.files);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const auto& part : c.errParts) EXPECT_NE(r.err.find(part), std::string::npos) << c.what << "\n" << r.err;
    if (c.errParts.empty()) {
      EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << c.what << "\n" << r.err;
    }
    for (const auto& name : c.written) EXPECT_TRUE(std::filesystem::exists(r.dir / name)) << c.what << ": " << name;
  }
}

const std::string grain = "grain\n struct sc\n lp 2\n atom Ni\n radius 4\n geometry sphere\nend\n";
const std::string pdh = "pdh\nend\n";
const std::string diff = "diff\n range 10 1 100\n lambda Cu\nend\n";

std::string limit(const std::string& block, const std::string& count) {
  return "ERROR: " + block + ": threads " + count + " is above the limit of ";
}

// Three atoms: two Ni and, `fe` away from the origin, one Fe.
std::string threeAtoms(const std::string& fe) { return "3\nver.01\nNi 0 0 0\nNi 2.5 0 0\nFe " + fe + "\n"; }

}  // namespace

TEST(FailureStatus, ThreadCountsAboveTheBoundAreRefused) {
  runTable({
      {"pdh", grain + "pdh\n threads 65536\nend\n", {}, -3, {limit("pdh", "65536")}, {}},
      {"pdh, worker threads",
       grain + "pdh\n mthmode stdthread\n threads 100000\nend\n",
       {},
       -3,
       {limit("pdh", "100000")},
       {}},
      {"diff",
       grain + pdh + "diff\n range 10 1 100\n lambda Cu\n threads 1000000\nend\n",
       {},
       -3,
       {limit("diff", "1000000")},
       {}},
      {"gr",
       grain + pdh + diff + "gr\n threads 99999999999999999999\nend\n",
       {},
       -3,
       {limit("gr", "99999999999999999999")},
       {}},
      {"grain",
       "grain\n struct sc\n lp 2\n atom Ni\n radius 4\n geometry sphere\n threads 65536\nend\n",
       {},
       -3,
       {"ERROR  threads 65536 is above the limit of "},
       {}},
      // 64 is within the bound on every computer.
      {"the bound itself",
       "grain\n struct sc\n lp 2\n atom Ni\n radius 4\n geometry sphere\n threads 64\nend\n"
       "pdh\n threads 64\nend\ndiff\n range 10 1 100\n lambda Cu\n threads 64\nend\ngr\n threads 64\nend\n",
       {},
       0,
       {},
       {}},
  });
}

TEST(FailureStatus, AnUnknownSaveLayoutFailsTheRunAndTheOtherFilesAreWritten) {
  runTable({
      {"pdh", grain + "pdh\n save out.txt\nend\n", {}, -3, {"Warning:  PDH results not saved\n"}, {}},
      {"diff",
       grain + pdh + "diff\n range 10 1 100\n lambda Cu\n save a.dat\n save out.txt\n save b.diff\nend\n",
       {},
       -3,
       {"ERROR: Unknown file format\n"},
       {"a.dat", "b.diff"}},
      {"gr",
       grain + pdh + diff + "gr\n save out.txt\n save g.gr\nend\n",
       {},
       -3,
       {"ERROR: Unknown file format\n"},
       {"g.gr"}},
  });
}

TEST(FailureStatus, ErrorsOfTheAtomsFailTheRunButATypeOfOneAtomIsSound) {
  runTable({
      // A dopant: its own partial has no pair, which is no error.
      {"2 Ni and 1 Fe", "grain\n open g.xyz\nend\n" + pdh + diff, {{"g.xyz", threeAtoms("0 2.5 0")}}, 0, {}, {}},
      {"2 Ni and 1 Fe, worker threads",
       "grain\n open g.xyz\nend\npdh\n mthmode stdthread\nend\n",
       {{"g.xyz", threeAtoms("0 2.5 0")}},
       0,
       {},
       {}},
      {"two types at one place",
       "grain\n open g.xyz\nend\n" + pdh,
       {{"g.xyz", threeAtoms("0 0 0")}},
       -3,
       {" ERROR:  detected atoms at the same positions \n\t\t types: Ni, Fe\n"},
       {}},
      {"one atom",
       "grain\n open g.xyz\nend\n" + pdh,
       {{"g.xyz", "1\nver.01\nNi 1 1 1\n"}},
       -3,
       {"pdh: the grain has one atom, so there are no atom pairs to count\n", "ERROR: PDH status not OK\n"},
       {}},
  });
}
