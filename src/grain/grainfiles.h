// Grain files: the parameter header, the atom-list writers (.dat, .xyz, .nxyz,
// .mxyz with its .nxyz companion, .ndl, LAMMPS .lmp) and the choice among them.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "grain/nanograin.h"

namespace NanoGrain {

enum class GrainFileFormat { dat, nxyz, mxyz, xyz, ndl, lmp, unknown };

// The format of a save name, read from its last path component only, so a
// folder such as run.dat/ does not decide the format of the files inside it.
// The first of ".dat", ".nxyz", ".mxyz", ".xyz", ".ndl", ".lmp" found anywhere
// in that component wins.
GrainFileFormat grainFileFormat(const std::string& path);

// Name of the .nxyz companion of a .mxyz file: the trailing ".mxyz" replaced by
// ".nxyz"; empty when the name does not end in ".mxyz".
std::string mxyzCompanionName(const std::string& path);

// What a LAMMPS data file needs beyond the atoms: the lattice parameter that
// built the grain (the box reaches half of it beyond the atoms) and a mass for
// each atom type, in atomTypes order.
struct LammpsSettings {
  double lp = 0;
  std::vector<std::string> masses;
};

// Masses per atom type: `given[i]` when present and not empty (the grain's
// `mass` records), else the element table entry of the type's name. A type
// with neither throws a GrainError that names it and the mass record it needs.
std::vector<std::string> lammpsMasses(const StNanoGrain& grain, const std::vector<std::string>& given = {});

// Stream writers: one atom line per atom in atom-list order, numbers in the
// stream's format (six significant digits on a fresh stream).
void writeDat(std::ostream& out, const StNanoGrain& grain);
void writeXYZ(std::ostream& out, const StNanoGrain& grain);
void writeNXYZ(std::ostream& out, const StNanoGrain& grain);
void writeNDL(std::ostream& out, StNanoGrain& grain);
// The companion gets the whole .nxyz content, the .mxyz stream the selected atoms.
void writeMXYZ(std::ostream& mxyz, std::ostream& companion, const StNanoGrain& grain, const std::string& companionName);
void writeLammps(std::ostream& out, const StNanoGrain& grain, const LammpsSettings& settings);
// The header-only file: "#:ver: 1" and the parameter header.
void writeHeaderFile(std::ostream& out, StNanoGrain& grain);

// File writers: each replaces the named file; a file that cannot be opened or
// written is reported and throws Status ST_FILE. A .mxyz name without the
// ".mxyz" suffix, and a LAMMPS file whose box or masses are unknown, throw a
// GrainError before any file is opened.
void saveDatFile(const StNanoGrain& grain, const std::string& name);
void saveXYZFile(const StNanoGrain& grain, const std::string& name);
void saveNXYZFile(const StNanoGrain& grain, const std::string& name);
void saveMXYZFile(const StNanoGrain& grain, const std::string& name);
void saveNDLFile(StNanoGrain& grain, const std::string& name);
void saveLammpsFile(const StNanoGrain& grain, const std::string& name);

}  // namespace NanoGrain
