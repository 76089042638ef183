// Histogram files as the blocks read them: the text header, the text rows, the
// PLS file, the listing command, and the values the writers share.
#include "pdh/histfile.h"

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <string_view>

#include "pdh/cpdh.h"
#include "pdh/pdhtexts.h"
#include "base/clkeyvalues.h"
#include "base/colormsg.h"
#include "base/filetext.h"
#include "base/memory.h"
#include "base/shellcommand.h"

namespace {

constexpr const char* kBlanks = " \t\r\v\f";

// Whole word as a decimal integer; no sign, so that "-1" is never a huge count.
bool readCount(std::string_view word, std::size_t& value) {
  const char* end = word.data() + word.size();
  const auto res = std::from_chars(word.data(), end, value);
  return !word.empty() && res.ec == std::errc() && res.ptr == end;
}

bool readReal(std::string_view word, double& value) { return readHistNumber(word, value); }

bool isBlank(const std::string& line) { return line.find_first_not_of(kBlanks) == std::string::npos; }

// The first `most` words of `line`, as views into it. False when more words
// follow them: a line is never split further than its reader needs, so a line
// of millions of words takes no room beyond its own.
bool leadingWords(std::string_view line, std::size_t most, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t at = line.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    if (words.size() == most) return false;
    const std::size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
    words.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(kBlanks, end);
  }
  return true;
}

// The number of words of `line`, none of them kept.
std::size_t wordCount(std::string_view line) {
  std::size_t n = 0;
  for (std::size_t at = line.find_first_not_of(kBlanks); at != std::string_view::npos;
       at = line.find_first_not_of(kBlanks, line.find_first_of(kBlanks, at)))
    ++n;
  return n;
}

// A file of T atom types holds T(T+1)/2 count columns, each at least a byte,
// so no more type names than that are worth keeping; a few thousand always are,
// so that a small file declaring too many is refused for its columns.
std::uint64_t typeNamesHeld(std::uint64_t size) {
  constexpr std::uint64_t kAlwaysHeld = 4096;
  return std::max(kAlwaysHeld, static_cast<std::uint64_t>(std::sqrt(2.0 * static_cast<double>(size))) + 2);
}

std::uint64_t bytesAfter(std::istream& in, std::uint64_t size) {
  const auto at = in.tellg();
  if (at < 0) return 0;
  const auto pos = static_cast<std::uint64_t>(at);
  return pos < size ? size - pos : 0;
}

// How far outside a declared bound, in bins, a row still counts as on it. A
// bound computed by one program and rows printed by another (2.4900000000000024
// over a row written 2.49) differ in their last digits, a few ulps: a millionth
// of a bin is far more than that, and far less than any two bins lie apart.
constexpr double kBoundSlackBins = 1e-6;

// A position no distance can have (below 0; -0 is 0), or outside the range
// the file declares for its rows by more than the slack of its writing.
HistRead positionError(const StHistFile& f, double position) {
  if (position < 0) return HistRead::negativePosition;
  const double slack = kBoundSlackBins * f.binStep;
  if (f.hasRange && (position < f.minD - slack || position > f.maxD + slack)) return HistRead::beyondRange;
  return HistRead::ok;
}

// Once every row was accepted: the declared range reaches the rows that lie
// within the slack outside it, so that a grid a block builds on the range
// starts or ends on such a row instead of a few ulps inside it.
void reachRows(StHistFile& f) {
  if (!f.hasRange || f.grid.empty()) return;
  const auto [lowest, highest] = std::minmax_element(f.grid.begin(), f.grid.end());
  f.minD = std::min(f.minD, *lowest);
  f.maxD = std::max(f.maxD, *highest);
}

StHistResult readPls(std::istream& in, std::uint64_t size, StHistFile& f, HistPart part) {
  f.binary = true;
  const StHistResult bad{HistRead::header, 0};
  char marker[3];
  std::uint64_t types = 0;
  if (!in.read(marker, 3) || std::memcmp(marker, pdhtext::plsMarker, 3) != 0) return bad;
  // A file with the marker is a PLS file, however short its header.
  f.version = pdhtext::plsMarker;
  if (!filetext::readU64(in, types)) return bad;
  // Every name entry takes at least its 8-byte length. Names of more types
  // than the file has room for columns are passed over, not kept: the file is
  // refused for its columns below.
  if (types > bytesAfter(in, size) / 8) return bad;
  const bool keepNames = types <= typeNamesHeld(size);
  for (std::uint64_t t = 0; t < types; ++t) {
    std::uint64_t length = 0;
    if (!filetext::readU64(in, length) || length > bytesAfter(in, size)) return bad;
    if (!keepNames) {
      if (!in.ignore(static_cast<std::streamsize>(length))) return bad;
      continue;
    }
    std::string name(static_cast<std::size_t>(length), '\0');
    if (!in.read(name.data(), static_cast<std::streamsize>(length))) return bad;
    f.typeNames.push_back(name);
  }
  double binValue = 0;
  std::uint64_t atoms = 0, rows = 0;
  char data[4];
  if (!filetext::readU64(in, atoms) || !filetext::readF64(in, binValue) || !filetext::readU64(in, rows) ||
      !filetext::readF64(in, f.minD) || !filetext::readF64(in, f.maxD) || !in.read(data, 4) ||
      std::memcmp(data, pdhtext::binaryData, 4) != 0)
    return bad;
  f.atoms = atoms;
  f.bin = filetext::shortestText(binValue);
  f.binValue = binValue;
  f.binStep = binStepOf(binValue);
  f.hasRange = f.hasVersion = f.hasSize = f.hasTypes = f.hasAtoms = f.hasBin = f.atomsRead = true;
  if (f.binStep == 0 || types == 0) return bad;
  // The range of the rows: "inf 0" is what a file without rows holds.
  if (rows > 0 && (!std::isfinite(f.minD) || !std::isfinite(f.maxD))) return bad;
  const std::uint64_t T = types;
  const std::uint64_t valueColumns = T == 1 ? 1 : T * (T + 1) / 2;
  f.columns = static_cast<std::size_t>(valueColumns + 1);
  f.rows = static_cast<std::size_t>(rows);
  if (valueColumns > size) return {HistRead::tooLarge, 0};
  // The rows take 8 bytes a value: the first row the file does not hold whole is where it ends.
  const std::uint64_t rowsHeld = bytesAfter(in, size) / 8 / f.columns;
  if (rows > rowsHeld) return {HistRead::rowsBeyondFile, 0, static_cast<std::size_t>(rowsHeld + 1)};
  if (part == HistPart::header) return {};
  if (!sysmem::fitsNow(histHeldBytes(f.rows, f.columns))) return {HistRead::noMemory, 0};

  f.grid.resize(f.rows);
  // Each column made in its place: a column copied from a model would hold
  // one more than was weighed.
  f.counts.assign(f.columns - 1, {});
  for (auto& c : f.counts) c.resize(f.rows);
  double sum = 0;
  for (std::size_t r = 0; r < f.rows; ++r) {
    if (!filetext::readF64(in, f.grid[r])) return {HistRead::fewRows, 0};
    if (!std::isfinite(f.grid[r])) return {HistRead::notNumber, 0, r + 1};
    for (auto& c : f.counts) {
      if (!filetext::readF64(in, c[r])) return {HistRead::fewRows, 0};
      if (!std::isfinite(c[r])) return {HistRead::notNumber, 0, r + 1};
      if (c[r] < 0) return {HistRead::negativeCount, 0, r + 1};
      sum += c[r];
    }
    const HistRead position = positionError(f, f.grid[r]);
    if (position != HistRead::ok) return {position, 0, r + 1};
    if (!std::isfinite(sum)) return {HistRead::sumNotFinite, 0, r + 1};
  }
  // Bytes after the declared rows are rows the header does not count.
  if (in.peek() != std::char_traits<char>::eof()) return {HistRead::moreRows, 0, f.rows + 1};
  reachRows(f);
  return {};
}

}  // namespace

bool readHistNumber(std::string_view word, double& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  const auto res = std::from_chars(begin, end, value, std::chars_format::general);
  if (res.ptr != end) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // A decimal number beyond what a double holds: too small a one is read
    // as what it rounds to, too large a one is no finite number.
    const std::string text(begin, end);
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
  }
  return res.ec == std::errc() && std::isfinite(value);
}

double histHeldBytes(std::size_t rows, std::size_t columns) {
  // What the allocator takes for an array of `bytes`: its own word, rounded
  // up to 16 bytes, never less than its smallest chunk.
  const auto chunk = [](double bytes) { return std::max(32.0, std::ceil((bytes + 8) / 16) * 16); };
  const double row = 8.0 * static_cast<double>(rows);
  const double countColumns = columns > 0 ? static_cast<double>(columns - 1) : 0;
  return chunk(row) + countColumns * (sizeof(std::vector<double>) + (rows > 0 ? chunk(row) : 0));
}

double binStepOf(double binValue) {
  if (!(binValue > 0) || !std::isfinite(binValue)) return 0;
  return binValue > 1 ? 1 / binValue : binValue;
}

double binsPerAngstrom(double binValue) { return binValue > 1 ? binValue : 1 / binValue; }

bool sameBinStep(double a, double b) {
  return std::fabs(a - b) <= 8 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(a), std::fabs(b));
}

bool atomsFromPairs(double pairs, std::size_t& atoms) {
  // 2^53: beyond it a count is no longer a whole number held exactly.
  constexpr double kMaxAtoms = 9007199254740992.0;
  if (!(pairs >= 0) || !(pairs <= kMaxAtoms * (kMaxAtoms - 1) / 2)) return false;
  const auto pairsOf = [](double n) { return n * (n - 1) / 2; };
  // The root of n(n-1)/2 = pairs, floored: the largest n whose pairs do not
  // exceed the count, once the rounding of the root is put right.
  double n = std::floor((1 + std::sqrt(1 + 8 * pairs)) / 2);
  if (n > 1 && pairsOf(n) > pairs) --n;
  if (pairsOf(n + 1) <= pairs) ++n;
  // The count lies between the pairs of n and n + 1 atoms; the nearer one wins.
  if (pairs - pairsOf(n) >= pairsOf(n + 1) - pairs) ++n;
  if (!(n <= kMaxAtoms)) return false;
  atoms = static_cast<std::size_t>(n);
  return true;
}

void readHistHeader(std::istream& in, std::uint64_t size, StHistFile& f) {
  std::string line;
  std::vector<std::string_view> words;
  std::size_t declaredTypes = 0;
  bool hasRange = false;
  while (in.peek() == '#' && std::getline(in, line)) {
    ++f.headerLines;
    leadingWords(line, 1, words);
    const std::string_view key = words.front();  // the line starts with "#": never empty
    // The key and the first `n` words of its value.
    auto value = [&line, &words](std::size_t n) { return leadingWords(line, n + 1, words); };
    auto word = [&words](std::size_t i) { return i < words.size() ? words[i] : std::string_view(); };
    if (!f.hasVersion && key.find("#ver") != std::string_view::npos) {
      f.hasVersion = true;
      value(1);
      f.version = word(1);
    } else if (!f.hasSize && key.find("sizeRC") != std::string_view::npos) {
      f.hasSize = true;
      value(2);
      if (!readCount(word(1), f.rows) || !readCount(word(2), f.columns)) f.badValue = true;
    } else if (!f.hasTypes && key.find("atomTypes") != std::string_view::npos) {
      f.hasTypes = true;
      value(1);
      if (!readCount(word(1), declaredTypes)) {
        f.badValue = true;
        continue;
      }
      // The names are the words after the count on the same line, up to the count.
      const std::uint64_t held = std::min<std::uint64_t>(declaredTypes, typeNamesHeld(size));
      const bool lineEnds = value(1 + held);
      for (std::size_t i = 2; i < words.size(); ++i) f.typeNames.emplace_back(words[i]);
      if (f.typeNames.size() < declaredTypes) {
        // Fewer names than the count, or more types than the file could hold
        // columns for: names past those are counted, not kept.
        f.badValue = true;
        f.namesShort = lineEnds || wordCount(line) - 2 < declaredTypes;
      }
    } else if (!f.hasAtoms && key.find("atomsNumber") != std::string_view::npos) {
      f.hasAtoms = true;
      value(1);
      f.atomsRead = readCount(word(1), f.atoms);
      if (!f.atomsRead) f.badValue = true;
    } else if (!f.hasBin && key.find("binWidth") != std::string_view::npos) {
      f.hasBin = true;
      value(1);
      f.bin = word(1);
      // Read as the pdh block reads its bin text: a number, possibly followed by a unit.
      try {
        f.binValue = std::stod(f.bin);
      } catch (const std::exception&) {
        f.binValue = 0;
      }
      f.binStep = binStepOf(f.binValue);
      if (f.binStep == 0) f.badValue = true;
    } else if (!hasRange && key.find("binMinMax") != std::string_view::npos) {
      hasRange = true;
      value(2);
      // "inf 0" is a file without rows: no range.
      double lo = 0, hi = 0;
      if (readReal(word(1), lo) && readReal(word(2), hi)) {
        f.minD = lo;
        f.maxD = hi;
        f.hasRange = true;
      }
    }
  }
  // A type count the names do not fill: the types are not known.
  if (f.typeNames.size() != declaredTypes) f.typeNames.clear();
}

StHistResult readHistRows(std::istream& in, std::uint64_t size, StHistFile& f, double alsoHeld) {
  if (f.columns == 0) return {HistRead::columns, f.headerLines + 1};
  // Not more columns than the file has bytes: each would be held, rows or not.
  if (f.columns - 1 > size) return {HistRead::tooLarge, 0};
  // A value takes at least a digit and a separator, the file's last value no
  // separator: what the rest of the file can hold bounds what is declared,
  // before any room is taken for it.
  const std::uint64_t valuesHeld = (bytesAfter(in, size) + 1) / 2;
  if (f.rows > 0 && f.columns > valuesHeld) return {HistRead::tooLarge, 0};
  if (f.rows > valuesHeld / f.columns) return {HistRead::rowsBeyondFile, 0};
  // The rows as held, and one row's values as read.
  const double rowRead = 8.0 * static_cast<double>(f.columns);
  if (!sysmem::fitsNow(histHeldBytes(f.rows, f.columns) + rowRead + alsoHeld)) return {HistRead::noMemory, 0};
  f.grid.clear();
  f.grid.reserve(f.rows);
  f.counts.assign(f.columns - 1, {});
  for (auto& c : f.counts) c.reserve(f.rows);

  std::string line;
  std::size_t lineNo = f.headerLines;
  std::vector<double> values(f.columns);
  double sum = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (isBlank(line)) continue;
    if (f.grid.size() == f.rows) return {HistRead::moreRows, lineNo};
    // Each word is read where it stands; a word beyond the columns ends the row.
    const std::string_view row = line;
    std::size_t k = 0;
    bool numbers = true;
    for (std::size_t at = row.find_first_not_of(kBlanks); at != std::string_view::npos; ++k) {
      if (k == f.columns) return {HistRead::columns, lineNo};
      const std::size_t end = std::min(row.find_first_of(kBlanks, at), row.size());
      numbers = readReal(row.substr(at, end - at), values[k]) && numbers;
      at = row.find_first_not_of(kBlanks, end);
    }
    if (k != f.columns) return {HistRead::columns, lineNo};
    if (!numbers) return {HistRead::notNumber, lineNo};
    // The counts, after the position; -0 is 0.
    for (std::size_t k = 1; k < values.size(); ++k) {
      if (values[k] < 0) return {HistRead::negativeCount, lineNo};
      sum += values[k];
    }
    const HistRead position = positionError(f, values[0]);
    if (position != HistRead::ok) return {position, lineNo};
    if (!std::isfinite(sum)) return {HistRead::sumNotFinite, lineNo};
    f.grid.push_back(values[0]);
    for (std::size_t k = 1; k < values.size(); ++k) f.counts[k - 1].push_back(values[k]);
  }
  if (f.grid.size() != f.rows) return {HistRead::fewRows, lineNo + 1};
  reachRows(f);
  return {};
}

StHistResult readHistStream(std::istream& in, std::uint64_t size, StHistFile& f, HistPart part) {
  f = StHistFile{};
  f.empty = size == 0;
  filetext::skipByteOrderMark(in);
  if (in.peek() != '#') return readPls(in, size, f, part);
  readHistHeader(in, size, f);
  f.endsInHeader = in.peek() == std::char_traits<char>::eof();
  if (part == HistPart::header) return {};
  if (!f.hasSize || f.columns == 0) return {HistRead::header, 0};
  in.clear();
  return readHistRows(in, size, f);
}

StHistResult readHistFile(const std::string& path, StHistFile& f, HistPart part) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {HistRead::cannotOpen, 0};
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  in.seekg(0);
  if (end < 0 || !in) return {HistRead::cannotOpen, 0};
  return readHistStream(in, static_cast<std::uint64_t>(end), f, part);
}

std::string rowPlace(const StHistResult& result) {
  return result.line > 0 ? "line " + std::to_string(result.line) : "row " + std::to_string(result.row);
}

StListing listFiles(const std::string& command) {
  StListing listing;
  std::string text;
  const int status = shell::runCapturing(command, text);
  if (status == -1) return listing;
  listing.ran = true;
  listing.exited = WIFEXITED(status);
  listing.exitCode = listing.exited ? WEXITSTATUS(status) : 0;
  listing.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // One name per line, blanks included; an empty line names no file.
  for (auto& name : split(text, "\n")) {
    if (name.back() == '\r') name.pop_back();
    if (!name.empty()) listing.names.push_back(name);
  }
  return listing;
}

std::vector<std::string> pairTitles(const std::vector<std::string>& typeNames) {
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < typeNames.size(); ++i)
    for (std::size_t j = i; j < typeNames.size(); ++j) titles.push_back(typeNames[i] + "-" + typeNames[j]);
  return titles;
}

std::string sizeField(std::size_t rowsWritten, std::size_t nrows, std::size_t cols) {
  const std::size_t width = std::to_string(nrows).size() + 1;
  std::string field = std::to_string(rowsWritten) + '\t';
  if (field.size() < width) field.append(width - field.size(), ' ');
  return field + std::to_string(cols);
}

void writeTitleLines(std::ostream& out, const std::vector<std::string>& titles, int width, bool hashLine) {
  out << '#' << std::setw(width) << "X";
  for (const auto& title : titles) out << ' ' << std::setw(width) << title;
  out << '\n';
  if (hashLine) out << std::string(static_cast<std::size_t>(width + 1) * (titles.size() + 1), '#') << '\n';
}

void writeRow(std::ostream& out, double position, int positionPrecision, int positionWidth, const HistColumns& columns,
              std::size_t i, int precision, int width) {
  out << std::setprecision(positionPrecision) << ' ' << std::setw(positionWidth) << position
      << std::setprecision(precision);
  for (const auto* c : columns) out << ' ' << std::setw(width) << c->data[i];
  out << '\n';
}

bool rowHasCounts(const HistColumns& columns, std::size_t i) {
  for (const auto* c : columns)
    if (c->data[i] > 0) return true;
  return false;
}

std::size_t histogramAtoms(const Cpdh& pdh) {
  if (!pdh.inputFile.empty()) return pdh.loadedAtoms;
  return pdh.grain != nullptr ? pdh.grain->atoms.size() : 0;
}

bool pdhCountColumns(const Cpdh& pdh, std::vector<const StDataGeneric<double>*>& columns) {
  const std::size_t T = pdh.grain != nullptr ? pdh.grain->atomTypes.size() : 0;
  if (T == 1) {
    columns.push_back(&pdh.dataY);
  } else {
    if (pdh.partials.size() != T * (T + 1) / 2) {
      errMsg(pdh.partials.empty() && !pdh.dataY.empty ? pdhtext::totalOnly : pdhtext::columnsMismatch);
      return false;
    }
    for (const auto& p : pdh.partials) columns.push_back(&p);
  }
  for (const auto* c : columns)
    if (c->size != pdh.dataX.size) {
      errMsg(pdhtext::columnsMismatch);
      return false;
    }
  return true;
}
