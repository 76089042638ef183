// Files of the mergepdh block: listing, PDHS and PLS headers and rows, the row
// sum, and the merged histogram file.
#include "pdh/mergefiles.h"

#include <sys/wait.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>

#include "console/colormsg.h"
#include "console/filetext.h"
#include "pdh/mergetexts.h"
#include "pdh/shellcommand.h"
#include "script/clkeyvalues.h"

namespace {

// The whole piece must be the number.
bool parseDouble(const std::string& text, double& v) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, v);
  return res.ec == std::errc() && res.ptr == end;
}

bool parseCount(const std::string& text, std::uint64_t& v) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, v);
  return res.ec == std::errc() && res.ptr == end;
}

bool startsWith(const std::string& line, const char* key) { return line.rfind(key, 0) == 0; }

using filetext::readF64;
using filetext::readU64;

bool usableBinValue(double b) { return std::isfinite(b) && b > 0; }

}  // namespace

bool getPdhFiles(const std::string& command, std::vector<StNameRadii>& files) {
  // Run once and read everything it prints: the names and their count then
  // always agree, and no scratch file or pipe is left in the working folder.
  std::string text;
  const int status = runShellCommand(command, text);
  if (status == -1) {
    errMsg(mergetext::listingNotRun + command);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    errMsg(mergetext::listingFailed + std::to_string(code) + mergetext::listingFailedEnd + command);
    return false;
  }
  // A blank line names no file.
  const auto names = split(text, "\n");
  std::cout << mergetext::numOfFiles << names.size() << std::endl;
  if (names.empty()) {
    std::cerr << mergetext::listingEmpty << std::endl;
    return false;
  }
  for (const auto& name : names) files.push_back({name, 0.0});
  return true;
}

double binsPerUnit(double binValue) { return binValue < 1 ? 1 / binValue : binValue; }

double grainRadius(std::uint64_t atoms) { return std::pow(static_cast<double>(atoms), 1.0 / 3.0) / 0.901182; }

MergeRead readPlsHeader(std::istream& in, std::uint64_t fileSize, StMergeHeader& h) {
  h = StMergeHeader{};
  char marker[3];
  std::uint64_t types = 0;
  std::uint64_t nameLength = 0;
  if (!in.read(marker, 3) || std::memcmp(marker, "v01", 3) != 0 || !readU64(in, types)) return MergeRead::wrongFormat;
  if (types != 1) return MergeRead::notOneType;
  if (!readU64(in, nameLength) || nameLength > fileSize) return MergeRead::wrongFormat;
  in.seekg(static_cast<std::streamoff>(nameLength), std::ios::cur);
  char data[4];
  if (!readU64(in, h.atoms) || !readF64(in, h.binValue) || !readU64(in, h.rows) || !readF64(in, h.minD) ||
      !readF64(in, h.maxD) || !in.read(data, 4) || std::memcmp(data, "DATA", 4) != 0)
    return MergeRead::wrongFormat;
  h.hasRange = true;
  const auto position = static_cast<std::uint64_t>(in.tellg());
  // Every row is a distance and one count, 16 bytes.
  if (position > fileSize || h.rows > (fileSize - position) / 16 || !usableBinValue(h.binValue))
    return MergeRead::wrongFormat;
  return MergeRead::ok;
}

MergeRead readPdhsHeader(std::istream& in, StMergeHeader& h) {
  h = StMergeHeader{};
  bool atoms = false, rows = false, bin = false;
  std::uint64_t columns = 2;
  std::string line;
  while (in.peek() == '#') {
    if (!std::getline(in, line)) return MergeRead::wrongFormat;
    // Only the first line of each key counts; a comment may quote any text.
    if (!atoms && startsWith(line, "#atomsNumber")) {
      const auto pieces = split(line.substr(std::min<std::size_t>(13, line.size())), " \t");
      if (pieces.empty() || !parseCount(pieces[0], h.atoms)) return MergeRead::wrongFormat;
      atoms = true;
    } else if (!rows && startsWith(line, "#sizeRC")) {
      const auto pieces = split(line, " \t");
      if (pieces.size() < 2 || !parseCount(pieces[1], h.rows)) return MergeRead::wrongFormat;
      if (pieces.size() > 2 && !parseCount(pieces[2], columns)) return MergeRead::wrongFormat;
      rows = true;
    } else if (!bin && startsWith(line, "#binWidth")) {
      const auto pieces = split(line, " \t");
      if (pieces.size() < 2 || !parseDouble(pieces[1], h.binValue) || !usableBinValue(h.binValue))
        return MergeRead::wrongFormat;
      bin = true;
    } else if (!h.hasRange && startsWith(line, "#binMinMax")) {
      const auto pieces = split(line, " \t");
      if (pieces.size() < 3 || !parseDouble(pieces[1], h.minD) || !parseDouble(pieces[2], h.maxD))
        return MergeRead::wrongFormat;
      h.hasRange = true;
    }
  }
  if (!atoms || !rows || !bin) return MergeRead::wrongFormat;
  if (columns != 2) return MergeRead::notOneType;
  // A file may end after its header only when it has no rows.
  if (in.peek() == std::char_traits<char>::eof() && (h.rows != 0 || in.bad())) return MergeRead::wrongFormat;
  in.clear(in.rdstate() & ~std::ios::eofbit & ~std::ios::failbit);
  return MergeRead::ok;
}

bool readPdhsRowRange(std::istream& in, StMergeHeader& h) {
  if (h.rows < 1) return false;
  double first = 0, last = 0;
  std::string line;
  if (!(in >> first) || !std::getline(in, line)) return false;
  last = first;
  if (h.rows > 1) {
    for (std::uint64_t i = 1; i + 1 < h.rows; ++i)
      if (!std::getline(in, line)) return false;
    if (!(in >> last)) return false;
  }
  h.minD = first;
  h.maxD = last;
  return true;
}

bool readPlsRows(std::istream& in, std::uint64_t rows, std::vector<double>& d, std::vector<double>& c) {
  d.resize(rows);
  c.resize(rows);
  for (std::uint64_t i = 0; i < rows; ++i)
    if (!readF64(in, d[i]) || !readF64(in, c[i])) return false;
  return true;
}

bool readPdhsRows(std::istream& in, std::uint64_t rows, std::vector<double>& d, std::vector<double>& c) {
  d.clear();
  c.clear();
  // The row count of a text header is not checked against the file's size, so
  // the arrays grow with the rows actually read.
  double distance = 0, count = 0;
  for (std::uint64_t i = 0; i < rows; ++i) {
    if (!(in >> distance >> count)) return false;
    d.push_back(distance);
    c.push_back(count);
  }
  return true;
}

void addRows(const double* d, const double* c, std::size_t n, double minBin, double b, double* hist,
             std::size_t nbins, std::vector<double>& outside) {
  const auto limit = static_cast<double>(nbins);
  for (std::size_t i = 0; i < n; ++i) {
    const double k = (d[i] - minBin) * b;
    // Tested as a double first: a negative or huge position has no bin index.
    if (k >= 0 && k < limit)
      hist[static_cast<std::size_t>(k)] += c[i];
    else
      outside.push_back(k);
  }
}

void writeMergedPdh(std::ostream& out, const StDataGeneric<double>& hist, std::uint64_t types, std::uint64_t atoms,
                    double binsPerUnit, double minBin, double maxBin, const std::string& date) {
  const std::uint64_t columns = types * (types + 1) / 2 + 1;
  const std::size_t nbins = hist.size;
  const bool writeRows = types == 1;
  std::uint64_t rowCount = 0;
  if (writeRows)
    for (std::size_t i = 0; i < nbins; ++i)
      if (hist.data[i] > 0) ++rowCount;
  // The field is wide enough for any row count up to nbins and its tab.
  const int width = nbins > 0 ? static_cast<int>(std::log10(static_cast<double>(nbins)) + 2) : 2;
  std::string field = std::to_string(rowCount) + '\t';
  if (field.size() < static_cast<std::size_t>(width)) field.append(static_cast<std::size_t>(width) - field.size(), ' ');

  out << mergetext::fileVersion << '\n' << mergetext::fileTitle << '\n';
  out << mergetext::sizeLine << field << columns << '\n';
  out << mergetext::dateLine << date;
  out << mergetext::typesLine << types << '\t' << mergetext::typeName << '\n';
  out << mergetext::atomsLine << atoms << '\n';
  out << mergetext::xyzLine << '\n';
  out << mergetext::binLine << std::setprecision(6) << binsPerUnit << '\n';
  out << mergetext::commentLine << std::setprecision(13) << std::setw(14) << minBin << ',' << std::setw(14) << maxBin
      << ")\n";
  out << '#' << std::setw(14) << "X";
  for (std::uint64_t p = 0; p + 1 < columns; ++p) out << ' ' << std::setw(14) << mergetext::pairTitle;
  out << '\n' << std::string(15 * columns, '#') << '\n';
  if (!writeRows) return;
  const double step = 1 / binsPerUnit;
  for (std::size_t i = 0; i < nbins; ++i)
    if (hist.data[i] > 0)
      out << ' ' << std::setw(14) << std::fma(static_cast<double>(i), step, minBin) << ' ' << std::setw(14)
          << hist.data[i] << '\n';
}
