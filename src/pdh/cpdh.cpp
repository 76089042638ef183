// The pdh block: settings, the choice of the counting method, and the three
// counting methods over a copy of the grain in bin units.
#include "pdh/cpdh.h"

#include <omp.h>

#include <cmath>
#include <iostream>
#include <new>
#include <string>

#include "pdh/blockrecord.h"
#include "pdh/pdhtextfiles.h"
#include "pdh/pdhtexts.h"
#include "script/blockframe.h"
#include "script/scriptanalyser.h"
#include "console/cprogress.h"
#include "base/colormsg.h"
#include "base/filetext.h"
#include "base/memory.h"

namespace {

// The grain's atoms multiplied by ibin, in the order given (all atoms when empty).
// The grain itself is never touched, so its coordinates stay bit for bit.
Pdh::StPdhCoords scaledCopy(const std::vector<NanoGrain::StAtom>& atoms, double ibin,
                            const std::vector<std::size_t>& order = {}) {
  Pdh::StPdhCoords c;
  const std::size_t n = order.empty() ? atoms.size() : order.size();
  c.x.resize(n);
  c.y.resize(n);
  c.z.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& a = atoms[order.empty() ? k : order[k]];
    c.x[k] = a.x * ibin;
    c.y[k] = a.y * ibin;
    c.z[k] = a.z * ibin;
  }
  return c;
}

void fillGrid(StDataGeneric<double>& grid, std::size_t nbins, double w) {
  grid.allocate(nbins);
  for (std::size_t i = 0; i < nbins; ++i) grid.data[i] = static_cast<double>(i) * w;
}

// Counts 0 .. nbins-1 into `hist` (allocated here); returns the pairs beyond it.
std::uint64_t storeCounts(const std::vector<std::uint64_t>& counts, StDataGeneric<double>& hist, std::size_t nbins) {
  hist.allocate(nbins);
  for (std::size_t i = 0; i < nbins; ++i) hist.data[i] = static_cast<double>(counts[i]);
  return counts[nbins];
}

double heldBytes(const StDataGeneric<double>& a) { return static_cast<double>(a.size) * sizeof(double); }

// Refuses, with std::bad_alloc and before any of them is taken, a count whose
// buffers do not fit what the system can give now: the team's counters,
// `histograms` arrays of nbins doubles (the grid and the total or the
// partials), the count's own total and the grain's copy in bin units with its
// order, and `moreBytes`. The caller takes the bytes of the arrays the count
// replaces off `moreBytes` and releases them once the count fits, before any
// new array is taken: held beside the new ones (the old histogram during the
// count), they would not be room.
void checkCountFits(std::size_t nbins, int threads, std::size_t histograms, std::size_t atoms, double moreBytes) {
  const double doubles = (static_cast<double>(histograms) + 1) * static_cast<double>(nbins) +
                         4 * static_cast<double>(atoms);
  const double needed = Pdh::StTeamCounts::bytes(nbins, threads) + doubles * sizeof(double) + moreBytes;
  if (!sysmem::fitsNow(needed)) throw std::bad_alloc();
}

}  // namespace

namespace {

using Key = Script::BlockKey<Cpdh>;
using Script::KeyMatch;

const std::vector<Key> pdhKeys = {
    {"bin", KeyMatch::exact, [](Cpdh& p, const ClKeyValues& r) { p.bin = valueOf(r, 1); }},
    {"mode", KeyMatch::exact, [](Cpdh& p, const ClKeyValues& r) { p.mode = valueOf(r, 1) == "single" ? 0 : 1; }},
    {"mthmode", KeyMatch::exact, [](Cpdh& p, const ClKeyValues& r) { p.mthmode = valueOf(r, 1) == "openmp" ? 0 : 1; }},
    {"open", KeyMatch::exact, [](Cpdh& p, const ClKeyValues& r) { p.inputFile = expandedValue(r, 1, p.vars); }},
    {"rangeN", KeyMatch::exact,
     [](Cpdh& p, const ClKeyValues& r) { p.rangeN = valueOf(r, 1) + " " + valueOf(r, 2) + " " + valueOf(r, 3); }},
    {"threads", KeyMatch::exact,
     [](Cpdh& p, const ClKeyValues& r) {
       Script::checkThreads("pdh", valueOf(r, 1));
       p.threads = valueOf(r, 1);
     }},
    {"save", KeyMatch::exact, [](Cpdh& p, const ClKeyValues& r) { p.saveFile = expandedValue(r, 1, p.vars); }},
    {"difftime", KeyMatch::contains, [](Cpdh& p, const ClKeyValues&) { p.diffTime = true; }},
    {"printprm", KeyMatch::contains, [](Cpdh& p, const ClKeyValues&) { p.printParams = true; }},
    {"printPrm", KeyMatch::contains, [](Cpdh& p, const ClKeyValues&) { p.printParams = true; }},
    {"comment", KeyMatch::contains, [](Cpdh& p, const ClKeyValues& r) { p.comment = valueOf(r, 1); }},
};

}  // namespace

bool Cpdh::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables) {
  printParams = false;
  diffTime = false;
  vars = Script::variablesOrNone(variables);
  threads = "1";
  saveFile.clear();
  inputFile.clear();
  comment.clear();
  rangeN.clear();
  title = pdhtext::computedTitle;
  startTime = 0;
  endTime = 0;
  dataX.freeMem();
  dataY.freeMem();
  bin = "0.03125";
  mode = 0;

  if (!Script::readRecords(*this, commands, index, pdhKeys,
                           {pdhtext::unknownCommand, pdhtext::unknownCommandWhere, pdhtext::unknownCommandLine}))
    return false;
  chooseMethod();
  return true;
}

void Cpdh::chooseMethod() {
  if (mthmode != 0) calcMethod = &Cpdh::pdhByCppThreads;
  else if (grain != nullptr && grain->atomTypes.size() == 1) calcMethod = &Cpdh::monoLatticePdh;
  else calcMethod = &Cpdh::multiLatticePdh;
}

void Cpdh::calc() {
  if (!inputFile.empty()) {
    // A block with both open and save converts a stored histogram to another layout.
    status = 1;
    openFile();
    if (printParams) dispParams();
    if (!saveFile.empty() && status == 0) saveResults();
    return;
  }
  std::cout << pdhtext::startComputation << '\n';
  if (printParams) dispParams();
  if (calcMethod == nullptr) chooseMethod();
  try {
    (this->*calcMethod)();
  } catch (const std::bad_alloc&) {
    // Thrown outside the count (the buffers are weighed against the system's
    // memory, and the team's counters taken, before any of its threads
    // starts): no thread is left running, and there is no histogram.
    errMsg(pdhtext::noMemory);
    status = 2;
    return;
  }
  if (diffTime) std::cout << pdhtext::computationTime << std::difftime(endTime, startTime) << '\n';
  if (!saveFile.empty() && status == 0) saveResults();
}

void Cpdh::dispParams() {
  std::cout << pdhtext::paramsTitle << '\n';
  if (inputFile.empty()) {
    std::cout << *this;
  } else {
    std::cout << pdhtext::inputFileLine << inputFile << '\n'
              << pdhtext::xSizeLine << dataX.size << '\n'
              << pdhtext::ySizeLine << (partials.empty() ? 1 : partials.size()) << '\n'
              << pdhtext::binWidthLine << bin << '\n';
  }
}

std::ostream& operator<<(std::ostream& out, Cpdh& pdh) {
  out << "#bin: " << pdh.bin << '\n';
  out << "#mode: " << (pdh.mode != 0 ? "double" : "single") << '\n';
  out << "#threads: " << pdh.threads << '\n';
  if (!pdh.comment.empty()) out << "#comment: " << pdh.comment << '\n';
  return out;
}

double Cpdh::getBinWidth() {
  double w = std::stod(bin);
  if (w > 1) w = 1 / w;
  return w;
}

void Cpdh::import(StDataGeneric<double>& x, StDataGeneric<double>& y) {
  x.moveTo(dataX);
  y.moveTo(dataY);
}

bool Cpdh::readThreads(int& n) {
  n = std::stoi(threads);
  if (n < 1) {
    errMsg(pdhtext::threadsBelowOne);
    status = 2;
    return false;
  }
  return true;
}

// Width and length of the histogram: from rangeN when given and used, else
// from the bin text and lengthFactor x maxR. Refuses what cannot be counted.
bool Cpdh::makeBinning(double lengthFactor, bool useRangeN, StBinning& b) {
  double nb = 0;
  if (useRangeN && !rangeN.empty()) {
    const auto pieces = split(rangeN, " ");
    if (pieces.size() < 3) {
      errMsg(pdhtext::rangeNNoStop);
      status = 2;
      return false;
    }
    const int n = std::stoi(pieces[1]);
    if (n < 2) {
      errMsg(pdhtext::rangeNCount);
      status = 2;
      return false;
    }
    b.w = (std::stod(pieces[2]) - std::stod(pieces[0])) / (n - 1);
    if (!(b.w > 0) || !std::isfinite(b.w)) {
      errMsg(pdhtext::rangeNOrder);
      status = 2;
      return false;
    }
    b.ibin = 1 / b.w;
    nb = n;
  } else {
    if (!rangeN.empty()) warnMsg(pdhtext::rangeNIgnored);
    b.w = getBinWidth();
    if (!(b.w > 0)) {
      errMsg(pdhtext::binNotPositive);
      status = 2;
      return false;
    }
    // stod stops at a unit; only "A" (Angstrom) matches how the width is used.
    std::size_t used = 0;
    (void)std::stod(bin, &used);
    if (used < bin.size() && bin.substr(used) != "A") warnMsg(pdhtext::binUnitIgnored);
    b.ibin = 1 / b.w;
    const double maxR = grain != nullptr ? grain->maxR : 0.0;
    nb = std::ceil(maxR * lengthFactor * b.ibin);
    if (!(nb >= 0)) nb = 0;
  }
  if (nb > static_cast<double>(Pdh::kMaxBins)) {
    errMsg(pdhtext::tooManyBins);
    status = 2;
    return false;
  }
  b.nbins = static_cast<std::size_t>(nb);
  histBinStep = b.w;
  return true;
}

// Binning and thread count of a count of the total histogram; false, with
// status 2, when there is nothing to count.
bool Cpdh::prepareTotalCount(double lengthFactor, bool useRangeN, StBinning& b, int& nThreads) {
  if (!makeBinning(lengthFactor, useRangeN, b)) return false;
  const std::size_t N = grain != nullptr ? grain->atoms.size() : 0;
  if (!readThreads(nThreads)) return false;
  if (N == 0 || b.nbins == 0) {
    std::cerr << pdhtext::grainNotInitialized << '\n';
    status = 2;
    return false;
  }
  if (N == 1) {
    errMsg(pdhtext::oneAtom);
    status = 2;
    return false;
  }
  return true;
}

void Cpdh::warnBeyond(std::uint64_t beyond) {
  if (beyond != 0) warnMsg(std::to_string(beyond) + pdhtext::pairsBeyond);
}

void Cpdh::monoLatticePdh() {
  StBinning b;
  int nThreads = 0;
  if (!prepareTotalCount(2.5, true, b, nThreads)) return;
  const std::size_t N = grain->atoms.size();
  // The team's counters before anything else of the block, and before the
  // thread probe, so that the probe meets the memory the count will meet.
  checkCountFits(b.nbins, nThreads, 2, N, -heldBytes(dataX) - heldBytes(dataY));
  dataX.freeMem();
  dataY.freeMem();
  Pdh::StTeamCounts team(b.nbins, nThreads);
  // The files state the width actually used, also when it came from rangeN.
  if (!rangeN.empty()) bin = filetext::shortestText(b.w);
  fillGrid(dataX, b.nbins, b.w);
  const Pdh::StPdhCoords coords = scaledCopy(grain->atoms, b.ibin);

  CProgress progress;
  CProgress::title = pdhtext::progressTitle;
  progress.start(N - 1);
  startTime = std::time(nullptr);
  status = 1;
  Script::setThreadTeam(nThreads);
  const auto counts = Pdh::countSameOmp(coords, 0, N, team, [&progress](std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r) ++progress;
  });
  const std::uint64_t beyond = storeCounts(counts, dataY, b.nbins);
  endTime = std::time(nullptr);
  status = 0;
  progress.stop();
  warnBeyond(beyond);
}

void Cpdh::multiLatticePdh() {
  const std::size_t T = grain != nullptr ? grain->atomTypes.size() : 0;
  StBinning b;
  if (!makeBinning(2.25, false, b)) return;
  int nThreads = 0;
  if (!readThreads(nThreads)) return;
  if (b.nbins == 0) {
    std::cerr << pdhtext::multiNoBins << '\n';
    status = 2;
    return;
  }
  const std::size_t N = grain->atoms.size();
  if (N == 0) {
    std::cerr << pdhtext::grainNotInitialized << '\n';
    status = 2;
    return;
  }
  // Atoms grouped by type (stable), so that each type is one range of the copy
  // whatever the order of the grain's atom list.
  std::vector<std::size_t> first(T + 1, 0);
  for (const auto& a : grain->atoms) {
    if (a.typeIndex >= T) {
      errMsg(pdhtext::typeOutOfRange);
      status = 2;
      return;
    }
    ++first[a.typeIndex + 1];
  }
  for (std::size_t t = 0; t < T; ++t) first[t + 1] += first[t];
  std::vector<std::size_t> order(N);
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t k = 0; k < N; ++k) order[next[grain->atoms[k].typeIndex]++] = k;
  }

  const std::size_t P = T * (T + 1) / 2;
  // The records of the partials too: with thousands of atom types they are many.
  double moreBytes = static_cast<double>(P) * sizeof(StDataGeneric<double>) - heldBytes(dataX);
  for (const auto& p : partials) moreBytes -= heldBytes(p);
  checkCountFits(b.nbins, nThreads, P + 1, N, moreBytes);
  dataX.freeMem();
  partials.clear();
  Pdh::StTeamCounts team(b.nbins, nThreads);
  Script::setThreadTeam(nThreads);
  fillGrid(dataX, b.nbins, b.w);
  partials.resize(P);
  for (auto& p : partials) {
    p.allocate(b.nbins);
    std::fill(p.data, p.data + b.nbins, 0.0);
  }
  const Pdh::StPdhCoords coords = scaledCopy(grain->atoms, b.ibin, order);

  startTime = std::time(nullptr);
  status = 1;
  std::uint64_t beyond = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < T; ++i) {
    for (std::size_t j = i; j < T; ++j) {
      ++k;
      StMultiPdhPrm prm;
      prm.ifrom = first[i];
      prm.ito = first[i + 1];
      prm.jfrom = first[j];
      prm.jto = first[j + 1];
      prm.pdhsize = b.nbins;
      prm.bin = b.w;
      prm.ibin = b.ibin;
      prm.coords = &coords;
      prm.team = &team;
      auto it = partials.begin() + static_cast<std::ptrdiff_t>(k - 1);
      const std::string pairTitle = pdhtext::progressTitle + std::to_string(k) + "/" + std::to_string(P) + " ";
      if (ijLatticePdh(&prm, it, pairTitle))
        std::cerr << pdhtext::samePositionsTypes << grain->atomTypes[i].name << ", " << grain->atomTypes[j].name
                  << '\n';
      beyond += prm.beyond;
    }
  }
  endTime = std::time(nullptr);
  status = 0;
  warnBeyond(beyond);
}

bool Cpdh::ijLatticePdh(StMultiPdhPrm* prm, std::vector<StDataGeneric<double>>::iterator& histogram,
                        const std::string& progressTitle) {
  CProgress progress;
  CProgress::title = progressTitle;
  const std::size_t ni = prm->ito - prm->ifrom;
  auto tick = [&progress](std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r) ++progress;
  };
  std::vector<std::uint64_t> counts;
  // A type of one atom has no pairs of its own: an empty partial, nothing to show.
  if (prm->ifrom == prm->jfrom) {
    if (ni > 1) progress.start(ni - 1);
    counts = Pdh::countSameOmp(*prm->coords, prm->ifrom, prm->ito, *prm->team, tick);
  } else {
    if (ni > 0) progress.start(ni);
    counts = Pdh::countCrossOmp(*prm->coords, prm->ifrom, prm->ito, prm->jfrom, prm->jto, *prm->team, tick);
  }
  StDataGeneric<double>& h = *histogram;
  for (std::size_t i = 0; i < prm->pdhsize; ++i) h.data[i] += static_cast<double>(counts[i]);
  prm->beyond = counts[prm->pdhsize];
  const bool samePlace = prm->pdhsize > 0 && h.data[0] != 0;
  // The counts stand, but a grain with atoms at one place is not a sound model.
  if (samePlace) reportError(pdhtext::samePositions);
  progress.stop();
  std::cout << '\n';
  return samePlace;
}

void Cpdh::pdhByCppThreads() {
  StBinning b;
  int nThreads = 0;
  if (!prepareTotalCount(2.25, false, b, nThreads)) return;
  const std::size_t N = grain->atoms.size();
  checkCountFits(b.nbins, nThreads, 2, N, -heldBytes(dataX) - heldBytes(dataY));
  dataX.freeMem();
  dataY.freeMem();
  // Only the total is counted; per-pair histograms of an earlier grain must
  // not be taken for this one.
  if (grain->atomTypes.size() > 1) partials.clear();
  Pdh::StTeamCounts team(b.nbins, nThreads);
  const Pdh::StPdhCoords coords = scaledCopy(grain->atoms, b.ibin);

  CProgress progress;
  progress.start(N - 1);
  startTime = std::time(nullptr);
  status = 1;
  fillGrid(dataX, b.nbins, b.w);
  const auto counts = Pdh::countSameThreads(coords, team, [&progress](std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r) ++progress;
  });
  const std::uint64_t beyond = storeCounts(counts, dataY, b.nbins);
  endTime = std::time(nullptr);
  progress.stop();
  status = 0;
  warnBeyond(beyond);
}
