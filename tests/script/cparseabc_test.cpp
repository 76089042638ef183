// Stacking-sequence expressions: expansions, faulty forms and the size bounds.
#include <gtest/gtest.h>

#include <stdexcept>

#include "script/cparseabc.h"
#include "script/scriptanalyser.h"

namespace {

// The expansion, or the message printed before Script::Result 7.
struct Outcome {
  std::string sequence;
  std::string err;
  bool refused = false;
};

// Runs parseABC with standard error captured. A thrown Script::Result marks the outcome refused
// and must equal RES_ABC. Other exception types pass through uncaught, so the out_of_range case
// below calls parseABC directly.
Outcome expand(const std::string& expression) {
  Outcome o;
  testing::internal::CaptureStderr();
  try {
    o.sequence = parseABC(expression);
  } catch (Script::Result r) {
    o.refused = true;
    EXPECT_EQ(r, Script::RES_ABC) << expression;
  }
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

}  // namespace

// A count repeats the next letter or bracketed group, so 2AB is AAB and 0(ABC) drops the group.
// Huge counts over empty groups, such as 2147483647() or 9999 nested three deep, expand to nothing
// and pass, so only the produced length is bounded. Exactly 100000 layers is still accepted.
TEST(ParseABC, ExpandsCountsAndNestedGroups) {
  struct Case {
    std::string expression, sequence;
  };
  const Case cases[] = {
      {"3(ABC)", "ABCABCABC"},
      {"2(A3(BC))", "ABCBCBCABCBCBC"},
      {"AB2(C3(AB))", "ABCABABABCABABAB"},
      {"3A", "AAA"},
      {"2AB", "AAB"},
      {"(AB)C", "ABC"},
      {"()", ""},
      {"0(ABC)A", "A"},
      {"a2b", "abb"},
      {"12A", "AAAAAAAAAAAA"},
      {"ABCACB", "ABCACB"},
      {"", ""},
      {"100000A", std::string(100000, 'A')},
      {"2147483647()", ""},
      {"9999(9999(9999()))B", "B"},
  };
  for (const auto& c : cases) {
    const auto o = expand(c.expression);
    EXPECT_FALSE(o.refused) << c.expression;
    EXPECT_EQ(o.sequence, c.sequence) << c.expression;
    EXPECT_EQ(o.err, "") << c.expression;
  }
}

// A count with nothing to repeat prints the fault prefix with an empty detail. 100001 layers,
// whether written out, counted or reached through 1000·1000·1000·3 nesting, passes the layer bound
// and is refused. A depth of 200000 brackets exceeds the 1000 bound.
TEST(ParseABC, FaultyExpressionsAreReportedAndRefused) {
  const std::string fault = "error: ABC expression fault ";
  struct Case {
    std::string expression, err;
  };
  const Case cases[] = {
      {"2", fault + "\n"},
      {"AB2", fault + "\n"},
      {"3(2)", fault + "\n"},
      {"A)B", fault + "unbalanced brackets\n"},
      {"A(B", fault + "unbalanced brackets\n"},
      {"((A", fault + "\n"},
      // Expansions beyond the layer bound would exhaust memory.
      {"100001A", fault + "sequence longer than 100000 layers\n"},
      {"1000(1000(1000(ABC)))", fault + "sequence longer than 100000 layers\n"},
      {std::string(100001, 'A'), fault + "sequence longer than 100000 layers\n"},
      // Deep nesting would exhaust the stack.
      {std::string(200000, '(') + "A" + std::string(200000, ')'), fault + "brackets nested deeper than 1000\n"},
  };
  for (const auto& c : cases) {
    const auto o = expand(c.expression);
    EXPECT_TRUE(o.refused) << c.expression.substr(0, 40);
    EXPECT_EQ(o.err, c.err) << c.expression.substr(0, 40);
  }
}

// A count too large for an int escapes as std::out_of_range rather than as the RES_ABC refusal.
TEST(ParseABC, CountBeyondIntRangeIsAConversionError) { EXPECT_THROW(parseABC("99999999999A"), std::out_of_range); }
