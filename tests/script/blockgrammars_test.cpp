// Grammars of the pdh, gr, diff, avepdh and mergepdh blocks: the record each
// accepted line becomes, and the report of each refused line.
#include <gtest/gtest.h>

#include "script/parsescript.h"

using gstest::kDuplicate;
using gstest::kFormat;
using gstest::parseScript;
using gstest::Records;
using gstest::report;

namespace {

// One script that must parse: the block keyword and its body, which expectAccepted joins with a
// newline, and only the body's own records, since the helper supplies the opening {block} and
// closing {"end"} records itself.
struct Accepted {
  std::string block, body;
  Records records;  // the block's own records, between the keyword and "end"
};

struct Refused {
  std::string block, body;
  int lineNo;        // counted from the block keyword's line, which is line 1
  std::string line;  // as reported
  std::string text;
  std::string before = "";  // printed before the report
};

// Parses keyword plus body and checks result 0, an empty standard error and the whole record list.
// For example {"pdh", "bin 32\n", {{"bin", "32"}}} expects {{"pdh"}, {"bin", "32"}, {"end"}}: the
// {"end"} record is there although the body has no end line, because the end of the file closes
// the block.
void expectAccepted(const Accepted& c) {
  const auto p = parseScript(c.block + "\n" + c.body);
  Records expected{{c.block}};
  expected.insert(expected.end(), c.records.begin(), c.records.end());
  expected.push_back({"end"});
  EXPECT_EQ(p.result, 0) << c.block << ": " << c.body;
  EXPECT_EQ(p.records, expected) << c.block << ": " << c.body;
  EXPECT_EQ(p.err, "") << c.block << ": " << c.body;
}

// Only the result and standard error are compared, not the records. The text must match exactly,
// so any line the parser prints ahead of the report has to be given in `before`.
void expectRefused(const Refused& c) {
  const auto p = parseScript(c.block + "\n" + c.body);
  EXPECT_EQ(p.result, 3) << c.block << ": " << c.body;
  EXPECT_EQ(p.err, c.before + report(c.lineNo, c.line, c.text)) << c.block << ": " << c.body;
}

// Report text for the brace check; the parser first prints an unbalanced-brace ERROR line, which
// the cases place in `before`.
const std::string kCode12 = "  unknown  code12";
// Report text for a rangeN value that is not above its limit. pdh takes "rangeN 0 1" but refuses
// "0 0" and "0 00", while gr refuses "rangeN 0 1" and takes "rangeN 0 2", so the two blocks check
// different limits.
const std::string kRangeN = "argument must be greater than 0";

}  // namespace

// bin takes a number with an optional unit suffix (A, lp, nm or none), and "1." counts as a number
// where ".1" does not. Lines starting with # or % and blanks after end are dropped, CRLF endings
// are taken, and both printprm and printPrm are known words.
TEST(PdhGrammar, AcceptedLines) {
  const Accepted cases[] = {
      {"pdh", "bin 0.01\nend\n", {{"bin", "0.01"}}},
      {"pdh", "bin 32\n", {{"bin", "32"}}},
      {"pdh", "bin 0.5A\nend", {{"bin", "0.5A"}}},
      {"pdh", "bin 1.lp\n", {{"bin", "1.lp"}}},
      {"pdh", "bin\t2e-2nm\n", {{"bin", "2e-2nm"}}},
      {"pdh", "rangeN 0 1\n", {{"rangeN", "0", "1"}}},
      {"pdh", "rangeN 0.5 10 20.5\n", {{"rangeN", "0.5", "10", "20.5"}}},
      {"pdh",
       "mode single\nthreads 4\nmthmode stdthread\nopen g.pdhl\nprintprm\nprintPrm\nsave a.pdhs\ndifftime\n"
       "comment two words\n",
       {{"mode", "single"},
        {"threads", "4"},
        {"mthmode", "stdthread"},
        {"open", "g.pdhl"},
        {"printprm"},
        {"printPrm"},
        {"save", "a.pdhs"},
        {"difftime"},
        {"comment", "two", "words"}}},
      {"pdh", "# skipped\n   % skipped\nthreads 2\nend   \n", {{"threads", "2"}}},
      {"pdh", "threads 2\r\nend\r\n", {{"threads", "2"}}},
      // White space inside a line separates words like a blank.
      {"pdh", "rangeN\f0\r5\v\r\n", {{"rangeN", "0", "5"}}},
  };
  // parseScript writes each case to a fresh directory and removes it afterwards, so the cases do
  // not share files.
  for (const auto& c : cases) expectAccepted(c);
}

TEST(PdhGrammar, RefusedLines) {
  const Refused cases[] = {
      {"pdh", "bin 0.1\nbin 0.2\n", 3, "bin 0.2", kDuplicate},
      {"pdh", "bin 0.1\nrangeN 0 10\n", 3, "rangeN 0 10", kDuplicate},
      {"pdh", "rangeN 0 10\nbin 0.1\n", 3, "bin 0.1", kDuplicate},
      {"pdh", "threads 1\nthreads 2\n", 3, "threads 2", kDuplicate},
      {"pdh", "bin 0.1 A\n", 2, "bin 0.1 A", kFormat},
      {"pdh", "bin .1\n", 2, "bin .1", kFormat},
      {"pdh", "rangeN 0 0\n", 2, "rangeN 0 0", kRangeN},
      {"pdh", "rangeN 0 00\n", 2, "rangeN 0 00", kRangeN},
      {"pdh", "threads 4 # four\n", 2, "threads 4 # four", kFormat},
      {"pdh", "printPRM\n", 2, "printPRM", kFormat},
      {"pdh", "end x\n", 2, "end x", kFormat},
      {"pdh", "endfor\n", 2, "endfor", kFormat},
      {"pdh", "exit\n", 2, "exit",
       "exit cannot stand inside a loop or a block; write it at the top level of the script"},
      {"pdh", "x=1\n", 2, "x=1", kFormat},
      {"pdh", "mthmode\topenmpi\n", 2, "mthmode openmpi", kFormat},
      {"pdh",
       "comment 5 \xc2\xb0"
       "C\n",
       2,
       "comment 5 \xc2\xb0"
       "C",
       kFormat},
      {"pdh", "\nopen ${a}}.pdhl\n", 3, "open ${a}}.pdhl", kCode12, "ERROR: unbalanced paranthesis }\n"},
      {"pdh", "save ${a{b}\n", 2, "save ${a{b}", kCode12, "ERROR: unbalanced paranthesis {\n"},
  };
  for (const auto& c : cases) expectRefused(c);
}

// plot keeps the rest of its line as one raw value, leading blank included. A bare plot gives an
// empty string, and "plot gnuplot  -p" keeps both inner blanks, whereas the other commands are
// split into words.
TEST(GrGrammar, AcceptedLines) {
  const Accepted cases[] = {
      {"gr", "rangeN 0 2\n", {{"rangeN", "0", "2"}}},
      {"gr", "range 0 0.01 20\nrangeN 0 10 20\n", {{"range", "0", "0.01", "20"}, {"rangeN", "0", "10", "20"}}},
      {"gr", "plot\nplot gnuplot  -p\n", {{"plot", ""}, {"plot", " gnuplot  -p"}}},
      {"gr",
       "cf 1.5\nnorm\nwf lorch\nthreads 2\nsave g.gr\ndifftime\nprintPrm\ncomment x\n",
       {{"cf", "1.5"},
        {"norm"},
        {"wf", "lorch"},
        {"threads", "2"},
        {"save", "g.gr"},
        {"difftime"},
        {"printPrm"},
        {"comment", "x"}}},
  };
  for (const auto& c : cases) expectAccepted(c);
}

// Unlike pdh's bin and rangeN, range and rangeN are each a duplicate only of themselves, because
// the accepted case holds one of each. rangeN is refused with a second value of 1, 01 or 000.
TEST(GrGrammar, RefusedLines) {
  const Refused cases[] = {
      {"gr", "rangeN 0 1\n", 2, "rangeN 0 1", kRangeN},
      {"gr", "rangeN 0 01\n", 2, "rangeN 0 01", kRangeN},
      {"gr", "rangeN 0 000 5\n", 2, "rangeN 0 000 5", kRangeN},
      {"gr", "range 0 1\nrange 0 2\n", 3, "range 0 2", kDuplicate},
      {"gr", "rangeN 0 5\nrangeN 0 6\n", 3, "rangeN 0 6", kDuplicate},
      {"gr", "wf hann\n", 2, "wf hann", kFormat},
      {"gr", "range 0\n", 2, "range 0", kFormat},
  };
  for (const auto& c : cases) expectRefused(c);
}

// "ex" is accepted, but the record always holds the full word "extrapolate". norm may stand bare
// or with yes, and two norm lines are not a duplicate.
TEST(DiffGrammar, AcceptedLines) {
  const Accepted cases[] = {
      {"diff", "ex yes\n", {{"extrapolate", "yes"}}},
      {"diff", "extrapolate  no\n", {{"extrapolate", "no"}}},
      {"diff", "norm\nnorm yes\n", {{"norm"}, {"norm", "yes"}}},
      {"diff", "range 1 0.1 100 Q\n", {{"range", "1", "0.1", "100", "Q"}}},
      {"diff", "lambda Cu\n", {{"lambda", "Cu"}}},
      {"diff",
       "lambda 1.54\ndw 0.5\nfastsinc yes\npolarization no\nnoiseSQ normal 0 1\nnosf no\n",
       {{"lambda", "1.54"},
        {"dw", "0.5"},
        {"fastsinc", "yes"},
        {"polarization", "no"},
        {"noiseSQ", "normal", "0", "1"},
        {"nosf", "no"}}},
      {"diff",
       "radiation neutron\nfilesft /a/scFact.sft\nsave p.diff\nplot\nprintprm\ndifftime\nthreads 3\n",
       {{"radiation", "neutron"},
        {"filesft", "/a/scFact.sft"},
        {"save", "p.diff"},
        {"plot", ""},
        {"printprm"},
        {"difftime"},
        {"threads", "3"}}},
  };
  for (const auto& c : cases) expectAccepted(c);
}

// "ex" followed by "extrapolate" is a duplicate because both store under the same word. A lambda
// given as a source name and a lambda given as a number count as the same setting. A negative dw
// is a format error.
TEST(DiffGrammar, RefusedLines) {
  const Refused cases[] = {
      {"diff", "ex yes\nextrapolate no\n", 3, "extrapolate no", kDuplicate},
      {"diff", "lambda Cu\nlambda 1.54\n", 3, "lambda 1.54", kDuplicate},
      {"diff", "fastsinc\n", 2, "fastsinc", kFormat},
      {"diff", "dw -0.1\n", 2, "dw -0.1", kFormat},
      {"diff", "lambda Xx\n", 2, "lambda Xx", kFormat},
      {"diff", "range 1 0.1 100 T\n", 2, "range 1 0.1 100 T", kFormat},
      {"diff", "filesft x}\n", 2, "filesft x}", kCode12, "ERROR: unbalanced paranthesis }\n"},
      {"diff", "radiation xray\nradiation neutron\n", 3, "radiation neutron", kDuplicate},
  };
  for (const auto& c : cases) expectRefused(c);
  // An unclosed brace passes the brace test; only a stray closing one fails it.
  expectAccepted({"diff", "filesft {x\n", {{"filesft", "{x"}}});
}

// weight keeps its distribution and parameters as one value, and open keeps its whole command text
// with double blanks. "weight normal 1" with a single parameter is refused. bin is a pdh word and
// is unknown here.
TEST(AvePdhGrammar, AcceptedAndRefusedLines) {
  expectAccepted(
      {"avepdh",
       "files2ave 10\nweight normal 1 ${s}\nopen ls  *.pdhs\nsave a.pdhs\nprintprm\n",
       {{"files2ave", "10"}, {"weight", "normal 1 ${s}"}, {"open", "ls  *.pdhs"}, {"save", "a.pdhs"}, {"printprm"}}});
  const Refused cases[] = {
      {"avepdh", "weight normal 1\n", 2, "weight normal 1", kFormat},
      {"avepdh", "files2ave\n", 2, "files2ave", kFormat},
      {"avepdh", "bin 0.1\n", 2, "bin 0.1", kFormat},
  };
  for (const auto& c : cases) expectRefused(c);
}

// When two blanks follow open, the value keeps the leading blank ("open  ls" gives " ls"). range
// needs three numbers, and repeating an identical range is still a duplicate.
TEST(MergePdhGrammar, AcceptedAndRefusedLines) {
  expectAccepted({"mergepdh",
                  "flimit 20\nrange 10 1 50\nopen ls  -1 *.pdhs\nsave m.pdhs\nprintPrm\nweight lognormal 2 0.5\n",
                  {{"flimit", "20"},
                   {"range", "10", "1", "50"},
                   {"open", "ls  -1 *.pdhs"},
                   {"save", "m.pdhs"},
                   {"printPrm"},
                   {"weight", "lognormal 2 0.5"}}});
  expectAccepted({"mergepdh", "open  ls\n", {{"open", " ls"}}});
  const Refused cases[] = {
      {"mergepdh", "flimit 1\nflimit 2\n", 3, "flimit 2", kDuplicate},
      {"mergepdh", "range 1 2 3\nrange 1 2 3\n", 3, "range 1 2 3", kDuplicate},
      {"mergepdh", "range 1 2\n", 2, "range 1 2", kFormat},
      {"mergepdh", "weight poisson 1 2\n", 2, "weight poisson 1 2", kFormat},
  };
  for (const auto& c : cases) expectRefused(c);
}

// Each pdh block has its own bin, so the second "bin 0.2" is not a duplicate: the duplicate check
// looks only at the current block's records. The unclosed second block still gets its {"end"}
// record at the end of the file.
TEST(BlockFrame, EndOfFileClosesTheBlockAndOnlyTheBlockRecordsAreSearched) {
  const auto p = parseScript("pdh\nbin 0.1\nend\npdh\nbin 0.2\nthreads 2");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.records, (Records{{"pdh"}, {"bin", "0.1"}, {"end"}, {"pdh"}, {"bin", "0.2"}, {"threads", "2"}, {"end"}}));
  EXPECT_EQ(p.err, "");
}
