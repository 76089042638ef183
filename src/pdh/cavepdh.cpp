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

#include "console/filetext.h"
#include "pdh/avelisting.h"
#include "pdh/avetexts.h"
#include "pdh/blockrecord.h"
#include "pdh/pdhhandover.h"
#include "pdh/pdhkernels.h"
#include "script/scriptanalyser.h"

namespace {

// A stop of the averaging, after its message: the status calc ends with.
struct AveStop {
  int status;
};

bool parseUnsigned(std::string_view word, std::uint64_t& value) {
  const auto res = std::from_chars(word.data(), word.data() + word.size(), value);
  return res.ec == std::errc() && res.ptr == word.data() + word.size();
}

bool parseReal(std::string_view word, double& value) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (first < last && *first == '+') ++first;
  const auto res = std::from_chars(first, last, value);
  return res.ec == std::errc() && res.ptr == last && std::isfinite(value);
}

// What the averaging reads from the "#" lines at the top of a histogram file.
// The first line of each kind counts.
struct StAveHeader {
  bool hasSize = false;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  bool hasTypes = false;
  std::vector<std::string> typeNames;
  bool hasBin = false;
  double bin = 0;  // a bin width (below 1) or bins per unit length
};

StAveHeader readHeader(std::istream& in) {
  StAveHeader h;
  std::string line;
  while (in.peek() == '#' && std::getline(in, line)) {
    std::istringstream words(line);
    std::string token, a, b;
    words >> token;
    if (token.find("sizeRC") != std::string::npos) {
      if (h.hasSize) continue;
      h.hasSize = true;
      words >> a >> b;
      // A count that is not a number counts as no count.
      if (!parseUnsigned(a, h.rows)) h.rows = 0;
      if (!parseUnsigned(b, h.cols)) h.cols = 0;
    } else if (token.find("atomTypes") != std::string::npos) {
      if (h.hasTypes) continue;
      h.hasTypes = true;
      std::uint64_t count = 0;
      words >> a;
      if (!parseUnsigned(a, count)) count = 0;
      for (std::string name; h.typeNames.size() < count && words >> name;) h.typeNames.push_back(name);
      // Fewer names than the count: the types are not known.
      if (h.typeNames.size() < count) h.typeNames.clear();
    } else if (token.find("binWidth") != std::string::npos) {
      if (h.hasBin) continue;
      h.hasBin = true;
      words >> a;
      if (!parseReal(a, h.bin)) h.bin = 0;
    }
  }
  return h;
}

[[noreturn]] void stop(int status, const std::string& message = {}) { Script::fail(message, AveStop{status}); }

[[noreturn]] void cannotOpen(const std::string& name, int line, int status) {
  stop(status, avetext::cannotOpen + name + '\n' + avetext::cannotOpenSee + avetext::sourceName + ':' +
                   std::to_string(line));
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

// The next blank-separated word of a line from `pos` on; false at the line's end.
bool nextWord(const std::string& line, std::size_t& pos, std::string_view& word) {
  const std::size_t first = line.find_first_not_of(" \t\r", pos);
  if (first == std::string::npos) return false;
  pos = std::min(line.find_first_of(" \t\r", first), line.size());
  word = std::string_view(line).substr(first, pos - first);
  return true;
}

// Reads the rows of one file onto the grid; the values times `w` go to the
// columns, the plain values to `sum`.
void addFileRows(std::istream& in, const std::string& name, std::uint64_t rows, std::vector<StDataGeneric<double>>& columns,
                 double minBin, double binWidth, std::uint64_t nbins, double w, double& sum) {
  std::vector<double> values(columns.size());
  std::string line;
  std::uint64_t lineNo = 0;
  for (std::uint64_t row = 0; row < rows;) {
    if (!std::getline(in, line)) {
      if (in.bad()) dataFailure(avetext::readError + name);
      dataFailure(avetext::fileEnds + name);
    }
    ++lineNo;
    std::size_t pos = 0;
    std::string_view word;
    if (!nextWord(line, pos, word)) continue;  // a blank line holds no row
    double r = 0;
    bool ok = parseReal(word, r);
    for (auto& v : values) ok = ok && nextWord(line, pos, word) && parseReal(word, v);
    if (!ok || nextWord(line, pos, word)) {
      dataFailure(avetext::badRow + name + avetext::badRowLine + std::to_string(lineNo) + " of the rows");
    }
    ++row;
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
      columns[c].data[index] += values[c] * w;
      sum += values[c];
    }
  }
}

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
    if (!AvePdh::removeListingFile(avetext::listingFile)) stop(2);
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

    // The first file gives the atom types, the columns and the bin width of the grid.
    std::ifstream first(names[0]);
    if (!first) cannotOpen(names[0], avetext::firstFileLine, 2);
    const StAveHeader head = readHeader(first);
    first.close();
    if (head.hasSize && (head.rows == 0 || head.cols == 0)) stop(2, avetext::zeroSize);
    binWidth = head.hasBin && head.bin > 0 ? (head.bin < 1 ? 1 / head.bin : head.bin) : 0;
    numberOfAtomTypes = head.typeNames.size();
    atomNames = head.typeNames;
    atomsNumber = 0;
    if (binWidth == 0 || !std::isfinite(binWidth) || numberOfAtomTypes == 0) stop(1, avetext::wrongFormat);
    if (!head.hasSize) stop(2, avetext::unknownRows + names[0]);
    const std::uint64_t T = numberOfAtomTypes;
    if (head.cols != T * (T + 1) / 2 + 1) stop(2, avetext::columnsNotTypes + names[0]);

    if (!bounds.found) stop(3, avetext::noRowsFound);
    minBin = bounds.minPos;
    maxBin = bounds.maxPos;
    if (aveFileKind(saveFile) == AveFileKind::lhs) minBin = 0;

    const double gridBins = binWidth * std::ceil(maxBin - minBin + 1);
    // The same bound as for a counted histogram: a position far beyond any grain
    // is a broken file, not a reason to claim gigabytes.
    if (!(gridBins <= static_cast<double>(Pdh::kMaxBins))) stop(2, avetext::gridTooLarge);
    const auto nbins = static_cast<std::uint64_t>(gridBins);
    const double w = 1.0 / static_cast<double>(count);
    avePdhs.resize(head.cols - 1);
    for (auto& column : avePdhs) {
      column.allocate(nbins);
      std::fill(column.data, column.data + column.size, 0.0);
    }

    double sum = 0;
    for (const auto& name : names) {
      std::ifstream in(name);
      if (!in) cannotOpen(name, T == 1 ? avetext::rowsOneTypeLine : avetext::rowsMoreTypesLine, 1);
      const StAveHeader h = readHeader(in);
      if (!h.hasSize || h.rows == 0) stop(1, avetext::unknownRows + name);
      // Columns read under another file's titles would be averaged as the wrong pairs.
      if (h.cols != head.cols || (h.hasTypes && h.typeNames != atomNames)) stop(1, avetext::filesDisagree + name);
      addFileRows(in, name, h.rows, avePdhs, minBin, binWidth, nbins, w, sum);
    }

    // N atoms have about N^2/2 pairs; sum * w is the mean number of pairs per file.
    const double atoms = std::sqrt(sum * w) * 1.414213562373095;
    atomsNumber = atoms > 0 && atoms < 1.8e19 ? static_cast<std::uint64_t>(atoms) : 0;

    bool saved = true;
    switch (aveFileKind(saveFile)) {
      case AveFileKind::pdhs: saved = saveFilePdhs(); break;
      case AveFileKind::lhs: saved = saveFileLhs(); break;
      case AveFileKind::dat: saved = saveFileDat(); break;
      case AveFileKind::none: break;
    }
    // The average is handed over even when its file failed, but the block
    // reports the failure so the run does not end as a success.
    if (numberOfAtomTypes == 1) exportToCpdh();
    if (printParams) printPrm();
    status = saved ? 0 : 2;
  } catch (const AveStop& s) {
    status = s.status;
  } catch (const std::bad_alloc&) {
    std::cerr << avetext::noMemory << '\n';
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
  if (numberOfAtomTypes != 1 || pdh == nullptr || pdh->grain == nullptr || avePdhs.empty() || atomNames.empty())
    return;
  handOverHistogram(*pdh, avePdhs[0], binWidth, minBin, atomsNumber, atomNames[0]);
}
