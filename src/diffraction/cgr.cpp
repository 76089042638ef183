// Placeholder: this block is not available yet.
#include "diffraction/cgr.h"

#include "console/colormsg.h"

bool Cgr::parseCommands(std::vector<ClKeyValues>&, std::size_t&, std::vector<ClKeyValues>*) {
  errMsg("gr blocks are not available in this version");
  return false;
}
void Cgr::calc() {}
