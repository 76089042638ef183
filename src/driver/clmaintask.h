// The run driver: owns the command list, the variables, the grain and the
// calculators, reads the command line and runs the script.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "diffraction/cdiff.h"
#include "diffraction/cgr.h"
#include "pdh/cavepdh.h"
#include "pdh/cmergepdh.h"
#include "pdh/cpdh.h"
#include "grain/nanograin.h"
#include "base/clkeyvalues.h"

class ClMainTask {
 public:
  // Exit statuses of the program.
  static constexpr int EXIT_OK = 0;
  static constexpr int EXIT_BAD_ARGS = -1;    // bad or missing arguments, script not readable
  static constexpr int EXIT_BAD_SCRIPT = -2;  // the parser refused the script
  static constexpr int EXIT_RUN_ERROR = -3;   // the script ran but reported an error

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
  int exitStatus = EXIT_OK;
  // Set by every error the run reports, also by those a for loop goes on after,
  // so that such a run does not end with a success status.
  bool runFailed = false;

  bool argProcessing(const int& argc, char** argv);
  void operator()();
  void parsingProc();
  bool doCommands(std::size_t& index);
  bool doForCommand(std::size_t& index);

 private:
  void doMath(const ClKeyValues& record);
  void doBlock(const std::string& key, std::size_t& index, bool& levelEnds);
  const std::string& keyedValue(const std::string& argument) const;
  void storeVariable(const std::string& name, const std::string& value);
};

// Functions added to the math expressions: sqr(x) and rand(a, b).
double psqr(const double* args);
double prand(const double* args);

// Index of the {"end"} record that closes the level opened by the record at `open`.
std::size_t matchingEnd(const std::vector<ClKeyValues>& commands, std::size_t open);
