// The avepdh block: reading its settings, listing the files, averaging their
// rows onto the grid of the first file, and handing a one-type average over.
#include "pdh/cavepdh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>

#include "pdh/avelisting.h"
#include "pdh/avetexts.h"
#include "pdh/blockrecord.h"
#include "pdh/histfile.h"
#include "pdh/pdhhandover.h"
#include "pdh/pdhkernels.h"
#include "script/scriptanalyser.h"
#include "base/colormsg.h"
#include "base/filetext.h"
#include "base/memory.h"

namespace {

// A stop of the averaging, after its message: the status calc ends with.
struct AveStop {
  int status;
};

bool parseUnsigned(std::string_view word, std::uint64_t& value) {
  const auto res = std::from_chars(word.data(), word.data() + word.size(), value);
  return res.ec == std::errc() && res.ptr == word.data() + word.size();
}

[[noreturn]] void stop(int status, const std::string& message = {}) { Script::fail(message, AveStop{status}); }

[[noreturn]] void cannotOpen(const std::string& name, int line, int status) {
  stop(status,
       avetext::cannotOpen + name + '\n' + avetext::cannotOpenSee + avetext::sourceName + ':' + std::to_string(line));
}

[[noreturn]] void dataFailure(const std::string& what) { stop(2, avetext::streamFailure + what); }

// The index of a row outside the grid as it is reported: one below the grid
// shows as its 32-bit wrap-around, as the averaging has always printed it.
std::string outOfRangeIndex(double x) {
  std::ostringstream s;
  if (x < 0 && x > -9.2e18) s << static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
  else if (x >= 0 && x < 1.8e19) s << static_cast<std::uint64_t>(x);
  else s << x;
  return s.str();
}

// The rows of one file, read whole, added onto the grid; the values times `w`
// go to the columns, the plain values to `sum`.
void addFileRows(const StHistFile& f, const std::string& name, std::vector<StDataGeneric<double>>& columns,
                 double minBin, double binWidth, std::uint64_t nbins, double w, double& sum) {
  for (std::size_t row = 0; row < f.grid.size(); ++row) {
    const double r = f.grid[row];
    double x = (r - minBin) * binWidth;
    // Positions written as text are bin edges up to rounding; one read back a
    // hair below its edge belongs to that bin, not to the one below.
    const double edge = std::nearbyint(x);
    if (std::fabs(x - edge) < 1e-6) x = edge;
    // Truncation toward zero: a row less than one bin below minBin still falls into bin 0.
    if (!(x > -1.0) || !(x < static_cast<double>(nbins))) {
      // The row is left out and the average goes on, but it lacks that row.
      std::ostringstream message;
      message << avetext::indexOutOfRange << outOfRangeIndex(x) << avetext::indexOutOfRangeMax << nbins << '\n'
              << avetext::indexOutOfRangeX << r;
      reportError(message.str());
      continue;
    }
    const auto index = static_cast<std::uint64_t>(x);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double v = f.counts[c][row];
      columns[c].data[index] += v * w;
      sum += v;
      // An average beyond the largest finite number would be written as inf.
      if (!std::isfinite(columns[c].data[index]))
        dataFailure(avetext::averageNotFinite + name + avetext::averageNotFiniteAt + filetext::generalText(r));
    }
  }
}

// ", line N" (text) or ", row N" (PLS) where the reader found a fault; "" when
// it names no place (a size refused before any row was read).
std::string faultPlace(const StHistResult& read) {
  return read.line > 0 || read.row > 0 ? ", " + rowPlace(read) : std::string();
}

// Stops the averaging for rows of a file that cannot be read as declared.
void checkRows(const StHistResult& read, const StHistFile& f, const std::string& name) {
  const std::string where = name + faultPlace(read);
  switch (read.error) {
    case HistRead::ok: return;
    case HistRead::notNumber:
      if (f.binary) dataFailure(avetext::notFinite + where);
      [[fallthrough]];
    case HistRead::columns: dataFailure(avetext::badRow + where);
    case HistRead::negativeCount: dataFailure(avetext::negativeCount + where);
    case HistRead::moreRows: dataFailure(avetext::moreRows + where);
    case HistRead::tooLarge: dataFailure(avetext::tooManyColumns + where);
    case HistRead::rowsBeyondFile: dataFailure(avetext::tooManyRows + where);
    case HistRead::noMemory: stop(2, avetext::noMemoryRows + name);
    case HistRead::negativePosition: dataFailure(avetext::negativePosition + where);
    case HistRead::beyondRange: dataFailure(avetext::beyondRange + where);
    case HistRead::sumNotFinite: dataFailure(avetext::sumNotFinite + where);
    default: dataFailure(avetext::fileEnds + name);
  }
}

// The line said below the block's message when a file's header gives no bin
// width, atom types or rows: the file, the first thing the reader could not
// take from its header, and what avepdh reads.
std::string headerFault(const StHistFile& f, const std::string& name) {
  const bool binUsable = f.binStep > 0 && std::isfinite(binsPerAngstrom(f.binValue));
  std::string why;
  if (f.binary && f.version.empty()) why = avetext::notHistogram;
  else if (f.binary && !f.hasBin) why = avetext::plsHeaderDamaged;
  else if (!f.hasBin) why = avetext::noBinLine;
  else if (!binUsable) why = avetext::badBin + f.bin + avetext::badBinEnd;
  // A PLS file of more types than it has room for columns keeps no names.
  else if (f.typeNames.empty() && f.binary) why = f.columns == 0 ? avetext::plsNoTypes : avetext::plsTooManyTypes;
  else if (f.typeNames.empty()) why = avetext::noTypesLine;
  else why = avetext::plsRange;  // the one field left that a PLS header is refused for
  return '\n' + (avetext::headerFile + name) + ": " + why + avetext::whatIsRead;
}

// The atom counts the averaged files declare. Their mean, rounded to the
// nearest (halves up), is the averaged grain's count: the pattern is linear in
// the count through its self term, so the pattern of the average is then the
// average of the patterns. A count of 0 declares nothing: it is what a writer
// that held no grain puts there.
struct StDeclaredAtoms {
  bool everyFile = true;  // every file so far declared a count, and their sum is held
  std::uint64_t sum = 0;

  void add(const StHistFile& f) {
    everyFile = everyFile && f.atomsRead && f.atoms > 0 && f.atoms <= std::numeric_limits<std::uint64_t>::max() - sum;
    if (everyFile) sum += f.atoms;
  }
  std::uint64_t mean(std::uint64_t files) const {
    const std::uint64_t rest = sum % files;
    return sum / files + (rest >= files - rest ? 1 : 0);
  }
};

// Which writer a save name gets, judged by its file name only, so that a folder
// such as run.lhs/ decides nothing for the files inside it.
enum class AveFileKind { none, pdhs, lhs, dat };

AveFileKind aveFileKind(const std::string& path) {
  if (path.empty()) return AveFileKind::none;
  const std::string name = filetext::fileName(path);
  if (name.find(".pdhs") != std::string::npos) return AveFileKind::pdhs;
  if (name.find(".lhs") != std::string::npos) return AveFileKind::lhs;
  return AveFileKind::dat;
}

}  // namespace

void Cavepdh::clearData() {
  openFiles.clear();
  saveFile.clear();
  files2ave.clear();
  for (auto& column : avePdhs) column.freeMem();
  avePdhs.clear();
  atomNames.clear();
  printParams = false;
}

namespace {

using Key = Script::BlockKey<Cavepdh>;
using Script::KeyMatch;

const std::vector<Key> aveKeys = {
    {"files2ave", KeyMatch::exact, [](Cavepdh& a, const ClKeyValues& r) { a.files2ave = valueOf(r, 1); }},
    {"open", KeyMatch::exact, [](Cavepdh& a, const ClKeyValues& r) { a.openFiles = expandedValue(r, 1, a.vars); }},
    {"save", KeyMatch::exact, [](Cavepdh& a, const ClKeyValues& r) { a.saveFile = expandedValue(r, 1, a.vars); }},
    {"weight", KeyMatch::exact, [](Cavepdh& a, const ClKeyValues& r) { a.weight = expandedValue(r, 1, a.vars); }},
    {"printprm", KeyMatch::exact, [](Cavepdh& a, const ClKeyValues&) { a.printParams = true; }},
    {"printPrm", KeyMatch::exact, [](Cavepdh& a, const ClKeyValues&) { a.printParams = true; }},
};

}  // namespace

bool Cavepdh::parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index,
                            std::vector<ClKeyValues>* variables) {
  clearData();
  vars = Script::variablesOrNone(variables);
  if (!Script::readRecords(*this, commands, index, aveKeys,
                           {avetext::unknownCommand, avetext::unknownCommandWhere, avetext::unknownCommandLine}))
    return false;
  if (openFiles.empty()) {
    std::cerr << avetext::emptySet;
    std::cout << std::endl;
    return false;
  }
  return true;
}

void Cavepdh::calc() {
  status = 1;
  try {
    // A listing left by an earlier run must not pass for this one's.
    if (!AvePdh::clearListingFile(avetext::listingFile)) stop(2);
    std::vector<std::string> names;
    if (!AvePdh::runListingCommand(openFiles, names)) stop(2);

    std::uint64_t count = names.size();
    if (!files2ave.empty()) {
      std::uint64_t wanted = 0;
      // More digits than any count can hold is more files than were listed.
      if (!parseUnsigned(files2ave, wanted) || count < wanted) stop(2, avetext::fewerThanFiles2ave);
      count = wanted;
    }
    if (count == 0) stop(2, avetext::noFiles);
    names.resize(count);

    AvePdh::StRowBounds bounds;
    for (const auto& name : names) AvePdh::addRowBounds(name, bounds);
    if (!AvePdh::writeListingFile(avetext::listingFile, names, bounds)) stop(2);
    // The rows were for the listing only: a long one is not held while the files are read.
    for (std::string* row : {&bounds.minRow, &bounds.maxRow}) {
      row->clear();
      row->shrink_to_fit();
    }

    // The first file gives the atom types, the columns and the bin width of the grid.
    StHistFile head;
    const StHistResult headRead = readHistFile(names[0], head, HistPart::header);
    if (headRead.error == HistRead::cannotOpen) cannotOpen(names[0], avetext::firstFileLine, 2);
    // A PLS header the reader refused, and one of no rows, are named with the
    // reason before any size is judged, as where the file is listed later: a
    // bin or atom types it cannot use are the wrong format, a range it cannot
    // use leaves its rows unknown.
    if (head.binary && headRead.error == HistRead::header) {
      const bool rangeOnly = head.binStep > 0 && !head.typeNames.empty();
      stop(1, (rangeOnly ? avetext::unknownRows + names[0] : avetext::wrongFormat) + headerFault(head, names[0]));
    }
    if (head.binary && head.rows == 0) stop(1, avetext::unknownRows + names[0]);
    if (head.hasSize && (head.rows == 0 || head.columns == 0)) stop(2, avetext::zeroSize);
    binWidth = head.binStep > 0 ? binsPerAngstrom(head.binValue) : 0;
    numberOfAtomTypes = head.typeNames.size();
    atomNames = head.typeNames;
    atomsNumber = 0;
    if (binWidth == 0 || !std::isfinite(binWidth) || numberOfAtomTypes == 0)
      stop(1, avetext::wrongFormat + headerFault(head, names[0]));
    if (!head.hasSize) stop(2, avetext::unknownRows + names[0]);
    const std::uint64_t T = numberOfAtomTypes;
    const std::uint64_t cols = head.columns;
    if (cols != T * (T + 1) / 2 + 1) stop(2, avetext::columnsNotTypes + names[0]);
    // A PLS file is measured against its declared rows with its header; one
    // too short for them has no rows to find, and that is what is said.
    checkRows(headRead, head, names[0]);
    if (!bounds.found) stop(3, avetext::noRowsFound);
    // The declared sizes must be those of the file's own rows before the grid is sized by them.
    checkRows(readHistFile(names[0], head, HistPart::all), head, names[0]);

    minBin = bounds.minPos;
    maxBin = bounds.maxPos;
    if (aveFileKind(saveFile) == AveFileKind::lhs) minBin = 0;

    const double gridBins = binWidth * std::ceil(maxBin - minBin + 1);
    // The same bound as for a counted histogram: a position far beyond any grain
    // is a broken file, not a reason to claim gigabytes.
    if (!(gridBins <= static_cast<double>(Pdh::kMaxBins))) stop(2, avetext::gridTooLarge);
    const auto nbins = static_cast<std::uint64_t>(gridBins);
    const double w = 1.0 / static_cast<double>(count);
    // Columns are allocated one by one: each would be granted, and filling
    // more than the system can give would end the process instead of the
    // block. The columns of an earlier average are freed as these are made.
    double neededBytes = gridBins * static_cast<double>(cols - 1) * sizeof(double);
    for (const auto& column : avePdhs) neededBytes -= static_cast<double>(column.size) * sizeof(double);
    try {
      if (!sysmem::fitsNow(neededBytes)) throw std::bad_alloc();
      avePdhs.resize(cols - 1);
      for (auto& column : avePdhs) {
        column.allocate(nbins);
        std::fill(column.data, column.data + column.size, 0.0);
      }
    } catch (const std::bad_alloc&) {
      stop(2, avetext::noMemory + std::to_string(nbins) + avetext::noMemoryBins + std::to_string(cols - 1) +
                  avetext::noMemoryColumns + std::to_string(nbins * (cols - 1) * sizeof(double)) +
                  avetext::noMemoryBytes);
    }

    double sum = 0;
    StDeclaredAtoms declared;
    declared.add(head);
    addFileRows(head, names[0], avePdhs, minBin, binWidth, nbins, w, sum);
    for (std::size_t i = 1; i < names.size(); ++i) {
      const std::string& name = names[i];
      StHistFile f;
      // The header first: rows are read only under the columns and types of the first file.
      StHistResult read = readHistFile(name, f, HistPart::header);
      if (read.error == HistRead::cannotOpen)
        cannotOpen(name, T == 1 ? avetext::rowsOneTypeLine : avetext::rowsMoreTypesLine, 1);
      // Only a PLS header is refused as it is read: what stopped the reader is said.
      if (read.error == HistRead::header) stop(1, avetext::unknownRows + name + headerFault(f, name));
      if (!f.hasSize || f.rows == 0) stop(1, avetext::unknownRows + name);
      // Columns read under another file's titles would be averaged as the wrong pairs.
      if (f.columns != cols || (f.hasTypes && f.typeNames != atomNames)) stop(1, avetext::filesDisagree + name);
      // A text file that names no atom types (a .lhs file) is no histogram avepdh
      // reads, wherever it is listed: its columns cannot be told to be the first file's.
      if (!f.binary && f.typeNames.empty()) stop(1, avetext::filesDisagree + name + headerFault(f, name));
      read = readHistFile(name, f, HistPart::all);
      if (read.error == HistRead::cannotOpen)
        cannotOpen(name, T == 1 ? avetext::rowsOneTypeLine : avetext::rowsMoreTypesLine, 1);
      checkRows(read, f, name);
      declared.add(f);
      addFileRows(f, name, avePdhs, minBin, binWidth, nbins, w, sum);
    }
    // Only rows above 0 are written: an average without one would be a file
    // of no rows, which no reader takes back.
    const bool counted = std::any_of(avePdhs.begin(), avePdhs.end(), [](const StDataGeneric<double>& c) {
      return std::any_of(c.data, c.data + c.size, [](double v) { return v > 0; });
    });
    if (!counted) stop(2, avetext::nothingAboveZero);

    atomsEstimated = !declared.everyFile;
    if (declared.everyFile) {
      atomsNumber = declared.mean(count);
    } else {
      // Without the counts, the estimate from the mean pair count (sum * w):
      // right for grains of one size only, since pairs grow as N^2.
      std::size_t n = 0;
      atomsNumber = sum > 0 && atomsFromPairs(sum * w, n) ? n : 0;
    }

    bool saved = true;
    switch (aveFileKind(saveFile)) {
      case AveFileKind::pdhs: saved = saveFilePdhs(); break;
      case AveFileKind::lhs: saved = saveFileLhs(); break;
      case AveFileKind::dat: saved = saveFileDat(); break;
      case AveFileKind::none: break;
    }
    // The average is handed over even when its file failed, but the block
    // reports the failure so the run does not end as a success.
    if (numberOfAtomTypes == 1) {
      exportToCpdh();
    } else if (pdh != nullptr) {
      // Only a one-type average is handed over; a histogram left from before
      // must not pass for this average in a following diff block.
      warnMsg(avetext::notHandedOver);
      pdh->dataX.freeMem();
      pdh->dataX.empty = true;
      pdh->dataY.freeMem();
      for (auto& p : pdh->partials) p.freeMem();
      pdh->partials.clear();
    }
    if (printParams) printPrm();
    status = saved ? 0 : 2;
  } catch (const AveStop& s) {
    status = s.status;
  } catch (const std::bad_alloc&) {
    std::cerr << avetext::noMemoryOther << '\n';
    status = 2;
  } catch (const std::exception& e) {
    std::cerr << avetext::streamFailure << e.what() << '\n';
    status = 2;
  }
}

void Cavepdh::printPrm() {
  // Default notation whatever state the console stream was left in.
  std::cout << avetext::prmOpenFiles << openFiles << std::endl;
  std::cout << avetext::prmWeight << weight << std::endl;
  std::cout << avetext::prmTypes << numberOfAtomTypes << std::endl;
  std::cout << avetext::prmBinWidth << filetext::generalText(binWidth) << std::endl;
  std::cout << avetext::prmMinMax << filetext::generalText(minBin) << ' ' << filetext::generalText(maxBin) << std::endl;
  std::cout << avetext::prmListing << std::endl;
}

void Cavepdh::exportToCpdh() {
  if (numberOfAtomTypes != 1 || pdh == nullptr || pdh->grain == nullptr || avePdhs.empty() || atomNames.empty()) return;
  handOverHistogram(*pdh, avePdhs[0], binWidth, minBin, atomsNumber, atomNames[0]);
}
