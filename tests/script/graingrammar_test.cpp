// Grammar of the grain block and its ucp and csh sub-blocks.
#include <gtest/gtest.h>

#include "script/parsescript.h"

using gstest::kDuplicate;
using gstest::kFormat;
using gstest::parseScript;
using gstest::Records;
using gstest::report;

namespace {

// A grain block's body and the records between {"grain"} and {"end"}.
void expectGrain(const std::string& body, const Records& records, const std::string& err = "") {
  // The standard error text is compared exactly, so a warning printed for a good script must be
  // passed as err; otherwise it must be empty.
  const auto p = parseScript("grain\n" + body);
  Records expected{{"grain"}};
  expected.insert(expected.end(), records.begin(), records.end());
  expected.push_back({"end"});
  EXPECT_EQ(p.result, 0) << body;
  EXPECT_EQ(p.records, expected) << body;
  EXPECT_EQ(p.err, err) << body;
}

// The grain keyword stands on line 1.
void expectGrainRefused(const std::string& body, int lineNo, const std::string& line, const std::string& text,
                        const std::string& before = "") {
  // before holds what the parser prints ahead of the report, such as parseABC's fault line for
  // hcpabc.
  const auto p = parseScript("grain\n" + body);
  EXPECT_EQ(p.result, 3) << body;
  EXPECT_EQ(p.err, before + report(lineNo, line, text)) << body;
}

// Prefix, escape sequences included, that the parser prints before the ucp count errors; it
// differs from the plain "ERROR: " lines used elsewhere.
const std::string kRed = "\033[48;5;1mERROR: \033[0m";

}  // namespace

TEST(GrainGrammar, AcceptedLinesGiveTheirRecords) {
  struct Case {
    std::string body;
    Records records;
  };
  const Case cases[] = {
      {"atom Au\nstruct fcc\nlp 4.08\nradius 20\ngeometry sphere\nsave g.xyz\nsave g.lmp\nend\n",
       {{"atom", "Au"},
        {"struct", "fcc"},
        {"lp", "4.08"},
        {"radius", "20"},
        {"geometry", "sphere"},
        {"save", "g.xyz"},
        {"save", "g.lmp"}}},
      {"atoms Zn S\ncharge Zn -2\ncharge S +2.0\nlmpstyle charge\n",
       {{"atoms", "Zn", "S"}, {"charge", "Zn", "-2"}, {"charge", "S", "+2.0"}, {"lmpstyle", "charge"}}},
      {"geometry cubic 2.5 1 2 3\n", {{"geometry", "cubic", "2.5", "1", "2", "3"}}},
      {"geometry poly rand(1,2) ${a} 3 1 2 3\n", {{"geometry", "poly", "rand(1,2) ${a} 3 1 2 3"}}},
      {"geometry poly1 2 3 4 5 6\n", {{"geometry", "poly", "1 2 3 4 5 6"}}},
      {"hcpabc 2(A3(BC))\n", {{"hcpabc", "abc", "ABCBCBCABCBCBC"}}},
      {"hcpabc normal 10 2 abcacb\n", {{"hcpabc", "normal", "10", "2", "abcacb"}}},
      {"hcpfillup ABCAB 30\n", {{"hcpfillup", "ABCAB", "30"}}},
      {"hcpsl\nhcpsurfA\nhcpcs hex\nhcpu 0.5\n", {{"hcpsl"}, {"hcpsurfA"}, {"hcpcs", "hex"}, {"hcpu", "0.5"}}},
      {"insfault 3\ninsfault random ${n}\n", {{"insfault", "3"}, {"insfault", "random", "${n}"}}},
      {"radius 5lp\n", {{"radius", "5lp"}}},
      {"radius ${r}\n", {{"radius", "${r}"}}},
      {"radius lognormal 20  5\n", {{"radius", "lognormal 20  5"}}},
      {"lp uniform 4 4.1\n", {{"lp", "uniform 4 4.1"}}},
      {"lp ${a}\nreplicate 2 ${n} 3\nrescale 1.01\n",
       {{"lp", "${a}"}, {"replicate", "2", "${n}", "3"}, {"rescale", "1.01"}}},
      {"rescale 1 1 1.1\nremove 3 2.9 50\nvoids 0\n",
       {{"rescale", "1", "1", "1.1"}, {"remove", "3", "2.9", "50"}, {"voids", "0"}}},
      {"voids 1\n", {{"voids", "1"}}},
      {"voids\f0.5\nhcpabc\v3A\n", {{"voids", "0.5"}, {"hcpabc", "abc", "AAA"}}},
      {"voids 0.1 0.7\n", {{"voids", "0.1", "0.7"}}},
      {"voids 0.3 0.3\n", {{"voids", "0.3", "0.3"}}},
      {"disloc dumbell uniform -1 10 0.5 z\ndisperse * 0.05\ndisperse Au 0.1\n",
       {{"disloc", "dumbell", "uniform", "-1", "10", "0.5", "z"},
        {"disperse", "*", "0.05"},
        {"disperse", "Au", "0.1"}}},
      {"buildstyle md\nmass 1 63.5\nnumOfatomsTest yes\nprintPrm\nopen in.xyz\nthreads 4\nsaveHeader h.txt\n"
       "comment a b\n",
       {{"buildstyle", "md"},
        {"mass", "1", "63.5"},
        {"numOfatomsTest", "yes"},
        {"printPrm"},
        {"open", "in.xyz"},
        {"threads", "4"},
        {"saveHeader", "h.txt"},
        {"comment", "a", "b"}}},
  };
  for (const auto& c : cases) expectGrain(c.body, c.records);
}

// "insfault random 0" is accepted but prints a warning, which the third argument must match
// exactly, with no trailing newline.
TEST(GrainGrammar, NoStackingFaultsOnlyWarns) {
  expectGrain("insfault random 0\nthreads 1\n", {{"insfault", "random", "0"}, {"threads", "1"}},
              "WARNING: number of stacking faults is equal to 0");
}

// atom and atoms are one setting, and hcpabc and hcpfillup clash in either order. A plain radius
// and a distribution radius also clash either way, but only number after number prints the extra
// "defined earlier" line. voids above 1, or a pair whose first value exceeds the second, gives
// code8. An expression parseABC refuses gives "incorrect expression " after parseABC's own
// message. insfault with two blanks before a bare count is a format error.
TEST(GrainGrammar, RefusedLinesReportTheirCode) {
  struct Case {
    std::string body;
    int lineNo;
    std::string line, text, before;
  };
  const std::string code8 = "  unknown  code8";
  const Case cases[] = {
      {"atom Au\natoms Zn S\n", 3, "atoms Zn S", kDuplicate, ""},
      {"atom Au\natom Cu\n", 3, "atom Cu", kDuplicate, ""},
      {"charge Zn\n", 2, "charge Zn", kFormat, ""},
      {"geometry cubic 1 2 3 4 5\n", 2, "geometry cubic 1 2 3 4 5", kFormat, ""},
      {"geometry sphere\ngeometry cubic 2\n", 3, "geometry cubic 2", kDuplicate, ""},
      {"geometry poly rand(1,2) ${a} 3 1\n", 2, "geometry poly rand(1,2) ${a} 3 1", kFormat, ""},
      {"hcpabc 2(A3(BC)\n", 2, "hcpabc 2(A3(BC)", "incorrect expression ",
       "error: ABC expression fault unbalanced brackets\n"},
      {"hcpabc 200000A\n", 2, "hcpabc 200000A", "incorrect expression ",
       "error: ABC expression fault sequence longer than 100000 layers\n"},
      {"hcpabc ABC\nhcpfillup AB\n", 3, "hcpfillup AB", kDuplicate, ""},
      {"hcpfillup AB\nhcpabc ABC\n", 3, "hcpabc ABC", kDuplicate, ""},
      {"hcpcs\n", 2, "hcpcs", kFormat, ""},
      {"numOfatomsTest\n", 2, "numOfatomsTest", kFormat, ""},
      {"insfault  3\n", 2, "insfault  3", kFormat, ""},
      {"radius 5\nradius 6\n", 3, "radius 6", kDuplicate, "ERROR: the size of grain was defined earlier\n"},
      {"radius 5\nradius normal 5 1\n", 3, "radius normal 5 1", kDuplicate, ""},
      {"radius normal 5 1\nradius 5\n", 3, "radius 5", kDuplicate, ""},
      {"replicate 1 1 1\nreplicate 2 2 2\n", 3, "replicate 2 2 2", kDuplicate, ""},
      {"rescale 1\nrescale 1 1 1\n", 3, "rescale 1 1 1", kDuplicate, ""},
      {"threads 1\nthreads 2\n", 3, "threads 2", kDuplicate, ""},
      {"voids 1.5\n", 2, "voids 1.5", code8, ""},
      {"voids 0.1 7\n", 2, "voids 0.1 7", code8, ""},
      {"voids 0.5 0.2\n", 2, "voids 0.5 0.2", code8, ""},
      {"voids 0.1\nvoids 0.2\n", 3, "voids 0.2", kDuplicate, ""},
      {"save ${a}}\n", 2, "save ${a}}", "  unknown  code12", "ERROR: unbalanced paranthesis }\n"},
      {"struct diamond\n", 2, "struct diamond", kFormat, ""},
      {"comment 90\xc2\xb0\n", 2, "comment 90\xc2\xb0", kFormat, ""},
  };
  for (const auto& c : cases) expectGrainRefused(c.body, c.lineNo, c.line, c.text, c.before);
}

// 1e999 does not fit a double. The report then stops after "voids 1e999:" with no ":::" text and
// no newline, unlike report(), so the expected text is written out in full.
TEST(GrainGrammar, OutOfRangeVoidsIsAConversionFailure) {
  const auto p = parseScript("grain\nvoids 1e999\n");
  EXPECT_EQ(p.result, 3);
  EXPECT_EQ(p.err, " Error, line: 2, command: voids 1e999:");
}

// Inside ucp, each vx/vy/vz line and each base-atom line (an element name, optional digits, three
// coordinates) is its own record, and ucp's end becomes an {"end"} record before the grain lines
// resume. The counts are checked when ucp closes. Missing or repeated vectors give code16, and no
// base atom gives code17, reported on the end line. When the file ends first, the report gives the
// last line number with an empty line text. A lowercase "cu" is not an atom line.
TEST(UnitCellGrammar, CountsVectorsAndBaseAtoms) {
  expectGrain("struct uc\nucp\n vx 1 0 0\n vy 0 1 0\n vz ${a} ${b} -1e0\n Cu 0 0 0\n Au1 0.5 0.5 0\nend\nlp 3\n",
              {{"struct", "uc"},
               {"ucp"},
               {"vx", "1", "0", "0"},
               {"vy", "0", "1", "0"},
               {"vz", "${a}", "${b}", "-1e0"},
               {"Cu", "0", "0", "0"},
               {"Au1", "0.5", "0.5", "0"},
               {"end"},
               {"lp", "3"}});
  const std::string vectors = kRed + "wrong number of translation vectors\n";
  const std::string base = kRed + "wrong number of base atoms\n";
  struct Case {
    std::string body;
    int lineNo;
    std::string line, text, before;
  };
  const Case cases[] = {
      {"ucp\nvx 1 0 0\nvy 0 1 0\nCu 0 0 0\nend\n", 6, "end", "  unknown  code16", vectors},
      {"ucp\nvx 1 0 0\nvx 1 0 0\nvy 0 1 0\nvz 0 0 1\nCu 0 0 0\nend\n", 8, "end", "  unknown  code16", vectors},
      {"ucp\nvx ${vy} ${vz} 0\nvy 0 1 0\nCu 0 0 0\nend\n", 6, "end", "  unknown  code16", vectors},
      {"ucp\nvx 1 0 0\nvy 0 1 0\nvz 0 0 1\nend\n", 6, "end", "  unknown  code17", base},
      {"ucp\nvx 1 0 0\nvy 0 1 0\nvz 0 0 1\ncu 0 0 0\n", 6, "cu 0 0 0", kFormat, ""},
      // The end of the file closes the sub-block, and its checks still run.
      {"ucp\nvx 1 0 0\nvy 0 1 0\nvz 0 0 1\n", 5, "", "  unknown  code17", base},
  };
  for (const auto& c : cases) expectGrainRefused(c.body, c.lineNo, c.line, c.text, c.before);
}

// Each line of the csh sub-block is stored whole as a single value, blanks kept, as in "2  inf". A
// line holding one number is a format error.
TEST(CoreShellGrammar, KeepsEachShellLineWhole) {
  expectGrain("csh\n -1.5 10\n2  inf\nrand -1 1 rand 5 inf\nend\nradius 20\n",
              {{"csh"}, {"-1.5 10"}, {"2  inf"}, {"rand -1 1 rand 5 inf"}, {"end"}, {"radius", "20"}});
  // The end of the file closes the sub-block and the grain block.
  expectGrain("csh\n1 inf", {{"csh"}, {"1 inf"}, {"end"}});
  expectGrainRefused("csh\n5\n", 3, "5", kFormat);
}

// 3000-digit numbers, a gap of 100000 blanks and brackets nested 100000 deep each end in an
// ordinary record or report. The blank run after comment is skipped, giving {comment, x}, and the
// deep brackets hit parseABC's 1000-level bound.
TEST(LongLines, NeitherCrashNorHangTheParser) {
  const std::string digits(3000, '7');
  const std::string vector = "vx " + digits + " " + digits + " " + digits;
  expectGrainRefused("ucp\n" + vector + " x\n", 3, vector + " x", kFormat);
  const std::string comment = "comment" + std::string(100000, ' ') + "x";
  expectGrain(comment + "\n", {{"comment", "x"}});
  const std::string poly = "geometry poly " + digits + " " + digits + " " + digits + " 1 2 3 x";
  expectGrainRefused(poly + "\n", 2, poly, kFormat);
  const std::string deep = "hcpabc " + std::string(100000, '(') + "A" + std::string(100000, ')');
  expectGrainRefused(deep + "\n", 2, deep, "incorrect expression ",
                     "error: ABC expression fault brackets nested deeper than 1000\n");
}
