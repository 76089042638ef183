// Grammar of the grain block and of its ucp (unit cell) and csh (core-shell) sub-blocks.
#pragma once
#include <cstddef>
#include <istream>
#include <string>

#include "base/clkeyvalues.h"

namespace Script {

// Reads a grain block and appends its records to the command list; throws Result.
void grainBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);
// Read a sub-block into the grain block's records; throw Result.
void ucBlock(std::istream& file, CommandList* records, std::string& line, std::size_t& lineNo);
void cshBlock(std::istream& file, CommandList* records, std::string& line, std::size_t& lineNo);

}  // namespace Script
