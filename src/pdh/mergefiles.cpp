// Files of the mergepdh block: listing, PDHS and PLS headers and rows, the row
// sum, and the merged histogram file.
#include "pdh/mergefiles.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>

#include "pdh/histfile.h"
#include "pdh/mergetexts.h"
#include "base/clkeyvalues.h"
#include "base/colormsg.h"
#include "base/filetext.h"

bool getPdhFiles(const std::string& command, std::vector<StNameRadii>& files) {
  // Run once and read everything it prints: the names and their count then
  // always agree, and no scratch file or pipe is left in the working folder.
  const StListing listing = listFiles(command);
  if (!listing.ran) {
    errMsg(mergetext::listingNotRun + command);
    return false;
  }
  if (!listing.exited || listing.exitCode != 0) {
    const int code = listing.exited ? listing.exitCode : 128 + listing.signal;
    errMsg(mergetext::listingFailed + std::to_string(code) + mergetext::listingFailedEnd + command);
    return false;
  }
  std::cout << mergetext::numOfFiles << listing.names.size() << std::endl;
  if (listing.names.empty()) {
    std::cerr << mergetext::listingEmpty << std::endl;
    return false;
  }
  for (const auto& name : listing.names) files.push_back({name, 0.0});
  return true;
}

double grainRadius(std::uint64_t atoms) { return std::pow(static_cast<double>(atoms), 1.0 / 3.0) / 0.901182; }

std::size_t addRows(const double* d, const double* c, std::size_t n, double minBin, double b, double* hist,
                    std::size_t nbins) {
  const auto limit = static_cast<double>(nbins);
  const auto bin = [&](std::size_t i) { return std::nearbyint((d[i] - minBin) * b); };
  // Tested as a double first: a negative or huge position has no bin index.
  for (std::size_t i = 0; i < n; ++i)
    if (!(bin(i) >= 0 && bin(i) < limit)) return i;
  for (std::size_t i = 0; i < n; ++i) hist[static_cast<std::size_t>(bin(i))] += c[i];
  return n;
}

void writeMergedPdh(std::ostream& out, const StDataGeneric<double>& hist, std::uint64_t types,
                    const std::string& typeName, std::uint64_t atoms, double binsPerUnit, double minBin, double maxBin,
                    const std::string& date) {
  const std::uint64_t columns = types * (types + 1) / 2 + 1;
  const std::size_t nbins = hist.size;
  const bool writeRows = types == 1;
  const HistColumns counts{&hist};
  std::uint64_t rowCount = 0;
  if (writeRows)
    for (std::size_t i = 0; i < nbins; ++i)
      if (rowHasCounts(counts, i)) ++rowCount;

  out << mergetext::fileVersion << '\n' << mergetext::fileTitle << '\n';
  out << mergetext::sizeLine << sizeField(rowCount, nbins, columns) << '\n';
  out << mergetext::dateLine << date;
  out << mergetext::typesLine << types << '\t' << typeName << '\n';
  out << mergetext::atomsLine << atoms << '\n';
  out << mergetext::xyzLine << '\n';
  // In full, so that the merged file is read back with the bins it was merged on.
  out << mergetext::binLine << filetext::shortestText(binsPerUnit) << '\n';
  out << mergetext::commentLine << std::setprecision(13) << std::setw(14) << minBin << ',' << std::setw(14) << maxBin
      << ")\n";
  writeTitleLines(out, std::vector<std::string>(columns - 1, typeName + '-' + typeName), 14, true);
  if (!writeRows) return;
  const double step = 1 / binsPerUnit;
  for (std::size_t i = 0; i < nbins; ++i)
    if (rowHasCounts(counts, i))
      writeRow(out, std::fma(static_cast<double>(i), step, minBin), 13, 14, counts, i, 13, 14);
}
