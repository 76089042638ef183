// The scattering-factor file: search, section reader and X-ray form factor,
// and the Cdiff members that load and use the table.
#include "diffraction/scatfactors.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "diffraction/cdiff.h"
#include "diffraction/difftexts.h"
#include "diffraction/portablemath.h"

namespace scatfact {

namespace {

// Slot of a coefficient name, or -1 for any other name.
int slotOf(const std::string& name) {
  static const char* const names[ScatFactRecord::size] = {"a1", "b1", "a2", "b2", "a3", "b3", "a4", "b4", "c", "ncs"};
  for (int k = 0; k < static_cast<int>(ScatFactRecord::size); ++k)
    if (name == names[k]) return k;
  return -1;
}

// A token that heads a section: "[", word characters, "]", with runs of ':'
// and 's' allowed before and after. Tested by hand: the library's regex
// matcher recurses once per character and overflowed the stack on a long token.
bool isSectionHeader(const std::string& token) {
  const auto edge = [](char c) { return c == ':' || c == 's'; };
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::size_t i = 0;
  while (i < token.size() && edge(token[i])) ++i;
  if (i == token.size() || token[i] != '[') return false;
  ++i;
  while (i < token.size() && word(token[i])) ++i;
  if (i == token.size() || token[i] != ']') return false;
  ++i;
  while (i < token.size() && edge(token[i])) ++i;
  return i == token.size();
}

void reportBadEntry(const std::string& path, const std::string& key, const std::string& token) {
  std::cerr << difftext::sftBadEntryFile << path << difftext::sftBadEntryElement << key << difftext::sftBadEntry
            << token << '\n';
}

}  // namespace

bool openFile(const std::string& named, const std::string& key, std::ifstream& file, std::string& used) {
  if (!named.empty()) {
    file.open(named);
    if (file.is_open()) {
      used = named;
      return true;
    }
    // The default file is still tried, but the user must see that theirs was not read.
    std::cerr << difftext::sftUnreadable << named << '\n';
  }
  file.clear();
  file.open(difftext::sftName);
  if (file.is_open()) {
    used = difftext::sftName;
    return true;
  }
  const char* home = std::getenv(difftext::sftEnvVar);
  if (home == nullptr) {
    std::cerr << difftext::sftEmptyHomeDir << '\n';
    return false;
  }
  used = std::string(home) + "/" + difftext::sftName;
  file.clear();
  file.open(used);
  if (file.is_open()) return true;
  std::cerr << difftext::sftMissing << key << '\n';
  return false;
}

bool readSection(std::istream& in, const std::string& key, float* row, const std::string& path) {
  for (std::size_t k = 0; k < ScatFactRecord::size; ++k) row[k] = std::numeric_limits<float>::quiet_NaN();

  std::string token;
  bool found = false;
  while (!found && in >> token) found = token.find(key) != std::string::npos;
  // A header that is the last token of the file heads nothing.
  if (!found || !(in >> token)) {
    std::cerr << difftext::sftMissingElement << key << '\n';
    return false;
  }

  int coefficients = 0;
  bool ncsRead = false;
  do {
    if (isSectionHeader(token)) break;
    const std::size_t eq = token.find('=');
    const std::string name = token.substr(0, eq);
    const int slot = slotOf(name);
    if (slot < 0 || eq == std::string::npos || eq + 1 == token.size() || token.find('=', eq + 1) != std::string::npos) {
      reportBadEntry(path, key, token);
      return false;
    }
    const std::string value = token.substr(eq + 1);
    // The whole value must be one number that a float holds: "12.8abc" is no
    // number, and a value beyond the range of float would be no coefficient.
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) {
      std::cerr << '\n' << difftext::sftInvalidArgument << "stof:  " << value << '\n';
      reportBadEntry(path, key, token);
      return false;
    }
    if (*end != '\0') {
      reportBadEntry(path, key, token);
      return false;
    }
    if (!(std::fabs(number) <= std::numeric_limits<float>::max())) {
      std::cerr << difftext::sftBadEntryFile << path << difftext::sftBadEntryElement << key << difftext::sftOutOfRange
                << token << '\n';
      return false;
    }
    row[slot] = static_cast<float>(number);
    if (slot == ScatFactRecord::NCS) {
      ncsRead = true;
    } else {
      ++coefficients;
    }
  } while (!(coefficients == 9 && ncsRead) && in >> token);
  return true;
}

bool hasXray(const float* row) {
  for (std::size_t k = ScatFactRecord::A1; k <= ScatFactRecord::C; ++k)
    if (std::isnan(row[k])) return false;
  return true;
}

bool hasNeutron(const float* row) { return !std::isnan(row[ScatFactRecord::NCS]); }

double formFactor(const float* row, double s) {
  const double s2 = s * s;
  double f = row[ScatFactRecord::C];
  for (std::size_t k = ScatFactRecord::A1; k < ScatFactRecord::C; k += 2)
    f += static_cast<double>(row[k]) * portableExp(-static_cast<double>(row[k + 1]) * s2);
  return f;
}

}  // namespace scatfact

bool Cdiff::loadScattFactors(const std::string& name, int row) {
  std::string key = "[" + name + "]";
  std::ifstream file;
  std::string path;
  if (!scatfact::openFile(filesft, key, file, path)) return false;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return scatfact::readSection(file, key, scatTable + static_cast<std::size_t>(row) * ScatFactRecord::size, path);
}

void Cdiff::prepareScatFactors(std::size_t nTypes) {
  delete[] scatTable;
  scatTable = nullptr;
  scatTable = new float[nTypes * ScatFactRecord::size];
  if (nosf) {
    scatFun = &Cdiff::noScatFact;
    return;
  }
  const auto& types = pdh->grain->atomTypes;
  for (std::size_t k = 0; k < nTypes; ++k) {
    if (!loadScattFactors(types[k].name, static_cast<int>(k))) throw DIFF_SCAT_FACT;
    const float* row = scatTable + k * ScatFactRecord::size;
    if (xray && !scatfact::hasXray(row)) {
      std::cerr << difftext::missingXray << types[k].name << '\n';
      throw DIFF_SCAT_FACT;
    }
    if (!xray && !scatfact::hasNeutron(row)) {
      std::cerr << difftext::missingNeutron << types[k].name << '\n';
      throw DIFF_SCAT_FACT;
    }
  }
  scatFun = xray ? &Cdiff::electronScatEqu : &Cdiff::neutronCrossSec;
}

double Cdiff::electronScatEqu(const double& s, unsigned long typeIndex) {
  return scatfact::formFactor(scatTable + typeIndex * ScatFactRecord::size, s);
}

double Cdiff::neutronCrossSec(const double&, unsigned long typeIndex) {
  return scatTable[typeIndex * ScatFactRecord::size + ScatFactRecord::NCS];
}

double Cdiff::noScatFact(const double&, unsigned long) { return 1.0; }
