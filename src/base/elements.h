// Element tables: atomic masses (for LAMMPS files) and X-ray tube wavelengths.
#pragma once
#include <map>
#include <string>

namespace Elements {
extern const std::map<std::string, std::string> mass;  // symbol -> atomic mass, as written in files
extern const std::map<std::string, std::string> xrad;  // anode symbol -> wavelength in Angstrom
}  // namespace Elements
