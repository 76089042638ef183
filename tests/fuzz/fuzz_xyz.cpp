// Fuzz target: the .xyz reader of the grain block.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "grain/nanograin.h"
#include "grain/xyzreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  NanoGrain::StNanoGrain grain;
  try {
    NanoGrain::readXYZ(in, "fuzz.xyz", grain);
  } catch (const NanoGrain::Status&) {  // what the grain block catches and reports
    return 0;
  } catch (const NanoGrain::GrainError&) {
    return 0;
  }
  // Atoms taken from a file have a known type and a finite place.
  for (const auto& a : grain.atoms)
    if (a.typeIndex >= grain.atomTypes.size() || !std::isfinite(a.r2)) std::abort();
  return 0;
}
