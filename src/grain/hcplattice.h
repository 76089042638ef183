// Close-packed layer stacks with any A/B/C layer sequence, random sequences
// and stacking faults; the base-plane helpers are free functions.
#pragma once
#include <vector>

#include "grain/nanograin.h"

namespace NanoGrain {

// Appends `atom` to the base plane: the hexagonal cross-section keeps every
// candidate, the circular one only those with r2 <= R2.
void pushAtomCSHex(std::vector<StAtom>& plane, const StAtom& atom, const double& R2);
void pushAtomCScircle(std::vector<StAtom>& plane, const StAtom& atom, const double& R2);

// The in-plane offset (x, y) of a layer letter A, B or C (either case), in
// units of the in-plane atom distance; false for any other letter.
bool layerOffset(char letter, double& x, double& y);

// The letter inserted as a stacking fault between `before` and `after`
// (lower case): one that differs from both where it can; 0 for a letter
// that is no layer letter.
char faultLetter(char before, char after);

}  // namespace NanoGrain
