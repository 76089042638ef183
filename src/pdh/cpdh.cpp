// Placeholder: this block is not available yet.
#include "pdh/cpdh.h"

#include "console/colormsg.h"

bool Cpdh::parseCommands(std::vector<ClKeyValues>&, std::size_t&, std::vector<ClKeyValues>*) {
  errMsg("pdh blocks are not available in this version");
  return false;
}
void Cpdh::calc() {}
