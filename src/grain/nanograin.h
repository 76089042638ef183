// The nanograin: its parameters as script texts, the atom list, the atom
// types with their counts, and the working state of the lattice builders.
#pragma once
#include <cstddef>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "script/clkeyvalues.h"

class CSuperSphere;

struct StVector {
  double x = 0, y = 0, z = 0;
};

namespace NanoGrain {

// Errors of the grain code, thrown by value and reported by the grain block.
enum Status : int {
  ST_FILE = 1,
  ST_STREAM = 3,
  ST_FORMAT = 4,
  ST_NO_LP = 5,
  ST_NO_RADIUS = 6,
  ST_NO_GEOMETRY = 7,
  ST_NO_ATOM_TYPES = 8,
  ST_NO_ATOMS = 9,
  ST_EMPTY_HCP = 10,
  ST_HCP_CYLINDER = 11,
  ST_HCP_GEOMETRY = 12,
  ST_DISP_TYPE = 15,
  ST_RANDOM_LP = 16,
  ST_RANDOM_RADIUS = 17,
};

struct StAtom {
  double x = 0, y = 0, z = 0;
  double r2 = 0;  // x*x + y*y + z*z of the current position
  std::size_t id = 0;
  std::size_t typeIndex = 0;
  bool selected = false;
  std::vector<std::size_t> neighbours;

  static std::size_t idIterator;
};

struct StAtomType {
  std::string name;
  std::string charge;
};

struct StNanoGrain {
  struct StUnitCell {
    struct StBaseAtoms {
      double x = 0, y = 0, z = 0;
      std::string name;
      std::size_t typeIndex = 0;
    };
    std::vector<StVector> vectors;
    std::vector<StBaseAtoms> baseAtoms;
  };

  struct StAtomDispFactor {
    std::string name;
    std::string sigma;
  };

  struct CShells {
    struct shell {
      double factor = 1;
      double outerR = std::numeric_limits<double>::infinity();
    };
    std::vector<shell> shells;
  };

  CShells coreShells;
  StUnitCell unitCell;
  int faultMode = 0;
  int hcpsurfA = 1;
  std::vector<StAtom> basePlane;
  double hcpAtomDistance = 0, hcpLayerDistance = 0, hcpRadius = 0, hcpRadius2 = 0, hcpHeight = 0;
  std::vector<std::size_t> faultPositions;
  std::vector<std::string> replicate;
  StVector hcpPlaneVectors[4];
  std::string fillupPattern;
  std::string fillupCount;
  std::string faultCount;
  bool printParams = false;
  std::vector<ClKeyValues>* vars = nullptr;
  CSuperSphere* shape = nullptr;
  std::stringstream atomsRemoved;
  void (StNanoGrain::*layerSite)() = nullptr;
  std::string radius;
  std::string lp;
  std::string rescaleFactors;
  std::string voidsProbability;
  std::string structure;
  std::string geometry;
  std::string geometryParams;
  std::string lmpstyle = "atomic";
  std::string disloc;
  std::string hcpu = "0.75";
  std::string hcpcs = "circle";
  std::string hcpabc;
  std::vector<StAtomType> atomTypes;
  std::vector<std::size_t> atomsPerType;
  std::vector<StAtomDispFactor> dispFactors;
  std::string inputFile;
  std::string headerFile;
  std::vector<std::string> saveFiles;
  std::string comment;
  std::string remove;
  std::string threads = "2";
  double maxR = 0;
  std::vector<StAtom> atoms;
  bool disperse = false;
  bool hcpsl = true;
  bool numOfatomsTest = false;
  bool snaHit = false;

  static std::vector<std::size_t> savedNumOfAtoms;

  StNanoGrain();
  ~StNanoGrain();
  StNanoGrain(const StNanoGrain&) = delete;
  StNanoGrain& operator=(const StNanoGrain&) = delete;

  // Reads a grain block (index just past {"grain"}), builds, modifies and saves the grain.
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void resetPrms();
  bool testSavedNumOfAtoms(std::size_t n) const;
  void findMaxR();
  int findAtomName(const std::string& name) const;
  void sortAtomsByName();
  void dispParameters();

  // Supersphere cut and centring (csupersphere.cpp).
  void buildSuperSphere();
  void grainCentering();

  // Grain files (grainfiles.cpp): every name of saveFiles, and the header-only file.
  void saveToFile();
  void saveHeader();
};

// The grain parameter header written at the top of grain files (grainfiles.cpp).
std::ostream& operator<<(std::ostream& out, StNanoGrain& grain);

}  // namespace NanoGrain
