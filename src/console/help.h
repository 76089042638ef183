// The command reference printed when the program is started without a script.
#pragma once
#include <ostream>

// Writes the whole reference to standard output.
std::ostream& help();
