// Fuzz target: the .pdhl reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "histogramreaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies the bytes, embedded zero bytes included, into a string that the reader takes whole.
  fuzzread::pdhl(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
