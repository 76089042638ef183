// The histogram-file readers as the fuzz targets call them.
#include "histogramreaders.h"

#include <cstdlib>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pdh/histfile.h"
#include "pdh/pdhreader.h"

namespace fuzzread {

// A file taken as sound holds every declared row in every column, and its
// range, when it declares one, holds every row: a block builds its grid on it.
void checkRows(const StHistFile& file) {
  if (file.grid.size() != file.rows || file.counts.size() + 1 != file.columns) std::abort();
  for (const auto& column : file.counts)
    if (column.size() != file.rows) std::abort();
  if (!file.hasRange) return;
  for (const double position : file.grid)
    if (!(file.minD <= position && position <= file.maxD)) std::abort();
}

void pdhl(const std::string& bytes) {
  std::istringstream in(bytes);
  StPdhlFile file;
  StPdhlResult read;
  try {
    read = readPdhl(in, bytes.size(), file);
  } catch (const std::bad_alloc&) {  // the block reports these as "not enough memory"
    return;
  } catch (const std::length_error&) {
    return;
  }
  if (read.error == PdhlError::none) checkRows(file);
}

// Text (.pdhs) and binary (.pls) files go through one reader, which tells them
// apart by the file's own marker; both targets read the whole file.
void anyHistogram(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  StHistFile file;
  try {
    if (readHistStream(in, bytes.size(), file, HistPart::all).error == HistRead::ok) checkRows(file);
  } catch (const std::bad_alloc&) {
    return;
  } catch (const std::length_error&) {
    return;
  }
}

void pdhs(const std::string& bytes) { anyHistogram(bytes); }

void pls(const std::string& bytes) { anyHistogram(bytes); }

}  // namespace fuzzread
