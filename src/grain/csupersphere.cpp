// Supersphere cut and centring of the grain (placeholder until it lands).
#include "grain/csupersphere.h"

#include "grain/nanograin.h"

namespace NanoGrain {
void StNanoGrain::buildSuperSphere() {}
void StNanoGrain::grainCentering() {}
}  // namespace NanoGrain
