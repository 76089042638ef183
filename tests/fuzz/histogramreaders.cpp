// The histogram-file readers as the fuzz targets call them.
#include "histogramreaders.h"

#include <cstdlib>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pdh/mergefiles.h"
#include "pdh/pdhreader.h"

namespace fuzzread {

void pdhl(const std::string& bytes) {
  std::istringstream in(bytes);
  StPdhlFile file;
  StPdhlResult read;
  try {
    read = readPdhl(in, file);
  } catch (const std::bad_alloc&) {  // the block reports these as "not enough memory"
    return;
  } catch (const std::length_error&) {
    return;
  }
  // A file taken as sound holds every declared row in every column.
  if (read.error != PdhlError::none) return;
  if (file.grid.size() != file.rows || file.counts.size() + 1 != file.columns) std::abort();
  for (const auto& column : file.counts)
    if (column.size() != file.rows) std::abort();
}

void pdhs(const std::string& bytes) {
  {
    std::istringstream in(bytes);
    StMergeHeader h;
    if (readPdhsHeader(in, h) == MergeRead::ok && !h.hasRange) readPdhsRowRange(in, h);
  }
  std::istringstream in(bytes);
  StMergeHeader h;
  std::vector<double> d, c;
  if (readPdhsHeader(in, h) == MergeRead::ok && readPdhsRows(in, h.rows, d, c) &&
      (d.size() != h.rows || c.size() != h.rows))
    std::abort();
}

void pls(const std::string& bytes) {
  std::istringstream in(bytes, std::ios::in | std::ios::binary);
  StMergeHeader h;
  std::vector<double> d, c;
  if (readPlsHeader(in, bytes.size(), h) == MergeRead::ok && readPlsRows(in, h.rows, d, c) &&
      (d.size() != h.rows || c.size() != h.rows))
    std::abort();
}

}  // namespace fuzzread
