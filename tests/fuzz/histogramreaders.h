// The histogram-file readers as the fuzz targets call them: one function per
// layout that reads a whole file from memory the way the blocks read it from
// disk. Only this file and histogramreaders.cpp know the readers' entry points.
#pragma once
#include <string>

namespace fuzzread {

// A .pdhl text file, as the pdh block's open reads it.
void pdhl(const std::string& bytes);
// A .pdhs text file, read whole as mergepdh and avepdh read it.
void pdhs(const std::string& bytes);
// A .pls binary file, read whole as mergepdh reads it.
void pls(const std::string& bytes);

}  // namespace fuzzread
