// The mergepdh block: size-weighted merging of histogram files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "script/clkeyvalues.h"
#include "pdh/cpdh.h"


class Cmergepdh {
 public:
  Cpdh* pdh = nullptr;
  int status = 1;
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
};
