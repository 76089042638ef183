// The diff block: its settings, the order of the computation, the 2θ/Q grid,
// the Debye sums over the current histograms, and the post-processing steps.
#include "diffraction/cdiff.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "diffraction/debyesums.h"
#include "diffraction/difftexts.h"
#include "diffraction/portablemath.h"
#include "grain/crandom.h"
#include "script/blockframe.h"
#include "script/scriptanalyser.h"
#include "console/cprogress.h"
#include "base/elements.h"
#include "base/memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Arrays of four doubles per point: beyond this a range is a typing error, not a pattern.
constexpr double kMaxPoints = 1e8;

// The 2θ grid of a block: m extrapolated points from 2θ = 0, then count computed ones.
struct Grid {
  double start = 0, step = 0, stop = 0;
  long m = 0, count = 0;
  double lambda = 0;
};

using Script::fail;

Grid readGrid(const std::string& range, const std::string& lambda, bool extrapolate) {
  Grid g;
  const auto parts = split(range, " ");
  if (parts.size() < 3) fail(difftext::wrongRange, Cdiff::DIFF_RANGE);
  g.start = std::stod(parts[0]);
  g.step = std::stod(parts[1]);
  g.stop = std::stod(parts[2]);
  // Checked in double before any conversion to an integer, so that a step of
  // 0 or an absurd range is refused instead of overflowing the point count.
  const double m = extrapolate ? std::trunc(g.start / g.step) : 0.0;
  const double count = std::floor((g.stop - g.start) / g.step) + 1.0;
  if (!std::isfinite(g.start) || !std::isfinite(g.stop) || !(g.step != 0.0) || !(count >= 2.0) || !(m >= 0.0) ||
      !(m + count <= kMaxPoints))
    fail(difftext::wrongRange, Cdiff::DIFF_RANGE);
  g.m = static_cast<long>(m);
  g.count = static_cast<long>(count);

  const auto anode = Elements::xrad.find(lambda);
  g.lambda = std::stod(anode != Elements::xrad.end() ? anode->second : lambda);
  if (!(g.lambda > 0.0) || !std::isfinite(g.lambda)) fail(difftext::wrongLambda, Cdiff::DIFF_VALUE);
  return g;
}

int readThreads(const std::string& threads) {
  const int n = std::stoi(threads);
  if (n < 1) fail(difftext::wrongThreads, Cdiff::DIFF_VALUE);
  return n;
}

double readDw(const std::string& dw) {
  const double u = std::stod(dw);
  if (!(u >= 0.0) || !std::isfinite(u)) fail(difftext::wrongDw, Cdiff::DIFF_VALUE);
  return u;
}

struct Noise {
  std::string word;
  double p1 = 0, p2 = 0;
};

Noise readNoise(const std::string& noise) {
  const auto parts = split(noise, " ");
  Noise n;
  n.word = parts.empty() ? "" : parts[0];
  n.p1 = std::stod(parts.size() > 1 ? parts[1] : "");
  n.p2 = std::stod(parts.size() > 2 ? parts[2] : "");
  if (n.word == "uniform") {
    if (!(n.p1 < n.p2)) fail(difftext::wrongUniformNoise, Cdiff::DIFF_VALUE);
  } else if (!(n.p2 > 0.0)) {
    fail(difftext::wrongWidthNoise, Cdiff::DIFF_VALUE);
  }
  return n;
}

// Whether the sums take a bin: the total histogram's bins above 0, a partial's
// bins other than 0.
bool keptBin(double count, bool positiveOnly) { return positiveOnly ? count > 0.0 : count != 0.0; }

// Pairs are counted into bin ⌊d/w⌋, so the distances of a bin average out at
// its middle: the sums take each bin there, half the histogram's own bin width
// above its position (a grid read from a file may hold only non-empty bins).
Cdiff::StNonZeroBins nonZero(const Cpdh& pdh, const double* counts, bool positiveOnly) {
  const StDataGeneric<double>& grid = pdh.dataX;
  Cdiff::StNonZeroBins bins;
  const double half = 0.5 * pdh.histBinStep;
  bins.distances.reserve(grid.size);
  bins.counts.reserve(grid.size);
  for (std::size_t k = 0; k < grid.size; ++k) {
    if (keptBin(counts[k], positiveOnly)) {
      bins.distances.push_back(grid.data[k] + half);
      bins.counts.push_back(counts[k]);
    }
  }
  bins.distances.shrink_to_fit();
  bins.counts.shrink_to_fit();
  return bins;
}

// The bins of a histogram that nonZero keeps.
std::size_t nonZeroCount(const Cpdh& pdh, const double* counts, bool positiveOnly) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < pdh.dataX.size; ++k) n += keptBin(counts[k], positiveOnly) ? 1 : 0;
  return n;
}

// Refuses, with std::bad_alloc and before any of them is taken, a pattern
// whose arrays do not fit what the system can give now: `lists` histograms
// with `keptBins` bins in all (distance, count and weight of each), the
// computed points (θ, Q, s, the scattering factor of every type, the self
// term and a sum per histogram), the whole pattern (2θ, Q, I, S and the self
// term) and the longest list while it is gathered. The block's earlier
// pattern counts as room: the caller releases it once the new one fits,
// before the bins and points are built, so that the two are never held at once.
void checkPatternFits(const Cdiff& d, const Grid& g, std::size_t lists, std::size_t keptBins, std::size_t types) {
  const auto points = static_cast<double>(g.count);
  const auto all = static_cast<double>(g.m) + points;
  const double doubles = 3 * static_cast<double>(keptBins) + points * (4 + static_cast<double>(types + lists)) +
                         5 * all + 2 * static_cast<double>(d.pdh->dataX.size);
  const double records = static_cast<double>(lists) * (2 * sizeof(Cdiff::StNonZeroBins) + sizeof(debye::BinList));
  const double held =
      static_cast<double>(d.data2Theta.size + d.dataQ.size + d.dataI.size + d.dataS.size + d.selfScattering.size()) *
      sizeof(double);
  if (!sysmem::fitsNow(doubles * sizeof(double) + records - held)) throw std::bad_alloc();
}

CProgress* runningProgress = nullptr;
void advanceProgress() { ++*runningProgress; }

[[noreturn]] void histogramMismatch(const std::string& detail) {
  fail(difftext::histogramMismatch + detail, Cdiff::DIFF_VALUE);
}

}  // namespace

Cdiff::Cdiff() {
  std::ifstream probe(difftext::sftName);
  if (!probe.is_open()) {
    if (const char* home = std::getenv(difftext::sftEnvVar)) probe.open(std::string(home) + "/" + difftext::sftName);
  }
  if (!probe.is_open()) std::cerr << difftext::sftMissingAtStart << '\n';
}

Cdiff::~Cdiff() { delete[] scatTable; }

void Cdiff::allocMem(const unsigned long& n) {
  data2Theta.allocate(n);
  dataQ.allocate(n);
  dataI.allocate(n);
  dataS.allocate(n);
}

void Cdiff::clearMem() {
  data2Theta.freeMem();
  dataQ.freeMem();
  dataI.freeMem();
  dataS.freeMem();
  // Its memory too, not only its length.
  std::vector<double>().swap(selfScattering);
}

namespace {

using Key = Script::BlockKey<Cdiff>;
using Script::KeyMatch;
using Script::valueOf;

bool yes(const ClKeyValues& r) { return valueOf(r, 1) == "yes"; }

const std::vector<Key> diffKeys = {
    {"difftime", KeyMatch::contains, [](Cdiff& d, const ClKeyValues&) { d.diffTime = true; }},
    {"dw", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.dw = valueOf(r, 1); }},
    {"extrapolate", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.extrapolate = yes(r); }},
    {"fastsinc", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.fastsinc = yes(r); }},
    {"lambda", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.lambda = valueOf(r, 1); }},
    {"norm", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.norm = valueOf(r, 1).empty() || yes(r); }},
    {"noiseSQ", KeyMatch::exact,
     [](Cdiff& d, const ClKeyValues& r) { d.noise = valueOf(r, 1) + " " + valueOf(r, 2) + " " + valueOf(r, 3); }},
    {"nosf", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.nosf = yes(r); }},
    {"plot", KeyMatch::contains,
     [](Cdiff& d, const ClKeyValues& r) { d.plot = valueOf(r, 1).empty() ? " " : valueOf(r, 1); }},
    {"polarization", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.polarization = yes(r); }},
    {"radiation", KeyMatch::exact, [](Cdiff& d, const ClKeyValues& r) { d.xray = valueOf(r, 1) == "xray"; }},
    {"range", KeyMatch::exact,
     [](Cdiff& d, const ClKeyValues& r) { d.range = valueOf(r, 1) + " " + valueOf(r, 2) + " " + valueOf(r, 3); }},
    {"save", KeyMatch::exact,
     [](Cdiff& d, const ClKeyValues& r) { d.saveFiles.push_back(Script::expandedValue(r, 1, d.vars)); }},
    {"filesft", KeyMatch::exact,
     [](Cdiff& d, const ClKeyValues& r) { d.filesft = Script::expandedValue(r, 1, d.vars); }},
    {"threads", KeyMatch::exact,
     [](Cdiff& d, const ClKeyValues& r) {
       Script::checkThreads("diff", valueOf(r, 1));
       d.threads = valueOf(r, 1);
     }},
    {"printprm", KeyMatch::contains, [](Cdiff& d, const ClKeyValues&) { d.printParams = true; }},
    {"printPrm", KeyMatch::contains, [](Cdiff& d, const ClKeyValues&) { d.printParams = true; }},
    {"comment", KeyMatch::contains, [](Cdiff& d, const ClKeyValues& r) { d.comment = valueOf(r, 1); }},
};

}  // namespace

bool Cdiff::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables) {
  vars = Script::variablesOrNone(variables);
  threads = "1";
  delete[] scatTable;
  scatTable = nullptr;
  printParams = diffTime = nosf = fastsinc = norm = polarization = false;
  extrapolate = unix2dox = true;
  noise.clear();
  dw.clear();
  filesft.clear();
  comment.clear();
  plot.clear();
  saveFiles.clear();
  nonZeroBins.clear();
  startTime = endTime = 0;
  saveMode = 15;

  if (!Script::readRecords(*this, commands, index, diffKeys,
                           {difftext::unknownCommand, difftext::unknownCommandLine, difftext::unknownCommandLineNo}))
    return false;
  if (range.empty()) {
    reportError(difftext::rangeUndefined);
    return false;
  }
  if (lambda.empty()) {
    reportError(difftext::lambdaUndefined);
    return false;
  }
  return true;
}

void Cdiff::calc() {
  try {
    if (pdh == nullptr || pdh->dataX.empty) fail(difftext::pdhEmpty, DIFF_EMPTY_PDH);
    std::cout << difftext::startComputation << '\n';
    if (printParams) dispParams();

    // Every number of the block is checked before any array is made, so a
    // bad value cannot leave a half-computed pattern behind.
    readGrid(range, lambda, extrapolate);
    readThreads(threads);
    if (!noise.empty()) readNoise(noise);
    if (!dw.empty()) readDw(dw);

    if (pdh->grain != nullptr && pdh->grain->atomTypes.size() == 1) {
      monoLattice();
    } else {
      multiLattice();
    }
    if (diffTime) std::cout << difftext::computationTime << std::difftime(endTime, startTime) << '\n';
    if (polarization) polarizationI();
    if (!dw.empty()) debyeaWaller();
    if (!noise.empty()) noiseSQ();
    if (norm) normIS();
    checkFinite();
    saveResults();
    if (!plot.empty()) std::cout << difftext::plotNotAvailable << '\n';
  } catch (Ediffstatus e) {
    // A failed block leaves no pattern, so that a following gr block reports
    // that it has nothing to transform.
    clearMem();
    std::cerr << difftext::errorPrefix;
    if (e == DIFF_EMPTY_PDH) {
      std::cerr << difftext::emptyPdh;
    } else if (e == DIFF_SCAT_FACT) {
      std::cerr << difftext::missingScatFactors;
    } else {
      std::cerr << difftext::blockCode << static_cast<int>(e);
    }
    std::cerr << '\n';
    throw e;
  } catch (const std::out_of_range& e) {
    clearMem();
    reportError(difftext::outOfRange + std::string(e.what()));
  } catch (Script::ResultRepVar) {
    clearMem();
    throw;
  } catch (const std::bad_alloc&) {
    // The driver reports these two as the block's lack of memory or threads.
    clearMem();
    throw;
  } catch (const std::system_error&) {
    clearMem();
    throw;
  } catch (...) {
    clearMem();
    std::cerr << difftext::blockFailure << '\n';
    throw 0;
  }
}

namespace {

// Checks that the histograms belong to the current grain before anything is
// read from them: T atom types need counts for T types, a total histogram as
// long as the grid (one type) or T(T+1)/2 partials as long as the grid.
void checkHistograms(const Cpdh& pdh, std::size_t nTypes) {
  const NanoGrain::StNanoGrain* grain = pdh.grain;
  if (grain == nullptr || nTypes == 0) fail(difftext::noAtoms, Cdiff::DIFF_VALUE);
  if (grain->atomsPerType.size() < nTypes)
    histogramMismatch(std::to_string(grain->atomsPerType.size()) + " atom counts for " + std::to_string(nTypes) +
                      " atom types");
  const std::size_t bins = pdh.dataX.size;
  if (nTypes == 1) {
    if (pdh.dataY.empty) histogramMismatch("the total histogram is empty");
    if (pdh.dataY.size < bins)
      histogramMismatch("the total histogram has " + std::to_string(pdh.dataY.size) + " bins, the distance grid " +
                        std::to_string(bins));
  } else {
    const std::size_t needed = nTypes * (nTypes + 1) / 2;
    if (pdh.partials.size() < needed)
      histogramMismatch(std::to_string(pdh.partials.size()) + " partial histograms for " + std::to_string(nTypes) +
                        " atom types, " + std::to_string(needed) + " needed");
    for (std::size_t p = 0; p < needed; ++p)
      if (pdh.partials[p].size < bins)
        histogramMismatch("partial histogram " + std::to_string(p) + " has " + std::to_string(pdh.partials[p].size) +
                          " bins, the distance grid " + std::to_string(bins));
  }
  std::size_t atoms = 0;
  for (std::size_t t = 0; t < nTypes; ++t) atoms += grain->atomsPerType[t];
  if (atoms == 0) fail(difftext::noAtoms, Cdiff::DIFF_VALUE);
  // The fast sum cuts each list at its first distance beyond the cut.
  for (std::size_t k = 1; k < bins; ++k)
    if (!(pdh.dataX.data[k] > pdh.dataX.data[k - 1])) fail(difftext::gridNotIncreasing, Cdiff::DIFF_VALUE);
}

// θ, Q and s = sin θ / λ of the computed points m … m+count−1.
struct ComputedPoints {
  std::vector<double> theta, q, s;
};

ComputedPoints computedPoints(const Grid& g) {
  const double K = g.step * kPi / 360.0;
  const double L = (g.start - static_cast<double>(g.m) * g.step) * kPi / 360.0;
  const double A = 4.0 * kPi / g.lambda;
  const double B = 1.0 / g.lambda;
  ComputedPoints p;
  p.theta.resize(static_cast<std::size_t>(g.count));
  p.q.resize(p.theta.size());
  p.s.resize(p.theta.size());
  for (long j = 0; j < g.count; ++j) {
    const double theta = L + static_cast<double>(g.m + j) * K;
    p.theta[j] = theta;
    p.q[j] = A * portableSin(theta);
    p.s[j] = B * portableSin(theta);
  }
  return p;
}

[[noreturn]] void selfScatteringZero(double theta) {
  std::ostringstream message;
  message << difftext::selfScatteringZero << 2.0 * theta * 180.0 / kPi;
  fail(message.str(), Cdiff::DIFF_VALUE);
}

// Fills the grid part of the pattern: the extrapolated points (I = S = 0) and
// 2θ and Q of the computed ones.
void fillGrid(Cdiff& d, const Grid& g, const ComputedPoints& p) {
  const double A = 4.0 * kPi / g.lambda;
  d.allocMem(static_cast<unsigned long>(g.m + g.count));
  d.selfScattering.assign(static_cast<std::size_t>(g.m + g.count), 0.0);
  for (long i = 0; i < g.m; ++i) {
    const double theta = static_cast<double>(i) * g.step * kPi / 360.0;
    d.data2Theta.data[i] = 2.0 * theta;
    d.dataQ.data[i] = A * portableSin(theta);
    d.dataI.data[i] = 0.0;
    d.dataS.data[i] = 0.0;
  }
  for (long j = 0; j < g.count; ++j) {
    d.data2Theta.data[g.m + j] = 2.0 * p.theta[j];
    d.dataQ.data[g.m + j] = p.q[j];
  }
}

}  // namespace

void Cdiff::monoLattice() {
  checkHistograms(*pdh, 1);
  prepareScatFactors(1);
  const Grid g = readGrid(range, lambda, extrapolate);
  checkPatternFits(*this, g, 1, nonZeroCount(*pdh, pdh->dataY.data, true), 1);
  clearMem();
  const double N = static_cast<double>(pdh->grain->atomsPerType[0]);
  const StNonZeroBins bins = nonZero(*pdh, pdh->dataY.data, true);
  const ComputedPoints p = computedPoints(g);

  std::vector<double> f(p.s.size());
  for (std::size_t j = 0; j < f.size(); ++j) {
    f[j] = (this->*scatFun)(p.s[j], 0);
    const double self = N * f[j] * f[j];
    if (!(self > 0.0) || !std::isfinite(self)) selfScatteringZero(p.theta[j]);
  }

  Script::setThreadTeam(readThreads(threads));
  fillGrid(*this, g, p);
  std::vector<double> sums(p.q.size());
  const debye::BinList list{bins.distances.data(), bins.counts.data(), bins.distances.size()};
  {
    CProgress progress;
    CProgress::title = difftext::progressTitle;
    progress.start(static_cast<unsigned long>(g.count));
    runningProgress = &progress;
    startTime = std::time(nullptr);
    debye::sincSums(&list, 1, p.q.data(), p.q.size(), fastsinc, sums.data(), advanceProgress);
    endTime = std::time(nullptr);
    runningProgress = nullptr;
  }
  for (std::size_t j = 0; j < sums.size(); ++j) {
    const double S = 1.0 + (2.0 / N) * sums[j];
    dataS.data[g.m + j] = S;
    dataI.data[g.m + j] = N * f[j] * f[j] * S;
    selfScattering[g.m + j] = N * f[j] * f[j];
  }
}

void Cdiff::buildNonZeroBinsPdh() {
  // Only the pairs of the grain's types: partials beyond them may be left from
  // an earlier grain and are not checked against the grid.
  const std::size_t T = pdh->grain != nullptr ? pdh->grain->atomTypes.size() : 0;
  const std::size_t P = std::min(T * (T + 1) / 2, pdh->partials.size());
  nonZeroBins.clear();
  for (std::size_t k = 0; k < P; ++k) nonZeroBins.push_back(nonZero(*pdh, pdh->partials[k].data, false));
}

void Cdiff::multiLattice() {
  if (pdh->partials.empty()) fail(difftext::emptyPdhLine, DIFF_EMPTY_PDH);
  const std::size_t T = pdh->grain != nullptr ? pdh->grain->atomTypes.size() : 0;
  checkHistograms(*pdh, T);
  const Grid g = readGrid(range, lambda, extrapolate);
  prepareScatFactors(T);
  const std::size_t P = T * (T + 1) / 2;
  std::size_t keptBins = 0;
  for (std::size_t k = 0; k < P; ++k) keptBins += nonZeroCount(*pdh, pdh->partials[k].data, false);
  checkPatternFits(*this, g, P, keptBins, T);
  clearMem();
  buildNonZeroBinsPdh();
  const ComputedPoints p = computedPoints(g);
  const std::size_t n = p.q.size();

  const std::vector<std::size_t>& counts = pdh->grain->atomsPerType;
  std::vector<double> f(n * T), self(n);
  for (std::size_t j = 0; j < n; ++j) {
    double D = 0.0;
    for (std::size_t a = 0; a < T; ++a) {
      f[j * T + a] = (this->*scatFun)(p.s[j], a);
      D += static_cast<double>(counts[a]) * f[j * T + a] * f[j * T + a];
    }
    if (!(D > 0.0) || !std::isfinite(D)) selfScatteringZero(p.theta[j]);
    self[j] = D;
  }

  Script::setThreadTeam(readThreads(threads));
  fillGrid(*this, g, p);
  std::vector<debye::BinList> lists;
  for (const StNonZeroBins& b : nonZeroBins) lists.push_back({b.distances.data(), b.counts.data(), b.distances.size()});
  std::vector<double> sums(n * P);
  {
    CProgress progress;
    CProgress::title = difftext::progressTitle;
    progress.start(static_cast<unsigned long>(g.count));
    runningProgress = &progress;
    startTime = std::time(nullptr);
    debye::sincSums(lists.data(), P, p.q.data(), n, fastsinc, sums.data(), advanceProgress);
    endTime = std::time(nullptr);
    runningProgress = nullptr;
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double* fj = &f[j * T];
    const double* sj = &sums[j * P];
    double I = 0.0;
    std::size_t pair = 0;
    for (std::size_t a = 0; a < T; ++a) {
      double acc = 0.0;
      for (std::size_t b = a; b < T; ++b, ++pair) acc += fj[a] * fj[b] * sj[pair];
      I += static_cast<double>(counts[a]) * fj[a] * fj[a] + 2.0 * acc;
    }
    dataI.data[g.m + j] = I;
    dataS.data[g.m + j] = I / self[j];
    selfScattering[g.m + j] = self[j];
  }
}

namespace {
// (1 + cos² 2θ) / 2, the polarisation factor of an unpolarised beam.
double polarizationFactor(double twoTheta) {
  const double c = portableCos(twoTheta);
  return 0.5 + 0.5 * c * c;
}
}  // namespace

void Cdiff::polarizationI() {
  for (std::size_t i = 0; i < dataI.size; ++i) {
    const double p = polarizationFactor(data2Theta.data[i]);
    dataI.data[i] *= p;
    dataS.data[i] *= p;
  }
}

void Cdiff::debyeaWaller() {
  const double u = readDw(dw);
  for (std::size_t i = 0; i < dataI.size; ++i) {
    const double self = i < selfScattering.size() ? selfScattering[i] : 0.0;
    // Points extrapolated below the range hold no pattern and keep their 0.
    if (!(self > 0.0)) continue;
    const double q = dataQ.data[i];
    const double f = portableExp(q * q * (-u) * (1.0 / 3.0));
    // Thermal motion damps the pair terms of the Debye sum only: the self
    // term of I and the 1 of S stay (scaled by polarisation when it was
    // applied before), so S tends to 1 at high Q as it must.
    const double p = polarization ? polarizationFactor(data2Theta.data[i]) : 1.0;
    dataI.data[i] = p * self + f * (dataI.data[i] - p * self);
    dataS.data[i] = p + f * (dataS.data[i] - p);
  }
}

void Cdiff::checkFinite() const {
  for (std::size_t i = 0; i < dataI.size; ++i) {
    if (std::isfinite(dataI.data[i]) && std::isfinite(dataS.data[i])) continue;
    std::ostringstream message;
    message << difftext::patternNotFinite << data2Theta.data[i] * 180.0 / kPi;
    fail(message.str(), DIFF_VALUE);
  }
}

void Cdiff::noiseSQ() {
  const Noise n = readNoise(noise);
  std::unique_ptr<Crandom> source;
  if (n.word == "uniform") {
    source = std::make_unique<CrandomUni>(n.p1, n.p2);
  } else if (n.word == "normal") {
    source = std::make_unique<CrandomNor>(n.p1, n.p2);
  } else {
    source = std::make_unique<CrandomLogNor>(n.p1, n.p2);
  }
  for (std::size_t i = 0; i < dataS.size; ++i) dataS.data[i] += source->randNumber();
}

void Cdiff::normIS() {
  double sI = 0.0, sS = 0.0;
  for (std::size_t i = 0; i < dataI.size; ++i) {
    sI += dataI.data[i];
    sS += dataS.data[i];
  }
  if (!(sI > 0.0 && sS > 0.0)) {
    reportError(difftext::normalizationFailure);
    return;
  }
  const double fI = 1.0 / sI, fS = 1.0 / sS;
  for (std::size_t i = 0; i < dataI.size; ++i) {
    dataI.data[i] *= fI;
    dataS.data[i] *= fS;
  }
}
