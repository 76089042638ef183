// The script parser: reads a script line by line, checks every line against
// the grammar and turns it into records of the command list.
#pragma once
#include <cstddef>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "base/clkeyvalues.h"

namespace Script {

// Reasons a script is refused; thrown by value and reported with the line.
enum Result : int {
  RES_OK = 0,
  RES_FOR = 2,
  RES_FORMAT = 5,
  RES_DUPLICATE = 6,
  RES_ABC = 7,
  RES_VOIDS = 8,
  RES_UNKNOWN_VAR = 9,
  RES_MATH = 11,
  RES_BRACES = 12,
  RES_RANGEN = 13,
  RES_STEP0 = 14,
  RES_FOR_BOUNDS = 15,
  RES_UC_VECTORS = 16,
  RES_UC_ATOMS = 17,
  RES_EXIT_INSIDE = 18,
};

// Thrown by replaceVars when a "$" is left after expansion.
enum ResultRepVar : int { REPVAR_UNKNOWN = 2 };

// Parses the script; returns 0 at the end of the file or "exit", 10 at an
// "end"/"endfor" line that closes a loop and 3 after an error report. At the
// top level (no loop variable in `variables`) such a line closes nothing and
// is reported like any other line the grammar refuses.
int scriptParsing(std::istream& file, std::size_t& lineNo, std::vector<ClKeyValues>* commands,
                  std::vector<ClKeyValues>* variables);

// Replaces every "${name}" in `text` by the variable's value. Returns 0 when
// the text holds no "$", 1 otherwise; throws ResultRepVar when one is left.
int replaceVars(const std::vector<ClKeyValues>* variables, std::string& text);

// Throws Result 6 when a record of `list` has the key `key`.
void testDuplicate(const std::vector<ClKeyValues>& list, const std::string& key);

// Checks that the braces of variable references in a text pair; throws Result 12.
void testVariables(const std::string* text);

// Reads a loop header (`line`) and its body into the command list; throws Result.
void forBlock(std::istream& file, std::size_t& lineNo, std::vector<ClKeyValues>* commands, std::string& line,
              std::vector<ClKeyValues>* variables);

// The line frame shared by the parser and every block grammar: reads lines
// until one carries something (trimmed, neither empty nor a comment) and
// leaves it in `line` with tabs and other white space turned into blanks,
// counting every line read. False at the end of the file.
bool nextScriptLine(std::istream& file, std::string& line, std::size_t& lineNo);

// The words the lines of a part of the script start with: "" for the top
// level, or a block's keyword (grain, pdh, diff, gr, avepdh, mergepdh) or a
// grain sub-block's (ucp, csh). Line forms that start with a value or a name
// (a definition, a shell of csh) give no word; a block's "end" is left out.
std::vector<std::string> grammarKeywords(const std::string& part);

// The text the parser's report prints for a reason a script is refused.
std::string resultText(int result);

}  // namespace Script
