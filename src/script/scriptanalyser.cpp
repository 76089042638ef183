// Script parser: the line frame, the top-level statements, variable
// definitions, for loops, the brace check, the error report and variable expansion.
#include "script/scriptanalyser.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <regex>
#include <utility>

#include "script/blockgrammars.h"
#include "script/graingrammar.h"
#include "base/colormsg.h"

namespace Script {

namespace {

// Texts of the parser's messages.
constexpr const char* kReportLine = " Error, line: ";
constexpr const char* kReportCommand = ", command: ";
constexpr const char* kReportSeparator = " ::: ";
constexpr const char* kUnknownCode = "  unknown  code";
constexpr const char* kRegexFailure = "ERROR: regular expression failure, code: ";
constexpr const char* kRegexHelp = "\t see: https://cplusplus.com/reference/regex/regex_error/";
constexpr const char* kIllegalLoop = " illegal loop parameters  ";
constexpr const char* kMisplacedEnd = " ERROR: misplaced END";
constexpr const char* kLoopsTooDeep = " ERROR: loops nested deeper than ";
constexpr const char* kOpenBrace = "ERROR: unbalanced paranthesis {";
constexpr const char* kCloseBrace = "ERROR: unbalanced paranthesis }";

constexpr const char* kWhitespace = " \t\n\v\f\r";

enum LevelEnd : int { LEVEL_DONE = 0, LEVEL_ERROR = 3, LEVEL_END = 10 };

// Every loop body is read, and later run, one call level deeper; far beyond
// any real script, a deeper nesting would exhaust the stack.
constexpr std::size_t kMaxLoopDepth = 1000;

// One statement form of the top level: the whole line must match `pattern`.
struct Statement {
  std::regex pattern;
  std::function<void(std::istream&, std::size_t&, CommandList*, std::string&, CommandList*)> action;
  std::string keyword;  // as LineRule::keyword
};

// A statement form whose action is given with its pattern.
Statement statement(const std::string& pattern,
                    std::function<void(std::istream&, std::size_t&, CommandList*, std::string&, CommandList*)> action) {
  return {linePattern(pattern), std::move(action), leadingKeyword(pattern)};
}

using BlockParser = void (*)(std::istream&, CommandList*, std::string&, std::size_t&);

Statement blockStatement(const char* keyword, BlockParser parser) {
  return statement(keyword, [keyword, parser](std::istream& file, std::size_t& lineNo, CommandList* commands,
                                              std::string& line, CommandList*) {
    appKey(*commands, keyword);
    parser(file, commands, line, lineNo);
    appKey(*commands, "end");
  });
}

// A statement that becomes the record of its words, after the brace check with `braces`.
Statement wordsStatement(const std::string& pattern, bool braces) {
  return statement(pattern,
                   [braces](std::istream&, std::size_t&, CommandList* commands, std::string& line, CommandList*) {
                     if (braces) testVariables(&line);
                     appKeyValues(*commands, line);
                   });
}

// A statement of one word that becomes the record of that word.
Statement keyStatement(const char* key) {
  return statement(key, [key](std::istream&, std::size_t&, CommandList* commands, std::string&, CommandList*) {
    appKey(*commands, key);
  });
}

// Name and value of a definition "name = value": the value starts after the
// first "=" and the white space that follows it.
void splitDefinition(const std::string& line, std::string& name, std::string& value) {
  const std::size_t eq = line.find('=');
  std::size_t nameEnd = 0;
  while (nameEnd < eq && (std::isalnum(static_cast<unsigned char>(line[nameEnd])) || line[nameEnd] == '_')) ++nameEnd;
  name = line.substr(0, nameEnd);
  const std::size_t valueStart = line.find_first_not_of(kWhitespace, eq + 1);
  value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
}

const std::vector<Statement>& statements() {
  static const std::vector<Statement> table = {
      blockStatement("avepdh", avePdhBlock),
      blockStatement("mergepdh", mergePdhBlock),
      blockStatement("grain", grainBlock),
      blockStatement("pdh", pdhBlock),
      blockStatement("diff", diffBlock),
      blockStatement("gr", grBlock),
      wordsStatement("system([[:s:]]+[[:print:]]+)+", true),
      statement(R"(for[[:s:]]+\w+=[[:print:]]+)",
                [](std::istream& file, std::size_t& lineNo, CommandList* commands, std::string& line,
                   CommandList* variables) {
                  forBlock(file, lineNo, commands, line, variables);
                  appKey(*commands, "end");
                }),
      keyStatement("break"),
      statement("breakIfSNA[[:s:]]+(no|yes)?",
                [](std::istream&, std::size_t&, CommandList* commands, std::string& line, CommandList*) {
                  const auto pieces = split(line, " ");
                  if (pieces.size() > 1 && pieces[1] == "yes") appKey(*commands, "break");
                }),
      wordsStatement("cast2int[[:s:]]+[[:print:]]+", true),
      // Print items other than a variable are shown as written, so their braces need not pair.
      wordsStatement("print([[:s:]]+[[:print:]]+)+", false),
      keyStatement("clearSNA"),
      statement(R"(\w+[[:s:]]*=[[:s:]]*"[[:print:]]+")",
                [](std::istream&, std::size_t&, CommandList* commands, std::string& line, CommandList*) {
                  std::string name, value;
                  splitDefinition(line, name, value);
                  const std::string text = value.substr(1, value.size() - 2);
                  testVariables(&text);
                  ClKeyValues record;
                  record << "$var_lit" << name << text;
                  commands->push_back(std::move(record));
                }),
      statement(R"(\w+[[:s:]]*=[[:s:]]*[[:print:]]+)",
                [](std::istream&, std::size_t&, CommandList* commands, std::string& line, CommandList*) {
                  std::string name, value;
                  splitDefinition(line, name, value);
                  testVariables(&value);
                  ClKeyValues record;
                  record << "$var_math" << name << value;
                  commands->push_back(std::move(record));
                }),
      keyStatement("printvars"),
  };
  return table;
}

void trim(std::string& line) {
  line.erase(line.find_last_not_of(kWhitespace) + 1);
  line.erase(0, line.find_first_not_of(kWhitespace));
}

}  // namespace

std::regex linePattern(const std::string& pattern) {
  // libstdc++ matches depth-first by default, recursing once per character of
  // the line and backtracking without bound; a long line then overflows the
  // stack. Its breadth-first matcher needs no such recursion and runs in time
  // proportional to the line. The grammar has no back-references, so both
  // matchers accept the same lines.
#ifdef __GLIBCXX__
  return std::regex(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
#else
  return std::regex(pattern, std::regex::ECMAScript);
#endif
}

bool matchesLine(const std::string& line, const std::regex& pattern) { return std::regex_match(line, pattern); }

bool nextScriptLine(std::istream& file, std::string& line, std::size_t& lineNo) {
  // A read that finds nothing is no line: the counter keeps the number of the
  // last line that was read.
  while (std::getline(file, line)) {
    ++lineNo;
    trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    // Patterns take any white space as a separator while records are cut at
    // blanks, so every white space character becomes a blank.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; },
        ' ');
    return true;
  }
  line.clear();
  return false;
}

std::vector<std::string> grammarKeywords(const std::string& part) {
  std::vector<std::string> words;
  const auto add = [&words](const std::string& word) {
    if (!word.empty() && word != "end" && std::find(words.begin(), words.end(), word) == words.end())
      words.push_back(word);
  };
  if (part.empty()) {
    // "end", "endfor" and "exit" are read before the statement forms.
    for (const char* word : {"end", "endfor", "exit"}) words.emplace_back(word);
    for (const auto& s : statements()) add(s.keyword);
    return words;
  }
  const std::pair<const char*, const std::vector<LineRule>& (*)()> blocks[] = {
      {"grain", grainRules},   {"pdh", pdhRules},           {"diff", diffRules}, {"gr", grRules},
      {"avepdh", avePdhRules}, {"mergepdh", mergePdhRules}, {"ucp", ucpRules},   {"csh", cshRules},
  };
  for (const auto& [name, rules] : blocks)
    if (part == name)
      for (const auto& r : rules()) add(r.keyword);
  return words;
}

std::string resultText(int result) {
  switch (result) {
    case RES_FORMAT: return "wrong format, misplaced or unknown command";
    case RES_DUPLICATE: return "duplication or ambiguity has been found";
    case RES_ABC: return "incorrect expression ";
    case RES_RANGEN: return "argument must be greater than 0";
    case RES_EXIT_INSIDE: return "exit cannot stand inside a loop or a block; write it at the top level of the script";
    default: return kUnknownCode + std::to_string(result);
  }
}

int scriptParsing(std::istream& file, std::size_t& lineNo, std::vector<ClKeyValues>* commands,
                  std::vector<ClKeyValues>* variables) {
  std::string line;
  try {
    while (nextScriptLine(file, line, lineNo)) {
      if (line == "end" || line == "endfor") {
        // The variable list holds one variable per loop around this line, so
        // an empty one means the top level, where no loop or block is open
        // for this line to close.
        if (variables == nullptr || variables->empty()) throw RES_FORMAT;
        return LEVEL_END;
      }
      if (line == "exit") {
        // Inside a loop body "exit" would end the reading with the loop still open.
        if (variables != nullptr && !variables->empty()) throw RES_EXIT_INSIDE;
        return LEVEL_DONE;
      }
      const auto& table = statements();
      const auto hit = std::find_if(table.begin(), table.end(),
                                    [&line](const Statement& s) { return matchesLine(line, s.pattern); });
      if (hit == table.end()) throw RES_FORMAT;
      hit->action(file, lineNo, commands, line, variables);
    }
    return LEVEL_DONE;
  } catch (Result r) {
    std::cerr << kReportLine << lineNo << kReportCommand << line << kReportSeparator << resultText(r) << '\n';
  } catch (const std::regex_error& e) {
    std::cerr << kRegexFailure << static_cast<int>(e.code()) << '\n' << kRegexHelp << '\n';
  } catch (...) {
    std::cerr << kReportLine << lineNo << kReportCommand << line << ':';
  }
  return LEVEL_ERROR;
}

void forBlock(std::istream& file, std::size_t& lineNo, std::vector<ClKeyValues>* commands, std::string& line,
              std::vector<ClKeyValues>* variables) {
  static const std::regex range = linePattern(R"(([-]?[[:d:]]+|\$\{\w+\})(:([-]?[[:d:]]+|\$\{\w+\})){1,2})");
  const auto pieces = split(line, " ");
  const std::string loopText = pieces.size() > 1 ? pieces[1] : std::string();
  const std::size_t eq = loopText.find('=');
  const std::string name = loopText.substr(0, eq);
  const std::string loopRange = eq == std::string::npos ? std::string() : loopText.substr(eq + 1);
  if (loopRange.empty() || !matchesLine(loopRange, range)) {
    std::cerr << "Error, " << lineNo << kIllegalLoop << '\n';
    throw RES_FOR;
  }
  if (std::find(variables->begin(), variables->end(), name) != variables->end()) throw RES_DUPLICATE;
  // While the script is read, the list holds one variable per enclosing loop.
  if (variables->size() >= kMaxLoopDepth) {
    std::cerr << kLoopsTooDeep << kMaxLoopDepth << '\n';
    throw RES_FOR;
  }

  // The loop variable is known only while its body is read, also when the body fails.
  const std::size_t outerCount = variables->size();
  struct Restore {
    std::vector<ClKeyValues>* list;
    std::size_t size;
    ~Restore() { list->resize(size); }
  } restore{variables, outerCount};
  variables->emplace_back(name, loopRange);

  appKeyValues(*commands, line);
  if (scriptParsing(file, lineNo, commands, variables) != LEVEL_END) {
    std::cerr << kMisplacedEnd << '\n';
    throw RES_FOR;
  }
}

void testDuplicate(const std::vector<ClKeyValues>& list, const std::string& key) {
  if (std::find(list.begin(), list.end(), key) != list.end()) throw RES_DUPLICATE;
}

void testVariables(const std::string* text) {
  bool open = false;
  for (char c : *text) {
    if (c == '{') {
      if (open) {
        std::cerr << kOpenBrace << '\n';
        throw RES_BRACES;
      }
      open = true;
    } else if (c == '}') {
      if (!open) {
        std::cerr << kCloseBrace << '\n';
        throw RES_BRACES;
      }
      open = false;
    }
  }
}

int replaceVars(const std::vector<ClKeyValues>* variables, std::string& text) {
  if (text.find('$') == std::string::npos) return 0;
  for (const auto& var : *variables) {
    if (var.values.size() < 2) continue;
    const std::string ref = "${" + var.values[0] + "}";
    const std::string& value = var.values[1];
    for (std::size_t pos = text.find(ref); pos != std::string::npos; pos = text.find(ref, pos + value.size()))
      text.replace(pos, ref.size(), value);
  }
  if (text.find('$') != std::string::npos) {
    errMsg(text);
    throw REPVAR_UNKNOWN;
  }
  return 1;
}

}  // namespace Script
