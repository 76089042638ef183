// The diff block: powder pattern (2θ, Q, I, S) of the current histograms by the
// Debye equation, its post-processing steps and its files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "pdh/cpdh.h"
#include "pdh/stdatageneric.h"
#include "base/clkeyvalues.h"

// One row of the scattering-factor table: a1 b1 a2 b2 a3 b3 a4 b4 c ncs.
struct ScatFactRecord {
  static constexpr std::size_t size = 10;
  enum Slot : std::size_t { A1 = 0, B1, A2, B2, A3, B3, A4, B4, C, NCS };
};

class Cdiff {
 public:
  // Error codes of the block, thrown by value.
  enum Ediffstatus : int {
    DIFF_EMPTY_PDH = 2,
    DIFF_SCAT_FACT = 3,
    DIFF_RANGE = 4,
    DIFF_FILE = 5,
    DIFF_VALUE = 6,  // unusable number, atom counts or histograms (message printed where found)
  };

  // The non-empty bins of one partial histogram; distances at the bin middles.
  struct StNonZeroBins {
    std::vector<double> distances;
    std::vector<double> counts;
  };

  std::vector<ClKeyValues>* vars = nullptr;
  std::time_t startTime = 0;
  std::time_t endTime = 0;
  std::vector<StNonZeroBins> nonZeroBins;
  std::uint64_t saveMode = 0;  // columns of the .diffb file: bit 0 2θ, 1 Q, 2 I, 3 S
  float* scatTable = nullptr;  // ScatFactRecord::size floats per atom type
  double (Cdiff::*scatFun)(const double& s, unsigned long typeIndex) = nullptr;
  Cpdh* pdh = nullptr;
  bool printParams = false;
  bool diffTime = false;
  bool extrapolate = true;
  bool nosf = false;
  bool xray = true;  // X-ray until a `radiation` record says otherwise
  bool fastsinc = false;
  bool norm = false;
  bool polarization = false;
  bool unix2dox = true;
  std::string range;
  std::string lambda;
  std::string dw;
  std::string threads = "1";
  std::string noise;
  std::string filesft;
  std::vector<std::string> saveFiles;
  std::string comment;
  std::string plot;
  StDataGeneric<double> data2Theta;  // radians
  StDataGeneric<double> dataQ;       // 1/Angstrom
  StDataGeneric<double> dataI;
  StDataGeneric<double> dataS;
  // Σ_t N_t f_t² of every point (0 where the grid is extrapolated): the self
  // term of I, which thermal motion does not damp.
  std::vector<double> selfScattering;

  Cdiff();
  ~Cdiff();
  Cdiff(const Cdiff&) = delete;
  Cdiff& operator=(const Cdiff&) = delete;

  // Reads a diff block (index just past {"diff"}); leaves index on its "end".
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  // Computes, post-processes and saves the pattern.
  void calc();

  void allocMem(const unsigned long& n);
  void clearMem();

  // Post-processing, in place on the pattern.
  void polarizationI();
  void debyeaWaller();
  void noiseSQ();
  void normIS();
  // A pattern that holds inf or NaN (sums that overflow) is the block's error:
  // throws DIFF_VALUE naming the first such point, so nothing is written.
  void checkFinite() const;

  // Debye sums over the current histograms (one atom type / several).
  void monoLattice();
  void multiLattice();
  void buildNonZeroBinsPdh();

  // Scattering factors: allocates the table for nTypes types, loads every
  // type's row (unless nosf) and chooses scatFun; throws DIFF_SCAT_FACT.
  void prepareScatFactors(std::size_t nTypes);
  bool loadScattFactors(const std::string& name, int row);
  double electronScatEqu(const double& s, unsigned long typeIndex);
  double neutronCrossSec(const double& s, unsigned long typeIndex);
  double noScatFact(const double& s, unsigned long typeIndex);

  // Pattern files.
  void saveResults();
  void saveDatFile(const std::string& name);
  void saveDiffFile(const std::string& name);
  void saveBinFile(const std::string& name);
  void dispParams();
};

// The parameter block of .diff files and of the parameter listing.
std::ostream& operator<<(std::ostream& out, Cdiff& diff);
