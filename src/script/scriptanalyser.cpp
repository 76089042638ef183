// Script parser and variable expansion.
#include "script/scriptanalyser.h"

#include "console/colormsg.h"

namespace Script {

int replaceVars(const std::vector<ClKeyValues>* variables, std::string& text) {
  if (text.find('$') == std::string::npos) return 0;
  for (const auto& var : *variables) {
    if (var.values.size() < 2) continue;
    const std::string ref = "${" + var.values[0] + "}";
    const std::string& value = var.values[1];
    for (std::size_t pos = text.find(ref); pos != std::string::npos; pos = text.find(ref, pos + value.size()))
      text.replace(pos, ref.size(), value);
  }
  if (text.find('$') != std::string::npos) {
    errMsg(text);
    throw REPVAR_UNKNOWN;
  }
  return 1;
}

// Placeholder until the parser lands.
int scriptParsing(std::ifstream&, std::size_t&, std::vector<ClKeyValues>*, std::vector<ClKeyValues>*) { return 3; }
void testVariables(const std::string*) {}

}  // namespace Script
