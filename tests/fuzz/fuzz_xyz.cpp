// Fuzz target: the .xyz reader of the grain block.
#include <cstddef>
#include <cstdint>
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
  } catch (const NanoGrain::GrainError&) {
  }
  return 0;
}
