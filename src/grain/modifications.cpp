// Grain modifications (not available yet).
#include "grain/modifications.h"

#include <string>

#include "grain/nanograin.h"

namespace NanoGrain {
namespace {
[[noreturn]] void unavailable(const char* what) { throw GrainError{msg::notAvailable + std::string(what)}; }
}  // namespace

void StNanoGrain::displaceAtoms() { unavailable("core-shell strain (csh)"); }
void StNanoGrain::voids() { unavailable("vacancies (voids)"); }
void StNanoGrain::removeAtoms() { unavailable("removal of weakly bonded atoms (remove)"); }
void StNanoGrain::rescale() { unavailable("rescaling (rescale)"); }
void StNanoGrain::disperseN() { unavailable("Gaussian displacement (disperse)"); }
}  // namespace NanoGrain
