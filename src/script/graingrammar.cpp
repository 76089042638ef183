// Grammar of the grain block and its ucp and csh sub-blocks.
#include "script/graingrammar.h"

#include <algorithm>
#include <iostream>

#include "script/blockgrammars.h"
#include "script/cparseabc.h"
#include "script/scriptanalyser.h"
#include "base/colormsg.h"

namespace Script {

namespace {

constexpr const char* kRadiusTwice = "ERROR: the size of grain was defined earlier";
constexpr const char* kNoFaults = "WARNING: number of stacking faults is equal to 0";
constexpr const char* kWrongVectors = "wrong number of translation vectors";
constexpr const char* kWrongBaseAtoms = "wrong number of base atoms";

const std::string kDistribution = "[[:s:]]+(uniform|normal|lognormal)";
const std::string kPrint = "[[:s:]]+[[:print:]]+";
// A value with or without leading blanks, or a ${name} variable after blanks; geometry poly ends
// with three of them.
const std::string kNumOrVar = "(" + sPRE_NUMBER_1 + "|[[:s:]]+" + sVAR + ")";
const std::string kSignedOrVar = "(" + sRE_NUMBER + "|[[:s:]]+" + sVAR + ")";

// hcpabc with an explicit expression: the record holds the expanded sequence.
void hcpabcExpression(BlockReading& block) {
  // An explicit sequence excludes hcpfillup and a second hcpabc. For "hcpabc 2(AB)" the record
  // gets abc and ABAB.
  checkUnique(block, {"hcpabc", "hcpfillup"});
  const std::string sequence = parseABC(split(block.line, " ")[1]);
  ClKeyValues record;
  record << "hcpabc"
         << "abc" << sequence;
  block.records.push_back(std::move(record));
}

// geometry poly: the parameters stay one text for the shape to read.
void geometryPoly(BlockReading& block) {
  checkUnique(block, {"geometry"});
  // The parameters start after "poly" and the blanks that follow it; a first
  // value written directly after the word is kept whole.
  const std::size_t after = block.line.find("poly") + 4;
  // For "geometry poly 1 2 3 4 5 6" poly starts at 9, `after` is 13 and the value is "1 2 3 4 5
  // 6".
  const std::size_t first = block.line.find_first_not_of(' ', after);
  ClKeyValues record;
  record << "geometry"
         << "poly" << (first == std::string::npos ? std::string() : block.line.substr(first));
  block.records.push_back(std::move(record));
}

void insfault(BlockReading& block) {
  // The line is recorded first; a third value of "0" only prints a warning and does not stop the
  // reading.
  appKeyValues(block.records, block.line);
  const auto& values = block.records.back().values;
  if (values.size() > 2 && values[2] == "0") std::cerr << kNoFaults;
}

void plainRadius(BlockReading& block) {
  // A second plain radius gets its own message; checkUnique also rejects a plain radius after a
  // distribution radius, whose record has the same key.
  if (block.radiusGiven) {
    std::cerr << kRadiusTwice << '\n';
    throw RES_DUPLICATE;
  }
  checkUnique(block, {"radius"});
  appKeyValues(block.records, block.line);
  block.radiusGiven = true;
}

// voids p, or voids a b for a uniform draw between a and b: a probability, so
// every value lies in [0, 1] and the bounds are in order.
void voids(BlockReading& block) {
  // The range checks come first, so "voids 0.6 0.4" throws RES_VOIDS for its reversed bounds even
  // when it repeats a voids line.
  const auto pieces = split(block.line, " ");
  const double first = std::stod(pieces[1]);
  if (first < 0.0 || first > 1.0) throw RES_VOIDS;
  if (pieces.size() > 2) {
    const double second = std::stod(pieces[2]);
    if (second < 0.0 || second > 1.0 || first > second) throw RES_VOIDS;
  }
  checkUnique(block, {"voids"});
  appKeyValues(block.records, block.line);
}

// The opening ucp or csh line is recorded, `reader` takes the sub-block's lines through the shared
// line and counter, and an end record closes it, so the grain records hold the sub-block between
// its keyword and end.
void subBlock(BlockReading& block, void (*reader)(std::istream&, CommandList*, std::string&, std::size_t&)) {
  appKeyValues(block.records, block.line);
  reader(block.file, &block.records, block.line, block.lineNo);
  appKey(block.records, "end");
}

}  // namespace

// Built once, on the first call; the first matching form wins, so "insfault random 5" gets the
// zero-fault check while "insfault random ${n}" falls to the next form. The distribution forms of
// lp and radius keep the line from position 3 or 7, just past "lp " or "radius ": "radius normal 3
// 0.5" gives radius with "normal 3 0.5".
const std::vector<LineRule>& grainRules() {
  static const std::vector<LineRule> rules = {
      rule(R"(atom[[:s:]]+\w+)", words({"atom", "atoms"})),
      rule(R"(atoms[[:s:]]+\w+[[:s:]]+\w+)", words({"atom", "atoms"})),
      rule("buildstyle[[:s:]]+(md|brav)", words({"buildstyle"})),
      rule(R"(charge[[:s:]]+\w+)" + sRE_NUMBER, words()),
      rule("disloc[[:s:]]+(dumbell|intdef)[[:s:]]+uniform" + sRE_NUMBER + sPRE_NUMBER + sPRE_NUMBER +
               "([[:s:]]+(x|y|z))?",
           words()),
      rule(R"(disperse[[:s:]]+((\*|\w+))" + sPRE_NUMBER + ")", words()),
      rule("geometry[[:s:]]+(sphere|cube|cylinder)", words({"geometry"})),
      rule("geometry[[:s:]]+(cubic|oct|dod)" + sPRE_NUMBER + "(" + sPRE_NUMBER + "){0,3}", words({"geometry"})),
      rule(R"(geometry[[:s:]]+poly([[:s:]]+rand\()" + sPRE_NUMBER_1 + "," + sPRE_NUMBER_1 + R"(\)|)" + sPRE_NUMBER_1 +
               "|[[:s:]]+" + sVAR + "){3}" + kNumOrVar + "{3}",
           geometryPoly),
      rule("hcpu" + sPRE_NUMBER, words({"hcpu"})),
      rule("hcpcs[[:s:]]+(circle|hex|rhomb)?", words({"hcpcs"})),
      rule(R"(hcpabc[[:s:]]+[0-9A-Ca-c\(\)]+)", hcpabcExpression),
      rule("hcpabc" + kDistribution + "(" + sPRE_NUMBER + "){2}[[:s:]]+(abc|ab|abac|abcacb|random)",
           words({"hcpabc", "hcpfillup"})),
      rule("hcpfillup[[:s:]]+(ABC|AB|ABAC|ABCACB)+([[:s:]]+[0-9]+)?", words({"hcpfillup", "hcpabc"})),
      rule("hcpsl([[:s:]]+(yes|no))?", words()),
      rule("hcpsurfA([[:s:]]+(yes|no|H))?", words({"hcpsurfA"})),
      rule("insfault([[:s:]]+random[[:s:]]+[[:d:]]+|([[:s:]][[:d:]]+))", insfault),
      rule("insfault[[:s:]]+random[[:s:]]+" + sVAR, words()),
      rule("lmpstyle[[:s:]]+(atomic|charge)", words({"lmpstyle"})),
      rule("lp(" + sPRE_NUMBER + "|[[:s:]]+" + sVAR + ")", words({"lp"})),
      rule("lp" + kDistribution + sPRE_NUMBER + sPRE_NUMBER, keyAndRest("lp", 3, {"lp"})),
      rule("mass[[:s:]]+[0-9]" + sPRE_NUMBER, words()),
      rule("numOfatomsTest[[:s:]]+(no|yes)?", words()),
      rule("print[pP]rm", words()),
      rule("open" + kPrint, words({}, true)),
      rule("radius(" + sPRE_NUMBER + "(lp)?|[[:s:]]+" + sVAR + "(lp)?)", plainRadius),
      rule("radius" + kDistribution + sPRE_NUMBER + sPRE_NUMBER, keyAndRest("radius", 7, {"radius"})),
      rule("replicate(" + sUINT_NUMBER + "|[[:s:]]+" + sVAR + "){3}", words({"replicate"})),
      rule("rescale(" + sPRE_NUMBER + ")", words({"rescale"})),
      rule("rescale(" + sPRE_NUMBER + "){3}", words({"rescale"})),
      rule("remove" + sUINT_NUMBER + sPRE_NUMBER + "(" + sPRE_NUMBER + ")?", words()),
      rule("save" + kPrint, words({}, true)),
      rule("threads[[:s:]]+[0-9]+", words({"threads"})),
      rule("saveHeader" + kPrint, words({}, true)),
      rule("struct[[:s:]]+(sc|bcc|fcc|hcp|zb|uo2|zb110|feni|uc)", words({"struct"})),
      rule("ucp", [](BlockReading& block) { subBlock(block, ucBlock); }),
      rule("voids" + sPRE_NUMBER + "(" + sPRE_NUMBER + ")?", voids),
      rule("csh", [](BlockReading& block) { subBlock(block, cshBlock); }),
      rule("comment[[:s:]]+[[:print:]]*", words()),
      endRule(),
  };
  return rules;
}

// The records reach `commands` only after the whole block was read, so a block that throws adds
// none of its own records.
void grainBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo) {
  readInto(file, commands, line, lineNo, grainRules());
}

// Vectors are vx, vy and vz; any other name starting with a capital is a base atom; each takes
// three signed values or variables.
const std::vector<LineRule>& ucpRules() {
  static const std::vector<LineRule> rules = {
      rule("v[xyz]" + kSignedOrVar + "{3}", words()),
      rule("[A-Z][[:w:]]*" + kSignedOrVar + "{3}", words()),
      endRule(),
  };
  return rules;
}

void ucBlock(std::istream& file, CommandList* records, std::string& line, std::size_t& lineNo) {
  // A block of its own, so the counts below see only this sub-block's records.
  BlockReading block{file, line, lineNo, {}};
  readBlock(block, ucpRules());
  // Base atoms start with a capital letter, so no base atom is counted as a vector.
  const auto count = [&block](const char* key) {
    return std::count(block.records.begin(), block.records.end(), std::string(key));
  };
  const auto vx = count("vx"), vy = count("vy"), vz = count("vz");
  // Each vector must appear exactly once; then three records in all means no base atom, while vx,
  // vy, vz and "Fe 0 0 0" make four and pass.
  if (vx != 1 || vy != 1 || vz != 1) {
    errMsg(kWrongVectors);
    throw RES_UC_VECTORS;
  }
  if (static_cast<std::size_t>(vx + vy + vz) == block.records.size()) {
    errMsg(kWrongBaseAtoms);
    throw RES_UC_ATOMS;
  }
  // Records reach the caller only after both checks pass.
  for (auto& record : block.records) records->push_back(std::move(record));
}

// Shells are two values, the second positive or inf, as "-1.5 2" or "0 inf", or rand forms such as
// "rand -1 1 rand 2 inf"; no uniqueness check applies, so any number of shells may be listed.
const std::vector<LineRule>& cshRules() {
  // A shell line is kept whole, as the record's only value.
  static const LineAction wholeLine = [](BlockReading& block) { block.records.emplace_back(block.line); };
  static const std::vector<LineRule> rules = {
      rule(sRE_NUMBER_1 + "(" + sPRE_NUMBER + "|[[:s:]]+inf)", wholeLine),
      rule("rand(" + sRE_NUMBER + "){2}[[:s:]]+rand" + sPRE_NUMBER + "(" + sPRE_NUMBER + "|[[:s:]]+inf)", wholeLine),
      endRule(),
  };
  return rules;
}

void cshBlock(std::istream& file, CommandList* records, std::string& line, std::size_t& lineNo) {
  readInto(file, records, line, lineNo, cshRules());
}

}  // namespace Script
