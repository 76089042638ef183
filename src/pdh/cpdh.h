// The pdh block: the run's current histogram set (distance grid, total and
// per-type-pair histograms), its settings, the counting methods and the text files.
#pragma once
#include <cstddef>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "pdh/pdhkernels.h"
#include "pdh/stdatageneric.h"
#include "grain/nanograin.h"
#include "base/clkeyvalues.h"

class Cpdh {
 public:
  // What ijLatticePdh counts: the pairs of atoms [ifrom, ito) with atoms
  // [jfrom, jto) of a copy of the grain in bin units, grouped by atom type.
  struct StMultiPdhPrm {
    std::size_t ifrom = 0;
    std::size_t ito = 0;
    std::size_t jfrom = 0;
    std::size_t jto = 0;
    std::size_t pdhsize = 0;
    double bin = 0;
    double ibin = 0;
    const Pdh::StPdhCoords* coords = nullptr;
    Pdh::StTeamCounts* team = nullptr;  // the block's threads and their counters
    std::uint64_t beyond = 0;           // set by ijLatticePdh: pairs past the last bin
  };

  // Bin width, its inverse and the histogram length of one computation.
  struct StBinning {
    double w = 0;
    double ibin = 0;
    std::size_t nbins = 0;
  };

  bool printParams = false;
  bool diffTime = false;
  std::vector<ClKeyValues>* vars = nullptr;
  std::string threads;
  std::string saveFile;
  std::string inputFile;
  std::string comment;
  std::string title;
  std::string rangeN;
  void (Cpdh::*calcMethod)() = nullptr;
  std::time_t startTime = 0;
  std::time_t endTime = 0;
  int status = 1;  // 0 valid, 1 running or nothing loaded, 2 nothing to count, 3 file error
  NanoGrain::StNanoGrain* grain = nullptr;
  StDataGeneric<double> dataX;                  // grid: lower edge of every bin
  StDataGeneric<double> dataY;                  // total histogram (one atom type, or worker threads)
  std::vector<StDataGeneric<double>> partials;  // type pairs (0,0), (0,1) .. (T-1,T-1)
  std::string bin;
  double histBinStep = 0;       // width of one bin of the histogram set in Angstrom, as counted, loaded or handed over
  std::size_t loadedAtoms = 0;  // "#atomsNumber" of the file a block with open loaded
  int mode = 0;                 // 0 single, 1 double (counted as single)
  int mthmode = 0;              // 0 OpenMP, 1 std::thread workers

  Cpdh() = default;
  Cpdh(const Cpdh&) = delete;
  Cpdh& operator=(const Cpdh&) = delete;

  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
  void dispParams();
  double getBinWidth();
  void import(StDataGeneric<double>& x, StDataGeneric<double>& y);

  // Counting methods; each fills the grid and the total or the partials and sets status.
  void monoLatticePdh();
  void multiLatticePdh();
  bool ijLatticePdh(StMultiPdhPrm* prm, std::vector<StDataGeneric<double>>::iterator& histogram,
                    const std::string& title);
  void pdhByCppThreads();

  // Histogram files: saveResults (pdhtextfiles.cpp) picks the text or binary writer by the save name.
  void saveResults();
  void savePdhsFile();
  void savePdhlFile();
  void saveLhsFile();
  void saveDatFile();
  // Binary files (pdhbinaryfiles.cpp): PLB and PLS writers, and the listing of a PLS file.
  void saveBinFile();
  void saveBinFilePLS();
  void openBinFilePLS();

  // Loading a stored histogram (pdhreader.cpp): the reader is chosen by the input name.
  void openFile();
  void openPdhls();

  // Index of the partial histogram of types i <= j among T types.
  static std::size_t pairIndex(std::size_t i, std::size_t j, std::size_t T) {
    return i * T - i * (i - 1) / 2 + (j - i);
  }

 private:
  void chooseMethod();
  bool makeBinning(double lengthFactor, bool useRangeN, StBinning& b);
  bool readThreads(int& n);
  bool prepareTotalCount(double lengthFactor, bool useRangeN, StBinning& b, int& nThreads);
  void warnBeyond(std::uint64_t beyond);
};

// The parameter header lines (#bin, #mode, #threads, #comment).
std::ostream& operator<<(std::ostream& out, Cpdh& pdh);
