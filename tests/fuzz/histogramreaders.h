// The histogram-file readers as the fuzz targets call them: one function per
// layout that reads a whole file from memory the way the blocks read it from
// disk. Only this file and histogramreaders.cpp know the readers' entry points.
#pragma once
#include <string>

namespace fuzzread {

// A .pdhl text file, as the pdh block's open reads it.
void pdhl(const std::string& bytes);
// A .pdhs text file, as mergepdh scans its header and then reads its rows.
void pdhs(const std::string& bytes);
// A .pls binary file, as mergepdh scans its header and then reads its rows.
void pls(const std::string& bytes);

}  // namespace fuzzread
