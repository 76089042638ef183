// Unit-cell lattices (not available yet).
#include "grain/unitcell.h"

#include <string>

#include "grain/nanograin.h"

namespace NanoGrain {
void StNanoGrain::buildFromUC() { throw GrainError{msg::notAvailable + std::string("unit-cell lattices (struct uc)")}; }
}  // namespace NanoGrain
