// Stored histograms through the program: a pattern from a loaded histogram
// equals the one from the counted grain, and loads that must stop the run.
#include <gtest/gtest.h>

#include <sstream>

#include "pdh_support.h"
#include "support/runner.h"

namespace {

// Keeps only the lines that do not start with '#', so two saved files compare by their rows alone
// while header lines such as the date and title may differ.
std::string rowsOf(const std::string& pdhl) {
  std::istringstream in(pdhl);
  std::string line, rows;
  while (std::getline(in, line))
    if (line.rfind('#', 0) != 0) rows += line + "\n";
  return rows;
}

// Standard error without the note on a missing scattering-factor file.
std::string withoutSftNote(const std::string& err) {
  const std::string note = "WARNING: file scFact.sft is missing\n";
  // The note is removed only when it is the very first text, since rfind with position 0 tests for
  // a prefix; a note anywhere else stays and fails the comparison.
  return err.rfind(note, 0) == 0 ? err.substr(note.size()) : err;
}

// Appended to each script; ${p} takes the value set at that script's top, so the counting run
// writes a.dat and the loading run writes b.dat in the same folder.
const std::string kDiff = "diff\n range 10 0.5 100\n lambda Cu\n save ${p}.dat\nend\n";

}  // namespace

// One script counts and saves, a second one only loads: the pattern of the
// loaded histogram is the same file, for one and for two atom types.
TEST(PdhReaderBlackBox, PatternOfALoadedHistogram) {
  struct Case {
    const char* atoms;
    std::string out;  // of the loading run, without the progress display
  };
  const std::vector<Case> cases = {
      {"atom Cu", "pdh\n\ndiffraction\n start DIFF computation\n\n"},
      {"atoms Zn S", "pdh\ncpdh: 1216 N=44\n\ndiffraction\n start DIFF computation\n\n"},
  };
  for (const auto& c : cases) {
    const auto dir = gstest::freshDir("pdhload");
    // Each case copies the scattering-factor file into its own folder, which is why the loading
    // run can be expected to print nothing on standard error.
    gstest::writeFile(dir / "scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft")));
    const auto count =
        gstest::runScript("p = \"a\"\ngrain\n struct zb\n lp 5.41\n " + std::string(c.atoms) +
                              "\n radius 8\n geometry sphere\nend\npdh\n threads 2\n save g.pdhl\nend\n" + kDiff,
                          {}, {}, dir);
    ASSERT_EQ(count.status, 0) << count.err;
    const auto load = gstest::runScript("p = \"b\"\npdh\n open g.pdhl\n save h.pdhl\nend\n" + kDiff, {}, {}, dir);
    EXPECT_EQ(load.status, 0) << c.atoms;
    EXPECT_EQ(load.err, "") << c.atoms;
    EXPECT_EQ(pdhtest::withoutProgress(load.out), c.out) << c.atoms;
    const std::string a = gstest::readFile(dir / "a.dat");
    // Guards against both runs writing the same short or empty file, which would pass the equality
    // check below.
    EXPECT_GT(a.size(), 1000u) << c.atoms;
    EXPECT_EQ(gstest::readFile(dir / "b.dat"), a) << c.atoms;
    // h.pdhl is saved from the loaded histogram, so equal rows show that a load followed by a save
    // gives back the counted rows.
    EXPECT_EQ(rowsOf(gstest::readFile(dir / "h.pdhl")), rowsOf(gstest::readFile(dir / "g.pdhl"))) << c.atoms;
  }
}

TEST(PdhReaderBlackBox, LoadsThatStopTheRun) {
  const std::string stop = "ERROR: PDH status not OK\nSTOP\n";
  // Binary bytes laid out for a .pls file; the open below lists them on standard output and then
  // stops, so the expected out of this case is that listing.
  const std::string pls = std::string("v01") + '\1' + std::string(7, '\0') + '\1' + std::string(7, '\0') + "C" + '\2' +
                          std::string(7, '\0') + std::string(6, '\0') + "\xe0\x3f" + std::string(8, '\0');
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a PLS file is listed", "h.pls", pls,
       "pdh\nv01\nsizeof(size_t)=8, 1\n1\nC:20\n2\nsizeof(double)=8    0.5,   0\n",
       "\033[38;5;4mWARNING: \033[0mpdh: a .pls file is listed, not loaded; open its .pdhl file to work on the "
       "histogram: h.pls\n" +
           stop},
      {"a PDHS file", "h.pdhs", "#ver: 1\n#title: x\n 1 2\n", "pdh\n",
       "\033[48;5;1mERROR: \033[0mpdh: open reads .pdhl files; a .pdhs file is read by avepdh and mergepdh: h.pdhs\n" +
           stop},
      {"rows missing", "h.pdhl",
       "#ver: 0\n#title: t\n#sizeRC: 3\t2\n#date: d\n#atomTypes: 1\t\tCu\n#atomsNumber: 3\n#atomsXYZ: zelk\n"
       "#binWidth: 0.5\n#comment: \n# X Cu-Cu\n###\n            0            0\n",
       "pdh\n",
       "ERROR: wrong number of rows \n\033[48;5;1mERROR: \033[0mpdh: no histogram loaded from h.pdhl: the file ends "
       "before the declared number of rows, line 13\n" +
           stop},
  };
  for (const auto& c : cases) {
    // No scattering-factor file is supplied to these runs, hence withoutSftNote; the expected out
    // is only the case's text plus a newline, so nothing after the failed open's STOP adds output.
    const auto run = gstest::runScript("pdh\n open " + c.file + "\nend\nprint after\n", {}, {{c.file, c.content}});
    EXPECT_EQ(run.out, c.out + "\n") << c.name;
    EXPECT_EQ(withoutSftNote(run.err), c.err) << c.name;
  }
}
