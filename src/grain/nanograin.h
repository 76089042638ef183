// The nanograin: its parameters as script texts, the atom list, the atom
// types with their counts, and the working state of the lattice builders.
#pragma once
#include <cstddef>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/clkeyvalues.h"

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

// The text printed after "ERROR " for a status; empty for a status without text.
const char* statusText(int status);

// An error whose whole description is its text; the grain block prints
// "ERROR " and the text, as it does for a Status, so every such text begins
// with a blank like the Status texts.
struct GrainError {
  std::string text;
};

// Every message of the grain block, the lattice builders and the XYZ reader.
namespace msg {
// Status texts, each beginning with a blank.
constexpr const char* fileNotOpened = " file couldn't be opened";
constexpr const char* wrongFormat = " wrong format";
constexpr const char* unknownLp = " unknown lattice parameter";
constexpr const char* unknownRadius = " unknown radius  ";
constexpr const char* noGeometry =
    " a built grain needs a geometry line: geometry sphere, cube or cylinder, geometry cubic, oct or dod with its "
    "parameter, or geometry poly with six numbers";
constexpr const char* unknownAtomTypes = " unknown atom types ";
constexpr const char* noAtoms = " number of atoms is 0";
constexpr const char* emptyHcp = " empty hcp string";
constexpr const char* xyzNoHeader =
    " the XYZ file does not begin with an atom count and a comment line; write the number of atoms on the first "
    "line, a comment on the second, then one line per atom: name x y z";
constexpr const char* hcpCylinderNoCount =
    " geometry cylinder needs the number of layers after the hcpfillup pattern, e.g. hcpfillup ABC 12";
constexpr const char* hcpFillupGeometry =
    " hcpfillup fills geometry sphere or geometry cylinder only; for a cube or a supersphere (geometry cube, cubic, oct, "
    "dod or poly) write the layers with hcpabc";
constexpr const char* disperseTypeMissing =
    " disperse gives no displacement for an atom type of the grain; write disperse <atom name> <sigma> for every "
    "type, or disperse * <sigma> for all types";
constexpr const char* randomLpNotPositive = " random value of latt. param. is less than zero";
constexpr const char* randomRadiusNotPositive = " random value of radius is less than zero";
// Grain block.
constexpr const char* blockError = "ERROR ";
constexpr const char* unknownStatus = "unknown error (Status type), code ";
constexpr const char* outOfRange = "ERROR: Out of Range error: ";
constexpr const char* typeUnknown = "ERROR: type unknown (grain building)";
constexpr const char* threadNotStarted = "a thread could not be started: ";
constexpr const char* unknownCommand = "Error: nanograin  unknown command ";
constexpr const char* unknownCommandLine = " line ";
constexpr int unknownCommandLineNo = 2446;
constexpr const char* parametersTitle = "*** nanograin parameters ***";
constexpr const char* missingValue = " a value is missing in the grain setting: ";
constexpr const char* noBlockEnd = " the grain block has no end";
constexpr const char* noStruct =
    " the grain block has no struct; choose the lattice with struct sc, bcc, fcc, hcp, zb, uo2, zb110, feni or uc "
    "(a close-packed stack, struct hcp, also needs hcpabc or hcpfillup)";
// Shapes a builder does not apply: "WARNING: struct <s> does not apply <settings>; it built <what>".
constexpr const char* shapeIgnored = "WARNING: struct ";
constexpr const char* shapeIgnoredVerb = " does not apply ";
constexpr const char* shapeBuilt = "; it built ";
constexpr const char* cubeBuilt = "a cube";
constexpr const char* sphereBuilt = "a sphere";
constexpr const char* cellBuilt = "the unit cell repeated as replicate says";
constexpr const char* uncut = ", uncut";
constexpr const char* badShellLine = " a core-shell line needs a strain and a radius, or rand p1 p2 rand R1 R2: ";
constexpr const char* badVectorKey = " unknown unit-cell vector: ";
constexpr const char* massBadType = " a mass record names an atom type by its number, from 1 as in the LAMMPS file: ";
constexpr const char* massNotPositive = " a mass must be a positive number: ";
constexpr const char* massTypeMissing = " a mass record names atom type ";
constexpr const char* massTypeCount = ", but the number of atom types is ";
// Lattice parameters and builders.
constexpr const char* lpNotPositive = " lattice parameter must be a positive number: ";
constexpr const char* radiusNotPositive = " radius must be a positive number: ";
constexpr const char* randomWordsMissing = " a random value needs a distribution and two numbers: ";
constexpr const char* randomNotFinite = " random value is not a finite number, drawn from: ";
constexpr const char* noMemoryForAtoms = " not enough memory for a grain of ";
constexpr const char* atomsWord = " atoms";
constexpr const char* noMemoryForGrain = " not enough memory to build the grain of radius ";
constexpr const char* noMemoryAtoms = "; atoms built so far: ";
constexpr const char* grainTooLarge = " grain radius is too large for the lattice parameter: ";
constexpr const char* dislocWordsMissing = " disloc needs a kind, a distribution, two radii and a probability: ";
constexpr const char* shapeRandWordsMissing = " a shape parameter rand needs two bounds: ";
// XYZ reader and atom types.
constexpr const char* unknownInputFormat = " unknown format ";
constexpr const char* notOpenedForReading = "couldn't open file for reading";
constexpr const char* countBelowZero = " the atom count is below 0; file ";
constexpr const char* countTooLarge = " the atom count is too large (more than 2147483647 atoms); file ";
constexpr const char* streamFailure = " exceptions during file procesing, row: ";
constexpr const char* streamFailureWhat = ", e.what(): ";
constexpr const char* badAtomLine = " an atom line needs a name and three numbers; file ";
constexpr const char* countNotWhole = " the atom count must be a whole number; file ";
constexpr const char* missingAtomLine = " fewer atom lines than the count says; file ";
constexpr const char* atLine = ", line ";
constexpr const char* duplicateName = "WARNING: atom name duplicate has been found: ";
constexpr const char* unknownMass = "WARNING: unknown mass of an atom: ";
}  // namespace msg

struct StAtom {
  double x = 0, y = 0, z = 0;
  double r2 = 0;  // x*x + y*y + z*z of the current position
  std::size_t id = 0;
  std::size_t typeIndex = 0;
  bool selected = false;
  std::vector<std::size_t> neighbours;

  static std::size_t idIterator;
};

// A new atom of type `type` at (x, y, z), with its r2 and the next id.
StAtom atomAt(double x, double y, double z, std::size_t type);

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
    // The strained radius of radius r: each shell stretches its own radial
    // range by its factor and moves everything beyond it out by the change.
    double newR(const double& r) const;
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
  // Per-site function of the close-packed stack: makes the atom at base + shift
  // and keeps it when it lies within the grain's shape.
  void (StNanoGrain::*layerSite)(const StAtom& base, const StVector& shift) = nullptr;
  std::string radius;
  std::string lp;
  // The lattice parameter that built the atoms, written or drawn; 0 when none
  // did (a grain read from a file). The LAMMPS box is made from it.
  double lpUsed = 0;
  // Masses of the `mass` records by type index; the LAMMPS file prefers them
  // to the element table.
  std::map<std::size_t, std::string> typeMasses;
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

  // The variant of the face-centred builder.
  enum EFCCTYPE { FCC = 0, ZB = 1, UO2 = 2 };

  // Reads a grain block (index just past {"grain"}), builds, modifies and saves the grain.
  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  // The end of a grain block: read or build, modify, maxR, atom-count test, files.
  void finishBlock();
  // "unknown mass" warnings for the declared types (by name, in declaration
  // order) that neither the element table nor a mass record gives a mass.
  void warnUnknownMasses(const std::vector<std::string>& declared) const;
  void resetPrms();
  bool testSavedNumOfAtoms(std::size_t n) const;
  void findMaxR();
  int findAtomName(const std::string& name) const;
  void sortAtomsByName();
  void dispParameters();

  // Atom types and the XYZ reader (xyzreader.cpp).
  void addAtomName(const std::string& name);
  void findAtomNamesNumber();
  void openFile();
  void openXYZFile();

  // Lattice parameters, build dispatch and cubic lattices (cubiclattices.cpp).
  void build();
  // One warning line when the built grain ignores the radius or the plain
  // shape word the block gave; `builder` is the word that chose the builder.
  void warnUnappliedShape(const std::string& builder);
  double getLP();
  double getRadius(const double& lp);
  void sc();
  void bcc();
  void fcc(EFCCTYPE variant);
  void feni();
  void zb110();

  // Unit-cell lattices (unitcell.cpp).
  void buildFromUC();

  // Close-packed layer stacks, stacking sequences and faults (hcplattice.cpp).
  void hcp();
  void buildHcpABC();
  void buildHcpBaseHex();
  void buildHcpBaseRhm();
  void buildHcpLayers();
  void buildHcpCylinder(const StAtom& base, const StVector& shift);
  void buildHcpSphere(const StAtom& base, const StVector& shift);
  void buildHcpSuperSphere(const StAtom& base, const StVector& shift);
  void buildRandomABC(std::vector<std::string>& words);
  void insertFaults();

  // Modifications at the end of the block (modifications.cpp); each reads its
  // own setting text and keeps the order of the atoms it keeps.
  void displaceAtoms();
  void voids();
  void removeAtoms();
  void rescale();
  void disperseN();

  // Supersphere cut and centring (csupersphere.cpp).
  void buildSuperSphere();
  void grainCentering();

  // Grain files (grainfiles.cpp): every name of saveFiles, and the header-only file.
  void saveToFile();
  void saveHeader();
};

// A setting's text as one finite number (blanks around it allowed); false for
// anything else, such as a random form or a number with trailing letters.
bool finiteNumber(const std::string& text, double& value);

// The grain parameter header written at the top of grain files (grainfiles.cpp).
std::ostream& operator<<(std::ostream& out, StNanoGrain& grain);

}  // namespace NanoGrain
