// The executor on command lists built by hand: variables, math, statements,
// loops, the error chain and the failure flag behind the exit status.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "driver/clmaintask.h"
#include "grain/crandom.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

// What one call of doCommands leaves behind: its return value, the text it wrote to standard
// output and to standard error, and the record index it stopped at.
struct Outcome {
  bool result;
  std::string out, err;
  std::size_t index;
};

// Appends the records to the task's own command list and runs them from index 0 while both streams
// are captured, so each test needs a fresh ClMainTask to start from an empty list.
Outcome execute(ClMainTask& task, const Records& records) {
  for (const auto& r : records) {
    ClKeyValues record;
    record << r;
    task.commands.push_back(record);
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::size_t index = 0;
  const bool result = task.doCommands(index);
  Outcome o{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr(), index};
  return o;
}

// Blocks may end their own messages with a line end on standard output.
std::string dropEmptyLines(std::string text) {
  // Each pass removes one newline of a doubled pair, so "a\n\n\nb" becomes "a\nb" after two
  // passes.
  for (std::size_t p; (p = text.find("\n\n")) != std::string::npos;) text.erase(p, 1);
  return text;
}

std::string valueOf(const ClMainTask& task, const std::string& name) {
  for (const auto& v : task.variables)
    if (v == name) return v.values.at(1);
  return "<none>";
}

}  // namespace

// Math values are stored as text with six decimals: y is 2*3, "6.000000", and s keeps the expanded
// text "run2.000000". Reassigning x to 9 keeps its first place in the printvars listing.
TEST(Executor, StoresVariablesAsTextAndOverwritesInPlace) {
  ClMainTask task;
  const auto o = execute(task, {{"$var_math", "x", "2"},
                                {"$var_math", "y", "${x}*3"},
                                {"$var_lit", "s", "run${x}"},
                                {"$var_math", "x", "sqr(3)"},
                                {"$var_math", "r", "rand(1,1)"},
                                {"printvars"}});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out, "variables :\nx 9.000000 \ny 6.000000 \ns run2.000000 \nr 1.000000 \n");
  EXPECT_EQ(o.err, "");
  EXPECT_FALSE(task.runFailed);
}

// Eight draws made at once; the test passes only if none of the later seven equals the first.
TEST(Executor, RandDrawsDifferInOneClockTick) {
  ClMainTask task;
  Records records;
  for (int i = 0; i < 8; ++i) records.push_back({"$var_math", "r" + std::to_string(i), "rand(0,1000000)"});
  execute(task, records);
  for (int i = 1; i < 8; ++i) EXPECT_NE(valueOf(task, "r0"), valueOf(task, "r" + std::to_string(i)));
}

TEST(Executor, MathThatCannotBeEvaluatedStopsInsteadOfStoringZero) {
  // The last case needs x expanded to 1 before the division by zero is seen.
  const char* expressions[] = {"1/0", "sqrt(-1)", "log(0)", "asin(2)", "exp(1000)", "2*", "rand(1)", "${x}/0"};
  for (const char* e : expressions) {
    ClMainTask task;
    // The print after the failing line must not run, and y must never be created.
    const auto o = execute(task, {{"$var_math", "x", "1"}, {"$var_math", "y", e}, {"print", "never"}});
    EXPECT_FALSE(o.result) << e;
    EXPECT_EQ(o.err, std::string("ERROR: illegal math expression ") + e + "\nSTOP\n") << e;
    EXPECT_EQ(o.out, "") << e;
    EXPECT_EQ(valueOf(task, "y"), "<none>") << e;
    EXPECT_TRUE(task.runFailed) << e;
  }
}

// 4999 nested parentheses still evaluate to 1; 50000 of them, or 200000 leading minus signs, must
// end in the same math error as any other bad expression.
TEST(Executor, ExpressionTooLongForTheParserStopsInsteadOfCrashing) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  ClMainTask fits;
  const auto ok = execute(fits, {{"$var_math", "x", nested(4999)}});
  EXPECT_TRUE(ok.result);
  EXPECT_EQ(valueOf(fits, "x"), "1.000000");

  for (const std::string& e : {nested(50000), std::string(200000, '-') + "1"}) {
    ClMainTask task;
    const auto o = execute(task, {{"$var_math", "x", e}});
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.err, "ERROR: illegal math expression " + e + "\nSTOP\n");
    EXPECT_TRUE(task.runFailed);
  }
}

// cast2int cuts toward zero: 2.999999 becomes 2 and -2.5 becomes -2, stored without decimals. An
// unknown keyvalue leaves the partial print on standard output and only "STOP" on standard error.
TEST(Executor, PrintAndCast2int) {
  struct Case {
    Records records;
    std::string out, err;
  };
  const Case cases[] = {
      {{{"$var_math", "x", "2"}, {"print", "a", "${x}"}}, " a 2.000000\n", ""},
      {{{"$var_math", "x", "2.999999"}, {"cast2int", "${x}"}, {"print", "${x}"}}, " 2\n", ""},
      {{{"$var_math", "x", "-2.5"}, {"cast2int", "${x}"}, {"print", "${x}"}}, " -2\n", ""},
      {{{"print", "a", "${nope}", "b"}}, " a  ERROR, unknown keyvalue ${nope}", "STOP\n"},
      {{{"print", "$x"}}, "  ERROR, unknown keyvalue $x", "STOP\n"},
      {{{"cast2int", "${nope}"}}, " ERROR, unknown keyvalue ${nope}", "STOP\n"},
      {{{"$var_lit", "t", "abc"}, {"cast2int", "${t}"}},
       "",
       "ERROR: cast2int needs a number, but variable t holds the text: abc\nSTOP\n"},
      {{{"$var_math", "x", "1e30"}, {"cast2int", "${x}"}},
       "",
       "ERROR: cast2int needs a whole number from -2147483648 to 2147483647, but variable x holds: "
       "1000000000000000019884624838656.000000\nSTOP\n"},
  };
  for (const auto& c : cases) {
    ClMainTask task;
    const auto o = execute(task, c.records);
    EXPECT_EQ(o.out, c.out) << c.records.back()[0];
    EXPECT_EQ(o.err, c.err) << c.out;
    // The failure flag is expected to be set exactly when standard error received text.
    EXPECT_EQ(task.runFailed, !c.err.empty()) << c.out;
  }
}

// A failed expansion prints the colored message and "code: 2" but no "STOP"; an unknown command is
// named with all of its words.
TEST(Executor, ExpansionFailureAndUnknownRecords) {
  struct Case {
    Records records;
    std::string err;
  };
  const Case cases[] = {
      {{{"$var_lit", "s", "a${nope}b"}}, "\033[48;5;1mERROR: \033[0ma${nope}b\nERROR: unknown variable, code: 2\n"},
      {{{"system", "echo", "$HOME"}}, "\033[48;5;1mERROR: \033[0mecho $HOME \nERROR: unknown variable, code: 2\n"},
      {{{"frobnicate", "x", "y"}}, "main:433 unknown command frobnicate x y \nSTOP\n"},
  };
  for (const auto& c : cases) {
    ClMainTask task;
    const auto o = execute(task, c.records);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(task.runFailed);
  }
}

// The counter takes start:end or start:step:end. From 2147483640 in steps of 5 it prints
// 2147483645 and stops, since the next value 2147483650 is beyond an int. Afterwards printvars
// lists only a and b, so i is gone.
TEST(Executor, LoopsCountUpDownAndOnce) {
  struct Case {
    std::string loop;
    std::string out;
  };
  const Case cases[] = {
      {"i=1:3", " 1\n 2\n 3\n"},
      {"i=3:-1:1", " 3\n 2\n 1\n"},
      {"i=5:5", " 5\n"},
      {"i=0:2:5", " 0\n 2\n 4\n"},
      {"i=${a}:${b}", " 1\n 2\n 3\n 4\n"},
      // The counter stops at the last value an int holds instead of wrapping.
      {"i=2147483646:2147483647", " 2147483646\n 2147483647\n"},
      {"i=2147483640:5:2147483647", " 2147483640\n 2147483645\n"},
      {"i=-2147483647:-1:-2147483648", " -2147483647\n -2147483648\n"},
  };
  for (const auto& c : cases) {
    ClMainTask task;
    const auto o = execute(
        task,
        {{"$var_math", "a", "1"}, {"$var_math", "b", "4"}, {"for", c.loop}, {"print", "${i}"}, {"end"}, {"printvars"}});
    EXPECT_TRUE(o.result) << c.loop;
    EXPECT_EQ(o.out, c.out + "variables :\na 1.000000 \nb 4.000000 \n") << c.loop;
    EXPECT_EQ(o.err, "") << c.loop;
  }
}

// i existed before the loop, so the loop writes its last value, 2, into it as a whole number;
// inner, j and deep are created inside loops and none of them remain.
TEST(Executor, LoopRemovesItsVariablesButWritesAnOlderOne) {
  ClMainTask task;
  const auto o = execute(task, {{"$var_math", "i", "7"},
                                {"for", "i=1:2"},
                                {"$var_math", "inner", "${i}"},
                                {"for", "j=1:2"},
                                {"$var_lit", "deep", "${j}"},
                                {"end"},
                                {"end"},
                                {"printvars"}});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out, "variables :\ni 2 \n");
}

// Step 0, bounds that run the wrong way, text in place of a number and a bound beyond an int all
// stop the run before the body or "after" prints; the unknown variable fails in expansion, without
// "STOP".
TEST(Executor, BadLoopBoundsStopTheRun) {
  struct Case {
    std::string loop, err;
  };
  const Case cases[] = {
      {"i=1:0:3", "ERROR: iteration step must not be 0\nSTOP\n"},
      {"i=3:1", "ERROR: invalid 'for' parameters   3:1\nSTOP\n"},
      {"i=1:-1:3", "ERROR: invalid 'for' parameters  1:3\nSTOP\n"},
      {"i=${t}:3", "STOP\n"},
      {"i=1:99999999999", "STOP\n"},
      {"i=${nope}:3", "\033[48;5;1mERROR: \033[0m${nope}\nERROR: unknown variable, code: 2\n"},
  };
  for (const auto& c : cases) {
    ClMainTask task;
    const auto o =
        execute(task, {{"$var_lit", "t", "x"}, {"for", c.loop}, {"print", "body"}, {"end"}, {"print", "after"}});
    EXPECT_FALSE(o.result) << c.loop;
    EXPECT_EQ(o.out, "") << c.loop;
    EXPECT_EQ(o.err, c.err) << c.loop;
    EXPECT_TRUE(task.runFailed) << c.loop;
  }
}

// The division fails on the first pass: its own "STOP" and one more for each of the two loops,
// three in all.
TEST(Executor, ErrorInNestedLoopsPrintsOneStopPerLevel) {
  ClMainTask task;
  const auto o = execute(task, {{"for", "i=1:2"},
                                {"for", "j=1:2"},
                                {"print", "${i}", "${j}"},
                                {"$var_math", "z", "1/0"},
                                {"end"},
                                {"end"},
                                {"print", "after"}});
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.out, " 1 1\n");
  EXPECT_EQ(o.err, "ERROR: illegal math expression 1/0\nSTOP\nSTOP\nSTOP\n");
}

// The rejected block ends only the current pass, so "skipped" never prints while the second pass
// still runs. The run returns true with no "STOP", yet the failure flag is set.
TEST(Executor, RejectedBlockEndsOnlyThePassAndMarksTheRunFailed) {
  // A block with a record no block accepts fails while it is read.
  ClMainTask task;
  const auto o = execute(task, {{"for", "i=1:2"},
                                {"print", "${i}"},
                                {"avepdh"},
                                {"no-such-setting"},
                                {"end"},
                                {"print", "skipped"},
                                {"end"},
                                {"print", "after"}});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(dropEmptyLines(o.out), " 1\navepdh\n 2\navepdh\n after\n");
  EXPECT_EQ(o.err.find("STOP"), std::string::npos);
  EXPECT_TRUE(task.runFailed);

  ClMainTask top;
  // At top level the same rejection also keeps the later "print never" from running.
  const auto t = execute(top, {{"avepdh"}, {"no-such-setting"}, {"end"}, {"print", "never"}});
  EXPECT_TRUE(t.result);
  EXPECT_EQ(dropEmptyLines(t.out), "avepdh\n");
  EXPECT_TRUE(top.runFailed);
}

// Without a grain test hit, break does nothing and "tail" prints on every pass; with snaHit set,
// it skips the rest of each pass but the loop still runs all three.
TEST(Executor, BreakEndsThePassOnlyWhenTheGrainTestHit) {
  const Records records = {{"for", "i=1:3"},  {"print", "${i}"}, {"break"},
                           {"print", "tail"}, {"end"},           {"print", "after"}};
  ClMainTask quiet;
  EXPECT_EQ(execute(quiet, records).out, " 1\n tail\n 2\n tail\n 3\n tail\n after\n");

  ClMainTask hit;
  hit.grain.snaHit = true;
  const auto o = execute(hit, records);
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out, " 1\n 2\n 3\n after\n");
  EXPECT_FALSE(hit.runFailed);

  ClMainTask top;
  top.grain.snaHit = true;
  // At top level break ends the run successfully, leaving the index on the break record itself.
  const auto t = execute(top, {{"print", "a"}, {"break"}, {"print", "b"}});
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.out, " a\n");
  EXPECT_EQ(t.index, 1u);
}

// The shared static atom counts are set before the run; clearSNA must leave them empty. "first"
// comes out before the command's own line.
TEST(Executor, SystemRunsTheExpandedCommandAndClearSNAEmptiesTheList) {
  ClMainTask task;
  NanoGrain::StNanoGrain::savedNumOfAtoms = {10, 20};
  const auto o = execute(
      task, {{"$var_lit", "w", "hello"}, {"print", "first"}, {"system", "echo", "${w}", "world"}, {"clearSNA"}});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.out, " first\nhello world\n");
  EXPECT_TRUE(NanoGrain::StNanoGrain::savedNumOfAtoms.empty());
}

// The list is 0 for, 1 grain, 2 ucp, 3 end, 4 csh, 5 end, 6 end, 7 for, 8 end, 9 pdh, 10 end, 11
// end, 12 print. From 1, ucp closes at 3 and csh at 5, so grain ends at 6; from 0 the for ends at
// 11.
TEST(Executor, MatchingEndSkipsNestedLevels) {
  std::vector<ClKeyValues> list;
  for (const char* k : {"for", "grain", "ucp", "end", "csh", "end", "end", "for", "end", "pdh", "end", "end", "print"})
    list.emplace_back(k);
  EXPECT_EQ(matchingEnd(list, 0), 11u);
  EXPECT_EQ(matchingEnd(list, 1), 6u);
  EXPECT_EQ(matchingEnd(list, 7), 8u);
}
