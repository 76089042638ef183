// The grain model (reset, queries) and the grain block: its records, the
// end-of-block sequence and the report of its errors.
#include "grain/nanograin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "grain/crandom.h"
#include "grain/csupersphere.h"
#include "script/blockframe.h"
#include "script/scriptanalyser.h"
#include "base/elements.h"

namespace NanoGrain {

// Each atomAt call takes the next id from this counter; resetPrms sets it back to 0, so the ids of
// every grain block count up from 0.
std::size_t StAtom::idIterator = 0;
// Shared by all grains and all blocks and never cleared by resetPrms, so the atom-count test of
// numOfatomsTest sees the counts of every earlier grain saved under that test.
std::vector<std::size_t> StNanoGrain::savedNumOfAtoms;

// r2 is filled in here from the coordinates, so callers that move the atom later must recompute
// it, as the modifications do.
StAtom atomAt(double x, double y, double z, std::size_t type) {
  StAtom a;
  a.x = x;
  a.y = y;
  a.z = z;
  a.r2 = x * x + y * y + z * z;
  a.id = StAtom::idIterator++;
  a.typeIndex = type;
  return a;
}

// A status with no entry here gives an empty text, which parseCommands then replaces by the
// unknown-status message and the number.
const char* statusText(int status) {
  switch (status) {
    case ST_FILE: return msg::fileNotOpened;
    case ST_STREAM: return msg::xyzNoHeader;
    case ST_FORMAT: return msg::wrongFormat;
    case ST_NO_LP: return msg::unknownLp;
    case ST_NO_RADIUS: return msg::unknownRadius;
    case ST_NO_GEOMETRY: return msg::noGeometry;
    case ST_NO_ATOM_TYPES: return msg::unknownAtomTypes;
    case ST_NO_ATOMS: return msg::noAtoms;
    case ST_EMPTY_HCP: return msg::emptyHcp;
    case ST_HCP_CYLINDER: return msg::hcpCylinderNoCount;
    case ST_HCP_GEOMETRY: return msg::hcpFillupGeometry;
    case ST_DISP_TYPE: return msg::disperseTypeMissing;
    case ST_RANDOM_LP: return msg::randomLpNotPositive;
    case ST_RANDOM_RADIUS: return msg::randomRadiusNotPositive;
    default: return "";
  }
}

StNanoGrain::StNanoGrain() = default;
// resetPrms deletes and nulls shape as well, so a grain that runs several blocks never frees the
// same shape twice.
StNanoGrain::~StNanoGrain() { delete shape; }

// Called by parseCommands at the start of each block, so no setting of an earlier block carries
// over; the defaults set here (lmpstyle "atomic", hcpu "0.75", hcpcs "circle", threads "2", hcpsl
// on, hcpsurfA 1) are what a block gets when it leaves a key out.
void StNanoGrain::resetPrms() {
  coreShells.shells.clear();
  unitCell.vectors.clear();
  unitCell.baseAtoms.clear();
  faultMode = 0;
  hcpsurfA = 1;
  faultPositions.clear();
  replicate.clear();
  fillupPattern.clear();
  faultCount.clear();
  printParams = false;
  delete shape;
  shape = nullptr;
  // The header shows "0" removed atoms when voids never runs; clear() resets the stream's state
  // flags together with its text.
  atomsRemoved.str("0");
  atomsRemoved.clear();
  radius.clear();
  lp.clear();
  lpUsed = 0;
  typeMasses.clear();
  rescaleFactors.clear();
  voidsProbability.clear();
  geometry.clear();
  geometryParams.clear();
  lmpstyle = "atomic";
  disloc.clear();
  hcpu = "0.75";
  hcpcs = "circle";
  hcpabc.clear();
  atomTypes.clear();
  atomsPerType.clear();
  dispFactors.clear();
  inputFile.clear();
  headerFile.clear();
  saveFiles.clear();
  comment.clear();
  remove.clear();
  threads = "2";
  // Give the memory of a large grain back rather than keep it for the next block.
  std::vector<StAtom>().swap(atoms);
  disperse = false;
  hcpsl = true;
  numOfatomsTest = false;
  snaHit = false;
  StAtom::idIterator = 0;
}

// True only for exactly one blank-free word that stod reads to its end and that is finite: "3x"
// stops after one of two characters, "inf" parses but is not finite, "1e400" makes stod throw
// out_of_range and "x" invalid_argument, and both are caught here, so each of these gives false.
bool finiteNumber(const std::string& text, double& value) {
  const auto words = split(text, " \t");
  if (words.size() != 1) return false;
  try {
    std::size_t used = 0;
    value = std::stod(words[0], &used);
    return used == words[0].size() && std::isfinite(value);
  } catch (const std::exception&) {
    return false;
  }
}

bool StNanoGrain::testSavedNumOfAtoms(std::size_t n) const {
  return std::find(savedNumOfAtoms.begin(), savedNumOfAtoms.end(), n) != savedNumOfAtoms.end();
}

// Compares squared radii and takes one square root at the end; a grain without atoms gets maxR 0.
void StNanoGrain::findMaxR() {
  double largest = 0;
  for (const auto& a : atoms)
    if (a.r2 > largest) largest = a.r2;
  maxR = std::sqrt(largest);
}

int StNanoGrain::findAtomName(const std::string& name) const {
  for (std::size_t i = 0; i < atomTypes.size(); ++i)
    if (atomTypes[i].name == name) return static_cast<int>(i);
  return -1;
}

// Sorts by type index, not by name: indices 1, 0, 1 give start counts 0, 1, 2, then offsets 0, 1,
// so the type-0 atom goes to place 0 and the two type-1 atoms to places 1 and 2 in their old
// order.
void StNanoGrain::sortAtomsByName() {
  // A counting sort: linear in the atom count, and atoms of one type keep their order.
  std::size_t types = 0;
  for (const auto& a : atoms) types = std::max(types, a.typeIndex + 1);
  std::vector<std::size_t> start(types + 1, 0);
  for (const auto& a : atoms) ++start[a.typeIndex + 1];
  for (std::size_t t = 1; t <= types; ++t) start[t] += start[t - 1];
  std::vector<StAtom> sorted(atoms.size());
  for (auto& a : atoms) sorted[start[a.typeIndex]++] = std::move(a);
  atoms.swap(sorted);
}

void StNanoGrain::dispParameters() { std::cout << msg::parametersTitle << "\n" << *this; }

// ---------------------------------------------------------------------------
// The grain block.

namespace {

// Value `i` of a record; a record that lacks it is refused rather than read past its end.
const std::string& value(const ClKeyValues& record, std::size_t i) {
  // Reading a missing value ends the block with the whole record in the message instead of an
  // index error.
  if (i >= record.values.size()) {
    std::ostringstream text;
    text << msg::missingValue << record;
    throw GrainError{text.str()};
  }
  return record.values[i];
}

// Values from index `from` on, joined; a record with no values there gives an empty string.
std::string joinedValues(const ClKeyValues& record, std::size_t from, const char* separator) {
  std::string text;
  for (std::size_t i = from; i < record.values.size(); ++i) {
    if (i > from) text += separator;
    text += record.values[i];
  }
  return text;
}

// Any other text goes to stod: a word that is no number throws invalid_argument, which
// parseCommands reports under its catch-all, and one out of range is reported as out of range.
double shellRadius(const std::string& text) {
  return text == "inf" ? std::numeric_limits<double>::infinity() : std::stod(text);
}

// A `mass` record {"mass", type number, mass}: types are numbered from 1, as
// the LAMMPS file numbers them; a later record for the same type replaces an
// earlier one. Whether the type exists is known only once the grain has its
// types, so that is checked at the end of the block.
void storeMass(StNanoGrain& g, const ClKeyValues& r) {
  // from_chars into an unsigned number refuses a sign, and the end check refuses trailing text
  // such as "2x"; type 0 is refused because types count from 1.
  const std::string& type = value(r, 1);
  const std::string& mass = value(r, 2);
  std::size_t number = 0;
  const auto [end, ec] = std::from_chars(type.data(), type.data() + type.size(), number);
  if (ec != std::errc() || end != type.data() + type.size() || number == 0)
    throw GrainError{msg::massBadType + joinedValues(r, 0, " ")};
  double m = 0;
  // LAMMPS refuses a mass that is not positive, so such a file is never written.
  if (!finiteNumber(mass, m) || !(m > 0)) throw GrainError{msg::massNotPositive + joinedValues(r, 0, " ")};
  // Stored under number - 1 as the text given, so "mass 2 12.0" sets key 1; finishBlock compares
  // the largest key with the final type count.
  g.typeMasses[number - 1] = mass;
}

std::string expanded(const StNanoGrain& g, std::string text) {
  // Works on a copy, so the record itself keeps its variable names.
  Script::replaceVars(Script::variablesOrNone(g.vars), text);
  return text;
}

// The index of the "end" record of the (sub-)block whose records start at `index`.
std::size_t findEnd(const std::vector<ClKeyValues>& commands, std::size_t index) {
  while (index < commands.size() && !(commands[index] == "end")) ++index;
  // A block with no "end" record is refused rather than read to the end of the script.
  if (index >= commands.size()) throw GrainError{msg::noBlockEnd};
  return index;
}

// One core-shell line: "p R" or "rand p1 p2 rand R1 R2".
StNanoGrain::CShells::shell shellOfLine(const std::string& line);

// The core-shell sub-block: one shell per line, then the closing shell.
std::size_t readShells(StNanoGrain& g, const CommandList& commands, std::size_t index) {
  // Returns the index of the sub-block's "end" so the record reader goes on after it.
  const std::size_t end = findEnd(commands, index + 1);
  for (std::size_t i = index + 1; i < end; ++i) g.coreShells.shells.push_back(shellOfLine(value(commands[i], 0)));
  // The closing shell "0 inf" has factor 1 and an infinite outer radius, so every radius beyond
  // the given shells falls in it and checkShells accepts any finite radii before it.
  g.coreShells.shells.push_back(shellOfLine("0 inf"));
  return end;
}

// The unit-cell sub-block: translation vectors (keys vx, vy, vz) and base atoms.
std::size_t readUnitCell(StNanoGrain& g, const CommandList& commands, std::size_t index) {
  // All three vectors start at zero, so an axis the sub-block leaves out stays a zero vector.
  const std::size_t end = findEnd(commands, index + 1);
  g.unitCell.vectors.assign(3, StVector{});
  for (std::size_t i = index + 1; i < end; ++i) {
    const ClKeyValues& line = commands[i];
    double v[3];
    // Every line needs three numbers after its name, each expanded for variables first; stod
    // throws on a word that is no number.
    for (std::size_t k = 0; k < 3; ++k) v[k] = std::stod(expanded(g, value(line, k + 1)));
    const std::string& name = line.values[0];
    // Names starting with 'v' must be exactly vx, vy or vz ("v" alone looks up '?', which is not
    // found); any other name is a base atom with type index 0.
    if (name[0] == 'v') {
      const auto axis = std::string("xyz").find(name.size() == 2 ? name[1] : '?');
      if (axis == std::string::npos) throw GrainError{msg::badVectorKey + name};
      g.unitCell.vectors[axis] = {v[0], v[1], v[2]};
    } else {
      g.unitCell.baseAtoms.push_back({v[0], v[1], v[2], name, 0});
    }
  }
  return end;
}

using Key = Script::BlockKey<StNanoGrain>;
constexpr auto exact = Script::KeyMatch::exact;

// Settings records: each key stores what its record says in the grain.
const std::vector<Key>& grainKeys() {
  // Built once on first use and shared by every later block.
  static const std::vector<Key> keys = {
      {"csh", exact, nullptr, readShells},
      {"ucp", exact, nullptr, readUnitCell},
      {"atom", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.addAtomName(value(r, 1)); }},
      {"atoms", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // Called only to refuse a record without any name; the loop then reads every value.
         value(r, 1);
         for (std::size_t i = 1; i < r.values.size(); ++i) g.addAtomName(r.values[i]);
       }},
      {"charge", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         const std::string& name = value(r, 1);
         const std::string& q = value(r, 2);
         g.lmpstyle = "charge";
         int t = g.findAtomName(name);
         if (t < 0) {
           g.addAtomName(name);
           t = static_cast<int>(g.atomTypes.size()) - 1;
         }
         g.atomTypes[static_cast<std::size_t>(t)].charge = q;
       }},
      {"disloc", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // Each disloc record adds its words, each after a blank, to what earlier records gave.
         value(r, 1);
         for (std::size_t i = 1; i < r.values.size(); ++i) g.disloc += " " + r.values[i];
       }},
      {"disperse", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         g.dispFactors.push_back({value(r, 1), value(r, 2)});
         g.disperse = true;
       }},
      {"geometry", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         g.geometry = value(r, 1);
         for (std::size_t i = 2; i < r.values.size(); ++i) g.geometryParams += " " + expanded(g, r.values[i]);
       }},
      {"lp", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.lp = expanded(g, value(r, 1)); }},
      {"lmpstyle", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.lmpstyle = value(r, 1); }},
      {"mass", exact, storeMass},
      {"hcpabc", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // "hcpabc abc X" sets the sequence outright; any other record appends its words, each
         // after a blank, to the sequence so far.
         if (value(r, 1) == "abc") {
           g.hcpabc = value(r, 2);
           return;
         }
         for (std::size_t i = 1; i < r.values.size(); ++i) g.hcpabc += " " + r.values[i];
       }},
      {"hcpu", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.hcpu = value(r, 1); }},
      {"hcpcs", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.hcpcs = value(r, 1); }},
      {"hcpfillup", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         g.fillupPattern = value(r, 1);
         g.fillupCount = r.values.size() > 2 ? r.values[2] : std::string();
       }},
      {"hcpsl", exact,
       [](StNanoGrain& g, const ClKeyValues& r) { g.hcpsl = r.values.size() < 2 || r.values[1] == "yes"; }},
      {"insfault", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // "random" takes a count that may be a variable; any other first value is kept as given
         // in faultCount with mode 2, read unexpanded.
         if (value(r, 1) == "random") {
           g.faultMode = 1;
           g.faultCount = expanded(g, value(r, 2));
         } else {
           g.faultMode = 2;
           g.faultCount = r.values[1];
         }
       }},
      {"numOfatomsTest", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.numOfatomsTest = value(r, 1) == "yes"; }},
      {"open", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.inputFile = expanded(g, value(r, 1)); }},
      {"printPrm", exact, [](StNanoGrain& g, const ClKeyValues&) { g.printParams = true; }},
      {"printprm", exact, [](StNanoGrain& g, const ClKeyValues&) { g.printParams = true; }},
      {"radius", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.radius = expanded(g, value(r, 1)); }},
      {"replicate", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // Checks that three values exist, so the loop below may read values 1 to 3 directly; a
         // later record replaces an earlier one.
         value(r, 3);
         g.replicate.clear();
         for (std::size_t i = 1; i <= 3; ++i) g.replicate.push_back(expanded(g, r.values[i]));
       }},
      {"rescale", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         value(r, 1);
         g.rescaleFactors = joinedValues(r, 1, " ");
       }},
      {"remove", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // Needs at least a count and a bond length here; removeSetting checks the words and their
         // ranges at the end of the block.
         value(r, 2);
         g.remove = joinedValues(r, 1, " ");
       }},
      {"save", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.saveFiles.push_back(expanded(g, value(r, 1))); }},
      {"saveHeader", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.headerFile = expanded(g, value(r, 1)); }},
      {"struct", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.structure = value(r, 1); }},
      {"hcpsurfA", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // No value or "yes" gives 0, "H" gives 2 and any other word 1.
         if (r.values.size() < 2 || r.values[1] == "yes") g.hcpsurfA = 0;
         else if (r.values[1] == "H") g.hcpsurfA = 2;
         else g.hcpsurfA = 1;
       }},
      {"threads", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         // The thread count is checked against the script limit when the record is read, and again
         // as a number by removeAtoms.
         if (!Script::threadsWithinLimit(value(r, 1))) throw GrainError{" " + Script::threadLimitText(r.values[1])};
         g.threads = r.values[1];
       }},
      {"voids", exact,
       [](StNanoGrain& g, const ClKeyValues& r) {
         value(r, 1);
         g.voidsProbability = joinedValues(r, 1, " ");
       }},
      // A comment of several words arrives as several values; the header shows them all.
      {"comment", exact, [](StNanoGrain& g, const ClKeyValues& r) { g.comment = joinedValues(r, 1, " "); }},
  };
  return keys;
}

// "5 10" gives factor 1 + 5 / 100 = 1.05 out to radius 10; the rand form draws the radius from R1
// to R2 and then the strain from p1 to p2.
StNanoGrain::CShells::shell shellOfLine(const std::string& line) {
  const auto w = split(line, " ");
  if (w.size() == 2) return {1 + std::stod(w[0]) / 100, shellRadius(w[1])};
  if (w.size() == 6 && w[0] == "rand" && w[3] == "rand") {
    const double p1 = std::stod(w[1]), p2 = std::stod(w[2]);
    const double r1 = std::stod(w[4]), r2 = shellRadius(w[5]);
    CrandomUni radiusDraw(r1, r2);
    CrandomUni strainDraw(p1, p2);
    const double R = radiusDraw.randNumber();
    const double p = strainDraw.randNumber();
    return {1 + p / 100, R};
  }
  throw GrainError{msg::badShellLine + line};
}

}  // namespace

// A block refused by readRecords returns false without a message here; every error caught below is
// reported and also gives false, while ResultRepVar goes on to the caller.
bool StNanoGrain::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index,
                                std::vector<ClKeyValues>* variables) {
  try {
    resetPrms();
    vars = variables;
    if (!Script::readRecords(*this, commands, index, grainKeys(),
                             {msg::unknownCommand, msg::unknownCommandLine, msg::unknownCommandLineNo}))
      return false;
    finishBlock();
    return true;
  } catch (const Status& status) {
    const char* text = statusText(status);
    reportError(msg::blockError + (*text ? std::string(text) : msg::unknownStatus + std::to_string(status)));
  } catch (const GrainError& error) {
    reportError(msg::blockError + error.text);
  } catch (const std::out_of_range& error) {
    reportError(msg::outOfRange + std::string(error.what()));
  } catch (const std::system_error& error) {
    reportError(msg::blockError + std::string(msg::threadNotStarted) + error.what());
  } catch (const Script::ResultRepVar&) {
    throw;
  } catch (...) {
    reportError(msg::typeUnknown);
  }
  return false;
}

// Warns once for each declared name that is no known element and whose final type has no mass
// record.
void StNanoGrain::warnUnknownMasses(const std::vector<std::string>& declared) const {
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (Elements::mass.count(declared[i])) continue;
    // Declared types keep their places, except in a unit-cell grain, which
    // numbers its types after its basis and may drop a declared one.
    int type = static_cast<int>(i);
    // Example: declared "Fe" at index 1 but atomTypes[1] is "O" after a unit-cell build, so its
    // type is looked up by name; -1 means the grain dropped it and no warning is given.
    if (i >= atomTypes.size() || atomTypes[i].name != declared[i]) type = findAtomName(declared[i]);
    if (type < 0 || typeMasses.count(static_cast<std::size_t>(type))) continue;
    std::cerr << msg::unknownMass << declared[i] << std::endl;
  }
}

// Order matters: atoms are built or read, strained, thinned out, then checked against the mass
// records, rescaled and dispersed; maxR is taken last so it matches the final positions.
void StNanoGrain::finishBlock() {
  // The types the block's records declared; their masses are known only once
  // the grain has its final types.
  std::vector<std::string> declared;
  for (const auto& type : atomTypes) declared.push_back(type.name);
  // A grain read from a file skips the build checks and the core-shell strain.
  if (!inputFile.empty()) {
    openFile();
  } else {
    const bool cellGiven = !unitCell.vectors.empty();
    // A unit cell supplies its own vectors, so lp is needed only without one.
    if (lp.empty() && !cellGiven) throw ST_NO_LP;
    if (radius.empty() && replicate.empty()) throw ST_NO_RADIUS;
    if (!geometry.empty()) {
      if (atomTypes.empty() && !cellGiven) throw ST_NO_ATOM_TYPES;
    } else if (!cellGiven) {
      throw ST_NO_GEOMETRY;
    }
    build();
    if (!coreShells.shells.empty()) displaceAtoms();
  }
  // Checked before voids and removal so their percentages never divide by an atom count of 0.
  if (atoms.empty()) throw ST_NO_ATOMS;
  if (!voidsProbability.empty()) voids();
  if (!remove.empty()) removeAtoms();
  // Vacancies and removal may take every atom: a grain without atoms is an
  // error of the block, not a result to save or to hand on.
  if (atoms.empty()) throw ST_NO_ATOMS;
  findAtomNamesNumber();
  // typeMasses is ordered, so its last key is the highest type: a mass for type 4 with 3 types has
  // key 3 ≥ 3 and names type 4 of 3.
  if (!typeMasses.empty() && typeMasses.rbegin()->first >= atomTypes.size()) {
    throw GrainError{msg::massTypeMissing + std::to_string(typeMasses.rbegin()->first + 1) + msg::massTypeCount +
                     std::to_string(atomTypes.size())};
  }
  warnUnknownMasses(declared);
  if (!rescaleFactors.empty()) rescale();
  if (disperse) disperseN();
  findMaxR();

  // A grain whose atom count an earlier grain under this test already had is not saved, and snaHit
  // records that; the header and the printed parameters still follow.
  if (numOfatomsTest) {
    const std::size_t n = atoms.size();
    snaHit = testSavedNumOfAtoms(n);
    if (!snaHit) {
      savedNumOfAtoms.push_back(n);
      if (!saveFiles.empty()) saveToFile();
    }
  } else if (!saveFiles.empty()) {
    saveToFile();
  }
  if (!headerFile.empty()) saveHeader();
  if (printParams) dispParameters();
}

}  // namespace NanoGrain
