// Files of the mergepdh block: the listing of its input files, the row sum into
// the merged histogram, and the merged file. The input files are read by the
// histogram file reader (histfile.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pdh/stdatageneric.h"

// One listed histogram file and the radius of its grain (set by the scan).
struct StNameRadii {
  std::string name;
  double radius = 0;
};

// Runs `command` through the shell and appends one entry per non-empty line it
// prints. Prints the count; false (with a message) when the command cannot be
// run, fails, or lists nothing. `files` is left unchanged then.
bool getPdhFiles(const std::string& command, std::vector<StNameRadii>& files);

// Radius of a grain estimated from its atom count.
double grainRadius(std::uint64_t atoms);

// Adds count c[i] to the bin of `hist` (nbins values) nearest to (d[i] - minBin) * b,
// so that a distance written a hair below its grid position keeps its bin.
// Adds nothing when a row lies outside the bins, and returns the index of the
// first such row; n when every row was added.
std::size_t addRows(const double* d, const double* c, std::size_t n, double minBin, double b, double* hist,
                    std::size_t nbins);

// The merged histogram file: eleven "#" lines, then one row per bin above 0.
// `date` is a line in asctime form, with its newline.
// The one atom type is named `typeName`.
void writeMergedPdh(std::ostream& out, const StDataGeneric<double>& hist, std::uint64_t types,
                    const std::string& typeName, std::uint64_t atoms, double binsPerUnit, double minBin, double maxBin,
                    const std::string& date);
