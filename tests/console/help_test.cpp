// The command reference: its layout and the entries whose blanks are easy to lose.
#include <gtest/gtest.h>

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

TEST(Help, HasFramesSectionsEntriesAndWavelengths) {
  const auto lines = helpLines();
  ASSERT_EQ(lines.size(), 141u);
  int frames = 0, empty = 0, headings = 0, entries = 0;
  for (const auto& l : lines) {
    if (l == std::string(80, '*')) ++frames;
    else if (l.empty()) ++empty;
    else if (l.rfind("\t\t\t", 0) == 0) ++entries;
    else if (l.rfind("\t\t", 0) == 0) ++headings;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(empty, 9);
  EXPECT_EQ(headings, 9);   // eight sections and the wavelength table
  EXPECT_EQ(entries, 119);  // 113 entries and six wavelengths
  EXPECT_EQ(lines[1], " This is a list of acceptable commands/statements:");
  EXPECT_EQ(lines[3], "\t\t1)general applications: ");
  EXPECT_EQ(lines[132], std::string(80, '*'));
  EXPECT_EQ(lines[133], "\t\tX-ray cathodes and their wavelengths");
  const std::vector<std::string> wavelengths(lines.begin() + 134, lines.begin() + 140);
  EXPECT_EQ(wavelengths, (std::vector<std::string>{"\t\t\tAg: 0.561", "\t\t\tCo: 1.7929", "\t\t\tCr: 2.293663",
                                                   "\t\t\tCu: 1.54059", "\t\t\tFe: 1.936", "\t\t\tMo: 0.7136"}));
}

TEST(Help, KeepsBlanksAndSymbolsOfTheEntries) {
  const auto lines = helpLines();
  const char* expected[] = {
      "\t\t7)mergepdh block:",
      "\t\t\topen ",
      "\t\t\tsave <fileName> - ASCII file formats: *.pdhs, *.pdhl. ",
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
  };
  for (const char* e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("nife"), std::string::npos) << l;
    EXPECT_NE(l.rfind("\t\t\tside ", 0), 0u) << l;
    EXPECT_EQ(l.find("It works for hcp only"), std::string::npos) << l;
    EXPECT_EQ(l.find("weights ("), std::string::npos) << l;
  }
}
