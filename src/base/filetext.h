// File-format helpers every writer and reader shares: the header date, number
// texts, little-endian binary fields and the checked close.
#pragma once
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <ostream>
#include <string>

// The saves (AtomicFile) are declared beside, and reached through this header too.
#include "base/atomicfile.h"

namespace filetext {

// The local time as asctime writes it ("Mon Dec 14 09:05:01 2026"), with its line feed.
std::string headerDate();

// The shortest text that reads back as exactly this double ("0.125", "1e-09").
std::string shortestText(double v);
// The double as a stream writes it with this precision (6 is a stream's default).
std::string generalText(double v, int precision = 6);

// The binary files are little-endian whatever the host's byte order: 8 bytes,
// least significant first; a double as its IEEE-754 bits.
void putU64(std::string& out, std::uint64_t v);
void putF64(std::string& out, double v);
void putU64(std::ostream& out, std::uint64_t v);
void putF64(std::ostream& out, double v);
// The value of 8 little-endian bytes.
std::uint64_t getU64(const unsigned char* bytes);
double getF64(const unsigned char* bytes);
// The next 8 bytes of `in` as such a field; false, with `v` untouched, when the file ends first.
bool readU64(std::istream& in, std::uint64_t& v);
bool readF64(std::istream& in, double& v);

// The UTF-8 byte-order mark that some editors put at the start of a text file
// is no part of its text: these pass over it at the start of `in` (taking
// nothing else from the stream) or remove it from the start of `text`.
void skipByteOrderMark(std::istream& in);
void skipByteOrderMark(std::string& text);

// The last component of a path ("run.dat/p.diff" gives "p.diff"; a path that
// ends in "/" gives ""): writers and readers choose a layout by it, so a folder
// named like a file kind does not decide the layout of the files inside it.
std::string fileName(const std::string& path);

// Closes the file; false when the close or any write before it failed, so that
// a short file (full disk, lost device) never passes for a saved result.
bool closeChecked(std::ofstream& out);

}  // namespace filetext
