// Pattern files of the diff block (.dat, .diff, .diffb), its parameter block
// and the two line ends of the .diff writer.
#pragma once
#include <ostream>
#include <string>

// "\n" and "\r\n", without a flush.
std::ostream& endlu(std::ostream& out);
std::ostream& endld(std::ostream& out);

// The writer a file name selects, by the first of these substrings it holds.
enum class DiffFileKind { Dat, DiffBin, DiffText, Unknown };
DiffFileKind diffFileKind(const std::string& name);
