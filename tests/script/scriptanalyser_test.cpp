// The top level of the script parser: line frame, statements, definitions,
// for loops, the brace check and the error report.
#include <gtest/gtest.h>

#include "script/parsescript.h"

using gstest::kDuplicate;
using gstest::kFormat;
using gstest::parseScript;
using gstest::Records;
using gstest::report;

// "name = value" gives $var_math, and a quoted value gives $var_lit without its quotes, except an
// empty "" which stays $var_math with the quotes kept. breakIfSNA with yes or no gives {break}.
// exit stops reading, so later lines give no record. Text after print is not brace checked, so
// "${x}}" passes. A for record keeps its range as one value plus any extra words, and end or
// endfor closes it as {end}. A block left open at the end of the file is closed with {end}.
TEST(ScriptParsing, AcceptedScriptsGiveTheirRecords) {
  struct Case {
    std::string script;
    Records records;
  };
  const std::string longWord(100000, 'a');
  const Case cases[] = {
      {"", {}},
      {"  # comment\n\t \n%note\n   #x\nprintvars\n", {{"printvars"}}},
      {"print a ${x}}\n", {{"print", "a", "${x}}"}}},
      {"print\ta \t b \n", {{"print", "a", "b"}}},
      {"system echo ${a}\ncast2int n ${m\n", {{"system", "echo", "${a}"}, {"cast2int", "n", "${m"}}},
      {"x = 5\nx=5\ny=2*${x}+1\n", {{"$var_math", "x", "5"}, {"$var_math", "x", "5"}, {"$var_math", "y", "2*${x}+1"}}},
      {"t = \"a b\"\nu=\"a=b\"\nv=\"q\"\nw=\"\"\n",
       {{"$var_lit", "t", "a b"}, {"$var_lit", "u", "a=b"}, {"$var_lit", "v", "q"}, {"$var_math", "w", "\"\""}}},
      {"breakIfSNA no\nbreakIfSNA    yes\nbreak\nclearSNA\n", {{"break"}, {"break"}, {"clearSNA"}}},
      {"x=1\r\nprint x\r\n", {{"$var_math", "x", "1"}, {"print", "x"}}},
      {"x=1\nexit\nprint never\n", {{"$var_math", "x", "1"}}},
      {"x=1", {{"$var_math", "x", "1"}}},
      {"for i=1:10\nprint ${i}\nendfor\n", {{"for", "i=1:10"}, {"print", "${i}"}, {"end"}}},
      {"for i=${a}:-2:${b} extra\nend\n", {{"for", "i=${a}:-2:${b}", "extra"}, {"end"}}},
      {"for i=1:2\n for j=3:1:-1\n  print ${i}\n endfor\nend\nfor i=1:2\nend\n",
       {{"for", "i=1:2"}, {"for", "j=3:1:-1"}, {"print", "${i}"}, {"end"}, {"end"}, {"for", "i=1:2"}, {"end"}}},
      {"grain\nend\npdh\nend\ndiff\nend\ngr\nend\navepdh\nend\nmergepdh\nend\n",
       {{"grain"},
        {"end"},
        {"pdh"},
        {"end"},
        {"diff"},
        {"end"},
        {"gr"},
        {"end"},
        {"avepdh"},
        {"end"},
        {"mergepdh"},
        {"end"}}},
      {"pdh\nthreads 4\n", {{"pdh"}, {"threads", "4"}, {"end"}}},
      {"for i=1:2\npdh\nend\nend\n", {{"for", "i=1:2"}, {"pdh"}, {"end"}, {"end"}}},
      {"print " + longWord + "\n", {{"print", longWord}}},
  };
  for (const auto& c : cases) {
    const auto p = parseScript(c.script);
    EXPECT_EQ(p.result, 0) << c.script.substr(0, 80);
    EXPECT_EQ(p.records, c.records) << c.script.substr(0, 80);
    EXPECT_EQ(p.err, "") << c.script.substr(0, 80);
  }
}

TEST(ScriptParsing, RefusedScriptsReportCodeLineNumberAndLine) {
  struct Case {
    std::string script;
    std::string err;
  };
  const std::string code2 = "  unknown  code2";
  const std::string illegal = " illegal loop parameters  \n";
  const std::string misplaced = " ERROR: misplaced END\n";
  const std::string exitInside = "exit cannot stand inside a loop or a block; write it at the top level of the script";
  // A 30000-character line whose last byte is outside ASCII; the report must still hold the whole
  // line.
  const std::string badLong = "print" + std::string(30000, 'a') + "\x80";
  const Case cases[] = {
      {"# c\nend # c\n", report(2, "end # c", kFormat)},
      {"print\n", report(1, "print", kFormat)},
      {"breakIfSNA\n", report(1, "breakIfSNA", kFormat)},
      {"x = caf\xc3\xa9\n", report(1, "x = caf\xc3\xa9", kFormat)},
      {"print \xc2\xb0\n", report(1, "print \xc2\xb0", kFormat)},
      {"prnt a\n", report(1, "prnt a", kFormat)},
      {"x=1\r\n\r\nbogus word\r\n", report(3, "bogus word", kFormat)},
      {"system echo ${a}}\n",
       "ERROR: unbalanced paranthesis }\n" + report(1, "system echo ${a}}", "  unknown  code12")},
      {"cast2int ${a{b}\n", "ERROR: unbalanced paranthesis {\n" + report(1, "cast2int ${a{b}", "  unknown  code12")},
      {"t=\"}\"\n", "ERROR: unbalanced paranthesis }\n" + report(1, "t=\"}\"", "  unknown  code12")},
      {"for i=1\nend\n", "Error, 1" + illegal + report(1, "for i=1", code2)},
      {"\nfor i=1:2:3:4\nend\n", "Error, 2" + illegal + report(2, "for i=1:2:3:4", code2)},
      {"for i=1.5:3\nend\n", "Error, 1" + illegal + report(1, "for i=1.5:3", code2)},
      {"for i= 1:3\nend\n", "Error, 1" + illegal + report(1, "for i= 1:3", code2)},
      {"for i =1:3\nend\n", report(1, "for i =1:3", kFormat)},
      {"for i=1:2\nfor i=1:3\nend\nend\n",
       report(2, "for i=1:3", kDuplicate) + misplaced + report(2, "for i=1:2", code2)},
      {"for i=1:2\nprint a\n", misplaced + report(2, "for i=1:2", code2)},
      // exit inside a loop body or a block is reported on its own line.
      {"for i=1:2\nexit\nend\n", report(2, "exit", exitInside) + misplaced + report(2, "for i=1:2", code2)},
      {"grain\n  exit\nend\n", report(2, "exit", exitInside)},
      {"for i=1:2\n pdh\n  exit\n end\nend\n",
       report(3, "exit", exitInside) + misplaced + report(3, "for i=1:2", code2)},
      {"for i=1:2\n for j=1:2\n  bad\n end\nend\n", report(3, "bad", kFormat) + misplaced +
                                                        report(3, "for j=1:2", code2) + misplaced +
                                                        report(3, "for i=1:2", code2)},
      {"pdh\n  bin 0.1\n\tbogus\t1\nend\n", report(3, "bogus 1", kFormat)},
      {badLong + "\n", report(1, badLong, kFormat)},
  };
  for (const auto& c : cases) {
    const auto p = parseScript(c.script);
    EXPECT_EQ(p.result, 3) << c.script.substr(0, 80);
    EXPECT_EQ(p.err, c.err) << c.script.substr(0, 80);
  }
}

// Each loop level is read and run one call deeper; a nesting far beyond any
// real script is refused instead of exhausting the stack.
TEST(ScriptParsing, LoopNestingIsBounded) {
  // Builds depth nested one-pass loops around one print, each with its own variable, so the
  // duplicate check never fires.
  const auto nested = [](int depth) {
    std::string text;
    for (int k = 0; k < depth; ++k) text += "for i" + std::to_string(k) + "=1:1\n";
    text += "print x\n";
    for (int k = 0; k < depth; ++k) text += "end\n";
    return text;
  };
  const auto deepest = parseScript(nested(1000));
  EXPECT_EQ(deepest.result, 0);
  EXPECT_EQ(deepest.err, "");
  // 2001 = 1000 for records + 1 print + 1000 end records.
  EXPECT_EQ(deepest.records.size(), 2001u);

  const auto tooDeep = parseScript(nested(1001));
  EXPECT_EQ(tooDeep.result, 3);
  const std::string first = " ERROR: loops nested deeper than 1000\n" +
                            report(1001, "for i1000=1:1", "  unknown  code2");
  EXPECT_EQ(tooDeep.err.substr(0, first.size()), first);
  EXPECT_EQ(tooDeep.records.size(), 1000u);
}

// An end or endfor outside any loop or block is a format error reported on its own line, with no
// further report.
TEST(ScriptParsing, StrayEndIsReportedWithItsLine) {
  const auto end = parseScript("end\nprint a\n");
  EXPECT_EQ(end.result, 3);
  EXPECT_EQ(end.err, report(1, "end", "wrong format, misplaced or unknown command"));
  const auto endfor = parseScript("print a\n\nendfor\n");
  EXPECT_EQ(endfor.result, 3);
  EXPECT_EQ(endfor.err, report(3, "endfor", "wrong format, misplaced or unknown command"));
}

TEST(ScriptParsing, LineCounterCountsEveryLineRead) {
  // Comments, blank lines and block lines count; a final newline adds no line.
  const auto p = parseScript("# a\n\npdh\n% b\nend\nprint x\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.lineNo, 6u);
}

// Only brace pairing is checked. "${a}${b}", a lone unclosed "${a" and empty text pass, while a
// stray "}" or "{{" throws 12.
TEST(TestVariables, ThrowsTwelveOnlyForUnpairedBraces) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {{"${a}${b}", true}, {"${a", true}, {"", true}, {"}", false}, {"${a}}", false}, {"{{", false}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    bool threw = false;
    try {
      Script::testVariables(&c.text);
    } catch (Script::Result r) {
      threw = true;
      EXPECT_EQ(r, 12);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(threw, !c.ok) << c.text;
  }
}

TEST(ForBlock, LoopVariablesAreKnownOnlyInsideTheirBody) {
  // Returned through the variable list: empty again after a good and after a failed reading.
  for (const std::string script : {"for i=1:2\nfor j=1:2\nend\nend\n", "for i=1:2\nfor j=1:2\nbad\nend\nend\n"}) {
    const auto path = gstest::freshDir("vars") / "s.gs";
    gstest::writeFile(path, script);
    std::ifstream file(path);
    std::vector<ClKeyValues> commands, variables;
    std::size_t lineNo = 0;
    testing::internal::CaptureStderr();
    Script::scriptParsing(file, lineNo, &commands, &variables);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(variables.empty()) << script;
    std::filesystem::remove_all(path.parent_path());
  }
}

// testDuplicate compares whole keys: an empty list never throws, "binx" does not clash with a
// stored "bin", and an exact match throws Result 6.
TEST(Records, TestDuplicateThrowsSixOnlyForTheSameKey) {
  std::vector<ClKeyValues> list;
  EXPECT_NO_THROW(Script::testDuplicate(list, "bin"));
  list.emplace_back("bin", "0.01");
  EXPECT_NO_THROW(Script::testDuplicate(list, "binx"));
  try {
    Script::testDuplicate(list, "bin");
    FAIL() << "no throw";
  } catch (Script::Result r) {
    EXPECT_EQ(r, 6);
  }
}
