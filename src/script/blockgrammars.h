// Block grammars of the calculator blocks (pdh, diff, gr, avepdh, mergepdh):
// the pattern pieces, the frame every block parser follows and the parsers.
#pragma once
#include <cstddef>
#include <functional>
#include <istream>
#include <regex>
#include <string>
#include <vector>

#include "base/clkeyvalues.h"

namespace Script {

// Pieces the block patterns are made of.
inline const std::string sVAR = R"(\$\{\w+\})";
inline const std::string sUINT_NUMBER = "[[:s:]]+[0-9]+";
inline const std::string sPRE_NUMBER = "[[:s:]]+[0-9]+[.]?[0-9]*([eE][-+]?[0-9]+)?";
inline const std::string sPRE_NUMBER_1 = "[[:s:]]*[0-9]+[.]?[0-9]*([eE][-+]?[0-9]+)?";
inline const std::string sRE_NUMBER = "[[:s:]]+[+-]?[0-9]+[.]?[0-9]*([eE][-+]?[0-9]+)?";
inline const std::string sRE_NUMBER_1 = "[[:s:]]*[+-]?[0-9]+[.]?[0-9]*([eE][-+]?[0-9]+)?";

// A pattern of the script grammar, matched against whole lines.
std::regex linePattern(const std::string& pattern);
bool matchesLine(const std::string& line, const std::regex& pattern);

// A block being read: where its lines come from and the records made so far.
struct BlockReading {
  std::istream& file;
  std::string& line;  // the line last read, as trimmed and with tabs replaced
  std::size_t& lineNo;
  CommandList records;       // this block's records only
  bool radiusGiven = false;  // grain blocks: a plain radius line was read
};

using LineAction = std::function<void(BlockReading&)>;

// One line form of a block: the pattern the whole line must match and what
// the line becomes; a form without action ends the block.
struct LineRule {
  std::regex pattern;
  LineAction action;
  std::string keyword;  // the word the line starts with; empty when it starts with a value
};

// The word a line of `pattern` starts with, as a script writes it: the
// letters before the first pattern piece, an optional tail written out
// ("ex(trapolate)?" gives "extrapolate") and a letter of either case as its
// capital ("print[pP]rm" gives "printPrm").
std::string leadingKeyword(const std::string& pattern);

LineRule rule(const std::string& pattern, LineAction action);
LineRule endRule();

// The line as its words, after `unique` keys were checked absent and, with
// `braces`, the braces of the line were checked.
LineAction words(std::vector<std::string> unique = {}, bool braces = false);
// {key, the line from position `from` on}.
LineAction keyAndRest(std::string key, std::size_t from, std::vector<std::string> unique = {}, bool braces = false);

// Reads lines of a block until its "end" line or the end of the file,
// applying the first rule whose pattern matches each line; throws Result 5
// for a line no rule accepts.
void readBlock(BlockReading& block, const std::vector<LineRule>& rules);
// readBlock on a fresh block, then its records appended to `commands`.
void readInto(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo,
              const std::vector<LineRule>& rules);
// Throws Result 6 when one of the `unique` keys already has a record in the block.
void checkUnique(const BlockReading& block, const std::vector<std::string>& unique);

// The line forms of each block, in the order they are tried.
const std::vector<LineRule>& mergePdhRules();
const std::vector<LineRule>& avePdhRules();
const std::vector<LineRule>& pdhRules();
const std::vector<LineRule>& grRules();
const std::vector<LineRule>& diffRules();

void mergePdhBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);
void avePdhBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);
void pdhBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);
void grBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);
void diffBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);

}  // namespace Script
