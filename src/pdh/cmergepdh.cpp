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

// The line number that names the scan in the message of a file that cannot be opened.
int scanLineNumber(const std::string& openFiles) {
  return openFiles.find(".pdhs") != std::string::npos ? mergetext::cannotOpenPdhs : mergetext::cannotOpenPls;
}

// Values that no histogram holds, named with the file and the row.
void reportBadValue(const StHistResult& read, const std::string& name) {
  if (read.error == HistRead::negativeCount) errMsg(mergetext::negativeCount + name + ", " + rowPlace(read));
  if (read.error == HistRead::notNumber) errMsg(mergetext::notFinite + name + ", " + rowPlace(read));
}

// False, with the file named, when what it declares cannot be merged.
bool usableFile(const StHistResult& read, const StHistFile& f, const std::string& name) {
  const bool declared = read.error == HistRead::ok || read.error == HistRead::tooLarge ||
                        read.error == HistRead::rowsBeyondFile;
  if (declared && f.hasSize && (f.typeNames.size() > 1 || f.columns > 2)) {
    errMsg(mergetext::notOneType + name);
    return false;
  }
  // A text file whose header declares rows must go on after it.
  if (read.error != HistRead::ok || !f.hasAtoms || !f.hasSize || !f.hasBin || f.badValue || f.typeNames.size() != 1 ||
      f.columns != 2 || (!f.binary && f.endsInHeader && f.rows > 0)) {
    reportBadValue(read, name);
    std::cerr << mergetext::wrongFormat << name << std::endl;
    return false;
  }
  return true;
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
    StHistFile f;
    StHistResult read = readHistFile(entry.name, f, HistPart::header);
    if (read.error == HistRead::cannotOpen) {
      std::cerr << mergetext::cannotOpenInput << entry.name << mergetext::cannotOpenWhere << scanLineNumber(openFiles)
                << std::endl;
      return false;
    }
    // Without a declared range the rows give it; they are read only when the
    // header is one of a file that can be merged.
    if (!usableFile(read, f, entry.name)) return false;
    if (!f.hasRange) {
      read = readHistFile(entry.name, f, HistPart::all);
      if (!usableFile(read, f, entry.name)) return false;
    }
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
    if (!f.hasRange && !f.grid.empty()) {
      f.minD = *std::min_element(f.grid.begin(), f.grid.end());
      f.maxD = *std::max_element(f.grid.begin(), f.grid.end());
    }
    if (f.rows > 0) {
      minBin = std::min(minBin, f.minD);
      maxBin = std::max(maxBin, f.maxD);
    }
    placeInGroup(groups, s, entry, f.atoms);
  }
  binWidth = binStep > 0 ? binsPerAngstrom(value) : 0;
  return true;
}

void Cmergepdh::addFileRows(const std::vector<double>& d, const std::vector<double>& c) {
  std::vector<double> outside;
  addRows(d.data(), c.data(), d.size(), minBin, binWidth, mergedPdh.data, mergedPdh.size, outside);
  for (double k : outside) {
    std::cout << mergetext::outOfRange;
    if (k >= 0 && k < 1.8e19) std::cout << static_cast<std::uint64_t>(k);
    else std::cout << std::floor(k);
    std::cout << ">=" << mergedPdh.size << std::endl;
  }
}

void Cmergepdh::reportUnreadFile(const std::string& name) {
  std::cout << mergetext::fileNotRead << name << std::endl;
  const bool text = openFiles.find(".pdhs") != std::string::npos;
  std::cerr << (text ? mergetext::groupSumPdhs : mergetext::groupSumPls) << std::endl;
}

bool Cmergepdh::sumGroup(const std::vector<StNameRadii>& group, const std::vector<int>& positions) {
  // A file drawn several times is read once and added as often as drawn, in
  // drawing order: the same sums as reading it again, without the rereading.
  std::map<int, StHistFile> drawn;
  for (int p : positions) {
    auto it = drawn.find(p);
    if (it == drawn.end()) {
      const std::string& name = group.at(static_cast<std::size_t>(p)).name;
      StHistFile f;
      // Read whole before anything is added, so a short file adds nothing; a
      // file changed since the scan must still fit the merge.
      const StHistResult read = readHistFile(name, f, HistPart::all);
      if (read.error != HistRead::ok || f.columns != 2 || f.typeNames.size() != 1 || f.typeNames[0] != typeName ||
          !sameBinStep(f.binStep, 1 / binWidth)) {
        reportBadValue(read, name);
        reportUnreadFile(name);
        return false;
      }
      it = drawn.emplace(p, std::move(f)).first;
    }
    totalNumberOfAtoms += it->second.atoms;
    addFileRows(it->second.grid, it->second.counts[0]);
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
    positions.clear();
    for (std::uint64_t i = 0; i < n; ++i) positions.push_back(pick(engine));
    const bool added = sumGroup(group, positions);
    if (!added) {
      // A merge that left out a drawn grain is not the powder that was asked for.
      errMsg(mergetext::mergeStopped);
      mergedPdh.freeMem();
      return;
    }
    drawnFiles += n;
    std::cout << mergetext::groupDrawn << n << " " << totalNumberOfAtoms << std::endl;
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
