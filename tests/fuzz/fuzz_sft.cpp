// Fuzz target: the scattering-factor file reader, looking for one element.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "diffraction/cdiff.h"
#include "diffraction/scatfactors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  float row[ScatFactRecord::size];
  scatfact::readSection(in, "[FE]", row, "fuzz.sft");
  return 0;
}
