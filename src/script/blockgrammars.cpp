// Block grammars of the calculator blocks and the frame every block parser follows.
#include "script/blockgrammars.h"

#include <algorithm>
#include <cctype>

#include "script/scriptanalyser.h"

namespace Script {

// Builds the plain keyword a line pattern starts with, walking it from the left: letters, digits
// and '_' are kept, a case pair such as "[pP]" adds the upper-case letter, an optional group of
// letters adds those letters, and anything else ends the word. So "print[pP]rm" gives "printPrm"
// and "ex(trapolate)?[[:s:]]+(yes|no)" gives "extrapolate".
std::string leadingKeyword(const std::string& pattern) {
  const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::string word;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (letter(pattern[i])) {
      word += pattern[i++];
    } else if (pattern.compare(i, 1, "[") == 0 && i + 3 < pattern.size() && pattern[i + 3] == ']' &&
               std::isalpha(static_cast<unsigned char>(pattern[i + 1])) != 0 &&
               std::tolower(static_cast<unsigned char>(pattern[i + 1])) ==
                   std::tolower(static_cast<unsigned char>(pattern[i + 2])) &&
               pattern[i + 1] != pattern[i + 2]) {
      // Only two different cases of one letter qualify, so "[pP]" counts but "[pp]" and "[ab]" end
      // the word; the four bracket characters are passed over at once.
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(pattern[i + 1])));
      i += 4;
    } else if (pattern[i] == '(' && !word.empty()) {
      // A group only extends a word already started and must close with ")?";
      // "plot([[:s:]]+[[:print:]]*)?" stops at "plot" because the group's text holds more than
      // letters.
      const std::size_t close = pattern.find(")?", i);
      if (close == std::string::npos) break;
      const std::string tail = pattern.substr(i + 1, close - i - 1);
      if (tail.empty() || !std::all_of(tail.begin(), tail.end(), letter)) break;
      word += tail;
      i = close + 2;
    } else {
      break;
    }
  }
  return word;
}

LineRule rule(const std::string& pattern, LineAction action) {
  return {linePattern(pattern), std::move(action), leadingKeyword(pattern)};
}

// Its null action is what makes readBlock return on "end" without storing a record.
LineRule endRule() { return {linePattern("end"), nullptr, "end"}; }

// Runs testDuplicate over the records read so far for each key listed; callers do this before
// adding the new record, so the record being read is not among those checked.
void checkUnique(const BlockReading& block, const std::vector<std::string>& unique) {
  for (const auto& key : unique) testDuplicate(block.records, key);
}

namespace {

// True when a run of decimal digits stands for a number below `limit` (a
// small limit): leading zeros do not count, so "00" is 0 like "0".
bool digitsBelow(const std::string& digits, unsigned limit) {
  const std::size_t first = digits.find_first_not_of('0');
  // All zeros is the number 0, below every limit but 0.
  if (first == std::string::npos) return limit > 0;
  // Two or more digits after the zeros make at least 10, which this treats as not below; that
  // holds for the limits used here, 1 and 2.
  if (digits.size() - first > 1) return false;
  return static_cast<unsigned>(digits[first] - '0') < limit;
}

// rangeN start count [stop]: a count below `minimum` is refused.
LineAction rangeN(unsigned minimum, std::vector<std::string> unique) {
  // pieces[2] is taken as the count: the pdh block passes 1, so a count of 0 is refused, and the
  // gr block 2, so 0 and 1 are; the count is checked before any duplicate.
  return [minimum, unique](BlockReading& block) {
    auto pieces = split(block.line, " ");
    if (digitsBelow(pieces[2], minimum)) throw RES_RANGEN;
    checkUnique(block, unique);
    ClKeyValues record;
    record << pieces;
    block.records.push_back(std::move(record));
  };
}

const std::string kDistribution = "(uniform|normal|lognormal)";
const std::string kPrint = "[[:s:]]+[[:print:]]+";
const std::string kThreads = "threads[[:s:]]+[0-9]+";
// A distribution word followed by exactly two values, each a number or a "${name}" reference.
const std::string kWeight = "weight[[:s:]]+" + kDistribution + "(" + sPRE_NUMBER + R"(|[[:s:]]+\$\{\w+\}){2})";
const std::string kPlot = "plot([[:s:]]+[[:print:]]*)?";
const std::string kComment = "comment[[:s:]]+[[:print:]]*";

}  // namespace

LineAction words(std::vector<std::string> unique, bool braces) {
  return [unique, braces](BlockReading& block) {
    // Only rules built with braces set pass the line to testVariables before it is stored.
    if (braces) testVariables(&block.line);
    checkUnique(block, unique);
    appKeyValues(block.records, block.line);
  };
}

LineAction keyAndRest(std::string key, std::size_t from, std::vector<std::string> unique, bool braces) {
  return [key, from, unique, braces](BlockReading& block) {
    if (braces) testVariables(&block.line);
    checkUnique(block, unique);
    // std::min keeps substr from throwing on a short line. For "plot" from is 4, so the rest keeps
    // its leading blank and a bare "plot" gives an empty rest; "open" and "weight" skip their
    // blank with 5 and 7.
    block.records.emplace_back(key, block.line.substr(std::min(from, block.line.size())));
  };
}

void readBlock(BlockReading& block, const std::vector<LineRule>& rules) {
  // Rules are tried in table order and the first whose pattern matches takes the line; input that
  // runs out before "end" ends the block without an error.
  while (nextScriptLine(block.file, block.line, block.lineNo)) {
    const auto hit = std::find_if(rules.begin(), rules.end(),
                                  [&block](const LineRule& r) { return matchesLine(block.line, r.pattern); });
    // A line no rule takes stops the whole block: "exit" gets its own code, any other line
    // RES_FORMAT.
    if (hit == rules.end()) throw block.line == "exit" ? RES_EXIT_INSIDE : RES_FORMAT;
    if (!hit->action) return;
    hit->action(block);
  }
}

void readInto(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo,
              const std::vector<LineRule>& rules) {
  // Records reach `commands` only after the whole block is read, so a thrown code leaves
  // `commands` as it was.
  BlockReading block{file, line, lineNo, {}};
  readBlock(block, rules);
  for (auto& record : block.records) commands->push_back(std::move(record));
}

const std::vector<LineRule>& mergePdhRules() {
  static const std::vector<LineRule> rules = {
      rule("flimit[[:s:]]+[0-9]+", words({"flimit"})),
      rule("range(" + sPRE_NUMBER + "){3}", words({"range"})),
      rule("open" + kPrint, keyAndRest("open", 5, {}, true)),
      rule("save" + kPrint, words({}, true)),
      rule("print[pP]rm", words()),
      rule(kWeight, keyAndRest("weight", 7)),
      endRule(),
  };
  return rules;
}

const std::vector<LineRule>& avePdhRules() {
  static const std::vector<LineRule> rules = {
      rule("files2ave[[:s:]]+[0-9]+", words({}, true)),
      rule(kWeight, keyAndRest("weight", 7)),
      rule("open" + kPrint, keyAndRest("open", 5, {}, true)),
      rule("save" + kPrint, words({}, true)),
      rule("print[pP]rm", words()),
      endRule(),
  };
  return rules;
}

const std::vector<LineRule>& pdhRules() {
  // A bin line checks both "bin" and "rangeN" among the earlier records, and a rangeN line both as
  // well, so the pair is caught in either order.
  static const std::vector<LineRule> rules = {
      rule("bin" + sPRE_NUMBER + "(A|lp|nm)?", words({"bin", "rangeN"})),
      rule("mode[[:s:]]+(single|double)", words({"mode"})),
      rule(kThreads, words({"threads"})),
      rule("mthmode[[:s:]]+(openmp|stdthread)", words({"mthmode"})),
      rule("open" + kPrint, words({}, true)),
      rule("print[pP]rm", words()),
      rule("rangeN" + sPRE_NUMBER + "[[:s:]]+[0-9]+(" + sPRE_NUMBER + ")?", rangeN(1, {"rangeN", "bin"})),
      rule("save" + kPrint, words({}, true)),
      rule("difftime", words()),
      endRule(),
      rule(kComment, words()),
  };
  return rules;
}

const std::vector<LineRule>& grRules() {
  static const std::vector<LineRule> rules = {
      rule(kComment, words()),
      rule("cf" + sPRE_NUMBER, words()),
      rule("difftime", words()),
      endRule(),
      rule("norm", words()),
      rule("print[pP]rm", words()),
      rule(kPlot, keyAndRest("plot", 4)),
      rule("range(" + sPRE_NUMBER + "){2}(" + sPRE_NUMBER + ")?", words({"range"})),
      rule("rangeN" + sPRE_NUMBER + "[[:s:]]+[0-9]+(" + sPRE_NUMBER + ")?", rangeN(2, {"rangeN"})),
      rule("wf[[:s:]]+(box|lorch)", words({"wf"})),
      rule("save" + kPrint, words({}, true)),
      rule(kThreads, words({"threads"})),
  };
  return rules;
}

const std::vector<LineRule>& diffRules() {
  static const std::vector<LineRule> rules = {
      rule(kComment, words()),
      endRule(),
      rule("difftime", words()),
      rule("dw" + sPRE_NUMBER, words({"dw"})),
      rule("fastsinc[[:s:]]+(yes|no)", words()),
      rule("ex(trapolate)?[[:s:]]+(yes|no)",
           [](BlockReading& block) {
             // "ex" is the short form: both store the full keyword.
             checkUnique(block, {"extrapolate"});
             // Element 1 of the split line is the yes or no the pattern requires.
             block.records.emplace_back("extrapolate", split(block.line, " ")[1]);
           }),
      rule("lambda" + sPRE_NUMBER, words({"lambda"})),
      rule("lambda[[:s:]]+(Ag|Co|Cr|Cu|Fe|Mo)", words({"lambda"})),
      rule("polarization[[:s:]]+(yes|no)", words()),
      rule("noiseSQ[[:s:]]+" + kDistribution + sPRE_NUMBER + sPRE_NUMBER, words()),
      rule("norm([[:s:]]+(yes|no))?", words()),
      rule("nosf[[:s:]]+(yes|no)", words()),
      rule(kPlot, keyAndRest("plot", 4)),
      rule("print[pP]rm", words()),
      rule("radiation[[:s:]]+(xray|neutron)", words({"radiation"})),
      rule("range(" + sPRE_NUMBER + "){3}([[:s:]]+(2th|Q))?", words({"range"})),
      rule("save" + kPrint, words({}, true)),
      rule("filesft" + kPrint, words({}, true)),
      rule(kThreads, words({"threads"})),
  };
  return rules;
}

void mergePdhBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo) {
  readInto(file, commands, line, lineNo, mergePdhRules());
}

void avePdhBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo) {
  readInto(file, commands, line, lineNo, avePdhRules());
}

void pdhBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo) {
  readInto(file, commands, line, lineNo, pdhRules());
}

void grBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo) {
  readInto(file, commands, line, lineNo, grRules());
}

void diffBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo) {
  readInto(file, commands, line, lineNo, diffRules());
}

}  // namespace Script
