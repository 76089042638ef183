// The command list of one block, as the script parser makes it, for benches
// that drive a block object without a script.
#pragma once
#include <string>
#include <vector>

#include "base/clkeyvalues.h"

// {keyword}, one record per line, {"end"}.
inline std::vector<ClKeyValues> block(const char* keyword, const std::vector<std::vector<std::string>>& lines) {
  std::vector<ClKeyValues> commands;
  commands.emplace_back(keyword);
  for (const auto& l : lines) {
    ClKeyValues r;
    r << l;
    commands.push_back(r);
  }
  commands.emplace_back("end");
  return commands;
}
