// The run driver: owns the command list, the variables, the grain and the
// calculators, reads the command line and runs the script.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "diffraction/cdiff.h"
#include "diffraction/cgr.h"
#include "grain/nanograin.h"
#include "pdh/cavepdh.h"
#include "pdh/cmergepdh.h"
#include "pdh/cpdh.h"
#include "script/clkeyvalues.h"

class ClMainTask {
 public:
  std::vector<ClKeyValues> commands;
  std::vector<ClKeyValues> variables;
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  Cdiff diff;
  Cgr gr;
  Cavepdh avepdh;
  Cmergepdh mergepdh;
  int argCount = 0;
  std::vector<std::string> args;
  int exitStatus = 0;

  bool argProcessing(const int& argc, char** argv);
  void operator()();
  void parsingProc();
  bool doCommands(std::size_t& index);
  bool doForCommand(std::size_t& index);
};
