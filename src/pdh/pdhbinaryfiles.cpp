// Binary histogram files of the pdh block: the PLB writer (every bin of one
// atom type), the PLS writer (non-empty bins, any number of types) and the
// listing of a PLS file's leading fields.
#include "pdh/pdhbinaryfiles.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <vector>

#include "pdh/cpdh.h"
#include "pdh/histfile.h"
#include "pdh/pdhtexts.h"
#include "base/colormsg.h"
#include "base/filetext.h"

namespace {

// Rows are gathered in memory up to this size, then written, so that a large
// histogram is never held twice.
constexpr std::size_t kFlushBytes = std::size_t(1) << 20;

std::size_t typeCount(const Cpdh& pdh) { return pdh.grain != nullptr ? pdh.grain->atomTypes.size() : 0; }

filetext::AtomicFile openForSaving(Cpdh& pdh) {
  filetext::AtomicFile out(pdh.saveFile, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!out) {
    std::cerr << pdhtext::cannotSave << ": " << filetext::nameWithReason(pdh.saveFile, out) << '\n';
    pdh.status = 3;
  }
  return out;
}

void flush(std::ostream& out, std::string& buffer) {
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  buffer.clear();
}

// A write or close that failed loses the results: reported like a file that
// cannot be opened.
void finish(Cpdh& pdh, filetext::AtomicFile& out) {
  if (!filetext::closeChecked(out)) {
    std::cerr << pdhtext::cannotSave << ": " << filetext::nameWithReason(pdh.saveFile, out) << '\n';
    pdh.status = 3;
  }
}

}  // namespace

void Cpdh::saveBinFile() {
  const std::size_t T = typeCount(*this);
  std::vector<const StDataGeneric<double>*> columns;
  // The layout holds the total histogram of one atom type and nothing else.
  if (T != 1) {
    errMsg(pdhtext::plbOneTypeOnly);
    status = 3;
    return;
  }
  if (!pdhCountColumns(*this, columns)) {
    status = 3;
    return;
  }
  filetext::AtomicFile out = openForSaving(*this);
  if (!out) return;
  std::string buffer = pdhtext::plbMarker;
  filetext::putU64(buffer, T);
  const std::string& name = grain->atomTypes[0].name;
  filetext::putU64(buffer, name.size());
  buffer += name;
  filetext::putU64(buffer, dataX.size);
  buffer += pdhtext::binaryData;
  for (std::size_t i = 0; i < dataX.size; ++i) {
    filetext::putF64(buffer, dataX.data[i]);
    filetext::putF64(buffer, dataY.data[i]);
    if (buffer.size() >= kFlushBytes) flush(out, buffer);
  }
  flush(out, buffer);
  finish(*this, out);
}

void Cpdh::saveBinFilePLS() {
  const std::size_t T = typeCount(*this);
  std::vector<const StDataGeneric<double>*> columns;
  if (!pdhCountColumns(*this, columns)) {
    status = 3;
    return;
  }
  double binValue = 0;
  try {
    binValue = std::stod(bin);
  } catch (const std::exception&) {
    errMsg(pdhtext::binNotNumber);
    status = 3;
    return;
  }
  filetext::AtomicFile out = openForSaving(*this);
  if (!out) return;

  std::string buffer = pdhtext::plsMarker;
  filetext::putU64(buffer, T);
  for (std::size_t t = 0; t < T; ++t) {
    filetext::putU64(buffer, grain->atomTypes[t].name.size());
    buffer += grain->atomTypes[t].name;
  }
  filetext::putU64(buffer, histogramAtoms(*this));
  filetext::putF64(buffer, binValue);
  // R, min and max are known only after the rows: placeholders now, the values at the end.
  const auto countsAt = static_cast<std::streamoff>(buffer.size());
  std::uint64_t rows = 0;
  double minX = std::numeric_limits<double>::infinity();
  double maxX = 0;
  filetext::putU64(buffer, rows);
  filetext::putF64(buffer, minX);
  filetext::putF64(buffer, maxX);
  buffer += pdhtext::binaryData;

  for (std::size_t i = 0; i < dataX.size; ++i) {
    bool counted = false;
    for (const auto* c : columns) counted = counted || c->data[i] > 0;
    if (!counted) continue;
    filetext::putF64(buffer, dataX.data[i]);
    for (const auto* c : columns) filetext::putF64(buffer, c->data[i]);
    ++rows;
    if (dataX.data[i] < minX) minX = dataX.data[i];
    maxX = dataX.data[i];
    if (buffer.size() >= kFlushBytes) flush(out, buffer);
  }
  flush(out, buffer);

  std::string sizes;
  filetext::putU64(sizes, rows);
  filetext::putF64(sizes, minX);
  filetext::putF64(sizes, maxX);
  out.seekp(countsAt);
  flush(out, sizes);
  finish(*this, out);
}

// Prints the leading fields of the file in fixed pieces, as they lie in a
// one-type PLS file; loads nothing, so the block's status stays as calc set it.
void Cpdh::openBinFilePLS() {
  std::ifstream in(inputFile, std::ios::binary);
  if (!in) {
    std::cerr << pdhtext::cannotSave << '\n';
    errMsg(pdhtext::nothingLoaded + inputFile + pdhtext::whyCannotOpen);
    status = 3;
    return;
  }
  unsigned char bytes[16];
  auto read = [&in, &bytes](std::size_t n) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n)));
  };
  auto shortFile = [this]() {
    errMsg(pdhtext::plsShort + inputFile);
    status = 3;
  };

  if (!read(3)) return shortFile();
  std::cout << std::string(reinterpret_cast<const char*>(bytes), 3) << '\n';
  if (!read(8)) return shortFile();
  std::cout << pdhtext::sizeofSizeT << sizeof(std::uint64_t) << ", " << filetext::getU64(bytes) << '\n';
  if (!read(8)) return shortFile();
  std::cout << filetext::getU64(bytes) << '\n';
  if (!read(1)) return shortFile();
  if (bytes[0] != 0) std::cout << static_cast<char>(bytes[0]);
  std::cout << ':' << static_cast<long long>(in.tellg()) << '\n';
  if (!read(8)) return shortFile();
  std::cout << filetext::getU64(bytes) << '\n';
  if (!read(16)) return shortFile();
  std::cout << pdhtext::sizeofDouble << sizeof(double) << "    " << filetext::generalText(filetext::getF64(bytes))
            << ",   " << filetext::generalText(filetext::getF64(bytes + 8)) << '\n';
  warnMsg(pdhtext::plsListedOnly + inputFile);
}
