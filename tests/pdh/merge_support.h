// Test helpers for the mergepdh block: PLS input files written byte by byte.
#pragma once
#include <cstdint>
#include <string>

#include "base/filetext.h"

namespace mergetest {

// The head of a PLS file up to and with "DATA": marker, type count, one name
// entry per type ("A", "B" ..), the atom count, bin, row count, smallest and
// largest distance. The rows, a distance and a count each, follow it.
inline std::string plsHead(std::uint64_t atoms, double bin, std::uint64_t rows, double minD, double maxD,
                           const std::string& marker = "v01", std::uint64_t types = 1) {
  std::string s = marker;
  filetext::putU64(s, types);
  for (std::uint64_t t = 0; t < types; ++t) {
    filetext::putU64(s, 1);
    s += static_cast<char>('A' + t);
  }
  filetext::putU64(s, atoms);
  filetext::putF64(s, bin);
  filetext::putU64(s, rows);
  filetext::putF64(s, minD);
  filetext::putF64(s, maxD);
  return s + "DATA";
}

}  // namespace mergetest
