// The diff block: powder pattern by the Debye equation.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "script/clkeyvalues.h"
#include "pdh/cpdh.h"

class Cdiff {
 public:
  Cpdh* pdh = nullptr;
  StDataGeneric<double> data2Theta;
  StDataGeneric<double> dataQ;
  StDataGeneric<double> dataI;
  StDataGeneric<double> dataS;
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
};
