// Fuzz target: the script parser (reading only; nothing of the script runs).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/clkeyvalues.h"
#include "script/scriptanalyser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<ClKeyValues> commands, variables;
  std::size_t lineNo = 0;
  Script::scriptParsing(in, lineNo, &commands, &variables);
  return 0;
}
