// Hands an averaged or merged one-type histogram over to the pdh object, so
// that following diff and gr blocks work on it as on a computed histogram.
#pragma once
#include <cstddef>
#include <string>

#include "pdh/cpdh.h"
#include "pdh/stdatageneric.h"

// Resets the grain and the pdh settings, builds the grid minBin + k / binsPerUnit,
// moves `source` into the total histogram (the source is left empty) and gives
// the grain one atom type `typeName` with `atomCount` atoms. Status, partials,
// mthmode and the wiring of the pdh object stay as they were.
void handOverHistogram(Cpdh& pdh, StDataGeneric<double>& source, double binsPerUnit, double minBin,
                       std::size_t atomCount, const std::string& typeName);
