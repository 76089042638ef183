// Grains built from a user-defined unit cell (the ucp sub-block), and the
// reading of whole-number settings such as repetition and layer counts.
#pragma once
#include <string>

namespace NanoGrain {

// A setting's text as a whole number: a finite number without fractional
// part (so a variable's "3.000000" reads as 3); false for anything else.
bool wholeNumber(const std::string& text, long long& value);

}  // namespace NanoGrain
