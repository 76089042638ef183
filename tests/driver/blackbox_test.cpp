// The built program on small scripts: command line, parse reports, variables,
// math, loops, statements, the error chain and the exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "console/help.h"
#include "support/runner.h"

namespace {

// Every run finds the scattering-factor file through VUREVAZA, so no run
// carries the warning about a missing one.
class DataDir : public testing::Environment {
 public:
  // This runs once before any test; the last argument of 1 replaces any value the shell already
  // set.
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};
// Registration happens during static initialisation, before the tests start, and gtest takes
// ownership of the object.
const auto* const dataDir = testing::AddGlobalTestEnvironment(new DataDir);

// One row of a table: the script and its arguments, then the exact standard output, standard error
// and exit status expected.
struct Case {
  const char* what;
  std::string script;
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

// Each case runs as its own process, and its label is attached to every failed check so a failing
// row can be found; EXPECT lets all three comparisons report even when the first one fails.
void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto r = gstest::runScript(c.script, c.args);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}

// An ANSI background-colour escape wraps "ERROR: " on the unknown-variable path, so these expected
// messages begin with it.
const std::string red = "\033[48;5;1mERROR: \033[0m";

}  // namespace

TEST(CommandLine, WithoutArgumentsPrintsTheReference) {
  testing::internal::CaptureStdout();
  help();
  // The text that help prints inside this process is the reference for what the program prints
  // with no arguments.
  const std::string reference = testing::internal::GetCapturedStdout();

  const auto r = gstest::runArgs({});
  EXPECT_EQ(r.out, reference);
  // Standard error holds a date (three-letter month, day padded to two places, four-digit year),
  // the VUREVAZA value set by the environment, then a line of two blanks.
  EXPECT_TRUE(std::regex_match(r.err, std::regex(" date: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\n VUREVAZA: " +
                                                 gstest::sourcePath("data").string() + "\n  \n")))
      << r.err;
  EXPECT_EQ(r.status, -1);

  // Without VUREVAZA its line ends after the blank.
  const std::string saved = std::getenv("VUREVAZA");
  unsetenv("VUREVAZA");
  const auto u = gstest::runArgs({});
  setenv("VUREVAZA", saved.c_str(), 1);
  EXPECT_TRUE(std::regex_search(u.err, std::regex("\n VUREVAZA: \n  \n$"))) << u.err;
  EXPECT_EQ(u.status, -1);
}

TEST(CommandLine, ScriptPathAndVariableDefinitions) {
  // The expected messages are copied exactly as the program prints them, stray quotes and spaces
  // included; every refused -v ends with status -1 before the script runs.
  runTable({
      {"-v last", "print a\n", {"-v"}, "", "wrong number of parameters\n  \n", -1},
      {"-v without =", "print a\n", {"-v", "x"}, "", "value of 'x'' is not given \n  \n", -1},
      {"-v =", "print a\n", {"-v", "="}, "", "the -v word needs a name before '=', as in -v name=value: =\n  \n", -1},
      {"-v =3",
       "print a\n",
       {"-v", "=3"},
       "",
       "the -v word needs a name before '=', as in -v name=value: =3\n  \n",
       -1},
      {"-v empty", "print a\n", {"-v", ""}, "", "value of ''' is not given \n  \n", -1},
      {"-v x=", "print a\n", {"-v", "x="}, "", "value of 'x'' is not given \n  \n", -1},
      {"-v a=x=y keeps all after the first =", "print ${a}\n", {"-v", "a=x=y"}, " x=y\n", "", 0},
      {"-v a== is the text =", "print ${a}\n", {"-v", "a=="}, " =\n", "", 0},
      {"two -v", "print ${a} ${b}\nprintvars\n", {"-v", "a=x", "-v", "b=y"}, " x y\nvariables :\na x \nb y \n", "", 0},
      {"other arguments ignored", "print ok\n", {"extra", "-v", "a=1", "more"}, " ok\n", "", 0},
      {"-v redefined by the script", "x = ${x}+1\nprint ${x}\n", {"-v", "x=4"}, " 5.000000\n", "", 0},
  });
  // A script that is absent, or a path that is a directory, is refused in the same way, whether or
  // not -v words follow it.
  for (const auto& args : std::vector<std::vector<std::string>>{{"missing.gs"}, {"."}, {"missing.gs", "-v", "a=1"}}) {
    const auto r = gstest::runArgs(args);
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, " couldn't open the script file\n") << args[0];
    EXPECT_EQ(r.status, -1) << args[0];
  }
}

// A refused script gives status -2 and empty standard output, even for a print placed before the
// bad line. An error inside a loop is reported once more at each enclosing level, as "misplaced
// END" and "unknown code2" carrying the inner error's line number.
TEST(Parser, RefusedScriptsRunNothing) {
  // An empty script prints a warning only when no -v word is given; with -v it prints nothing.
  runTable({
      {"empty script", "# only\n  % comments\n\n \t \n", {}, " WARNING, empty script\n", "", 0},
      {"empty script with -v", "# only\n", {"-v", "a=1"}, "", "", 0},
      {"unknown line",
       "print first\n\nbogus line\nprint never\n",
       {},
       "",
       " Error, line: 3, command: bogus line ::: wrong format, misplaced or unknown command\n",
       -2},
      {"error in a for body",
       "for i=1:2\n  print ${i}\n  x=\nend\n",
       {},
       "",
       " Error, line: 3, command: x= ::: wrong format, misplaced or unknown command\n"
       " ERROR: misplaced END\n"
       " Error, line: 3, command: for i=1:2 :::   unknown  code2\n",
       -2},
      {"error in nested loops",
       "for i=1:2\nfor j=1:2\nprint\nend\nend\n",
       {},
       "",
       " Error, line: 3, command: print ::: wrong format, misplaced or unknown command\n"
       " ERROR: misplaced END\n"
       " Error, line: 3, command: for j=1:2 :::   unknown  code2\n"
       " ERROR: misplaced END\n"
       " Error, line: 3, command: for i=1:2 :::   unknown  code2\n",
       -2},
      {"loop never closed",
       "for i=1:2\nprint ${i}\n",
       {},
       "",
       " ERROR: misplaced END\n Error, line: 2, command: for i=1:2 :::   unknown  code2\n",
       -2},
      {"illegal range",
       "for i=1.5:3\nend\n",
       {},
       "",
       "Error, 1 illegal loop parameters  \n Error, line: 1, command: for i=1.5:3 :::   unknown  code2\n",
       -2},
      {"same loop variable nested",
       "for i=1:2\nfor i=1:2\nend\nend\n",
       {},
       "",
       " Error, line: 2, command: for i=1:2 ::: duplication or ambiguity has been found\n"
       " ERROR: misplaced END\n"
       " Error, line: 2, command: for i=1:2 :::   unknown  code2\n",
       -2},
      {"unbalanced brace",
       "s = \"a}\"\n",
       {},
       "",
       "ERROR: unbalanced paranthesis }\n Error, line: 1, command: s = \"a}\" :::   unknown  code12\n",
       -2},
      {"stray end",
       "print a\nend\nprint b\n",
       {},
       "",
       " Error, line: 2, command: end ::: wrong format, misplaced or unknown command\n",
       -2},
      {"stray endfor after a loop",
       "for i=1:2\nend\nendfor\n",
       {},
       "",
       " Error, line: 3, command: endfor ::: wrong format, misplaced or unknown command\n",
       -2},
  });
}

// Numbers assigned by math print with six decimals; sqr(3) + rand(1,1) printing as 10 means 9 plus
// 1, so rand with equal bounds returns that bound. cast2int cuts toward zero, so 2.999999 gives 2
// and -2.5 gives -2.
TEST(Execution, VariablesMathAndStatements) {
  runTable({
      {"math and text variables",
       "x=2\ny = ${x}*3\ns = \"run${x}\"\nq = \"a = b\"\nz = sqr(3) + rand(1,1)\nprint ${x} ${y} ${s} ${z}\nprint ${q}\n",
       {},
       " 2.000000 6.000000 run2.000000 10.000000\n a = b\n",
       "",
       0},
      {"overwrite keeps place", "a=1\nb=2\na=3\nprintvars\n", {}, "variables :\na 3.000000 \nb 2.000000 \n", "", 0},
      {"cast2int",
       "x = 2.999999\ncast2int ${x}\nprint ${x}\ny=-2.5\ncast2int ${y}\nprint ${y}\n",
       {},
       " 2\n -2\n",
       "",
       0},
      {"system", "w = \"hello\"\nprint before\nsystem echo ${w}\nprint after\n", {}, " before\nhello\n after\n", "", 0},
      {"clearSNA and breakIfSNA no", "clearSNA\nbreakIfSNA no\nprint ok\n", {}, " ok\n", "", 0},
      {"break before any grain", "for i=1:2\nbreak\nbreakIfSNA yes\nprint ${i}\nend\n", {}, " 1\n 2\n", "", 0},
      {"exit", "print a\nexit\nprint b\nbogus line\n", {}, " a\n", "", 0},
      {"byte-order mark before the first line",
       "\xEF\xBB\xBFprint hi\nprint ${x}\n",
       {"-v", "x=1"},
       " hi\n 1\n",
       "",
       0},
      {"byte-order mark before a comment", "\xEF\xBB\xBF# notes\nprint hi\n", {}, " hi\n", "", 0},
      {"cast2int of a text",
       "t = \"abc\"\ncast2int ${t}\nprint never\n",
       {},
       "",
       "ERROR: cast2int needs a number, but variable t holds the text: abc\nSTOP\n",
       -3},
      {"CR LF lines", "x = 2\r\nfor i=1:2\r\n  print ${i} ${x}\r\nend\r\n", {}, " 1 2.000000\n 2 2.000000\n", "", 0},
  });
}

// A math error ends the run with status -3 and STOP on standard error; output printed before the
// failing line is kept.
TEST(Execution, MathErrorsStopTheRun) {
  runTable({
      {"division by zero", "print a\nx = 1/0\nprint b\n", {}, " a\n", "ERROR: illegal math expression 1/0\nSTOP\n", -3},
      {"square root domain", "x = sqrt(-1)\n", {}, "", "ERROR: illegal math expression sqrt(-1)\nSTOP\n", -3},
      {"logarithm domain", "x = log(0)\n", {}, "", "ERROR: illegal math expression log(0)\nSTOP\n", -3},
      {"overflow", "x = exp(1000)\n", {}, "", "ERROR: illegal math expression exp(1000)\nSTOP\n", -3},
      {"does not parse", "x = 2*(3\n", {}, "", "ERROR: illegal math expression 2*(3\nSTOP\n", -3},
      {"unknown variable",
       "x = ${nope}+1\nprint never\n",
       {},
       "",
       red + "${nope}+1\nERROR: unknown variable, code: 2\n",
       -3},
      {"unknown keyvalue", "print a ${nope}\nprint never\n", {}, " a  ERROR, unknown keyvalue ${nope}", "STOP\n", -3},
      {"shell variable", "system echo $HOME\n", {}, "", red + "echo $HOME \nERROR: unknown variable, code: 2\n", -3},
  });
}

TEST(Execution, Loops) {
  // Each case appends this body to its own for header, so every loop prints its counter and then
  // "done".
  const std::string body = "\nprint ${i}\nend\nprint done\n";
  // The loop from 2147483646 to 2147483647 must stop after the largest int instead of wrapping. A
  // failure inside nested loops adds one STOP for the statement and one for each loop it sits in.
  runTable({
      {"up", "for i=1:3" + body, {}, " 1\n 2\n 3\n done\n", "", 0},
      {"down", "for i=3:-1:1" + body, {}, " 3\n 2\n 1\n done\n", "", 0},
      {"single", "for i=5:5" + body, {}, " 5\n done\n", "", 0},
      {"step 2 with endfor", "for i=0:2:5\nprint ${i}\nendfor\nprint done\n", {}, " 0\n 2\n 4\n done\n", "", 0},
      {"range from variables", "a=1\nb=4\nfor i=${a}:${b}" + body, {}, " 1\n 2\n 3\n 4\n done\n", "", 0},
      {"last int values", "for i=2147483646:2147483647" + body, {}, " 2147483646\n 2147483647\n done\n", "", 0},
      {"counter gone after the loop",
       "for i=1:2\nend\nprint ${i}\n",
       {},
       "  ERROR, unknown keyvalue ${i}",
       "STOP\n",
       -3},
      {"zero step", "for i=1:0:3" + body, {}, "", "ERROR: iteration step must not be 0\nSTOP\n", -3},
      {"against the step", "for i=3:1" + body, {}, "", "ERROR: invalid 'for' parameters   3:1\nSTOP\n", -3},
      {"against a negative step", "for i=1:-1:3" + body, {}, "", "ERROR: invalid 'for' parameters  1:3\nSTOP\n", -3},
      {"bound beyond int", "for i=1:3000000000" + body, {}, "", "STOP\n", -3},
      {"stop chain in nested loops",
       "for i=1:2\n for j=1:2\n  print ${i} ${j}\n  x = ${j}/0\n end\nend\nprint never\n",
       {},
       " 1 1\n",
       "ERROR: illegal math expression ${j}/0\nSTOP\nSTOP\nSTOP\n",
       -3},
  });
}

// A block that cannot be read ends its pass only; the loop goes on, and the
// run still ends with the failure status. The block's own message and any
// line it ends on standard output are its business, so only the driver's
// part of the output is compared.
TEST(Execution, RejectedBlockInALoop) {
  const auto r = gstest::runScript("for i=1:2\nprint ${i}\navepdh\nend\nprint tail\nend\nprint after\n");
  std::string out = r.out;
  // Any run of empty lines is cut down to one newline, since only the block may print them.
  for (std::size_t p; (p = out.find("\n\n")) != std::string::npos;) out.erase(p, 1);
  EXPECT_EQ(out, " 1\navepdh\n 2\navepdh\n after\n");
  // No STOP appears: the rejected block does not end the run, and "tail" never shows while both
  // passes and "after" do.
  EXPECT_EQ(r.err.find("STOP"), std::string::npos) << r.err;
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(r.status, -3);
}

// A pdh block with no grain to count ends with a bad status, which stops the run.
TEST(Execution, PdhStatusStopsTheRun) {
  const auto r = gstest::runScript("for i=1:2\npdh\n bin 0.01\nend\nprint ${i}\nend\nprint after\n");
  // Two STOP lines appear, one from the block and one from the loop that holds it.
  const std::string tail = "ERROR: PDH status not OK\nSTOP\nSTOP\n";
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  // rfind with position 0 tests whether the output starts with "pdh\n"; the counter is never
  // printed because the first pass stops inside the block.
  EXPECT_EQ(r.out.rfind("pdh\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(" 1"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, -3);
}
