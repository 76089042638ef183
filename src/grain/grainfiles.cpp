// Grain files: the parameter header, the atom-list writers and the choice of
// writer by file name.
#include "grain/grainfiles.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "grain/csupersphere.h"
#include "base/elements.h"
#include "base/filetext.h"

namespace NanoGrain {

// Every text that these files and messages carry, in one place.
namespace text {
constexpr const char* xyzVersion = "ver.01";
constexpr const char* ndlVersion = "#:ver: 0";
constexpr const char* headerVersion = "#:ver: 1";
constexpr const char* mxyzSecondLine = "selected atoms of ";
constexpr const char* lmpFirstLine = "# created by zelk";
constexpr const char* lmpAtoms = "\tatoms";
constexpr const char* lmpAtomTypes = "\tatom types";
constexpr const char* lmpMasses = "Masses";
constexpr const char* lmpAtomsAtomic = " Atoms";
constexpr const char* lmpAtomsCharge = " Atoms # charge";
constexpr const char* unknownFormat = " unknown file format ";
constexpr const char* atomFileNotOpened = "couldn't open file for saving, atom positions will be lost";
constexpr const char* atomFileNotWritten = "couldn't write file, atom positions will be lost: ";
constexpr const char* headerNotOpened = "couldn't open file for saving, header will be lost: ";
constexpr const char* mxyzBadName =
    " a .mxyz file name must end in \".mxyz\" (its .nxyz companion is named after it): ";
constexpr const char* noMass = " no mass known for atom type ";
constexpr const char* noMassHint = "; give it with the mass keyword: mass ";
constexpr const char* noMassValue = " <mass>";
constexpr const char* lmpNeedsLp = " a LAMMPS file needs the lattice parameter as a number for its box, lp is: ";
constexpr const char* noShape = "none";
}  // namespace text

namespace {

// A name shorter than the tail is rejected before compare, which would otherwise get a start
// position past the end of the name.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Opens `name` for writing, replacing it; a failure is reported and thrown.
filetext::AtomicFile openAtomFile(const std::string& name) {
  // Truncation replaces any existing file of that name; a failure throws the Status ST_FILE rather
  // than a GrainError, so callers can tell an I/O failure from the checks that run before opening.
  filetext::AtomicFile out(name, std::ios::out | std::ios::trunc);
  if (!out) {
    std::cerr << text::atomFileNotOpened << ": " << filetext::nameWithReason(name, out) << "\n";
    throw ST_FILE;
  }
  return out;
}

// A full disk or a lost device must not pass for a saved grain.
void closeAtomFile(filetext::AtomicFile& out, const std::string& name) {
  // Write errors show only when the file is closed, so every save function must call this after
  // writing, before it reports success.
  if (!filetext::closeChecked(out)) {
    std::cerr << text::atomFileNotWritten << filetext::nameWithReason(name, out) << "\n";
    throw ST_FILE;
  }
}

// Used by .xyz, .nxyz and the .mxyz companion; the .mxyz file itself writes its own padded count
// line instead.
void writeXYZHead(std::ostream& out, std::size_t count) { out << count << "\n" << text::xyzVersion << "\n"; }

void writeNameXYZ(std::ostream& out, const StNanoGrain& grain, const StAtom& a) {
  // Each atom's typeIndex must be below atomTypes.size(), since the name is looked up without a
  // check.
  out << grain.atomTypes[a.typeIndex].name << "\t" << a.x << "\t" << a.y << "\t" << a.z << "\n";
}

void writeNXYZLine(std::ostream& out, const StNanoGrain& grain, const StAtom& a) {
  // The id goes first, tab-separated, so .nxyz lines can be matched by id across files.
  out << a.id << "\t";
  writeNameXYZ(out, grain, a);
}

}  // namespace

GrainFileFormat grainFileFormat(const std::string& path) {
  const std::string name = filetext::fileName(path);
  struct Choice {
    const char* text;
    GrainFileFormat format;
  };
  static const Choice order[] = {
      {".dat", GrainFileFormat::dat}, {".nxyz", GrainFileFormat::nxyz}, {".mxyz", GrainFileFormat::mxyz},
      {".xyz", GrainFileFormat::xyz}, {".ndl", GrainFileFormat::ndl},   {".lmp", GrainFileFormat::lmp},
  };
  // Matching is by substring and the table order decides: "g.nxyz" also contains ".xyz", so .nxyz
  // and .mxyz come before .xyz, and "run.dat.xyz" is saved as .dat because ".dat" is tried first.
  for (const auto& c : order)
    if (name.find(c.text) != std::string::npos) return c.format;
  return GrainFileFormat::unknown;
}

std::string mxyzCompanionName(const std::string& path) {
  // Only the last five characters are replaced, so the directory is kept: "out/g.mxyz" gives
  // "out/g.nxyz".
  if (!endsWith(filetext::fileName(path), ".mxyz")) return "";
  return path.substr(0, path.size() - 5) + ".nxyz";
}

// ---- parameter header -------------------------------------------------------

std::ostream& operator<<(std::ostream& out, StNanoGrain& grain) {
  // Each header line is "#key: value", and the keys always come in this order.
  out << "#clp: " << grain.lp << "\n";
  out << "#maxSize: " << grain.maxR << "\n";
  out << "#shape: " << grain.geometry << "\n";
  out << "#structure: " << grain.structure << "\n";
  // A grain without a shape records "none" as its shape parameters.
  const std::string shapeText = grain.shape ? grain.shape->description : text::noShape;
  if (grain.structure == "hcp") {
    out << "#layers: " << grain.hcpabc.size();
    // Longer stacks record only their layer count, not the letters.
    if (grain.hcpabc.size() <= 120) out << " " << grain.hcpabc;
    out << "\n";
    out << "#stackingFaults: ";
    // faultMode 0 prints off, 1 prints random followed by the stored fault positions, and any
    // other value prints custom without positions.
    if (grain.faultMode == 0) {
      out << "off";
    } else if (grain.faultMode == 1) {
      out << "random";
      for (std::size_t pos : grain.faultPositions) out << " " << pos;
    } else {
      out << "custom";
    }
    out << "\n";
    out << "#hcpU: " << grain.hcpu << "\n";
    out << "#hcpcs: " << grain.hcpcs << "\n";
    out << "#hcpSubLattice: " << (grain.hcpsl ? 1 : 0) << "\n";
    out << "#shapeParams: " << shapeText << "\n";
  } else if (grain.shape) {
    // A supersphere cut of a cubic or unit-cell grain is part of what the file
    // describes, so its shape is recorded too.
    out << "#shapeParams: " << shapeText << "\n";
  }
  out << "#inputFile: " << grain.inputFile << "\n";
  out << "#outputFile: " << grain.saveFiles.size();
  for (const auto& name : grain.saveFiles) out << "    " << name;
  out << "\n";
  out << "#numberAtomsForEachType:";
  for (std::size_t i = 0; i < grain.atomTypes.size(); ++i)
    out << " " << grain.atomTypes[i].name << " " << (i < grain.atomsPerType.size() ? grain.atomsPerType[i] : 0);
  out << "\n";
  out << "#atomsRemoved: " << grain.atomsRemoved.str() << "\n";
  out << "#totalNumberOfAtoms: " << grain.atoms.size() << "\n";
  if (!grain.comment.empty()) out << "#" << grain.comment << "\n";
  // The list ends with the closing entry {1, infinity}, which is not a shell.
  const auto& shells = grain.coreShells.shells;
  if (shells.empty()) {
    out << "#coreshell: 0\n";
  } else {
    // For example, three entries give two shells, and a factor of 1.05 is printed as 5, a
    // percentage.
    out << "#coreshell: " << shells.size() - 1 << "\n";
    for (std::size_t i = 0; i + 1 < shells.size(); ++i)
      out << "#           " << (shells[i].factor - 1) * 100 << "   " << shells[i].outerR << "\n";
  }
  return out;
}

void writeHeaderFile(std::ostream& out, StNanoGrain& grain) { out << text::headerVersion << "\n" << grain; }

// ---- atom lists ---------------------------------------------------------------

void writeDat(std::ostream& out, const StNanoGrain& grain) {
  // Only the positions are written, with no count line and no type names.
  for (const auto& a : grain.atoms) out << a.x << "\t" << a.y << "\t" << a.z << "\n";
}

void writeXYZ(std::ostream& out, const StNanoGrain& grain) {
  writeXYZHead(out, grain.atoms.size());
  for (const auto& a : grain.atoms) writeNameXYZ(out, grain, a);
}

void writeNXYZ(std::ostream& out, const StNanoGrain& grain) {
  writeXYZHead(out, grain.atoms.size());
  for (const auto& a : grain.atoms) writeNXYZLine(out, grain, a);
}

void writeNDL(std::ostream& out, StNanoGrain& grain) {
  out << text::ndlVersion << "\n" << grain;
  for (const auto& a : grain.atoms) writeNameXYZ(out, grain, a);
}

void writeMXYZ(std::ostream& mxyz, std::ostream& companion, const StNanoGrain& grain,
               const std::string& companionName) {
  std::size_t selected = 0;
  // The selected atoms are counted first, because their count stands on the first line, before any
  // atom.
  for (const auto& a : grain.atoms) selected += a.selected ? 1 : 0;
  // The count stands in a field of nine characters, the room the first line has.
  std::string first = std::to_string(selected);
  // A count of 42 becomes "42" followed by seven spaces; a count of nine digits or more is written
  // unpadded.
  if (first.size() < 9) first.append(9 - first.size(), ' ');
  mxyz << first << "\n" << text::mxyzSecondLine << companionName << "\n";
  writeXYZHead(companion, grain.atoms.size());
  // A single pass fills both streams: the companion gets every atom and the .mxyz file only the
  // selected ones, each with its id.
  for (const auto& a : grain.atoms) {
    writeNXYZLine(companion, grain, a);
    if (a.selected) writeNXYZLine(mxyz, grain, a);
  }
}

std::vector<std::string> lammpsMasses(const StNanoGrain& grain, const std::vector<std::string>& given) {
  std::vector<std::string> masses;
  for (std::size_t i = 0; i < grain.atomTypes.size(); ++i) {
    // A non-empty given mass overrides the element table; an empty string falls back to it.
    if (i < given.size() && !given[i].empty()) {
      masses.push_back(given[i]);
      continue;
    }
    const auto found = Elements::mass.find(grain.atomTypes[i].name);
    if (found == Elements::mass.end()) {
      // The hint numbers the type from 1, the same numbering as the type column of the LAMMPS
      // file.
      throw GrainError{text::noMass + grain.atomTypes[i].name + text::noMassHint + std::to_string(i + 1) +
                       text::noMassValue};
    }
    masses.push_back(found->second);
  }
  return masses;
}

void writeLammps(std::ostream& out, const StNanoGrain& grain, const LammpsSettings& settings) {
  StMinMax box;
  box.searchForMinMax(grain.atoms);
  // An empty grain gets a zero box, so each bound becomes -h..h.
  if (grain.atoms.empty()) box = StMinMax{0, 0, 0, 0, 0, 0};
  // The box reaches half the lattice parameter past the outermost atoms: with lp 4 and xmax 10,
  // xhi is 12.
  const double h = settings.lp / 2;
  const bool charge = grain.lmpstyle == "charge";

  out << text::lmpFirstLine << "\n\n";
  out << "\t" << grain.atoms.size() << text::lmpAtoms << "\n";
  out << "\t" << grain.atomTypes.size() << text::lmpAtomTypes << "\n";
  out << "    " << box.xmin - h << "    " << box.xmax + h << "    xlo xhi\n";
  out << "    " << box.ymin - h << "    " << box.ymax + h << "    ylo yhi\n";
  out << "    " << box.zmin - h << "    " << box.zmax + h << "    zlo zhi\n";
  out << text::lmpMasses << "\n\n";
  for (std::size_t i = 0; i < grain.atomTypes.size(); ++i)
    out << "    " << i + 1 << "  " << settings.masses.at(i) << "  #  " << grain.atomTypes[i].name << "\n";
  out << (charge ? text::lmpAtomsCharge : text::lmpAtomsAtomic) << "\n\n";

  // A type without a charge record is neutral: LAMMPS needs a number in every column.
  std::vector<std::string> charges;
  for (const auto& t : grain.atomTypes) charges.push_back(t.charge.empty() ? "0" : t.charge);
  char number[32];
  std::size_t k = 0;
  for (const auto& a : grain.atoms) {
    // Atom numbers count from 1 in list order, whatever a.id holds; they are right-aligned to
    // width 4, and larger numbers simply widen the column.
    std::snprintf(number, sizeof number, "%4zu", ++k);
    // Type numbers are atomTypes indices plus one.
    out << number << "  " << a.typeIndex + 1 << "  ";
    if (charge) out << charges[a.typeIndex] << "  ";
    out << a.x << " " << a.y << " " << a.z << "\n";
  }
}

// ---- files --------------------------------------------------------------------

void saveDatFile(const StNanoGrain& grain, const std::string& name) {
  // Each single-file saver follows the same open, write, checked-close sequence.
  auto out = openAtomFile(name);
  writeDat(out, grain);
  closeAtomFile(out, name);
}

void saveXYZFile(const StNanoGrain& grain, const std::string& name) {
  auto out = openAtomFile(name);
  writeXYZ(out, grain);
  closeAtomFile(out, name);
}

void saveNXYZFile(const StNanoGrain& grain, const std::string& name) {
  auto out = openAtomFile(name);
  writeNXYZ(out, grain);
  closeAtomFile(out, name);
}

void saveNDLFile(StNanoGrain& grain, const std::string& name) {
  auto out = openAtomFile(name);
  writeNDL(out, grain);
  closeAtomFile(out, name);
}

void saveMXYZFile(const StNanoGrain& grain, const std::string& name) {
  const std::string companionName = mxyzCompanionName(name);
  // Without the ".mxyz" suffix the companion name would be some other file.
  if (companionName.empty()) {
    throw GrainError{text::mxyzBadName + name};
  }
  // The companion is opened and closed before the .mxyz file that names it.
  auto companion = openAtomFile(companionName);
  auto mxyz = openAtomFile(name);
  writeMXYZ(mxyz, companion, grain, companionName);
  closeAtomFile(companion, companionName);
  closeAtomFile(mxyz, name);
}

void saveLammpsFile(const StNanoGrain& grain, const std::string& name) {
  // Everything the file needs is checked before it is opened, so a refused
  // grain leaves an existing file of that name as it was.
  LammpsSettings settings;
  // The box comes from the lattice parameter that built the grain, drawn or
  // written; a grain read from a file has only the one its block wrote.
  settings.lp = grain.lpUsed;
  // A positive lpUsed wins; otherwise the grain's lp text must read as a finite positive number. A
  // NaN lpUsed fails the > 0 test and falls through to the text.
  if (!(settings.lp > 0) && !(finiteNumber(grain.lp, settings.lp) && settings.lp > 0)) {
    throw GrainError{text::lmpNeedsLp + ("\"" + grain.lp + "\"")};
  }
  std::vector<std::string> given;
  // Iteration stops at the first record whose type index is not among atomTypes; given grows to
  // the highest index seen, and any gaps stay empty so those types fall back to the element table.
  for (const auto& [type, mass] : grain.typeMasses) {
    if (type >= grain.atomTypes.size()) break;
    given.resize(type + 1);
    given[type] = mass;
  }
  settings.masses = lammpsMasses(grain, given);
  // The file is opened only after both the box and the masses have passed their checks.
  auto out = openAtomFile(name);
  writeLammps(out, grain, settings);
  closeAtomFile(out, name);
}

void StNanoGrain::saveToFile() {
  for (const auto& name : saveFiles) {
    // Files are written in saveFiles order, so an unknown name throws ST_FORMAT only after the
    // files listed before it have been written.
    switch (grainFileFormat(name)) {
      case GrainFileFormat::dat: saveDatFile(*this, name); break;
      case GrainFileFormat::nxyz: saveNXYZFile(*this, name); break;
      case GrainFileFormat::mxyz: saveMXYZFile(*this, name); break;
      case GrainFileFormat::xyz: saveXYZFile(*this, name); break;
      case GrainFileFormat::ndl: saveNDLFile(*this, name); break;
      case GrainFileFormat::lmp: saveLammpsFile(*this, name); break;
      case GrainFileFormat::unknown: std::cerr << text::unknownFormat << name << "\n"; throw ST_FORMAT;
    }
  }
}

void StNanoGrain::saveHeader() {
  // This follows the same open and checked-close pattern as openAtomFile and closeAtomFile, with
  // the header's own message; a failure at either point throws ST_FILE.
  filetext::AtomicFile out(headerFile, std::ios::out | std::ios::trunc);
  if (!out) {
    std::cerr << text::headerNotOpened << filetext::nameWithReason(headerFile, out) << "\n";
    throw ST_FILE;
  }
  writeHeaderFile(out, *this);
  if (!filetext::closeChecked(out)) {
    std::cerr << text::headerNotOpened << filetext::nameWithReason(headerFile, out) << "\n";
    throw ST_FILE;
  }
}

}  // namespace NanoGrain
