// Element tables.
#include "base/elements.h"

namespace Elements {
// Kept as texts, so a mass is written out exactly as listed here, with no rounding through a
// double.
const std::map<std::string, std::string> mass = {
    {"C", "12.0107"},  {"Cd", "112.411"}, {"Fe", "55.845"},    {"Ga", "69.723"}, {"H", "1.00794"}, {"H2O", "18.015"},
    {"Mg", "24.305"},  {"N", "14.007"},   {"Ni", "58.6934"},   {"O", "15.9994"}, {"S", "32.065"},  {"Se", "78.96"},
    {"Si", "28.0855"}, {"Te", "127.6"},   {"U", "238.028913"}, {"Zn", "65.38"},
};
// Also texts; a symbol missing from this table has no entry at all.
const std::map<std::string, std::string> xrad = {
    {"Ag", "0.561"}, {"Co", "1.7929"}, {"Cr", "2.293663"}, {"Cu", "1.54059"}, {"Fe", "1.936"}, {"Mo", "0.7136"},
};
}  // namespace Elements
