// Reading stored histograms into the pdh block: the choice of reader by input
// name and the PDHL text reader, which checks the whole file before anything is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "pdh/histfile.h"

enum class PdhInputFormat { dat, pdhl, pls, unknown };

// The reader of an input name, from its last path component only (a folder
// such as run.dat/ does not decide it): the first of ".dat", ".pdh", ".pls" found.
PdhInputFormat pdhInputFormat(const std::string& path);

// What a PDHL file holds once read.
using StPdhlFile = StHistFile;

enum class PdhlError {
  none,
  names,             // fewer type names than "#atomTypes:" declares (the header is then rejected)
  header,            // the header is rejected
  notNumber,         // a row holds a word that is not a finite decimal number
  negativeCount,     // a row holds a count below 0
  columns,           // a row with more or fewer values than the header's columns
  fewRows,           // the file ends before the declared rows
  moreRows,          // rows beyond the declared number
  tooLarge,          // more columns declared than a row of the file can hold
  rowsBeyondFile,    // more rows declared than the rest of the file can hold
  noMemory,          // the declared rows and columns cannot be held, with the histogram made of them
  negativePosition,  // a row's position is below 0
  beyondRange,       // a row's position lies outside the range the header declares
  sumNotFinite,      // the counts add up beyond the largest finite number
};

struct StPdhlResult {
  PdhlError error = PdhlError::none;
  std::size_t line = 0;  // line of the file where a row error was found (1 = first line)
};

// Reads a version-0 header of exactly eleven lines and its rows from a file of
// `size` bytes (a byte-order mark before it passed over). The header must carry "#ver: 0", "#sizeRC:", "#atomTypes:"
// with as many names as declared, "#atomsNumber:" and "#binWidth:", with
// columns - 1 = T(T+1)/2, and must be followed by more text. The rows are read
// only when they and the histogram the block makes of them can be held.
StPdhlResult readPdhl(std::istream& in, std::uint64_t size, StPdhlFile& file);
