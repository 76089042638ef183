// Grain modifications: core-shell strain, vacancies, removal of weakly bonded atoms, rescaling, Gaussian displacement.
// The operations themselves are members of StNanoGrain; the bond search and the vacancy record are here.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace NanoGrain {

// Atoms up to this count are handled by one thread in the bond search: below
// it the cost of starting threads outweighs the pair work.
constexpr std::size_t kSerialBondSearchLimit = 10000;

// For each of the n points, the number of other points whose squared distance
// is at most bond * bond (a bond exactly `bond` long counts). Points are sorted
// into cells at least `bond` wide, so only neighbouring cells are searched, and
// no neighbour is stored: the memory grows with n alone, whatever the bond
// length. Each count is made by one thread alone, so the counts do not depend
// on the thread count. Runs parallel on the OpenMP thread count in force when
// n exceeds kSerialBondSearchLimit. All memory is taken before the parallel
// loop, so a failed allocation reaches the caller as std::bad_alloc.
std::vector<std::size_t> bondCounts(const double* x, const double* y, const double* z, std::size_t n, double bond);

// The vacancy record of the parameter header: the removed count, a blank, the
// percentage removed of `before` in a field of five characters with three
// significant digits, and "%" (12 of 1000 give "12   1.2%").
std::string vacancyRecord(std::size_t removed, std::size_t before);

}  // namespace NanoGrain
