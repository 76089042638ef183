// Grammar of the grain block and of its ucp (unit cell) and csh (core-shell) sub-blocks.
#pragma once
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "script/blockgrammars.h"
#include "base/clkeyvalues.h"

namespace Script {

// Reads a grain block and appends its records to the command list; throws Result.
void grainBlock(std::istream& file, CommandList* commands, std::string& line, std::size_t& lineNo);
// Read a sub-block into the grain block's records; throw Result.
void ucBlock(std::istream& file, CommandList* records, std::string& line, std::size_t& lineNo);
void cshBlock(std::istream& file, CommandList* records, std::string& line, std::size_t& lineNo);

// The line forms of the grain block and of its sub-blocks, in the order they are tried.
const std::vector<LineRule>& grainRules();
const std::vector<LineRule>& ucpRules();
const std::vector<LineRule>& cshRules();

}  // namespace Script
