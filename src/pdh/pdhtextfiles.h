// Histogram text files of the pdh block (PDHS, PDHL, LHS and data files): the
// choice of layout by save name, written by Cpdh::saveResults, and the count
// columns that every histogram writer, text or binary, takes its rows from.
#pragma once
#include <string>
#include <vector>

#include "pdh/stdatageneric.h"

class Cpdh;

enum class PdhFileFormat { dat, lhs, pdhl, pdhs, plb, pls, unknown };

// The layout of a save name, read from its last path component only, so that a
// folder such as run.dat/ does not decide the layout of the files inside it.
// The first of ".dat", ".lhs", ".pdhl", ".pdhs", ".plb", ".pls" found there wins.
PdhFileFormat pdhFileFormat(const std::string& path);

// The count columns of the histogram set, one value per bin of the grid: the
// total for one atom type, else the partials in pair order. False (reported)
// when they are not there for every bin, so that no row is read past its array.
bool pdhCountColumns(const Cpdh& pdh, std::vector<const StDataGeneric<double>*>& columns);
