// Binary histogram files of the pdh block (PLB and PLS layouts, little-endian)
// and the byte encoding they share. The writers and the PLS listing are Cpdh members.
#pragma once
#include <cstdint>
#include <string>

namespace pdhbin {

// Appends v as 8 bytes, least significant first, whatever the host's byte order.
void putU64(std::string& out, std::uint64_t v);
// Appends the IEEE-754 bits of v as 8 little-endian bytes.
void putF64(std::string& out, double v);
// The value of 8 little-endian bytes.
std::uint64_t getU64(const unsigned char* bytes);
double getF64(const unsigned char* bytes);

}  // namespace pdhbin
