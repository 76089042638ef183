// Grain model (placeholder until the grain builder lands).
#include "grain/nanograin.h"

#include "console/colormsg.h"

namespace NanoGrain {
std::size_t StAtom::idIterator = 0;
std::vector<std::size_t> StNanoGrain::savedNumOfAtoms;

StNanoGrain::StNanoGrain() = default;
StNanoGrain::~StNanoGrain() = default;
bool StNanoGrain::parseCommands(std::vector<ClKeyValues>&, std::size_t&, std::vector<ClKeyValues>*) {
  errMsg("grain blocks are not available in this version");
  return false;
}
void StNanoGrain::resetPrms() {}
bool StNanoGrain::testSavedNumOfAtoms(std::size_t) const { return false; }
void StNanoGrain::findMaxR() {}
int StNanoGrain::findAtomName(const std::string&) const { return -1; }
void StNanoGrain::sortAtomsByName() {}
void StNanoGrain::dispParameters() {}
}  // namespace NanoGrain

