// The gr block: pair distribution function G(r) from S(Q).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "script/clkeyvalues.h"
#include "diffraction/cdiff.h"

class Cgr {
 public:
  Cdiff* diff = nullptr;
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
};
