// A pattern whose sums overflow is the diff block's error: nothing holding inf
// or NaN is written, the run stops and a following gr block does not run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/runner.h"

namespace {

// A one-type histogram whose counts are finite but so large that the Debye
// sums of the pattern overflow.
const std::string hugeCounts =
    "#ver: 0\n#title: t\n#sizeRC: 3\t2\n#date: d\n#atomTypes: 1\t\tNi\n#atomsNumber: 79\n#atomsXYZ: zelk\n"
    "#binWidth: 0.05\n#comment: \n#X Ni-Ni\n####\n 2.45 1e308\n 3.5 1\n 4.3 1\n";

TEST(FiniteResultsBlackBox, APatternThatIsNotFiniteIsTheBlocksError) {
  struct Case {
    const char* what;
    std::string settings;
    std::string before;  // what standard error holds before the block's error
  } cases[] = {
      {"sums beyond the largest double", "", ""},
      // The intensities of +inf and -inf add up to NaN.
      {"normalised", " norm yes\n", "ERROR: normalization failure\n"},
  };
  for (const auto& c : cases) {
    const auto r = gstest::runScript(
        "pdh\n open h.pdhl\nend\ndiff\n lambda 0.5\n range 1 0.5 10\n" + c.settings +
            " save p.dat\n save p.diff\nend\ngr\n range 1 0.1 5\n save g.gr\nend\n"
            "print after\n",
        {}, {{"h.pdhl", hugeCounts}, {"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}});
    EXPECT_EQ(r.status, -3) << c.what;
    EXPECT_EQ(r.err, c.before +
                         "ERROR: the pattern is not a finite number (inf or NaN) at 2Theta = 1\n"
                         "ERROR:  diffraction block, code 6\nSTOP\n")
        << c.what;
    EXPECT_EQ(r.out.find("after"), std::string::npos) << c.what;
    for (const char* name : {"p.dat", "p.diff", "g.gr"}) EXPECT_FALSE(std::filesystem::exists(r.dir / name)) << c.what;
  }
}

}  // namespace
