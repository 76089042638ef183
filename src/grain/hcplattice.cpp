// Close-packed layer stacks (not available yet).
#include "grain/hcplattice.h"

#include <string>

#include "grain/nanograin.h"

namespace NanoGrain {
void StNanoGrain::hcp() { throw GrainError{msg::notAvailable + std::string("close-packed layer stacks (struct hcp)")}; }
}  // namespace NanoGrain
