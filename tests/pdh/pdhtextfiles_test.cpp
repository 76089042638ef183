// Histogram text files: every layout compared with its exact expected text,
// the choice of layout by name, and the save errors.
#include "pdh/pdhtextfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pdh_support.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

// grain is declared before pdh and outlives it, so pdh.grain stays valid; each test gets a new
// folder from freshDir.
struct FilesFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  fs::path dir = gstest::freshDir("pdhfiles");
  FilesFixture() { pdh.grain = &grain; }

  // Two Cu atoms 2.0 A apart, bins of 0.5 A: five bins, the pair in bin 4.
  void twoAtoms() { pdhtest::setAtoms(grain, {{-1, 0, 0}, {1, 0, 0}}, {"Cu"}); }
  // Cube of edge 2, corners alternating Fe and Ni, bins of 1 A: four bins.
  void twoTypeCube() { pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, true), {"Fe", "Ni"}); }

  // The file's text with its date line (asctime: "Mon Dec 14 09:05:01 2026")
  // checked and replaced by "#date: DATE".
  std::string saved(const std::string& name) {
    std::string text = gstest::readFile(dir / name);
    // Without a date line both at and eol are npos; the text is then returned unchanged after a
    // failed expectation, so the comparison that follows prints the whole file.
    const std::size_t at = text.find("#date: ");
    const std::size_t eol = at == std::string::npos ? at : text.find('\n', at);
    EXPECT_NE(eol, std::string::npos) << text;
    if (eol == std::string::npos) return text;
    const std::string date = text.substr(at + 7, eol - at - 7);
    // asctime's form has 24 characters, with colons at 13 and 16 and a space at 19 before the
    // year; checking these three shows the line holds a time without fixing its value.
    EXPECT_EQ(date.size(), 24u) << date;
    EXPECT_EQ(date.substr(19, 1) + date.substr(13, 1) + date.substr(16, 1), " ::") << date;
    // replace stops before the newline at eol, so the line becomes exactly "#date: DATE" and keeps
    // its line end.
    return text.replace(at, eol - at, "#date: DATE");
  }
  std::string path(const std::string& name) { return (dir / name).string(); }
};

TEST_F(FilesFixture, OneTypeInEveryLayout) {
  twoAtoms();
  // The same block saves four times with identical commands, so each layout shows the same count
  // in its own form.
  for (const char* name : {"h.pdhs", "h.pdhl", "h.lhs", "h.dat"}) {
    const auto run = pdhtest::runPdh(pdh, {{"bin", "0.5"}, {"comment", "note"}, {"save", path(name)}});
    ASSERT_EQ(pdh.status, 0) << run.err;
  }
  // PDHS keeps only bins with a count: the pair at 2.0 A gives a single row, sizeRC 1, and
  // binMinMax 2 to 2.
  EXPECT_EQ(saved("h.pdhs"),
            "#ver: 1\n"
            "#title: results of PDH calculations\n"
            "#sizeRC: 1\t2                 \n"
            "#date: DATE\n"
            "#atomTypes: 1\t\tCu\n"
            "#atomsNumber: 2\n"
            "#atomsXYZ: zelk\n"
            "#binWidth: 0.5\n"
            "#binMinMax: 2\t2                                        \n"
            "#comment: note\n"
            "#                    X                 Cu-Cu\n"
            "############################################\n"
            "                     2                     1\n");
  // PDHL writes every bin from 0: 2.0 / 0.5 = 4 puts the pair in the fifth row, and the first four
  // rows are zero.
  EXPECT_EQ(saved("h.pdhl"),
            "#ver: 0\n"
            "#title: results of PDH calculations\n"
            "#sizeRC: 5\t2\n"
            "#date: DATE\n"
            "#atomTypes: 1\t\tCu\n"
            "#atomsNumber: 2\n"
            "#atomsXYZ: zelk\n"
            "#binWidth: 0.5\n"
            "#comment: note\n"
            "#           X        Cu-Cu\n"
            "##########################\n"
            "            0            0\n"
            "          0.5            0\n"
            "            1            0\n"
            "          1.5            0\n"
            "            2            1\n");
  // LHS writes grain parameters in its header and its rows without padding.
  EXPECT_EQ(saved("h.lhs"),
            "#: AVE pdh\n"
            "#date: DATE\n"
            "#sizeRC: 5\t2\n"
            "#latticeParam: 1\n"
            "#grainRadius: 1\n"
            "#structure: hcp\n"
            "#sphere: 0\n"
            "#modified: 1\n"
            "#atoms:\tCu\n"
            "#numOfatoms: 2\n"
            "#binWidth: 0.5\n"
            "#comment: note\n"
            "#X\tCu-Cu\n"
            " 0 0\n 0.5 0\n 1 0\n 1.5 0\n 2 1\n");
  // The .dat layout has no header, only right-aligned columns separated by tabs.
  EXPECT_EQ(gstest::readFile(dir / "h.dat"),
            "        0\t          0\n"
            "      0.5\t          0\n"
            "        1\t          0\n"
            "      1.5\t          0\n"
            "        2\t          1\n");
}

TEST_F(FilesFixture, TwoTypesInEveryLayout) {
  // Eight corners: 12 edges of 2 A join Fe to Ni, 12 face diagonals of about 2.83 A join like
  // atoms (6 Fe-Fe, 6 Ni-Ni), and 4 body diagonals of about 3.46 A join Fe to Ni. With 1 A bins,
  // edges and face diagonals fall in bin 2 and body diagonals in bin 3, giving rows 2: 6 12 6 and
  // 3: 0 4 0.
  twoTypeCube();
  // The grain's inputFile name appears on the atomsXYZ line of the PDHS and PDHL headers.
  grain.inputFile = "cube.xyz";
  for (const char* name : {"c.pdhs", "c.pdhl", "c.lhs", "c.dat"}) {
    const auto run = pdhtest::runPdh(pdh, {{"bin", "1"}, {"save", path(name)}});
    ASSERT_EQ(pdh.status, 0) << run.err;
  }
  // Several types add one column per pair of types, in the order Fe-Fe, Fe-Ni, Ni-Ni, in every
  // layout.
  EXPECT_EQ(saved("c.pdhs"),
            "#ver: 1\n"
            "#title: results of PDH calculations\n"
            "#sizeRC: 2\t4                 \n"
            "#date: DATE\n"
            "#atomTypes: 2\t\tFe\tNi\n"
            "#atomsNumber: 8\n"
            "#atomsXYZ: cube.xyz\n"
            "#binWidth: 1\n"
            "#binMinMax: 2\t3                                        \n"
            "#comment: \n"
            "#                    X                 Fe-Fe                 Fe-Ni                 Ni-Ni\n"
            "########################################################################################\n"
            "                     2                     6                    12                     6\n"
            "                     3                     0                     4                     0\n");
  EXPECT_EQ(saved("c.pdhl"),
            "#ver: 0\n"
            "#title: results of PDH calculations\n"
            "#sizeRC: 4\t4\n"
            "#date: DATE\n"
            "#atomTypes: 2\t\tFe\tNi\n"
            "#atomsNumber: 8\n"
            "#atomsXYZ: cube.xyz\n"
            "#binWidth: 1\n"
            "#comment: \n"
            "#           X        Fe-Fe        Fe-Ni        Ni-Ni\n"
            "####################################################\n"
            "            0            0            0            0\n"
            "            1            0            0            0\n"
            "            2            6           12            6\n"
            "            3            0            4            0\n");
  EXPECT_EQ(saved("c.lhs"),
            "#: AVE pdh\n"
            "#date: DATE\n"
            "#sizeRC: 4\t4\n"
            "#latticeParam: 1\n"
            "#grainRadius: 1.5\n"
            "#structure: hcp\n"
            "#sphere: 0\n"
            "#modified: 1\n"
            "#atoms:\tFe\tNi\n"
            "#numOfatoms: 8\n"
            "#binWidth: 1\n"
            "#comment: \n"
            "#X\tFe-Fe\tFe-Ni\tNi-Ni\n"
            " 0 0 0 0\n 1 0 0 0\n 2 6 12 6\n 3 0 4 0\n");
  EXPECT_EQ(gstest::readFile(dir / "c.dat"),
            "        0\t          0\t          0\t          0\n"
            "        1\t          0\t          0\t          0\n"
            "        2\t          6\t         12\t          6\n"
            "        3\t          0\t          4\t          0\n");
}

TEST_F(FilesFixture, RangeNWidthAndEmptyRowsInPdhs) {
  twoAtoms();
  // rangeN 0 .. 1 in 11 bins: width 0.1, and the pair (2.0 A) lies beyond: no row.
  const auto run = pdhtest::runPdh(pdh, {{"rangeN", "0", "11", "1"}, {"save", path("r.pdhs")}});
  ASSERT_EQ(pdh.status, 0) << run.err;
  const std::string text = saved("r.pdhs");
  // No bin holds a count, so sizeRC declares zero rows and binMinMax is written as inf and 0.
  EXPECT_NE(text.find("#sizeRC: 0\t2                 \n"), std::string::npos) << text;
  EXPECT_NE(text.find("#binWidth: 0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#binMinMax: inf\t0                                      \n"), std::string::npos) << text;
  // The last 45 characters are the 44-hash separator and its newline, so no row follows it.
  EXPECT_EQ(text.substr(text.size() - 45), std::string(44, '#') + "\n");

  // A width given as bins per A is written as the script wrote it.
  pdhtest::runPdh(pdh, {{"bin", "32"}, {"save", path("b.pdhl")}});
  ASSERT_EQ(pdh.status, 0);
  EXPECT_NE(saved("b.pdhl").find("#binWidth: 32\n"), std::string::npos);
}

TEST_F(FilesFixture, LayoutChosenByTheLastPartOfTheName) {
  // Unlike the reader, saving treats .pdh as unknown; a .dat part in the file name wins over a
  // final .pdhs, while a .dat folder does not.
  const std::vector<std::pair<std::string, PdhFileFormat>> cases = {
      {"a.dat", PdhFileFormat::dat},      {"a.lhs", PdhFileFormat::lhs},           {"a.pdhl", PdhFileFormat::pdhl},
      {"a.pdhs", PdhFileFormat::pdhs},    {"a.plb", PdhFileFormat::plb},           {"a.pls", PdhFileFormat::pls},
      {"a.dat.pdhs", PdhFileFormat::dat}, {"run.dat/a.pdhs", PdhFileFormat::pdhs}, {"a.pdh", PdhFileFormat::unknown},
      {"a.txt", PdhFileFormat::unknown},  {"pdhs", PdhFileFormat::unknown},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(pdhFileFormat(name), kind) << name;
}

TEST_F(FilesFixture, SaveErrors) {
  struct Case {
    const char* name;
    std::string save;
    std::string mthmode;
    int status;
    std::string err;
  };
  // An unknown layout only warns and keeps status 0; an unopenable path gives status 3 with the
  // system's reason; the stdthread method gives status 3 because a two-type file needs partials.
  const std::vector<Case> cases = {
      {"unknown layout", path("h.txt"), "openmp", 0, "Warning:  PDH results not saved\n"},
      {"cannot open", path("no/such/folder/h.pdhs"), "openmp", 3,
       "ERROR: couldn't open file for saving, PDH results will be lost: " + path("no/such/folder/h.pdhs") +
           " (No such file or directory)\n"},
      {"several types from worker threads", path("h.pdhs"), "stdthread", 3,
       "\033[48;5;1mERROR: \033[0mpdh: the worker-thread method counts only the total histogram; a file of several "
       "atom types needs mthmode openmp\n"},
  };
  // The cube's two types are what make the stdthread case fail.
  twoTypeCube();
  for (const auto& c : cases) {
    // mthmode is set anew in each case, so no case takes over the method of the one before it.
    const auto run = pdhtest::runPdh(pdh, {{"mthmode", c.mthmode}, {"save", c.save}});
    EXPECT_EQ(pdh.status, c.status) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  // No case leaves a file behind, and the missing subfolder is not created.
  EXPECT_TRUE(fs::is_empty(dir));
  pdh.mthmode = 0;
}

}  // namespace
