// The gr block: pair distribution function G(r) by a windowed sine transform of
// the S(Q) that the last diff block left, and its .dat, .gr and .grb files.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "diffraction/cdiff.h"
#include "diffraction/grtransform.h"
#include "pdh/stdatageneric.h"
#include "base/clkeyvalues.h"

// The r grid of one transform: n points rmin + i*dr.
struct StGrGrid {
  double rmin = 0;
  double dr = 0;
  std::size_t n = 0;
};

class Cgr {
 public:
  // Thrown by value; the driver answers with "STOP".
  enum EGr : int {
    GR_FILE = 1,        // an output file cannot be opened or written
    GR_NO_PATTERN = 2,  // no diffraction pattern to transform
    GR_GRID = 3,        // the r grid is empty or has no usable step
    GR_VALUE = 4,       // a setting has a value the block cannot use
  };

  std::vector<ClKeyValues>* vars = nullptr;
  Cdiff* diff = nullptr;
  std::string range;   // "rmin dr" or "rmin dr rmax"
  std::string rangeN;  // "rmin N" or "rmin N rmax" of a rangeN record; empty when range holds the grid
  std::string wf;
  std::string threads;
  std::string cf;
  std::string plot;
  std::vector<std::string> saveFiles;
  bool printParams = false;
  bool norm = false;
  StDataGeneric<double> dataR;  // r of every grid point, times cf
  StDataGeneric<double> dataG;

  Cgr();

  // Reads a gr block (index just past {"gr"}); true with index on its {"end"}.
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  // Transforms, normalises when asked and saves; throws EGr.
  void calc();
  // The r grid of the block's settings; its end defaults to the last histogram
  // distance. Prints the reason and throws GR_GRID when the grid is unusable.
  StGrGrid makeGrid() const;
  // The transform of the current pattern onto `grid`: fills dataR and dataG.
  void runCalc(const StGrGrid& grid);
  void normGr();
  // A G(r) that holds inf or NaN is the block's error: throws GR_VALUE naming
  // the first such r, so nothing is written.
  void checkFinite() const;
  void dispPrm();

  void saveResults();
  void saveDatFile(const std::string& name);
  void saveGrFile(const std::string& name);
  void saveBinFile(const std::string& name);
};

// The parameter block of the .gr header and of the parameter listing.
std::ostream& operator<<(std::ostream& out, Cgr& gr);
