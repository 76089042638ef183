// Unit-cell lattices: the cell of the ucp sub-block repeated along its three
// vectors, with the atom types taken from the names of its basis atoms.
#include "grain/unitcell.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "grain/cubiclattices.h"
#include "grain/nanograin.h"

namespace NanoGrain {

namespace {

namespace text {
constexpr const char* noCell = " struct uc needs a ucp sub-block with the vectors vx, vy, vz and its basis atoms";
constexpr const char* noReplicate = " struct uc needs a replicate record with three repetition counts";
constexpr const char* badReplicate = " replicate counts must be whole numbers: ";
constexpr const char* tooManyAtoms = " unit-cell grain too large: replicate and the basis give more atoms than ";
}  // namespace text

// No computer holds more atoms than this; the bound also keeps the
// product of the counts far from overflow.
constexpr double kMaxAtoms = 1e9;

}  // namespace

bool wholeNumber(const std::string& text, long long& value) {
  double v = 0;
  if (!finiteNumber(text, v) || v != std::trunc(v) || std::fabs(v) > 9e15) return false;
  value = static_cast<long long>(v);
  return true;
}

void StNanoGrain::buildFromUC() {
  // The grain block accepts a radius in place of the counts and a lattice
  // parameter in place of the cell, so both are checked here.
  if (unitCell.vectors.size() != 3 || unitCell.baseAtoms.empty()) throw GrainError{text::noCell};
  if (replicate.size() != 3) throw GrainError{text::noReplicate};
  long long m[3];
  for (int k = 0; k < 3; ++k) {
    if (!wholeNumber(replicate[k], m[k]))
      throw GrainError{text::badReplicate + replicate[0] + " " + replicate[1] + " " + replicate[2]};
  }

  // The basis names the types, in the order they first occur. A charge given
  // to a type of that name in the block stays with it, so a charge-style
  // LAMMPS file still carries it.
  std::vector<StAtomType> declared;
  declared.swap(atomTypes);
  for (auto& base : unitCell.baseAtoms) {
    int t = findAtomName(base.name);
    if (t < 0) {
      StAtomType type{base.name, ""};
      for (const auto& d : declared) {
        if (d.name == base.name) {
          type.charge = d.charge;
          break;
        }
      }
      atomTypes.push_back(std::move(type));
      t = static_cast<int>(atomTypes.size()) - 1;
    }
    base.typeIndex = static_cast<std::size_t>(t);
  }

  if (m[0] <= 0 || m[1] <= 0 || m[2] <= 0) return;
  const double total = static_cast<double>(m[0]) * static_cast<double>(m[1]) * static_cast<double>(m[2]) *
                       static_cast<double>(unitCell.baseAtoms.size());
  if (total > kMaxAtoms) throw GrainError{text::tooManyAtoms + std::to_string(static_cast<long long>(kMaxAtoms))};
  reserveAtoms(atoms, static_cast<std::size_t>(total));

  const StVector& vx = unitCell.vectors[0];
  const StVector& vy = unitCell.vectors[1];
  const StVector& vz = unitCell.vectors[2];
  for (long long k = 0; k < m[2]; ++k) {
    for (long long j = 0; j < m[1]; ++j) {
      for (long long i = 0; i < m[0]; ++i) {
        // Each cell origin from its integer indices, so far cells carry no
        // accumulated rounding.
        const double fi = static_cast<double>(i), fj = static_cast<double>(j), fk = static_cast<double>(k);
        const double ox = fi * vx.x + fj * vy.x + fk * vz.x;
        const double oy = fi * vx.y + fj * vy.y + fk * vz.y;
        const double oz = fi * vx.z + fj * vy.z + fk * vz.z;
        for (const auto& base : unitCell.baseAtoms)
          atoms.push_back(atomAt(ox + base.x, oy + base.y, oz + base.z, base.typeIndex));
      }
    }
  }
  // Later steps count atoms per type from runs of equal types.
  if (atomTypes.size() >= 2 && !atoms.empty()) sortAtomsByName();
}

}  // namespace NanoGrain
