// Pattern files of the diff block (.dat, .diff, .diffb), its parameter block
// and the two line ends of the .diff writer.
#pragma once
#include <ostream>
#include <string>

// "\n" and "\r\n", without a flush.
std::ostream& endlu(std::ostream& out);
std::ostream& endld(std::ostream& out);

// The writer a save name selects, by the first of ".dat", ".diffb", ".diff"
// that its last path component holds.
enum class DiffFileKind { Dat, DiffBin, DiffText, Unknown };
DiffFileKind diffFileKind(const std::string& path);
