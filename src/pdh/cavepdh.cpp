// Placeholder: this block is not available yet.
#include "pdh/cavepdh.h"

#include "console/colormsg.h"

bool Cavepdh::parseCommands(std::vector<ClKeyValues>&, std::size_t&, std::vector<ClKeyValues>*) {
  errMsg("avepdh blocks are not available in this version");
  return false;
}
void Cavepdh::calc() {}
