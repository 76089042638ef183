// Placeholder: this block is not available yet.
#include "pdh/cmergepdh.h"

#include "console/colormsg.h"

bool Cmergepdh::parseCommands(std::vector<ClKeyValues>&, std::size_t&, std::vector<ClKeyValues>*) {
  errMsg("mergepdh blocks are not available in this version");
  return false;
}
void Cmergepdh::calc() {}
