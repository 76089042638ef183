// The averaged histogram files of the avepdh block, compared byte for byte
// (the date line apart) for one and for two atom types.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pdh/histfile.h"
#include "pdh/cavepdh.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

void setColumns(Cavepdh& ave, std::size_t nrows, const std::vector<std::vector<std::pair<std::size_t, double>>>& set) {
  ave.avePdhs.clear();
  ave.avePdhs.resize(set.size());
  for (std::size_t c = 0; c < set.size(); ++c) {
    ave.avePdhs[c].allocate(nrows);
    std::fill(ave.avePdhs[c].data, ave.avePdhs[c].data + nrows, 0.0);
    for (const auto& [i, v] : set[c]) ave.avePdhs[c].data[i] = v;
  }
}

// One type C: 400 bins of 1/32 from 2.5, three of them above 0; the count
// was declared by every file.
void oneType(Cavepdh& ave) {
  ave.numberOfAtomTypes = 1;
  ave.atomNames = {"C"};
  ave.binWidth = 32;
  ave.minBin = 2.5;
  ave.maxBin = 14.96875;
  ave.atomsNumber = 99;
  setColumns(ave, 400, {{{0, 14}, {100, 0.5}, {399, 0.001}}});
}

// Two types A, B: three bins of 1/2 from 0.5, the middle one empty; the count
// was estimated from the pairs.
void twoTypes(Cavepdh& ave) {
  ave.atomsEstimated = true;
  ave.numberOfAtomTypes = 2;
  ave.atomNames = {"A", "B"};
  ave.binWidth = 2;
  ave.minBin = 0.5;
  ave.maxBin = 2;
  ave.atomsNumber = 7;
  setColumns(ave, 3, {{{0, 1}, {2, 0.25}}, {}, {{0, 2}, {2, 1e-12}}});
}

// The file with its "#date: " line (asctime form: 24 characters and a line end) emptied.
std::string withoutDate(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.rfind("#date: ", 0) == 0) {
      EXPECT_EQ(line.size(), 7u + 24u) << line;
      line = "#date: ";
    }
    kept += line + "\n";
  }
  return kept;
}

struct Case {
  const char* name;
  void (*fill)(Cavepdh&);
  double minBin;  // the averaging starts an .lhs grid at 0
  std::string save;
  bool (Cavepdh::*writer)();
  std::string expected;
};

}  // namespace

TEST(AvePdhFiles, Layouts) {
  const std::string ones = std::string(26, '#');
  const std::vector<Case> cases = {
      {"pdhs, one type", oneType, 2.5, "a.pdhs", &Cavepdh::saveFilePdhs,
       "#ver: 1\n#title: avePdh\n#sizeRC: 3\t  2\n#date: \n#atomTypes: 1 C\n#atomsNumber: 99\n#atomsXYZ: ignore\n"
       "#binWidth: 32\n"
       "#comment: (minBin,maxBin)=(          2.5,     14.96875)\n"
       "#           X          C-C\n" +
           ones +
           "\n"
           "          2.5           14\n"
           "        5.625          0.5\n"
           "     14.96875        0.001\n"},
      {"lhs, one type", oneType, 0, "a.lhs", &Cavepdh::saveFileLhs,
       "#date: \n#sizeRC: 3\t  2\n#latticeParam: 1\n#grainRadius: 7.48438\n#structure: hcp\n#sphere: 1\n"
       "#modified: 1\n#atoms:  C\n#numOfatoms: 99\n#binWidth:      0.03125\n"
       "#comment: WARNING: radius is approximated\n"
       "#           X          C-C\n"
       "            0           14\n"
       "        3.125          0.5\n"
       "     12.46875        0.001\n"},
      {"pdhs, two types", twoTypes, 0.5, "b.pdhs", &Cavepdh::saveFilePdhs,
       "#ver: 1\n#title: avePdh\n#sizeRC: 2\t4\n#date: \n#atomTypes: 2 A B\n#atomsNumber: 7\n#atomsXYZ: ignore\n"
       "#binWidth: 2\n"
       "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=(          0.5,            2)\n"
       "#           X          A-A          A-B          B-B\n" +
           std::string(52, '#') +
           "\n"
           "          0.5            1            0            2\n"
           "          1.5         0.25            0        1e-12\n"},
      {"lhs, two types: every row", twoTypes, 0, "b.lhs", &Cavepdh::saveFileLhs,
       "#date: \n#sizeRC: 3\t4\n#latticeParam: 1\n#grainRadius: 1\n#structure: hcp\n#sphere: 1\n"
       "#modified: 1\n#atoms:  A B\n#numOfatoms: 7\n#binWidth:          0.5\n"
       "#comment: WARNING: number of atoms and radius is approximated\n"
       "#           X          A-A          A-B          B-B\n"
       "              0            1            0            2\n"
       "            0.5            0            0            0\n"
       "              1         0.25            0        1e-12\n"},
      {"dat, two types", twoTypes, 0.5, "b.dat", &Cavepdh::saveFileDat,
       "0.5   1   0   2\n1   0   0   0\n1.5   0.25   0   1e-12\n"},
  };
  const fs::path dir = gstest::freshDir("avefiles");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cavepdh ave;
    c.fill(ave);
    ave.minBin = c.minBin;
    ave.saveFile = (dir / c.save).string();
    testing::internal::CaptureStderr();
    (ave.*c.writer)();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(withoutDate(gstest::readFile(dir / c.save)), c.expected);
  }
  fs::remove_all(dir);
}

// The .dat file of one type holds every bin, empty ones too.
TEST(AvePdhFiles, DatHoldsEveryBin) {
  const fs::path dir = gstest::freshDir("avefiles");
  Cavepdh ave;
  oneType(ave);
  ave.saveFile = (dir / "a.dat").string();
  ave.saveFileDat();
  const std::string text = gstest::readFile(dir / "a.dat");
  EXPECT_EQ(text.substr(0, 32), "2.5   14\n2.53125   0\n2.5625   0\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 400);
  EXPECT_NE(text.find("\n5.625   0.5\n"), std::string::npos);
  fs::remove_all(dir);
}

// The row count written over its reserved field never reaches the column count,
// also for a grid without bins.
TEST(AvePdhFiles, ReservedRowCountField) {
  EXPECT_EQ(sizeField(3, 400, 2), "3\t  2");
  EXPECT_EQ(sizeField(400, 400, 2), "400\t2");
  EXPECT_EQ(sizeField(5, 1000, 4), "5\t   4");
  EXPECT_EQ(sizeField(0, 0, 2), "0\t2");
}
