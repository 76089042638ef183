// Files of the mergepdh block: the listing of its input files, the headers and
// rows of PDHS text and PLS binary histogram files, the row sum into the merged
// histogram, and the merged file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "pdh/stdatageneric.h"

// One listed histogram file and the radius of its grain (set by the scan).
struct StNameRadii {
  std::string name;
  double radius = 0;
};

// What a merge takes from the header of one histogram file.
struct StMergeHeader {
  std::uint64_t atoms = 0;
  double binValue = 0;  // as written: a bin width when below 1, else bins per unit length
  std::uint64_t rows = 0;
  double minD = std::numeric_limits<double>::infinity();  // smallest distance of the rows
  double maxD = 0;                                         // largest distance of the rows
  bool hasRange = false;                                   // minD and maxD came from the header
};

enum class MergeRead { ok, wrongFormat, notOneType };

// Runs `command` through the shell and appends one entry per non-empty line it
// prints. Prints the count; false (with a message) when the command cannot be
// run, fails, or lists nothing. `files` is left unchanged then.
bool getPdhFiles(const std::string& command, std::vector<StNameRadii>& files);

// Bins per unit length from a file's bin value (a width when below 1).
double binsPerUnit(double binValue);
// Radius of a grain estimated from its atom count.
double grainRadius(std::uint64_t atoms);

// PLS: reads the header through "DATA", leaving `in` at the first row. A file
// of `fileSize` bytes too short for its header and rows, or without the "v01"
// marker, is a wrong format; a file of several atom types is not read.
MergeRead readPlsHeader(std::istream& in, std::uint64_t fileSize, StMergeHeader& h);
// PDHS: reads the "#" lines (atom count, row count and bin value are needed,
// the distance range is taken when given), leaving `in` at the first data row.
// Rows of more than one count are not read.
MergeRead readPdhsHeader(std::istream& in, StMergeHeader& h);
// The distance range from the first and the last data row, when the header had none.
bool readPdhsRowRange(std::istream& in, StMergeHeader& h);

// `rows` rows of a distance and one count each, binary or text.
bool readPlsRows(std::istream& in, std::uint64_t rows, std::vector<double>& d, std::vector<double>& c);
bool readPdhsRows(std::istream& in, std::uint64_t rows, std::vector<double>& d, std::vector<double>& c);

// Adds count c[i] to bin (d[i] - minBin) * b of `hist` (nbins values); the
// positions (d[i] - minBin) * b of rows outside it go to `outside` instead.
void addRows(const double* d, const double* c, std::size_t n, double minBin, double b, double* hist,
             std::size_t nbins, std::vector<double>& outside);

// The merged histogram file: eleven "#" lines, then one row per bin above 0.
// `date` is a line in asctime form, with its newline.
void writeMergedPdh(std::ostream& out, const StDataGeneric<double>& hist, std::uint64_t types, std::uint64_t atoms,
                    double binsPerUnit, double minBin, double maxBin, const std::string& date);
