// Histogram text files of the pdh block (PDHS, PDHL, LHS and data files): the
// choice of layout by save name, written by Cpdh::saveResults.
#pragma once
#include <string>

enum class PdhFileFormat { dat, lhs, pdhl, pdhs, plb, pls, unknown };

// The layout of a save name, read from its last path component only, so that a
// folder such as run.dat/ does not decide the layout of the files inside it.
// The first of ".dat", ".lhs", ".pdhl", ".pdhs", ".plb", ".pls" found there wins.
PdhFileFormat pdhFileFormat(const std::string& path);
