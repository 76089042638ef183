// The XYZ reader of the grain and the operations on its atom-type list
// (declaring a type, counting the atoms of each type).
#pragma once
#include <istream>
#include <string>

#include "grain/nanograin.h"

namespace NanoGrain {

// One atom line of an XYZ file: a name and three finite numbers, further
// columns (extended XYZ) ignored. False when the line has fewer columns or a
// coordinate that is no number.
bool parseAtomLine(const std::string& line, std::string& name, double& x, double& y, double& z);

// Reads an XYZ file from `in` into the grain's atom list (file order, types
// looked up or appended); `fileName` names the file in messages. Throws as
// openXYZFile does.
void readXYZ(std::istream& in, const std::string& fileName, StNanoGrain& grain);

}  // namespace NanoGrain
