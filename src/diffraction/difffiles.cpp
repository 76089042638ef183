// Pattern files: the .dat columns, the .diff text file with its header and
// parameter block, the .diffb binary file, and the parameter listing.
#include "diffraction/difffiles.h"

#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "diffraction/cdiff.h"
#include "diffraction/difftexts.h"
#include "base/colormsg.h"
#include "base/elements.h"
#include "base/filetext.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Both the .diff header and the .diffb header take their atom count from here; with no pdh or no
// grain it is 0 instead of a null dereference.
std::size_t atomListLength(const Cdiff& d) {
  return d.pdh != nullptr && d.pdh->grain != nullptr ? d.pdh->grain->atoms.size() : 0;
}

// A file that cannot be opened stops the whole save: the throw leaves saveResults, so names after
// it in saveFiles are not written.
void openOrThrow(filetext::AtomicFile& file, const std::string& name, std::ios::openmode mode) {
  file.open(name, mode);
  if (!file.is_open()) {
    std::cerr << difftext::cannotOpen << filetext::nameWithReason(name, file) << '\n';
    throw Cdiff::DIFF_FILE;
  }
}

// A full disk or a lost device must not pass for a saved pattern.
void closeOrThrow(filetext::AtomicFile& file, const std::string& name) {
  // The close is checked as well, because a failed flush would otherwise leave a short file with
  // no error.
  if (!filetext::closeChecked(file)) {
    std::cerr << difftext::cannotWrite << filetext::nameWithReason(name, file) << '\n';
    throw Cdiff::DIFF_FILE;
  }
}

}  // namespace

std::ostream& endlu(std::ostream& out) { return out << '\n'; }
// Chosen by saveDiffFile when unix2dox is set, giving CRLF line ends.
std::ostream& endld(std::ostream& out) { return out << "\r\n"; }

// The checks run in order, so ".diffb" must be tested before ".diff", which it contains. find
// matches anywhere in the name: "a.dat.diff" is Dat, and "run.data" is Dat too.
DiffFileKind diffFileKind(const std::string& path) {
  // Only the file name decides, so that a folder such as run.dat/ does not
  // choose the layout of the files written into it.
  const std::string name = filetext::fileName(path);
  if (name.find(".dat") != std::string::npos) return DiffFileKind::Dat;
  if (name.find(".diffb") != std::string::npos) return DiffFileKind::DiffBin;
  if (name.find(".diff") != std::string::npos) return DiffFileKind::DiffText;
  return DiffFileKind::Unknown;
}

// Prints the same parameter block for the .diff header and for dispParams. When lambda is a key of
// Elements::xrad, the mapped entry is printed, then a tab, then the wavelength; otherwise only the
// number.
std::ostream& operator<<(std::ostream& out, Cdiff& d) {
  out << difftext::prmRange << d.range << '\n';
  out << difftext::prmSource << (d.xray ? "xray" : "neutron") << '\n';
  out << difftext::prmLambda;
  const auto anode = Elements::xrad.find(d.lambda);
  if (anode != Elements::xrad.end()) {
    out << anode->second << '\t' << anode->first << '\n';
  } else {
    out << d.lambda << '\n';
  }
  out << difftext::prmExtrapolate << (d.extrapolate ? 1 : 0) << '\n';
  out << difftext::prmThreads << d.threads << '\n';
  out << difftext::prmFastsinc << (d.fastsinc ? 1 : 0) << '\n';
  out << difftext::prmNosf << (d.nosf ? 1 : 0) << '\n';
  out << difftext::prmPolarization << (d.polarization ? 1 : 0) << '\n';
  out << difftext::prmNormalization << (d.norm ? 1 : 0) << '\n';
  // #numOfatoms holds the count of the first atom type (atomsPerType[0]), unlike the #numOfAtoms
  // header line, which holds the length of the whole atom list.
  std::size_t firstType = 0;
  if (d.pdh != nullptr && d.pdh->grain != nullptr && !d.pdh->grain->atomsPerType.empty())
    firstType = d.pdh->grain->atomsPerType[0];
  out << difftext::prmNumOfatoms << firstType << '\n';
  out << difftext::prmDw << (d.dw.empty() ? "0" : d.dw) << '\n';
  if (!d.comment.empty()) out << '#' << d.comment << '\n';
  return out;
}

void Cdiff::dispParams() {
  std::cout << difftext::paramsTitle << '\n' << *this;
  for (const std::string& name : saveFiles) std::cout << difftext::paramsOutputFile << name << '\n';
}

// Each name is saved by the writer its file name selects; an unknown name goes to reportError with
// unknownFormat.
void Cdiff::saveResults() {
  for (const std::string& name : saveFiles) {
    switch (diffFileKind(name)) {
      case DiffFileKind::Dat: saveDatFile(name); break;
      case DiffFileKind::DiffBin: saveBinFile(name); break;
      case DiffFileKind::DiffText: saveDiffFile(name); break;
      case DiffFileKind::Unknown: reportError(difftext::unknownFormat); break;
    }
  }
}

void Cdiff::saveDatFile(const std::string& name) {
  filetext::AtomicFile file;
  openOrThrow(file, name, std::ios::out | std::ios::trunc);
  // One tab-separated row per 2Theta point, in default stream precision, so dataQ, dataI and dataS
  // must be at least as long as data2Theta.
  for (std::size_t i = 0; i < data2Theta.size; ++i)
    file << data2Theta.data[i] * kDegreesPerRadian << '\t' << dataQ.data[i] << '\t' << dataI.data[i] << '\t'
         << dataS.data[i] << '\n';
  closeOrThrow(file, name);
}

void Cdiff::saveDiffFile(const std::string& name) {
  filetext::AtomicFile file;
  // Binary mode writes each line end byte for byte, so the chosen CRLF is not translated again.
  openOrThrow(file, name, std::ios::out | std::ios::trunc | std::ios::binary);
  std::ostream& (*eol)(std::ostream&) = unix2dox ? endld : endlu;
  file << difftext::diffVersion << eol;
  file << difftext::diffTitle << eol;
  // headerDate ends in its own '\n', so in CRLF mode this one line ends in LF only.
  file << difftext::diffDate << filetext::headerDate();  // ends with its own line feed
  file << difftext::diffSizeRC << data2Theta.size << difftext::diffColumns << eol;
  file << difftext::diffNumOfAtoms << atomListLength(*this) << eol;
  file << *this;
  file << '#' << std::setw(12) << " Theta" << std::setw(13) << " Q" << std::setw(13) << " I" << std::setw(13) << " S"
       << eol;
  file << difftext::diffRule << eol;
  // Set after the header, so only the data columns use ten significant digits.
  file << std::setprecision(10);
  for (std::size_t i = 0; i < data2Theta.size; ++i) {
    file << ' ' << std::setw(12) << data2Theta.data[i] * kDegreesPerRadian << ' ' << std::setw(12) << dataQ.data[i]
         << ' ' << std::setw(12) << dataI.data[i] << ' ' << std::setw(12) << dataS.data[i] << eol;
  }
  closeOrThrow(file, name);
}

// Layout: "v01" (3 bytes), then row count, saveMode and atom count as u64, then "DATA" (4 bytes),
// then for each row the columns whose bit is set in saveMode. Example: saveMode 5 (bits 0 and 2)
// gives 2Theta and I, 16 bytes per row. 2Theta stays in radians here.
void Cdiff::saveBinFile(const std::string& name) {
  filetext::AtomicFile file;
  openOrThrow(file, name, std::ios::out | std::ios::trunc | std::ios::binary);
  const std::size_t n = data2Theta.size;
  file.write(difftext::binVersion, 3);
  filetext::putU64(file, n);
  filetext::putU64(file, saveMode);
  filetext::putU64(file, atomListLength(*this));
  file.write(difftext::binDataMark, 4);
  const StDataGeneric<double>* columns[4] = {&data2Theta, &dataQ, &dataI, &dataS};
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c)
      if (saveMode & (1u << c)) filetext::putF64(file, columns[c]->data[i]);
  closeOrThrow(file, name);
}
