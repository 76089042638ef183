// The avepdh block: averages the histograms of many text histogram files onto
// one grid, writes the average and hands a one-type average to the pdh object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdh/cpdh.h"
#include "pdh/stdatageneric.h"
#include "base/clkeyvalues.h"

class Cavepdh {
 public:
  enum EAvePdhStatus { AVE_OK = 0, AVE_NO_OPEN = 2 };

  std::vector<ClKeyValues>* vars = nullptr;
  std::string openFiles;  // shell command that lists the files
  std::string saveFile;   // empty: no file
  std::string weight;     // only printed; every file has the weight 1/N
  std::string files2ave;  // digits; empty: all listed files
  std::uint64_t numberOfAtomTypes = 0;
  std::vector<std::string> atomNames;
  double binWidth = 0;  // bins per Angstrom of the averaging grid (not a width)
  double minBin = 0;    // position of bin 0
  double maxBin = 0;    // largest position of the averaged range
  std::uint64_t atomsNumber = 0;
  bool atomsEstimated = false;  // atomsNumber is estimated from the pair counts: some file declared no count
  std::vector<StDataGeneric<double>> avePdhs;  // one column per atom-type pair, in file order
  bool printParams = false;
  int status = 1;  // 0 done, 1 running or stopped early, 2 stopped by an error, 3 no usable listing
  Cpdh* pdh = nullptr;

  Cavepdh() = default;
  Cavepdh(const Cavepdh&) = delete;
  Cavepdh& operator=(const Cavepdh&) = delete;

  void clearData();
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
  void printPrm();
  void exportToCpdh();

  // Writers of the averaged files (avefiles.cpp), chosen in calc by the save name.
  bool saveFilePdhs();
  bool saveFileLhs();
  bool saveFileDat();
};
