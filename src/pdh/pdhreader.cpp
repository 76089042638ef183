// Loading a stored histogram into the pdh block: the choice of reader by input
// name, the PDHL reader and the commit of a file that was read whole.
#include "pdh/pdhreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include "console/colormsg.h"
#include "console/filetext.h"
#include "pdh/cpdh.h"
#include "pdh/pdhtexts.h"
#include "script/clkeyvalues.h"

PdhInputFormat pdhInputFormat(const std::string& path) {
  const std::string name = filetext::fileName(path);
  if (name.find(".dat") != std::string::npos) return PdhInputFormat::dat;
  if (name.find(".pdh") != std::string::npos) return PdhInputFormat::pdhl;
  if (name.find(".pls") != std::string::npos) return PdhInputFormat::pls;
  return PdhInputFormat::unknown;
}

namespace {

constexpr const char* kBlanks = " \t\r\v\f";

// Whole word as a decimal integer; no sign, so that "-1" is never a huge count.
bool readCount(const std::string& word, std::size_t& value) {
  const char* end = word.data() + word.size();
  const auto res = std::from_chars(word.data(), end, value);
  return !word.empty() && res.ec == std::errc() && res.ptr == end;
}

// Whole word as a finite decimal number (a leading "+" allowed).
bool readReal(const std::string& word, double& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  const auto res = std::from_chars(begin, end, value, std::chars_format::general);
  return begin != end && res.ec == std::errc() && res.ptr == end && std::isfinite(value);
}

bool isBlank(const std::string& line) { return line.find_first_not_of(kBlanks) == std::string::npos; }

// The bin text must give a width or a count of bins per unit length, as the
// pattern and the binary files will read it.
bool binIsNumber(const std::string& bin) {
  try {
    const double v = std::stod(bin);
    return v > 0 && std::isfinite(v);
  } catch (const std::exception&) {
    return false;
  }
}

struct StHeaderKeys {
  bool version = false, size = false, types = false, atoms = false, bin = false;
};

}  // namespace

bool atomsFromPairs(double pairSum, std::size_t& atoms) {
  const double n = std::floor(std::sqrt(2 * pairSum + 0.25) + 0.5);
  // 2^53: beyond it the count would no longer be a whole number held exactly.
  if (!(pairSum >= 0) || !(n <= 9007199254740992.0)) return false;
  atoms = static_cast<std::size_t>(n);
  return true;
}

StPdhlResult readPdhl(std::istream& in, StPdhlFile& file) {
  StPdhlResult result;
  StHeaderKeys seen;
  bool failed = false;
  std::size_t declaredTypes = 0;
  std::string line;

  while (in.peek() == '#') {
    std::getline(in, line);
    const auto words = split(line, kBlanks);
    const std::string& first = words.front();  // the line starts with "#": never empty
    auto word = [&words](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
    if (first.find("#ver:") != std::string::npos) {
      file.version = word(1);
      seen.version = true;
      failed = failed || file.version.empty();
    }
    if (first.find("#sizeRC:") != std::string::npos) {
      seen.size = true;
      failed = failed || !readCount(word(1), file.rows) || !readCount(word(2), file.columns);
    }
    if (first.find("#atomTypes:") != std::string::npos) {
      seen.types = true;
      if (!readCount(word(1), declaredTypes)) {
        failed = true;
      } else {
        // Names are the words after the count on the same line, up to the count.
        file.typeNames.clear();
        for (std::size_t i = 2; i < words.size() && file.typeNames.size() < declaredTypes; ++i)
          file.typeNames.push_back(words[i]);
        if (file.typeNames.size() < declaredTypes) {
          result.error = PdhlError::names;
          return result;
        }
      }
    }
    if (first.find("#atomsNumber:") != std::string::npos) {
      seen.atoms = true;
      failed = failed || !readCount(word(1), file.atoms);
    }
    if (first.find("#binWidth:") != std::string::npos) {
      file.bin = word(1);
      seen.bin = true;
      failed = failed || !binIsNumber(file.bin);
    }
    ++file.headerLines;
  }

  const std::size_t T = declaredTypes;
  const bool accepted = !failed && in.peek() != std::char_traits<char>::eof() && seen.version && seen.size &&
                        seen.types && seen.atoms && seen.bin && file.version == "0" && file.headerLines == 11 &&
                        file.typeNames.size() == T && file.columns >= 1 && file.columns - 1 == T * (T + 1) / 2;
  if (!accepted) {
    result.error = PdhlError::header;
    return result;
  }

  // Reserve no more than a modest start (about 32 MB in all): a header may
  // declare more rows than the file holds.
  const std::size_t reserve = std::min<std::size_t>(file.rows, (std::size_t(1) << 22) / file.columns);
  file.grid.clear();
  file.grid.reserve(reserve);
  file.counts.assign(file.columns - 1, {});
  for (auto& c : file.counts) c.reserve(reserve);

  std::size_t lineNo = file.headerLines;
  std::vector<double> values(file.columns);
  while (std::getline(in, line)) {
    ++lineNo;
    if (isBlank(line)) continue;
    if (file.grid.size() == file.rows) return {PdhlError::moreRows, lineNo};
    const auto words = split(line, kBlanks);
    if (words.size() != file.columns) return {PdhlError::columns, lineNo};
    for (std::size_t k = 0; k < words.size(); ++k)
      if (!readReal(words[k], values[k])) return {PdhlError::notNumber, lineNo};
    file.grid.push_back(values[0]);
    for (std::size_t k = 1; k < values.size(); ++k) file.counts[k - 1].push_back(values[k]);
  }
  if (file.grid.size() != file.rows) return {PdhlError::fewRows, lineNo + 1};
  return result;
}

namespace {

void toData(const std::vector<double>& from, StDataGeneric<double>& to) {
  to.allocate(from.size());
  std::copy(from.begin(), from.end(), to.data);
}

}  // namespace

void Cpdh::openFile() {
  switch (pdhInputFormat(inputFile)) {
    case PdhInputFormat::dat: errMsg(pdhtext::datNotRead + inputFile); break;
    case PdhInputFormat::pdhl: openPdhls(); break;
    case PdhInputFormat::pls: openBinFilePLS(); break;
    case PdhInputFormat::unknown:
      std::cerr << pdhtext::unrecognizedFormat << '\n';
      status = 3;
      break;
  }
}

// The file is read whole into a record first; the histogram set, `bin` and the
// grain change only when all of it was accepted, so a failed load leaves no
// half-loaded histogram behind.
void Cpdh::openPdhls() {
  std::ifstream in(inputFile);
  if (!in) {
    std::cerr << pdhtext::cannotOpen << '\n';
    errMsg(pdhtext::nothingLoaded + inputFile + pdhtext::whyCannotOpen);
    return;
  }
  auto corrupted = [this](const std::string& why) {
    errMsg(pdhtext::nothingLoaded + inputFile + why);
    title = pdhtext::corruptedTitle + inputFile;
    status = 3;
  };

  StPdhlFile file;
  StPdhlResult read;
  try {
    read = readPdhl(in, file);
  } catch (const std::bad_alloc&) {
    return corrupted(pdhtext::whyMemory);
  } catch (const std::length_error&) {
    return corrupted(pdhtext::whyMemory);
  }
  const std::string where = std::to_string(read.line);
  switch (read.error) {
    case PdhlError::none: break;
    case PdhlError::names: std::cerr << pdhtext::namesInconsistent << '\n'; [[fallthrough]];
    case PdhlError::header:
      std::cerr << pdhtext::headerCorrupted << inputFile << '\n';
      status = 3;
      return;
    case PdhlError::notNumber: return corrupted(pdhtext::whyNotNumber + where);
    case PdhlError::columns:
      std::cerr << pdhtext::columnsInconsistent << '\n';
      return corrupted(pdhtext::whyColumns + where);
    case PdhlError::fewRows:
      std::cerr << pdhtext::wrongRows << '\n';
      return corrupted(pdhtext::whyFewRows + where);
    case PdhlError::moreRows:
      std::cerr << pdhtext::wrongRows << '\n';
      return corrupted(pdhtext::whyMoreRows + where);
  }

  const std::size_t T = file.typeNames.size();
  std::vector<std::size_t> perType;
  if (T == 1) {
    perType.push_back(file.atoms);
  } else {
    auto pairSum = [&file, T](std::size_t i, std::size_t j) {
      double sum = 0;
      for (double v : file.counts[pairIndex(std::min(i, j), std::max(i, j), T)]) sum += v;
      return sum;
    };
    for (std::size_t t = 0; t < T; ++t) {
      const double own = pairSum(t, t);
      std::size_t n = 0;
      if (!atomsFromPairs(own, n)) return corrupted(pdhtext::whyEstimate);
      // No pair within the type: it has one atom or none. One only when that
      // atom has a pair with an atom of another type.
      if (own == 0) {
        n = 0;
        for (std::size_t u = 0; u < T; ++u)
          if (u != t && pairSum(t, u) > 0) n = 1;
      }
      perType.push_back(n);
    }
  }

  try {
    toData(file.grid, dataX);
    if (T == 1) {
      toData(file.counts[0], dataY);
    } else {
      partials.resize(file.counts.size());
      for (std::size_t p = 0; p < file.counts.size(); ++p) toData(file.counts[p], partials[p]);
    }
  } catch (const std::bad_alloc&) {
    dataX.freeMem();
    return corrupted(pdhtext::whyMemory);
  }
  bin = file.bin;
  title = pdhtext::loadedTitle + inputFile;
  status = 0;
  if (grain == nullptr) return;
  grain->atomTypes.clear();
  for (const auto& name : file.typeNames) grain->atomTypes.push_back({name, ""});
  grain->atomsPerType = perType;

  if (T > 1) {
    std::cout << pdhtext::estimateLine << pdhtext::estimateLineNo << pdhtext::estimateN << perType.back() << '\n';
    std::size_t total = 0;
    for (std::size_t n : perType) total += n;
    if (total != file.atoms) {
      std::ostringstream ratio;
      ratio << std::setprecision(6) << static_cast<float>(total) / static_cast<float>(file.atoms);
      std::cerr << pdhtext::discrepancy << ratio.str() << '\n';
    }
  }
}
