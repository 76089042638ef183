// Binary histogram files of the pdh block (PLB and PLS layouts, little-endian).
// The writers and the PLS listing are Cpdh members; the byte encoding of their
// fields is in console/filetext.h.
#pragma once
