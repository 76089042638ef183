// Averaged histogram files of the avepdh block (PDHS, LHS and data layouts);
// the writers are members of Cavepdh, the layout helpers are here.
#pragma once
#include <cstddef>
#include <string>

namespace AvePdh {

// The "#sizeRC: " field: the rows written, a tab, blanks, the column count. Its
// width before the column count is the digits of `nrows` plus one, so the
// field of a grid of nrows bins keeps one width whatever number of rows is written.
std::string sizeField(std::size_t rowsWritten, std::size_t nrows, std::size_t cols);

}  // namespace AvePdh
