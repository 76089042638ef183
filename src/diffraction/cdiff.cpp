// Placeholder: this block is not available yet.
#include "diffraction/cdiff.h"

#include "console/colormsg.h"

bool Cdiff::parseCommands(std::vector<ClKeyValues>&, std::size_t&, std::vector<ClKeyValues>*) {
  errMsg("diff blocks are not available in this version");
  return false;
}
void Cdiff::calc() {}
Cdiff::Cdiff() {}
Cdiff::~Cdiff() { delete[] scatTable; }
