// The pdh block: distance grid, total and partial pair-distance histograms of the grain.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "script/clkeyvalues.h"
#include "grain/nanograin.h"
#include "pdh/stdatageneric.h"

class Cpdh {
 public:
  NanoGrain::StNanoGrain* grain = nullptr;
  StDataGeneric<double> dataX;
  StDataGeneric<double> dataY;
  std::vector<StDataGeneric<double>> partials;
  int status = 1;
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
};
