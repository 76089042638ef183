// Loading a stored histogram into the pdh block: the choice of reader by input
// name, the PDHL reader and the commit of a file that was read whole.
#include "pdh/pdhreader.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include "pdh/cpdh.h"
#include "pdh/pdhtexts.h"
#include "base/clkeyvalues.h"
#include "base/colormsg.h"
#include "base/filetext.h"

PdhInputFormat pdhInputFormat(const std::string& path) {
  const std::string name = filetext::fileName(path);
  if (name.find(".dat") != std::string::npos) return PdhInputFormat::dat;
  if (name.find(".pdh") != std::string::npos) return PdhInputFormat::pdhl;
  if (name.find(".pls") != std::string::npos) return PdhInputFormat::pls;
  return PdhInputFormat::unknown;
}

StPdhlResult readPdhl(std::istream& in, std::uint64_t size, StPdhlFile& file) {
  file = StPdhlFile{};
  filetext::skipByteOrderMark(in);
  if (in.peek() != '#') return {PdhlError::header, 0};
  readHistHeader(in, size, file);
  if (file.namesShort) return {PdhlError::names, 0};
  const std::size_t T = file.typeNames.size();
  const bool accepted = !file.badValue && in.peek() != std::char_traits<char>::eof() && file.hasVersion &&
                        file.hasSize && file.hasTypes && file.hasAtoms && file.hasBin && file.version == "0" &&
                        file.headerLines == 11 && file.columns >= 1 && file.columns - 1 == T * (T + 1) / 2;
  if (!accepted) return {PdhlError::header, 0};
  in.clear();
  // The block copies the rows into its histogram, one column at a time, each
  // freed from the file's record as it is copied: beside the file's rows, a
  // record per column and the grid are held at once.
  const double histogram = static_cast<double>(file.columns - 1) * sizeof(StDataGeneric<double>) +
                           8.0 * static_cast<double>(file.rows);
  const StHistResult rows = readHistRows(in, size, file, histogram);
  switch (rows.error) {
    case HistRead::ok: return {};
    case HistRead::notNumber: return {PdhlError::notNumber, rows.line};
    case HistRead::negativeCount: return {PdhlError::negativeCount, rows.line};
    case HistRead::columns: return {PdhlError::columns, rows.line};
    case HistRead::moreRows: return {PdhlError::moreRows, rows.line};
    case HistRead::tooLarge: return {PdhlError::tooLarge, 0};
    case HistRead::rowsBeyondFile: return {PdhlError::rowsBeyondFile, 0};
    case HistRead::noMemory: return {PdhlError::noMemory, 0};
    case HistRead::negativePosition: return {PdhlError::negativePosition, rows.line};
    case HistRead::beyondRange: return {PdhlError::beyondRange, rows.line};
    case HistRead::sumNotFinite: return {PdhlError::sumNotFinite, rows.line};
    default: return {PdhlError::fewRows, rows.line};
  }
}

namespace {

// Copies a column of the file's record into the histogram and frees it there,
// so that the file and its histogram are not held whole at once.
void toData(std::vector<double>& from, StDataGeneric<double>& to) {
  to.allocate(from.size());
  std::copy(from.begin(), from.end(), to.data);
  std::vector<double>().swap(from);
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
  std::ifstream in(inputFile, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.seekg(0);
  if (!in || size < 0) {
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
    read = readPdhl(in, static_cast<std::uint64_t>(size), file);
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
      // A .pdhs file (by its name, or its version with a range of rows) is a
      // layout of this program, not a corrupted one: say which blocks read it.
      if (read.error == PdhlError::header &&
          (filetext::fileName(inputFile).find(".pdhs") != std::string::npos || (file.version == "1" && file.hasRange)))
        errMsg(pdhtext::pdhsNotOpened + inputFile);
      else std::cerr << pdhtext::headerCorrupted << inputFile << '\n';
      status = 3;
      return;
    case PdhlError::notNumber: return corrupted(pdhtext::whyNotNumber + where);
    case PdhlError::negativeCount: return corrupted(pdhtext::whyNegativeCount + where);
    case PdhlError::columns:
      std::cerr << pdhtext::columnsInconsistent << '\n';
      return corrupted(pdhtext::whyColumns + where);
    case PdhlError::fewRows: std::cerr << pdhtext::wrongRows << '\n'; return corrupted(pdhtext::whyFewRows + where);
    case PdhlError::moreRows: std::cerr << pdhtext::wrongRows << '\n'; return corrupted(pdhtext::whyMoreRows + where);
    case PdhlError::tooLarge: std::cerr << pdhtext::columnsInconsistent << '\n'; return corrupted(pdhtext::whyTooLarge);
    case PdhlError::rowsBeyondFile:
      std::cerr << pdhtext::wrongRows << '\n';
      return corrupted(pdhtext::whyRowsBeyondFile);
    case PdhlError::noMemory: return corrupted(pdhtext::whyMemory);
    case PdhlError::negativePosition: return corrupted(pdhtext::whyNegativePosition + where);
    case PdhlError::beyondRange: return corrupted(pdhtext::whyBeyondRange + where);
    case PdhlError::sumNotFinite: return corrupted(pdhtext::whySumNotFinite + where);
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
  histBinStep = file.binStep;
  loadedAtoms = file.atoms;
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
