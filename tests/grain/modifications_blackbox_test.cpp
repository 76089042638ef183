// Grain modifications in whole scripts: the atoms written after strain,
// vacancies, removal and rescaling, the vacancy record in the parameter header,
// and the messages of settings that end the run.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "support/runner.h"

namespace {

// A simple cubic sphere of lp 2 and radius 2: the centre and its six neighbours.
const std::string scStar = "grain\n struct sc\n atom Ni\n lp 2\n radius 2\n geometry sphere\n";

const std::string starXyz =
    "7\nver.01\nNi\t-2\t0\t0\nNi\t0\t-2\t0\nNi\t0\t0\t-2\nNi\t0\t0\t0\nNi\t0\t0\t2\nNi\t0\t2\t0\nNi\t2\t0\t0\n";

// A chain of two Ni atoms 1.5 apart and a lone O atom.
const std::pair<std::string, std::string> chainFile = {"in.xyz", "3\nver.01\nNi 0 0 0\nNi 1.5 0 0\nO 0 0 7\n"};

struct Case {
  std::string name;
  std::string script;
  std::string out;  // exact standard output
  std::string err;  // exact standard error
  int status;       // -3: the run ended on an error
  std::string xyz;  // exact g.xyz, "" when none is written
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ModificationScript : public testing::TestWithParam<Case> {
 protected:
  // The scattering-factor file is found through VUREVAZA, so no run warns about it.
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};

TEST_P(ModificationScript, WritesTheModifiedGrainOrStops) {
  const auto& c = GetParam();
  const auto r = gstest::runScript(c.script, {}, {chainFile});
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  if (!c.xyz.empty()) {
    EXPECT_EQ(gstest::readFile(r.dir / "g.xyz"), c.xyz);
  }
  if (c.status != 0) {
    // A block that fails writes nothing: the folder holds only what the test put there.
    for (const auto& entry : std::filesystem::directory_iterator(r.dir)) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "script.gs" || name == chainFile.first) << name;
    }
  }
}

const std::string road = "grain building/reading\n";
const std::string stopped = "grain building/reading\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, ModificationScript,
    testing::Values(
        Case{"unmodified", scStar + " save g.xyz\nend\nprint done\n", road + " done\n", "", 0, starXyz},
        // r = 2 lies beyond the 10 % shell of radius 1: 1.1 + (2 - 1).
        Case{"core-shell strain", scStar + " csh\n  10 1\n end\n save g.xyz\nend\n", road, "", 0,
             "7\nver.01\nNi\t-2.1\t0\t0\nNi\t0\t-2.1\t0\nNi\t0\t0\t-2.1\nNi\t0\t0\t0\nNi\t0\t0\t2.1\nNi\t0\t2.1\t0\n"
             "Ni\t2.1\t0\t0\n"},
        Case{"rescale per axis", scStar + " rescale 1 0.5 3\n save g.xyz\nend\n", road, "", 0,
             "7\nver.01\nNi\t-2\t0\t0\nNi\t0\t-1\t0\nNi\t0\t0\t-6\nNi\t0\t0\t0\nNi\t0\t0\t6\nNi\t0\t1\t0\n"
             "Ni\t2\t0\t0\n"},
        // Only the centre has more than one neighbour 2 apart.
        Case{"remove", scStar + " remove 1 2\n save g.xyz\nend\n", road, "", 0, "1\nver.01\nNi\t0\t0\t0\n"},
        Case{"remove and rescale of a read grain", "grain\n open in.xyz\n remove 0 1.5\n rescale 2\n save g.xyz\nend\n",
             road, "", 0, "2\nver.01\nNi\t0\t0\t0\nNi\t3\t0\t0\n"},
        // A grain left without atoms is an error of its block; nothing is written.
        Case{"all vacancies", scStar + " voids 1\n save g.xyz\n saveHeader g.hdr\n printPrm\nend\nprint done\n",
             stopped, "ERROR  number of atoms is 0\n", -3, ""},
        Case{"removal of every atom", scStar + " remove 6 2\n save g.xyz\n saveHeader g.hdr\nend\nprint done\n",
             stopped, "ERROR  number of atoms is 0\n", -3, ""},
        Case{"no vacancies", scStar + " voids 0\n printPrm\nend\n",
             road + "*** nanograin parameters ***\n#clp: 2\n#maxSize: 2\n#shape: sphere\n#structure: sc\n#inputFile: \n"
                    "#outputFile: 0\n#numberAtomsForEachType: Ni 7\n#atomsRemoved: 0     0%\n"
                    "#totalNumberOfAtoms: 7\n#coreshell: 0\n",
             "", 0, ""},
        Case{"rescale by 0", scStar + " rescale 0\n save g.xyz\nend\nprint done\n", stopped,
             "ERROR  rescale factors must be numbers above 0: 0\n", -3, ""},
        Case{"bond length 0", scStar + " remove 1 0\nend\nprint done\n", stopped,
             "ERROR  remove needs a bond length above 0: 1 0\n", -3, ""},
        Case{"strain of -100 %", scStar + " csh\n  -100 1\n end\nend\nprint done\n", stopped,
             "ERROR  a core-shell strain must be above -100 percent: -100 1\n", -3, ""},
        Case{
            "disperse of a type the grain lacks", scStar + " disperse O 0.1\nend\nprint done\n", stopped,
            "ERROR: unrecognized atom name(s)\nERROR  disperse gives no displacement for an atom type of the grain; write disperse <atom name> <sigma> for every type, or disperse * <sigma> for all types\n",
            -3, ""}));

}  // namespace

namespace {

// Caps the address space of this test program, and with it of the programs
// it starts, until the object goes.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(rlim_t bytes) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit cap = saved_;
    cap.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &cap);
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }

 private:
  rlimit saved_{};
};

TEST(RemoveMemory, ALongBondOnThousandsOfAtomsNeedsNoMemoryPerBond) {
  // The sanitizer reserves far more address space than any cap allows.
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "address space capped: not under AddressSanitizer";
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  // 13811 atoms, every pair bonded: 1.5 GB as neighbour lists, against 400 MB
  // for the whole program, its threads included.
  gstest::RunResult r;
  {
    AddressSpaceCap cap(400u << 20);
    r = gstest::runScript(
        "grain\n struct fcc\n atom Ni\n lp 3.52\n radius 33\n geometry sphere\n remove 12 100\n threads 3\n"
        " printPrm\nend\n");
  }
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("#totalNumberOfAtoms: 13811\n"), std::string::npos) << r.out;
}

}  // namespace
