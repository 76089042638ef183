// Stacking-sequence expressions and their expansion.
#include "script/cparseabc.h"

#include <cctype>
#include <iostream>

#include "script/scriptanalyser.h"

namespace {

constexpr const char* kFault = "error: ABC expression fault ";

// MALFORMED falls to the default, so its report carries only the prefix.
std::string faultText(CParseABC::Results r) {
  switch (r) {
    case CParseABC::UNBALANCED: return "unbalanced brackets";
    case CParseABC::TOO_LONG: return "sequence longer than " + std::to_string(CParseABC::kMaxLayers) + " layers";
    case CParseABC::TOO_DEEP: return "brackets nested deeper than " + std::to_string(CParseABC::kMaxDepth);
    default: return "";
  }
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// With 99990 layers already, 3 copies of a 4-layer unit need 12 more and throw TOO_LONG. Zero
// counts add nothing, so "0A" expands to nothing; the subtraction stays non-negative because every
// append keeps the text within kMaxLayers.
void appendRepeated(std::string& text, const std::string& unit, long long count) {
  if (unit.empty() || count <= 0) return;
  if (static_cast<unsigned long long>(count) * unit.size() > CParseABC::kMaxLayers - text.size())
    throw CParseABC::TOO_LONG;
  for (long long i = 0; i < count; ++i) text += unit;
}

}  // namespace

// Letters are copied, a digit run repeats the letter or bracketed group right after it, and any
// other character is expanded as a nested group starting there.
CParseABC::StSegment CParseABC::buildABC(unsigned int start) {
  if (++depth > kMaxDepth) throw TOO_DEEP;
  StSegment segment;
  segment.start = start;
  std::size_t p = start + 1;
  while (p < length) {
    const char c = expression[p];
    if (c == ')') break;
    if (isLetter(c)) {
      appendRepeated(segment.text, std::string(1, c), 1);
    } else if (!isDigit(c)) {
      const StSegment inner = buildABC(static_cast<unsigned>(p));
      appendRepeated(segment.text, inner.text, 1);
      p = inner.end;
    } else {
      std::size_t q = p;
      while (q < length && isDigit(expression[q])) ++q;
      // Counts beyond the int range raise std::out_of_range, as a conversion error.
      const int count = std::stoi(expression.substr(p, q - p));
      std::string unit;
      if (q < length && isLetter(expression[q])) {
        unit = expression[q];
      } else if (q < length && expression[q] == '(') {
        const StSegment inner = buildABC(static_cast<unsigned>(q));
        unit = inner.text;
        q = inner.end;
      } else {
        throw MALFORMED;
      }
      appendRepeated(segment.text, unit, count);
      p = q;
    }
    // Steps past the last character used, which for a group is its closing bracket.
    ++p;
  }
  if (p > length) throw MALFORMED;  // an inner group ran past the end
  segment.end = p;
  --depth;
  return segment;
}

std::string parseABC(const std::string& expression) {
  CParseABC parser;
  // Expanding the wrapped text as one group leaves its end at the outer closing bracket only when
  // the brackets balance: "A)B" becomes "(A)B)", whose group ends at index 2 of 5, so it is
  // UNBALANCED.
  parser.expression = "(" + expression + ")";
  parser.length = parser.expression.size();
  try {
    const CParseABC::StSegment whole = parser.buildABC(0);
    if (whole.end + 1 != parser.length) throw CParseABC::UNBALANCED;
    return whole.text;
  } catch (CParseABC::Results r) {
    std::cerr << kFault << faultText(r) << '\n';
    throw Script::RES_ABC;
  }
}
