// The XYZ reader of the grain and the operations on its atom-type list.
#include "grain/xyzreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "base/filetext.h"

namespace NanoGrain {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next whitespace-separated token of `line` from `pos`; empty at the end.
std::string_view nextToken(const std::string& line, std::size_t& pos) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  return std::string_view(line).substr(start, pos - start);
}

// A whole token as a finite number; a coordinate of inf or nan would spoil every distance.
bool toCoordinate(std::string_view token, double& v) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return false;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  return ec == std::errc() && end == token.data() + token.size() && std::isfinite(v);
}

[[noreturn]] void streamFailure(const std::ios_base::failure& e) {
  std::cerr << msg::streamFailure << 0 << msg::streamFailureWhat << e.what() << std::endl;
  throw ST_STREAM;
}

std::string lineError(const char* what, const std::string& fileName, std::size_t lineNo) {
  std::ostringstream text;
  text << what << fileName << msg::atLine << lineNo;
  return text.str();
}

// The message for a count line whose first word is a whole number below 0 or
// above the largest count; null for any other line.
const char* countOutOfRange(const std::string& line) {
  std::size_t pos = 0;
  std::string_view token = nextToken(line, pos);
  const bool negative = !token.empty() && token.front() == '-';
  if (!token.empty() && (token.front() == '-' || token.front() == '+')) token.remove_prefix(1);
  const std::size_t digits = token.find_first_not_of("0123456789");
  if (token.empty() || digits == 0) return nullptr;
  const std::string_view number = token.substr(0, digits);
  if (negative) return number.find_first_not_of('0') == std::string_view::npos ? nullptr : msg::countBelowZero;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  const bool tooLarge = ec == std::errc::result_out_of_range ||
                        value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return tooLarge ? msg::countTooLarge : nullptr;
}

}  // namespace

bool parseAtomLine(const std::string& line, std::string& name, double& x, double& y, double& z) {
  std::size_t pos = 0;
  const std::string_view n = nextToken(line, pos);
  if (n.empty()) return false;
  if (!toCoordinate(nextToken(line, pos), x) || !toCoordinate(nextToken(line, pos), y) ||
      !toCoordinate(nextToken(line, pos), z))
    return false;
  name.assign(n);
  return true;
}

void readXYZ(std::istream& in, const std::string& fileName, StNanoGrain& grain) {
  grain.atoms.clear();
  std::size_t lineNo = 0;
  std::int32_t count = 0;
  std::string line;
  // The count and the second line are read with stream exceptions on, so a
  // missing or unreadable header is reported with the stream's own words.
  const auto oldMask = in.exceptions();
  in.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  try {
    do {
      std::getline(in, line);
      if (lineNo++ == 0) filetext::skipByteOrderMark(line);
    } while (line.find_first_not_of(" \t\r\v\f") == std::string::npos);
    // A count below 0 or beyond what the reader counts is named as such, not
    // as a missing count.
    if (const char* wrong = countOutOfRange(line)) {
      in.exceptions(oldMask);
      throw GrainError{lineError(wrong, fileName, lineNo) + ": " + line};
    }
    std::istringstream first(line);
    first.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    first >> count;
    // Words may follow the count, but the count itself is a whole number:
    // "1e6" or "12.5" would otherwise be read as 1 or 12 and the rest ignored.
    if (!first.eof() && !isBlank(static_cast<char>(first.rdbuf()->sgetc()))) {
      in.exceptions(oldMask);
      throw GrainError{lineError(msg::countNotWhole, fileName, lineNo) + ": " + line};
    }
  } catch (const std::ios_base::failure& e) {
    in.exceptions(oldMask);
    streamFailure(e);
  }
  try {
    std::getline(in, line);
    ++lineNo;
  } catch (const std::ios_base::failure& e) {
    in.exceptions(oldMask);
    streamFailure(e);
  }
  in.exceptions(oldMask);

  std::unordered_map<std::string, std::size_t> typeOf;
  for (std::size_t t = grain.atomTypes.size(); t-- > 0;) typeOf[grain.atomTypes[t].name] = t;

  // The count comes from the file; a broken count must not claim memory up front.
  grain.atoms.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), std::size_t{1} << 20));
  std::string name;
  for (std::int32_t row = 0; row < count; ++row) {
    if (!std::getline(in, line)) throw GrainError{lineError(msg::missingAtomLine, fileName, lineNo + 1)};
    ++lineNo;
    StAtom atom;
    if (!parseAtomLine(line, name, atom.x, atom.y, atom.z))
      throw GrainError{lineError(msg::badAtomLine, fileName, lineNo) + ": " + line};
    auto type = typeOf.find(name);
    if (type == typeOf.end()) {
      grain.atomTypes.push_back({name, ""});
      type = typeOf.emplace(name, grain.atomTypes.size() - 1).first;
    }
    atom.typeIndex = type->second;
    atom.r2 = atom.x * atom.x + atom.y * atom.y + atom.z * atom.z;
    atom.id = StAtom::idIterator++;
    grain.atoms.push_back(std::move(atom));
  }
}

void StNanoGrain::openXYZFile() {
  // A folder opens as a stream on Linux but holds no lines; refuse it as unreadable.
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(inputFile, ec)) in.open(inputFile);
  if (!in.is_open()) {
    std::cerr << msg::notOpenedForReading << ": " << inputFile << std::endl;
    throw ST_FILE;
  }
  readXYZ(in, inputFile, *this);
}

void StNanoGrain::openFile() {
  if (inputFile.find(".xyz") == std::string::npos) {
    std::cerr << msg::unknownInputFormat << std::endl;
    throw ST_FORMAT;
  }
  openXYZFile();
  sortAtomsByName();
}

void StNanoGrain::addAtomName(const std::string& name) {
  if (findAtomName(name) >= 0) std::cerr << msg::duplicateName << name << std::endl;
  atomTypes.push_back({name, ""});
}

void StNanoGrain::findAtomNamesNumber() {
  // Type t counts the run of atoms of type t that begins at its first atom;
  // with the atoms grouped by type that is every atom of the type.
  atomsPerType.assign(atomTypes.size(), 0);
  std::vector<bool> runEnded(atomTypes.size(), false);
  std::size_t previous = static_cast<std::size_t>(-1);
  for (const auto& a : atoms) {
    if (a.typeIndex != previous && previous < atomTypes.size() && atomsPerType[previous] > 0) runEnded[previous] = true;
    previous = a.typeIndex;
    if (a.typeIndex < atomTypes.size() && !runEnded[a.typeIndex]) ++atomsPerType[a.typeIndex];
  }
}

}  // namespace NanoGrain
