// The mergepdh block: its settings, the scan of the listed files into radius
// groups, the weighted random draw per group, the merged file and the hand-over.
#include "pdh/cmergepdh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <random>

#include "pdh/blockrecord.h"
#include "pdh/histfile.h"
#include "pdh/mergetexts.h"
#include "pdh/pdhhandover.h"
#include "pdh/pdhkernels.h"
#include "grain/crandom.h"
#include "script/scriptanalyser.h"
#include "base/colormsg.h"
#include "base/filetext.h"
#include "base/memory.h"

namespace {

constexpr std::uint64_t kMaxGroups = 1000000;
constexpr double kMaxDraws = 2147483647;
// Draws taken and added at once (256 KiB of positions).
constexpr std::uint64_t kDrawShare = std::uint64_t{1} << 16;

bool numberOf(const std::string& text, double& v) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, v);
  return res.ec == std::errc() && res.ptr == end && std::isfinite(v);
}

const char* missingText(Cmergepdh::EmergePdhStatus code) {
  switch (code) {
    case Cmergepdh::EMPTY_SET: return mergetext::noOpen;
    case Cmergepdh::NO_WEIGHT: return mergetext::noWeight;
    case Cmergepdh::NO_RANGE: return mergetext::noRange;
  }
  return "";
}

// Rows that no histogram holds, named with the file and the row; false for
// any other result.
bool reportBadRow(const StHistResult& read, const StHistFile& f, const std::string& name) {
  const std::string where = name + ", " + rowPlace(read);
  switch (read.error) {
    case HistRead::negativeCount: errMsg(mergetext::negativeCount + where); return true;
    case HistRead::notNumber: errMsg(mergetext::notFinite + where); return true;
    case HistRead::negativePosition: errMsg(mergetext::belowZero + where + mergetext::belowZeroEnd); return true;
    case HistRead::beyondRange:
      errMsg(mergetext::outsideRange + where + mergetext::positionNotWithin + filetext::shortestText(f.minD) +
             mergetext::rangeTo + filetext::shortestText(f.maxD) +
             (f.binary ? mergetext::writeRangePls : mergetext::writeRangeText));
      return true;
    case HistRead::sumNotFinite: errMsg(mergetext::sumNotFinite + where); return true;
    default: return false;
  }
}

// What is wrong with a file whose header or rows cannot be merged, and what to
// write instead; "" when the reader's result and the header serve.
std::string formatProblem(const StHistResult& read, const StHistFile& f) {
  namespace why = mergetext::why;
  const auto n = [](std::size_t v) { return std::to_string(v); };
  const std::string tooMany = why::rowsDeclared + n(f.rows) + why::rowsBytes + n(f.columns) + why::rowsHeld;
  switch (read.error) {
    case HistRead::ok:
    case HistRead::cannotOpen:
    case HistRead::notNumber:
    case HistRead::negativeCount: break;
    case HistRead::header:
      if (!f.binary) break;  // the text header's fields are told below
      if (f.empty) return why::emptyFile;
      if (f.version.empty()) return why::notHistogram;
      if (!f.hasSize) return why::plsHeader;
      if (f.binStep == 0) return why::bin + f.bin + why::binEnd;
      if (f.typeNames.empty()) return why::plsNoTypes;
      return why::plsRange;
    case HistRead::columns: return rowPlace(read) + why::columns + n(f.columns) + why::columnsEnd;
    case HistRead::fewRows:
      if (f.binary) return tooMany;
      return why::fewRows + n(f.grid.size()) + why::fewRowsOf + n(f.rows) + why::fewRowsEnd;
    case HistRead::moreRows: return why::moreRows + n(f.rows) + why::moreRowsEnd + rowPlace(read) + why::moreRowsWrite;
    case HistRead::tooLarge:
    case HistRead::rowsBeyondFile: return tooMany;
    default: return why::unknown;  // a refusal of the reader that has no sentence here yet
  }
  if (!f.hasSize) return why::noSize;
  if (!f.hasAtoms) return why::noAtoms;
  if (!f.atomsRead) return why::badAtoms;
  if (!f.hasBin) return why::noBin;
  if (f.binStep == 0) return why::bin + f.bin + why::binEnd;
  if (!f.hasTypes || f.typeNames.empty()) return why::noTypes;
  if (f.badValue || f.columns != 2) return why::badSize;
  if (!f.binary && f.endsInHeader && f.rows > 0) return why::headerOnly + n(f.rows) + why::headerOnlyEnd;
  if (read.error != HistRead::ok) return why::unknown;
  return "";
}

// False, with the file named and why, when what it declares cannot be merged.
bool usableFile(const StHistResult& read, const StHistFile& f, const std::string& name) {
  if (read.error == HistRead::cannotOpen) {
    errMsg(mergetext::cannotOpen + name + mergetext::cannotOpenEnd);
    return false;
  }
  const bool declared = read.error == HistRead::ok || read.error == HistRead::tooLarge ||
                        read.error == HistRead::rowsBeyondFile;
  if (declared && f.hasSize && (f.typeNames.size() > 1 || f.columns > 2)) {
    errMsg(mergetext::notOneType + name);
    return false;
  }
  // The reader weighs a file's rows before it takes them; rows that do not fit,
  // even once the files kept for the draws are let go, end the block for lack
  // of memory.
  if (read.error == HistRead::noMemory) throw std::bad_alloc();
  if (reportBadRow(read, f, name)) {
    std::cerr << mergetext::wrongFormat << name << std::endl;
    return false;
  }
  const std::string problem = formatProblem(read, f);
  if (!problem.empty()) {
    std::cerr << mergetext::wrongFormat << name << ": " << problem << std::endl;
    return false;
  }
  return true;
}

// Where row i of a file is, as the messages name it: its line in a text file
// (found again only for the message), its row in a PLS file.
std::string rowWhere(const StHistFile& f, const std::string& name, std::size_t i) {
  StHistResult place;
  place.row = i + 1;
  if (!f.binary) {
    std::ifstream in(name, std::ios::binary);
    std::string line;
    std::size_t lineNo = 0, seen = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      if (lineNo <= f.headerLines || line.find_first_not_of(" \t\r\v\f") == std::string::npos) continue;
      if (seen++ == i) {
        place.line = lineNo;
        break;
      }
    }
  }
  return rowPlace(place);
}

// False (reported) when the smallest distance a file declares is below 0: its
// rows, each checked against that range by the reader, would start the merged
// grid below 0. No distance is.
bool rangeNotBelowZero(const StHistFile& f, const std::string& name) {
  if (!(f.hasRange && f.rows > 0 && f.minD < 0)) return true;
  errMsg(mergetext::belowZero + name + ", " + mergetext::declaredSmallest + ": " + filetext::shortestText(f.minD) +
         mergetext::belowZeroEnd);
  return false;
}

}  // namespace

void Cmergepdh::clearData() {
  mergedPdh.freeMem();
  totalNumberOfAtoms = 0;
  numberOfAtomTypes = 0;
  weight.clear();
  rangeFrom.clear();
  rangeStep.clear();
  rangeTo.clear();
}

namespace {

using Key = Script::BlockKey<Cmergepdh>;
using Script::KeyMatch;

const std::vector<Key> mergeKeys = {
    {"open", KeyMatch::exact, [](Cmergepdh& m, const ClKeyValues& r) { m.openFiles = expandedValue(r, 1, m.vars); }},
    {"save", KeyMatch::exact, [](Cmergepdh& m, const ClKeyValues& r) { m.saveFile = expandedValue(r, 1, m.vars); }},
    {"weight", KeyMatch::exact, [](Cmergepdh& m, const ClKeyValues& r) { m.weight = expandedValue(r, 1, m.vars); }},
    {"flimit", KeyMatch::exact, [](Cmergepdh& m, const ClKeyValues& r) { m.flimit = valueOf(r, 1); }},
    {"range", KeyMatch::exact,
     [](Cmergepdh& m, const ClKeyValues& r) {
       m.rangeFrom = valueOf(r, 1);
       m.rangeStep = valueOf(r, 2);
       m.rangeTo = valueOf(r, 3);
     }},
    // Accepted for old scripts; the block has no parameter listing.
    {"printprm", KeyMatch::exact, [](Cmergepdh&, const ClKeyValues&) {}},
    {"printPrm", KeyMatch::exact, [](Cmergepdh&, const ClKeyValues&) {}},
};

}  // namespace

bool Cmergepdh::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index,
                              std::vector<ClKeyValues>* variables) {
  clearData();
  vars = Script::variablesOrNone(variables);
  if (!Script::readRecords(*this, commands, index, mergeKeys,
                           {mergetext::unknownCommand, mergetext::unknownCommandWhere, mergetext::unknownCommandLine}))
    return false;

  EmergePdhStatus missing{};
  if (openFiles.empty()) missing = EMPTY_SET;
  else if (weight.empty()) missing = NO_WEIGHT;
  else if (rangeFrom.empty()) missing = NO_RANGE;
  if (missing != EmergePdhStatus{}) {
    std::cerr << missingText(missing);
    std::cout << std::endl;
    return false;
  }
  StMergeSettings settings;
  return readSettings(settings);
}

bool Cmergepdh::readSettings(StMergeSettings& s) const {
  if (flimit.empty()) {
    errMsg(mergetext::noFlimit);
    return false;
  }
  const auto pieces = split(weight, " \t");
  if (pieces.size() != 3 || !numberOf(pieces[1], s.p1) || !numberOf(pieces[2], s.p2) ||
      (pieces[0] != "uniform" && pieces[0] != "normal" && pieces[0] != "lognormal") ||
      (pieces[0] != "uniform" && !(s.p2 > 0))) {
    errMsg(mergetext::badWeight);
    return false;
  }
  s.distribution = pieces[0];
  // flimit is digits only by the block's grammar; a huge value is still a number.
  if (!numberOf(flimit, s.flimit) || s.flimit < 0) {
    errMsg(mergetext::noFlimit);
    return false;
  }
  if (!numberOf(rangeFrom, s.from) || !numberOf(rangeStep, s.step) || !numberOf(rangeTo, s.to) || !(s.step > 0) ||
      !(s.to > s.from)) {
    errMsg(mergetext::badRange);
    return false;
  }
  // The ceiling of the span, then the division: from 1.2 to 3.7 by 0.5 gives 6 groups.
  const double groups = std::ceil(s.to - s.from) / s.step;
  if (!(groups < static_cast<double>(kMaxGroups + 1))) {
    errMsg(mergetext::tooManyGroups);
    return false;
  }
  s.groups = static_cast<std::uint64_t>(groups);
  return true;
}

void Cmergepdh::placeInGroup(std::vector<std::vector<StNameRadii>>& groups, const StMergeSettings& s,
                             StNameRadii& entry, std::uint64_t atoms) {
  entry.radius = grainRadius(atoms);
  if (!(s.from <= entry.radius && entry.radius < s.to)) return;
  // A radius between the last group's upper edge and `to` (a range that the
  // step does not divide) belongs to no group.
  const double k = (entry.radius - s.from) / s.step;
  if (k < static_cast<double>(groups.size())) groups[static_cast<std::size_t>(k)].push_back(entry);
}

bool Cmergepdh::scanFiles(std::vector<std::vector<StNameRadii>>& groups, std::vector<StNameRadii>& files) {
  StMergeSettings s;
  if (!readSettings(s)) return false;
  groups.assign(s.groups, {});
  binWidth = 0;
  numberOfAtomTypes = 1;
  typeName.clear();
  minBin = std::numeric_limits<double>::infinity();
  maxBin = 0;
  double binStep = 0;  // width of one bin in Angstrom, of the file before
  double value = 0;    // the first file's bin value as written
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    StNameRadii& entry = files[i];
    std::cout << "\r" << i << "/" << n << std::flush;
    // Each file is read whole and checked, then let go before the next one.
    StHistFile f;
    if (!readChecked(entry.name, f, nullptr)) return false;
    // 0.01 and 100 are the same bins; files whose bins differ cannot be summed bin by bin.
    if (binStep != 0 && !sameBinStep(f.binStep, binStep)) {
      std::cerr << mergetext::inconsistentBin << entry.name << std::endl;
      return false;
    }
    if (binStep != 0 && f.typeNames[0] != typeName) {
      errMsg(mergetext::otherElement + entry.name + mergetext::otherElementHolds + f.typeNames[0] +
             mergetext::otherElementBefore + typeName);
      return false;
    }
    if (binStep == 0) value = f.binValue;
    binStep = f.binStep;
    typeName = f.typeNames[0];
    // Without a declared range the rows give it.
    if (!f.hasRange && !f.grid.empty()) {
      f.minD = *std::min_element(f.grid.begin(), f.grid.end());
      f.maxD = *std::max_element(f.grid.begin(), f.grid.end());
    }
    if (f.rows > 0) {
      if (!((f.maxD - f.minD) / f.binStep < static_cast<double>(Pdh::kMaxBins))) {
        errMsg(mergetext::rangeTooWide + entry.name + ": " + filetext::shortestText(f.minD) + mergetext::rangeTo +
               filetext::shortestText(f.maxD) + mergetext::binsOf + filetext::shortestText(f.binStep) +
               (f.binary ? mergetext::writeRangePls : mergetext::writeRangeText));
        return false;
      }
      minBin = std::min(minBin, f.minD);
      maxBin = std::max(maxBin, f.maxD);
    }
    placeInGroup(groups, s, entry, f.atoms);
  }
  binWidth = binStep > 0 ? binsPerAngstrom(value) : 0;
  return true;
}

bool Cmergepdh::readChecked(const std::string& name, StHistFile& f, DrawnFiles* kept) {
  StHistResult read = readHistFile(name, f, HistPart::header);
  if (!usableFile(read, f, name)) return false;
  // The reader weighs the rows before it takes them; the files kept for the
  // draws make room when they do not fit beside them.
  read = readHistFile(name, f, HistPart::all);
  if (read.error == HistRead::noMemory && kept != nullptr && !kept->empty()) {
    kept->clear();
    read = readHistFile(name, f, HistPart::all);
  }
  return usableFile(read, f, name) && rangeNotBelowZero(f, name);
}

bool Cmergepdh::addFileRows(const StHistFile& f, const std::string& name) {
  const std::vector<double>& d = f.grid;
  const std::size_t outside =
      addRows(d.data(), f.counts[0].data(), d.size(), minBin, binWidth, mergedPdh.data, mergedPdh.size);
  if (outside == d.size()) return true;
  // Only a file changed after the scan has rows beyond the merged histogram.
  const double last = minBin + static_cast<double>(mergedPdh.size - 1) / binWidth;
  errMsg(mergetext::outsideMerge + name + ", " + rowWhere(f, name, outside) + ": " +
         filetext::shortestText(d[outside]) + mergetext::notWithin + filetext::shortestText(minBin) +
         mergetext::rangeTo + filetext::shortestText(last));
  return false;
}

bool Cmergepdh::sumGroup(const std::vector<StNameRadii>& group, const std::vector<int>& positions, DrawnFiles& drawn) {
  // A file drawn several times is read once and added as often as drawn, in
  // drawing order: the same sums as reading it again, without the rereading.
  for (int p : positions) {
    const std::string& name = group.at(static_cast<std::size_t>(p)).name;
    auto it = drawn.find(p);
    if (it == drawn.end()) {
      StHistFile f;
      // Read and checked whole before anything is added; a file changed since
      // the scan must still fit the merge.
      if (!readChecked(name, f, &drawn) || f.typeNames[0] != typeName || !sameBinStep(f.binStep, 1 / binWidth)) {
        errMsg(mergetext::changedSinceCheck + name + mergetext::changedSinceCheckEnd);
        return false;
      }
      it = drawn.emplace(p, std::move(f)).first;
    }
    if (it->second.atoms > std::numeric_limits<std::uint64_t>::max() - totalNumberOfAtoms) {
      errMsg(mergetext::tooManyAtoms);
      return false;
    }
    if (!addFileRows(it->second, name)) {
      errMsg(mergetext::changedSinceCheck + name + mergetext::changedSinceCheckEnd);
      return false;
    }
    totalNumberOfAtoms += it->second.atoms;
  }
  return true;
}

void Cmergepdh::calc() {
  status = 1;
  StMergeSettings s;
  if (!readSettings(s)) return;

  // The list is kept for a later block only when that block lists with the
  // same command; another command lists its own files.
  if (pdhFiles.empty() || listedBy != openFiles) {
    pdhFiles.clear();
    listedBy.clear();
    if (!getPdhFiles(openFiles, pdhFiles)) return;
    listedBy = openFiles;
  } else {
    std::cout << mergetext::filesFromPreviousRun << std::endl;
  }
  std::cout << mergetext::dataLoading << std::endl;

  std::vector<std::vector<StNameRadii>> groups;
  if (!scanFiles(groups, pdhFiles)) return;
  std::cout << mergetext::dataLoaded << std::endl;

  if (!std::isfinite(minBin)) {
    errMsg(mergetext::noRows);
    return;
  }
  const double span = std::ceil((maxBin - minBin) * binWidth);
  if (!(span >= 0 && span + 1 <= static_cast<double>(Pdh::kMaxBins))) {
    errMsg(mergetext::tooManyBins);
    return;
  }
  const auto nbins = static_cast<std::size_t>(span + 1);

  double peak = s.flimit;
  double (*density)(const double&, const double&, const double&) = lognormal;
  if (s.distribution == "uniform") {
    density = uniform;
  } else if (s.distribution == "normal") {
    density = normal;
    peak = s.flimit / normal(s.p1, s.p1, s.p2);
  } else {
    peak = s.flimit / lognormal(std::exp(s.p1 - s.p2 * s.p2), s.p1, s.p2);
  }

  std::minstd_rand0 engine(Crandom::nextSeed());
  // Filled at once: a merge larger than the system can give must end the
  // block, not the process. The merge of an earlier block is freed first.
  const double mergeBytes = static_cast<double>(nbins) - static_cast<double>(mergedPdh.size);
  if (!sysmem::fitsNow(mergeBytes * sizeof(double))) throw std::bad_alloc();
  mergedPdh.allocate(nbins);
  std::fill(mergedPdh.data, mergedPdh.data + nbins, 0.0);

  const std::uint64_t G = groups.size();
  double r = s.from + 0.5 * s.step;
  std::vector<int> positions;
  positions.reserve(kDrawShare);
  std::uint64_t drawnFiles = 0;
  for (std::uint64_t K = 1; K <= G; ++K, r += s.step) {
    const auto& group = groups[K - 1];
    std::cout << K << "/" << G << "  " << std::setw(6) << std::setprecision(7) << r << std::flush;
    if (group.empty()) {
      std::cout << mergetext::groupIgnored << std::endl;
      continue;
    }
    const double wanted = peak * density(r, s.p1, s.p2);
    // Below one file (also a density that has no value at r) nothing is drawn.
    if (!(wanted >= 1)) {
      std::cerr << mergetext::fewFilesA << r << mergetext::fewFilesB << std::endl;
      continue;
    }
    if (wanted > kMaxDraws) {
      errMsg(mergetext::tooManyDraws);
      mergedPdh.freeMem();
      return;
    }
    const auto n = static_cast<std::uint64_t>(wanted);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(group.size() - 1));
    // Drawn and added a share at a time, in drawing order: the same sums as
    // one list of all draws, in room that does not grow with flimit.
    DrawnFiles drawn;
    for (std::uint64_t left = n; left > 0;) {
      const std::uint64_t share = std::min<std::uint64_t>(left, kDrawShare);
      positions.clear();
      for (std::uint64_t i = 0; i < share; ++i) positions.push_back(pick(engine));
      // A merge that left out a drawn grain is not the powder that was asked for.
      if (!sumGroup(group, positions, drawn)) {
        mergedPdh.freeMem();
        return;
      }
      left -= share;
    }
    drawnFiles += n;
    std::cout << mergetext::groupDrawn << n << " " << totalNumberOfAtoms << std::endl;
  }

  // Counts so large that their sum overflows are no histogram: nothing is
  // written or handed over that holds inf.
  if (!std::all_of(mergedPdh.data, mergedPdh.data + mergedPdh.size, [](double v) { return std::isfinite(v); })) {
    errMsg(mergetext::notFiniteMerge);
    mergedPdh.freeMem();
    return;
  }
  // A powder of no grain, or of grains without a pair, has no pattern: a
  // weight or range that misses every file must not pass for a merge.
  if (!std::any_of(mergedPdh.data, mergedPdh.data + mergedPdh.size, [](double v) { return v > 0; })) {
    errMsg(drawnFiles == 0 ? mergetext::nothingDrawn : mergetext::emptyMerge);
    mergedPdh.freeMem();
    return;
  }
  if (!saveFile.empty() && !saveFilePdhs()) {
    mergedPdh.freeMem();
    return;
  }
  status = 0;
  if (numberOfAtomTypes == 1) exportToCpdh();
}

bool Cmergepdh::saveFilePdhs() {
  filetext::AtomicFile out(saveFile, std::ios::out | std::ios::trunc);
  if (out)
    writeMergedPdh(out, mergedPdh, numberOfAtomTypes, typeName, totalNumberOfAtoms, binWidth, minBin, maxBin,
                   filetext::headerDate());
  if (!filetext::closeChecked(out)) {
    std::cerr << mergetext::cannotSave << filetext::nameWithReason(saveFile, out) << std::endl;
    return false;
  }
  return true;
}

void Cmergepdh::exportToCpdh() {
  if (numberOfAtomTypes != 1 || pdh == nullptr) return;
  handOverHistogram(*pdh, mergedPdh, binWidth, minBin, totalNumberOfAtoms, typeName);
}
