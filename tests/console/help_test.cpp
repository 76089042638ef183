// The command reference: its layout and the entries whose blanks are easy to lose.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "console/help.h"

namespace {
std::vector<std::string> helpLines() {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  help();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
}  // namespace

// The frame: the title, the sections, then the wavelength table between
// frame lines; each section ends with an empty line. Which entries a section
// holds is checked against the grammar (tests/script/reference_test.cpp).
TEST(Help, HasFramesSectionsEntriesAndWavelengths) {
  const auto lines = helpLines();
  ASSERT_GE(lines.size(), 12u);
  const std::string frame(80, '*');
  EXPECT_EQ(lines[0], frame);
  EXPECT_EQ(lines[1], " This is a list of acceptable commands/statements:");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "\t\t1)general applications: ");
  EXPECT_EQ(lines.back(), frame);
  const std::vector<std::string> wavelengths(lines.end() - 7, lines.end() - 1);
  EXPECT_EQ(wavelengths, (std::vector<std::string>{"\t\t\tAg: 0.561", "\t\t\tCo: 1.7929", "\t\t\tCr: 2.293663",
                                                   "\t\t\tCu: 1.54059", "\t\t\tFe: 1.936", "\t\t\tMo: 0.7136"}));
  EXPECT_EQ(lines.end()[-8], "\t\tX-ray cathodes and their wavelengths");
  EXPECT_EQ(lines.end()[-9], frame);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), frame), 3);
  // Between the title and the second frame: headings (two tabs), entries
  // (three tabs) and the empty line that closes each section before the next
  // heading or the frame.
  int headings = 0;
  for (std::size_t i = 3; i + 9 < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) {
      EXPECT_TRUE(lines[i + 1] == frame || (lines[i + 1].rfind("\t\t", 0) == 0 && lines[i + 1][2] != '\t')) << i;
    } else if (l.rfind("\t\t\t", 0) != 0) {
      EXPECT_EQ(l.rfind("\t\t", 0), 0u) << l;
      EXPECT_EQ(l.substr(2, 2), std::to_string(++headings) + ")") << l;
    }
  }
  EXPECT_EQ(headings, 9);
}

TEST(Help, KeepsBlanksAndSymbolsOfTheEntries) {
  const auto lines = helpLines();
  const char* expected[] = {
      "\t\t7)mergepdh block:",
      "\t\t\tsave <fileName> - file formats: *.dat, *.lhs, *.pdhl, *.pdhs (text), *.plb, *.pls (binary)",
      "\t\t\tlp (<value>|var)  - lattice parameter in Angs",
      "\t\t\t                               |  arg0  | arg1   |",
      "\t\t\t                    lognormal  |  mean  |  std   |",
      "\t\t\tdw <u\xc2\xb2> - Debyea Waller factor of thermal vibrations (default: 0)",
      "\t\t\t<stringVariable>=\"string of characters\" - definition of string type variable",
      "\t\t\t* Examples: 3(ABC)=> ABCABCABC; 2(A3(BC))=>  ABCBCBCABCBCBC;  AB2(C3(AB))=> AB2(CABABAB)=>ABCABABABCABABAB",
      "\t\t\twf (lorch|box) - window function ",
  };
  for (const char* e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "\t\t\t"), 4);
}

// The grain entries, and mergepdh's weight, name what the grammars accept.
TEST(Help, EntriesNameWhatTheGrammarAccepts) {
  const auto lines = helpLines();
  const char* expected[] = {
      "\t\t\tstruct (sc|bcc|fcc|hcp|zb|uo2|zb110|feni|uc) - select Bravis lattice or hcp or uo2 or uc",
      "\t\t\tgeometry poly <value>{6} - select supersphere polyhedral shape of grain for parametrs: p, q1, q2, a, b, c",
      "\t\t\tnumOfatomsTest (no|yes) - do not save a grain whose number of atoms an earlier grain of the run already "
      "had",
      "\t\t\tlmpstyle (atomic|charge) - atom style of the LAMMPS file (*.lmp), default: atomic",
      "\t\t\tcharge <atomName> <value> - charge of an atom type; selects the LAMMPS charge style",
      "\t\t\tmass <atom type number 1..9> <value> - mass of an atom type in the LAMMPS file",
      "\t\t\tweight (uniform|normal|lognormal) <m> <s>",
      "\t\t\tprintPrm - accepted and ignored: this block prints no parameters",
  };
  for (const char* e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("nife"), std::string::npos) << l;
    EXPECT_NE(l.rfind("\t\t\tside ", 0), 0u) << l;
    EXPECT_EQ(l.find("It works for hcp only"), std::string::npos) << l;
    EXPECT_EQ(l.find("weights ("), std::string::npos) << l;
    EXPECT_EQ(l.find("More explanation below"), std::string::npos) << l;
  }
}
