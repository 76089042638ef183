// The scattering-factor file scFact.sft: finding it, reading one element's
// section into a table row, and the X-ray form factor of such a row.
#pragma once
#include <fstream>
#include <istream>
#include <string>

namespace scatfact {

// Opens the file named `named` when it is not empty and opens, else scFact.sft
// in the working directory, else in the folder named by VUREVAZA. `used` gets
// the path that opened. Prints the warnings and the error of a failed search;
// `key` is the section the caller looks for (it is named in the error).
bool openFile(const std::string& named, const std::string& key, std::ifstream& file, std::string& used);

// Reads the section headed `key` ("[FE]", upper case) from `in` into `row`
// (ScatFactRecord::size floats). Every slot starts as NaN, meaning "not in the
// file". False, after a message naming `path` and the element, when the
// section is missing or holds an entry other than a1 … b4, c, ncs with a
// number (the whole value: "12.8abc" is refused) within the range of float.
bool readSection(std::istream& in, const std::string& key, float* row, const std::string& path);

// True when the row has all nine X-ray coefficients, or a neutron length.
bool hasXray(const float* row);
bool hasNeutron(const float* row);

// c + Σ a_i exp(−b_i s²), s = sin θ / λ.
double formFactor(const float* row, double s);

}  // namespace scatfact
