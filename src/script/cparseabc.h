// Stacking-sequence expressions: expands counts and nested brackets such as
// 2(A3(BC)) into the layer sequence ABCBCBCABCBCBC.
#pragma once
#include <cstddef>
#include <string>

// The state of one expansion.
class CParseABC {
 public:
  enum Results : int { MALFORMED = 1, UNBALANCED = 2, TOO_LONG = 3, TOO_DEEP = 4 };

  // The longest sequence an expression may expand to, and the deepest bracket
  // nesting it may hold: beyond them the expansion would exhaust memory or stack.
  static constexpr std::size_t kMaxLayers = 100000;
  static constexpr unsigned kMaxDepth = 1000;

  // One bracketed group: where its brackets stand and what it expands to.
  struct StSegment {
    std::size_t start = 0;
    std::size_t end = 0;  // closing bracket, or the length when the group is not closed
    std::string text;
  };

  std::string expression;  // the expression wrapped in one pair of brackets
  std::size_t length = 0;
  unsigned depth = 0;  // groups open in the current expansion

  // Expands the group whose opening bracket is at `start`; throws Results.
  StSegment buildABC(unsigned int start);
};

// The layer sequence of a stacking-sequence expression; a faulty expression is
// reported on standard error and throws Script::Result 7.
std::string parseABC(const std::string& expression);
