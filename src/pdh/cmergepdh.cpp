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
#include <random>

#include "console/colormsg.h"
#include "console/filetext.h"
#include "grain/crandom.h"
#include "pdh/blockrecord.h"
#include "pdh/mergetexts.h"
#include "pdh/pdhkernels.h"
#include "pdh/pdhhandover.h"
#include "script/scriptanalyser.h"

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

bool isTextListing(const std::string& openFiles) { return openFiles.find(".pdhs") != std::string::npos; }

// The size of an open binary file, for the header checks; the file is read
// from its start afterwards.
std::uint64_t fileSize(std::istream& in) {
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  return size;
}

// False, with the file named, when its header cannot be merged.
bool usableHeader(MergeRead read, const std::string& name) {
  if (read == MergeRead::notOneType) {
    errMsg(mergetext::notOneType + name);
    return false;
  }
  if (read != MergeRead::ok) {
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

bool Cmergepdh::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index,
                              std::vector<ClKeyValues>* variables) {
  clearData();
  vars = variables;

  for (; index < commands.size(); ++index) {
    const ClKeyValues& record = commands[index];
    const std::string& key = valueOf(record, 0);
    if (key == "end") break;
    if (key == "open") {
      openFiles = expandedValue(record, 1, vars);
    } else if (key == "save") {
      saveFile = expandedValue(record, 1, vars);
    } else if (key == "weight") {
      weight = expandedValue(record, 1, vars);
    } else if (key == "flimit") {
      flimit = valueOf(record, 1);
    } else if (key == "range") {
      rangeFrom = valueOf(record, 1);
      rangeStep = valueOf(record, 2);
      rangeTo = valueOf(record, 3);
    } else if (key == "printprm" || key == "printPrm") {
      // Accepted for old scripts; the block has no parameter listing.
    } else {
      std::cerr << mergetext::unknownCommand << record << mergetext::unknownCommandWhere
                << mergetext::unknownCommandLine << '\n';
      return false;
    }
  }
  // A command list always closes a block with "end"; a list cut short ends it here.
  if (index == commands.size() && index > 0) --index;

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

bool Cmergepdh::startScan(std::vector<std::vector<StNameRadii>>& groups, StMergeSettings& s) {
  if (!readSettings(s)) return false;
  groups.assign(s.groups, {});
  binWidth = 0;
  numberOfAtomTypes = 1;
  minBin = std::numeric_limits<double>::infinity();
  maxBin = 0;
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

bool Cmergepdh::getPlsStatistic(std::vector<std::vector<StNameRadii>>& groups, std::vector<StNameRadii>& files) {
  StMergeSettings s;
  if (!startScan(groups, s)) return false;
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    StNameRadii& entry = files[i];
    std::ifstream in(entry.name, std::ios::binary);
    std::cout << "\r" << i << "/" << n << std::flush;
    if (!in) {
      std::cerr << mergetext::cannotOpenInput << entry.name << mergetext::cannotOpenWhere << mergetext::cannotOpenPls
                << std::endl;
      return false;
    }
    StMergeHeader h;
    if (!usableHeader(readPlsHeader(in, fileSize(in), h), entry.name)) return false;
    // 0.03125 and 32 are the same bins; files whose bins differ cannot be summed bin by bin.
    const double b = binsPerUnit(h.binValue);
    if (binWidth != 0 && b != binWidth) {
      std::cerr << mergetext::inconsistentBin << entry.name << std::endl;
      return false;
    }
    binWidth = b;
    minBin = std::min(minBin, h.minD);
    maxBin = std::max(maxBin, h.maxD);
    placeInGroup(groups, s, entry, h.atoms);
  }
  return true;
}

bool Cmergepdh::getPdhsStatistic(std::vector<std::vector<StNameRadii>>& groups, std::vector<StNameRadii>& files) {
  StMergeSettings s;
  if (!startScan(groups, s)) return false;
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    StNameRadii& entry = files[i];
    std::ifstream in(entry.name);
    std::cout << "\r" << i << "/" << n << std::flush;
    if (!in) {
      std::cerr << mergetext::cannotOpenInput << entry.name << mergetext::cannotOpenWhere << mergetext::cannotOpenPdhs
                << std::endl;
      return false;
    }
    StMergeHeader h;
    if (!usableHeader(readPdhsHeader(in, h), entry.name)) return false;
    // Compared as written: 0.03125 in one file and 32 in another are reported.
    if (binWidth != 0 && h.binValue != binWidth) {
      std::cerr << mergetext::inconsistentBin << entry.name << std::endl;
      return false;
    }
    binWidth = h.binValue;
    if (!h.hasRange && !readPdhsRowRange(in, h)) {
      std::cerr << mergetext::wrongFormat << entry.name << std::endl;
      return false;
    }
    minBin = std::min(minBin, h.minD);
    maxBin = std::max(maxBin, h.maxD);
    placeInGroup(groups, s, entry, h.atoms);
  }
  binWidth = binsPerUnit(binWidth);
  return true;
}

void Cmergepdh::addFileRows(const std::vector<double>& d, const std::vector<double>& c, double b) {
  std::vector<double> outside;
  addRows(d.data(), c.data(), d.size(), minBin, b, mergedPdh.data, mergedPdh.size, outside);
  for (double k : outside) {
    std::cout << mergetext::outOfRange;
    if (k >= 0 && k < 1.8e19) std::cout << static_cast<std::uint64_t>(k);
    else std::cout << std::floor(k);
    std::cout << ">=" << mergedPdh.size << std::endl;
  }
}

void Cmergepdh::reportUnreadFile(const std::string& name, const char* where) {
  std::cout << mergetext::fileNotRead << name << std::endl;
  std::cerr << where << std::endl;
}

namespace {

// One drawn file as the group sum adds it.
struct StDrawnFile {
  std::uint64_t atoms = 0;
  double binsPerUnit = 0;
  std::vector<double> d;
  std::vector<double> c;
};

bool readDrawnPls(const std::string& name, StDrawnFile& f) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  StMergeHeader h;
  if (readPlsHeader(in, fileSize(in), h) != MergeRead::ok || !readPlsRows(in, h.rows, f.d, f.c)) return false;
  f.atoms = h.atoms;
  f.binsPerUnit = binsPerUnit(h.binValue);
  return true;
}

bool readDrawnPdhs(const std::string& name, double commonBins, StDrawnFile& f) {
  std::ifstream in(name);
  StMergeHeader h;
  if (!in || readPdhsHeader(in, h) != MergeRead::ok || !readPdhsRows(in, h.rows, f.d, f.c)) return false;
  f.atoms = h.atoms;
  f.binsPerUnit = commonBins;
  return true;
}

}  // namespace

bool Cmergepdh::sumGroup(const std::vector<StNameRadii>& group, const std::vector<int>& positions, bool binary) {
  // A file drawn several times is read once and added as often as drawn, in
  // drawing order: the same sums as reading it again, without the rereading.
  std::map<int, StDrawnFile> drawn;
  for (int p : positions) {
    auto it = drawn.find(p);
    if (it == drawn.end()) {
      const std::string& name = group.at(static_cast<std::size_t>(p)).name;
      StDrawnFile f;
      // Read whole before anything is added, so a short file adds nothing.
      if (!(binary ? readDrawnPls(name, f) : readDrawnPdhs(name, binWidth, f))) {
        reportUnreadFile(name, binary ? mergetext::groupSumPls : mergetext::groupSumPdhs);
        return false;
      }
      it = drawn.emplace(p, std::move(f)).first;
    }
    totalNumberOfAtoms += it->second.atoms;
    addFileRows(it->second.d, it->second.c, it->second.binsPerUnit);
  }
  return true;
}

bool Cmergepdh::mergePdhsBlockPls(const std::vector<StNameRadii>& group, const std::vector<int>& positions) {
  return sumGroup(group, positions, true);
}

bool Cmergepdh::mergePdhsBlockPdhs(const std::vector<StNameRadii>& group, const std::vector<int>& positions) {
  return sumGroup(group, positions, false);
}

void Cmergepdh::calc() {
  status = 1;
  StMergeSettings s;
  if (!readSettings(s)) return;

  if (pdhFiles.empty()) {
    if (!getPdhFiles(openFiles, pdhFiles)) return;
  } else {
    std::cout << mergetext::filesFromPreviousRun << std::endl;
  }
  std::cout << mergetext::dataLoading << std::endl;

  const bool text = isTextListing(openFiles);
  std::vector<std::vector<StNameRadii>> groups;
  if (!(text ? getPdhsStatistic(groups, pdhFiles) : getPlsStatistic(groups, pdhFiles))) return;
  std::cout << mergetext::dataLoaded << std::endl;

  if (!std::isfinite(minBin)) {
    errMsg(mergetext::noRows);
    return;
  }
  const double b = binWidth > 1 ? binWidth : 1 / binWidth;
  const double span = std::ceil((maxBin - minBin) * b);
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
  mergedPdh.allocate(nbins);
  std::fill(mergedPdh.data, mergedPdh.data + nbins, 0.0);

  const std::uint64_t G = groups.size();
  double r = s.from + 0.5 * s.step;
  std::vector<int> positions;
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
    const bool added = text ? mergePdhsBlockPdhs(group, positions) : mergePdhsBlockPls(group, positions);
    if (!added) {
      // A merge that left out a drawn grain is not the powder that was asked for.
      errMsg(mergetext::mergeStopped);
      mergedPdh.freeMem();
      return;
    }
    std::cout << mergetext::groupDrawn << n << " " << totalNumberOfAtoms << std::endl;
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
    writeMergedPdh(out, mergedPdh, numberOfAtomTypes, totalNumberOfAtoms, binWidth, minBin, maxBin,
                   filetext::headerDate());
  if (!filetext::closeChecked(out)) {
    std::cerr << mergetext::cannotSave << saveFile << std::endl;
    return false;
  }
  return true;
}

void Cmergepdh::exportToCpdh() {
  if (numberOfAtomTypes != 1 || pdh == nullptr) return;
  handOverHistogram(*pdh, mergedPdh, binWidth, minBin, totalNumberOfAtoms, mergetext::typeName);
}
