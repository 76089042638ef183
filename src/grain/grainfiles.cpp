// Grain files (placeholder until the writers land).
#include "grain/grainfiles.h"

#include "grain/nanograin.h"

namespace NanoGrain {
void StNanoGrain::saveToFile() {}
void StNanoGrain::saveHeader() {}
std::ostream& operator<<(std::ostream& out, StNanoGrain&) { return out; }
}  // namespace NanoGrain
