// The gr block: reading its records, building the r grid, running the windowed
// sine transform of S(Q) and writing the G(r) files.
#include "diffraction/cgr.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>

#include "diffraction/difftexts.h"
#include "script/blockframe.h"
#include "console/cprogress.h"
#include "base/filetext.h"
#include "base/memory.h"

namespace {

// Every message and file header of the block, as users see them.
namespace text {
constexpr const char* unknownCommand = "Error: gr  unknown command ";
constexpr const char* unknownCommandLine = " line ";
constexpr int unknownCommandLineNo = 274;
constexpr const char* emptyPattern = "ERROR: diffraction data buffer is empty";
constexpr const char* start = " start G(r) computations";
constexpr const char* paramsTitle = "*** G(r) parameters ***";
constexpr const char* emptyGrid = "ERROR: diffDataSize==0  or size<0 ";
constexpr const char* badStep = "ERROR: the step of the r grid must be a number other than 0, range: ";
constexpr const char* rangeNCount = "ERROR: rangeN needs at least 2 points, got ";
constexpr const char* tooManyPoints = "ERROR: the r grid has too many points, range: ";
constexpr const char* noHistogram = "ERROR: no histogram distances to end the r grid at; give its last r";
constexpr const char* progressTitle = " G(r) ";
constexpr const char* normFailure = "ERROR: normalization failure";
constexpr const char* notFinite = "ERROR: G(r) is not a finite number (inf or NaN) at r = ";
constexpr const char* plotting = "INFO: plotting for WIN \tis not avalaible";
constexpr const char* unknownFormat = "ERROR: Unknown file format";
constexpr const char* cannotOpen = "ERROR: couldn't open file";
constexpr const char* cannotWrite = "ERROR: couldn't write file ";
constexpr const char* grHeader = "#ver: 01\n#title: gr data\n";
constexpr const char* paramRange = "#range: ";
constexpr const char* paramWf = "#wf: ";
constexpr const char* paramThreads = "#threads: ";
constexpr const char* grAtoms = "#numOfAtoms: ";
constexpr const char* grSize = "#sizeRC: ";
constexpr const char* grColumns = "#r\tG(r)";
constexpr const char* grbVersion = "v00";
constexpr const char* grbData = "DATA";
}  // namespace text

// The transform takes the grid size as an int; larger grids are refused
// before anything is allocated.
constexpr double maxPoints = INT_MAX;

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

[[noreturn]] void gridError(const std::string& message) { Script::fail(message, Cgr::GR_GRID); }

// Opens `name` for writing, replacing it; a failure is reported and thrown.
filetext::AtomicFile openForWriting(const std::string& name, std::ios::openmode mode) {
  filetext::AtomicFile out(name, mode);
  if (!out) Script::fail(text::cannotOpen + std::string(": ") + filetext::nameWithReason(name, out), Cgr::GR_FILE);
  return out;
}

// The file could not be written completely (disk full, I/O error): say so
// rather than leave a short file behind as if it were a result.
void checkWritten(filetext::AtomicFile& out, const std::string& name) {
  if (!filetext::closeChecked(out)) Script::fail(text::cannotWrite + filetext::nameWithReason(name, out), Cgr::GR_FILE);
}

}  // namespace

Cgr::Cgr() = default;

namespace {

using Key = Script::BlockKey<Cgr>;
using Script::KeyMatch;
using Script::valueOf;

// Values 1 and 2, and value 3 when the record has one.
std::string twoOrThree(const ClKeyValues& r) {
  std::string text = valueOf(r, 1) + " " + valueOf(r, 2);
  if (r.values.size() == 4) text += " " + r.values[3];
  return text;
}

const std::vector<Key> grKeys = {
    {"cf", KeyMatch::contains, [](Cgr& g, const ClKeyValues& r) { g.cf = valueOf(r, 1); }},
    {"difftime", KeyMatch::contains, [](Cgr&, const ClKeyValues&) {}},
    {"norm", KeyMatch::contains, [](Cgr& g, const ClKeyValues&) { g.norm = true; }},
    {"plot", KeyMatch::contains,
     [](Cgr& g, const ClKeyValues& r) { g.plot = valueOf(r, 1).empty() ? " " : valueOf(r, 1); }},
    // Kept apart from `range`: the step is worked out from the count when the
    // grid is built, so that the grid has exactly that many points.
    {"rangeN", KeyMatch::exact, [](Cgr& g, const ClKeyValues& r) { g.rangeN = twoOrThree(r); }},
    {"range", KeyMatch::exact,
     [](Cgr& g, const ClKeyValues& r) {
       g.range = twoOrThree(r);
       g.rangeN.clear();
     }},
    {"save", KeyMatch::exact,
     [](Cgr& g, const ClKeyValues& r) { g.saveFiles.push_back(Script::expandedValue(r, 1, g.vars)); }},
    {"threads", KeyMatch::exact,
     [](Cgr& g, const ClKeyValues& r) {
       Script::checkThreads("gr", valueOf(r, 1));
       g.threads = valueOf(r, 1);
     }},
    {"wf", KeyMatch::exact, [](Cgr& g, const ClKeyValues& r) { g.wf = valueOf(r, 1); }},
    {"printprm", KeyMatch::contains, [](Cgr& g, const ClKeyValues&) { g.printParams = true; }},
    {"printPrm", KeyMatch::contains, [](Cgr& g, const ClKeyValues&) { g.printParams = true; }},
    {"comment", KeyMatch::contains, [](Cgr&, const ClKeyValues&) {}},
};

}  // namespace

bool Cgr::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables) {
  vars = Script::variablesOrNone(variables);
  range = "0 0.125";
  rangeN.clear();
  wf = "box";
  threads = "1";
  cf = "1";
  plot.clear();
  saveFiles.clear();
  printParams = false;
  norm = false;
  return Script::readRecords(*this, commands, index, grKeys,
                             {text::unknownCommand, text::unknownCommandLine, text::unknownCommandLineNo});
}

StGrGrid Cgr::makeGrid() const {
  const Cpdh* pdh = diff ? diff->pdh : nullptr;
  const bool haveHistogram = pdh && pdh->dataX.size != 0;
  auto lastDistance = [&]() {
    if (!haveHistogram) gridError(text::noHistogram);
    return pdh->dataX.data[pdh->dataX.size - 1];
  };

  StGrGrid grid;
  if (!rangeN.empty()) {
    const auto p = split(rangeN, " ");
    if (p.size() < 2) gridError(text::rangeNCount + rangeN);
    const double a = std::stod(p[0]);
    const double count = std::stod(p[1]);
    const double b = p.size() > 2 ? std::stod(p[2]) : lastDistance();
    if (!(count >= 2)) gridError(text::rangeNCount + p[1]);
    if (count > maxPoints) gridError(text::tooManyPoints + rangeN);
    grid.rmin = a;
    grid.dr = (b - a) / (count - 1);
    grid.n = static_cast<std::size_t>(count);
    if (!(grid.dr != 0 && std::isfinite(grid.dr))) gridError(text::badStep + rangeN);
    return grid;
  }

  const auto p = split(range, " ");
  if (p.size() < 2) gridError(text::badStep + range);
  grid.rmin = std::stod(p[0]);
  grid.dr = std::stod(p[1]);
  const double rmax = p.size() > 2 ? std::stod(p[2]) : lastDistance();
  if (!(grid.dr != 0 && std::isfinite(grid.dr))) gridError(text::badStep + range);
  // A stop that lies on the grid belongs to it, also when the division lands a
  // rounding error below the whole number (0.3 / 0.1 = 2.9999999999999996).
  const double steps = (rmax - grid.rmin) / grid.dr;
  const double whole = std::floor(steps + 1e-9 + 1e-12 * std::fabs(steps));
  if (!std::isfinite(whole) || whole + 1 > maxPoints) gridError(text::tooManyPoints + range);
  if (whole < 0) gridError(std::string("\n") + text::emptyGrid);
  grid.n = static_cast<std::size_t>(whole) + 1;
  return grid;
}

void Cgr::runCalc(const StGrGrid& grid) {
  const std::size_t m = std::min({diff->data2Theta.size, diff->dataQ.size, diff->dataS.size});
  if (m == 0 || diff->data2Theta.empty) Script::fail(text::emptyPattern, GR_NO_PATTERN);
  // Settings are converted before anything is replaced, so a bad value leaves
  // the previous result as it was.
  const int threadCount = std::stoi(threads);
  if (threadCount < 1) Script::fail(difftext::wrongThreads, GR_VALUE);
  const double c = std::stod(cf);

  const double* q = diff->dataQ.data;
  std::unique_ptr<CWindowFunction> window;
  if (contains(wf, "box")) window = std::make_unique<CWindowBoxCar>();
  else window = std::make_unique<CWindowLorch>();
  window->setPrm(q[m - 1]);

  // The weights, r and G(r) of the new grid; the previous result is kept
  // until the new one stands.
  const double needed = (static_cast<double>(m) + 2 * static_cast<double>(grid.n)) * sizeof(double);
  if (!sysmem::fitsNow(needed)) throw std::bad_alloc();
  std::vector<double> work(m);
  grWeights(q, diff->dataS.data, m, *window, work.data());

  StDataGeneric<double> r, g;
  r.allocate(grid.n);
  g.allocate(grid.n);
  for (std::size_t i = 0; i < grid.n; ++i) r.data[i] = grid.rmin + static_cast<double>(i) * grid.dr;

  Script::setThreadTeam(threadCount);
  CProgress progress;
  CProgress::title = text::progressTitle;
  progress.start(grid.n);
  grSineTransform(q, work.data(), m, r.data, grid.n, g.data, [&progress] { ++progress; });
  progress.stop();

  // The sine takes r itself; only the stored and written r is scaled.
  for (std::size_t i = 0; i < grid.n; ++i) r.data[i] *= c;
  dataR = std::move(r);
  dataG = std::move(g);
}

void Cgr::normGr() {
  if (!grNormalize(dataG.data, dataG.size)) reportError(text::normFailure);
}

void Cgr::calc() {
  if (!diff || diff->data2Theta.empty) Script::fail(text::emptyPattern, GR_NO_PATTERN);
  std::cout << text::start << std::endl;
  const StGrGrid grid = makeGrid();
  if (!rangeN.empty()) {
    // Show the grid that was used: its first r, the exact step and its last r.
    const auto p = split(rangeN, " ");
    range = p[0] + " " + filetext::shortestText(grid.dr) + " " +
            (p.size() > 2 ? p[2] : filetext::shortestText(diff->pdh->dataX.data[diff->pdh->dataX.size - 1]));
  }
  if (printParams) dispPrm();
  runCalc(grid);
  if (norm && !dataG.empty) normGr();
  checkFinite();
  saveResults();
  if (!plot.empty()) std::cout << text::plotting << std::endl;
}

void Cgr::checkFinite() const {
  for (std::size_t i = 0; i < dataG.size; ++i) {
    if (std::isfinite(dataG.data[i])) continue;
    Script::fail(text::notFinite + filetext::shortestText(dataR.data[i]), GR_VALUE);
  }
}

void Cgr::dispPrm() { std::cout << text::paramsTitle << "\n" << *this; }

std::ostream& operator<<(std::ostream& out, Cgr& gr) {
  out << text::paramRange << gr.range << "\n";
  out << text::paramWf << gr.wf << "\n";
  out << text::paramThreads << gr.threads << "\n";
  return out;
}

void Cgr::saveResults() {
  for (const auto& name : saveFiles) {
    // Only the file name decides, so that a folder such as run.dat/ does not
    // choose the layout of the files written into it.
    const std::string fileName = filetext::fileName(name);
    if (contains(fileName, ".dat")) saveDatFile(name);
    else if (contains(fileName, ".grb")) saveBinFile(name);
    else if (contains(fileName, ".gr")) saveGrFile(name);
    else reportError(text::unknownFormat);
  }
}

void Cgr::saveDatFile(const std::string& name) {
  filetext::AtomicFile out = openForWriting(name, std::ios::out);
  for (std::size_t i = 0; i < dataR.size; ++i) out << dataR.data[i] << "\t" << dataG.data[i] << "\n";
  checkWritten(out, name);
}

void Cgr::saveGrFile(const std::string& name) {
  filetext::AtomicFile out = openForWriting(name, std::ios::out);
  const NanoGrain::StNanoGrain* grain = diff && diff->pdh ? diff->pdh->grain : nullptr;
  out << text::grHeader;
  out << text::grAtoms << (grain ? grain->atoms.size() : 0) << "\n";
  out << text::grSize << dataR.size << "\t2\n";
  out << *this;
  out << text::grColumns << "\n";
  for (std::size_t i = 0; i < dataR.size; ++i) out << dataR.data[i] << "\t" << dataG.data[i] << "\n";
  checkWritten(out, name);
}

void Cgr::saveBinFile(const std::string& name) {
  filetext::AtomicFile out = openForWriting(name, std::ios::out | std::ios::binary);
  out.write(text::grbVersion, 3);
  filetext::putU64(out, dataR.size);
  out.write(text::grbData, 4);
  for (std::size_t i = 0; i < dataR.size; ++i) {
    filetext::putF64(out, dataR.data[i]);
    filetext::putF64(out, dataG.data[i]);
  }
  checkWritten(out, name);
}
