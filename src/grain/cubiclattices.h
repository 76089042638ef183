// Lattice parameter, radius and random-value readers, the build dispatch, and
// the cubic lattice builders (sc, bcc, fcc with zinc blende and fluorite, feni, zb110).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "grain/nanograin.h"

namespace NanoGrain {

// One value of a random setting: words[0] is "uniform", "normal" (clamped to
// three standard deviations) or "lognormal", words[1] and words[2] its two
// numbers; any other word gives 1. Fewer than three words is an error.
double getRandomValue(const std::vector<std::string>& words);

// A shape parameter: a number, or a uniform draw written "rand(a,b)".
double shapePrmValue(const std::string& text);

// The error of a grain whose radius R spans more cells of lattice parameter lp
// than any computer can hold; it names both values.
GrainError grainTooLarge(double R, double lp);

// Makes room for `more` atoms after the present ones; a list too large for the
// memory is the error "not enough memory" with the number of atoms asked for.
void reserveAtoms(std::vector<StAtom>& atoms, std::size_t more);

// A lattice site of a cubic cell, in units of the lattice parameter, with its type.
struct CellSite {
  double x, y, z;
  std::size_t type;
};

// Cell index range [lo, hi] on every axis, and how sites are kept.
struct CellGrid {
  long lo = 0, hi = 0;
  bool sphere = false;        // keep only sites within the radius
  double radiusInCells2 = 0;  // (R / lp)^2, slightly widened so sites on the surface stay
};

// The cell grid for radius R: a cube takes the corners -n..n (n lp <= R); a
// sphere tests every cell that can hold a site within R.
CellGrid cellGrid(double R, double lp, bool sphere);

// Number of sites that `sitesPerCell` sites per cell of `grid` are expected
// to give, for reserving the atom list.
std::size_t expectedSites(const CellGrid& grid, std::size_t sitesPerCell);

// Appends the sites of `basis` at every cell of `grid` (x outermost, then y,
// then z; the basis in order within a cell) at ((i + site.x) lp, ...), each
// with the next atom id.
void addCellSites(std::vector<StAtom>& atoms, const std::vector<CellSite>& basis, double lp, const CellGrid& grid);

}  // namespace NanoGrain
