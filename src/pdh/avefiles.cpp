// Averaged histogram files of the avepdh block: the PDHS, LHS and data layouts,
// their header lines and number formats.
#include "pdh/avefiles.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <vector>

#include "console/filetext.h"
#include "pdh/avetexts.h"
#include "pdh/cavepdh.h"

namespace AvePdh {

std::string sizeField(std::size_t rowsWritten, std::size_t nrows, std::size_t cols) {
  const std::size_t width = std::to_string(nrows).size() + 1;
  std::string field = std::to_string(rowsWritten) + '\t';
  if (field.size() < width) field.append(width - field.size(), ' ');
  return field + std::to_string(cols);
}

}  // namespace AvePdh

namespace {

// What every layout writes: the pair titles and the grid.
struct StAveTable {
  std::vector<std::string> titles;  // A-A, A-B .. in column order
  std::size_t nrows = 0;
  double step = 0;

  double position(double minBin, std::size_t i) const { return minBin + static_cast<double>(i) * step; }
};

StAveTable tableOf(const Cavepdh& ave) {
  StAveTable t;
  const auto& n = ave.atomNames;
  for (std::size_t i = 0; i < n.size(); ++i)
    for (std::size_t j = i; j < n.size(); ++j) t.titles.push_back(n[i] + "-" + n[j]);
  t.nrows = ave.avePdhs.empty() ? 0 : ave.avePdhs[0].size;
  t.step = 1.0 / ave.binWidth;
  return t;
}

bool rowHasCounts(const Cavepdh& ave, std::size_t i) {
  for (const auto& c : ave.avePdhs)
    if (c.data[i] > 0) return true;
  return false;
}

void writeTitleLine(std::ostream& out, const StAveTable& t) {
  out << '#' << std::setw(12) << "X";
  for (const auto& title : t.titles) out << ' ' << std::setw(12) << title;
  out << '\n';
}

// A blank and the position, then a blank and each value (precision 11, width 12).
void writeRow(std::ostream& out, const Cavepdh& ave, const StAveTable& t, std::size_t i, int positionPrecision,
              int positionWidth) {
  out << std::setprecision(positionPrecision) << ' ' << std::setw(positionWidth) << t.position(ave.minBin, i)
      << std::setprecision(11);
  for (const auto& c : ave.avePdhs) out << ' ' << std::setw(12) << c.data[i];
  out << '\n';
}

// Opens the save file, lets `body` write it and reports a file that cannot be
// opened or written; false then, so the block does not pass for a success.
template <typename Body>
bool writeFile(const Cavepdh& ave, Body body) {
  // Every column is as long as the grid; a writer never reads past one.
  const StAveTable table = tableOf(ave);
  for (const auto& c : ave.avePdhs)
    if (c.size != table.nrows || ave.avePdhs.size() != table.titles.size()) {
      std::cerr << avetext::cannotSave << ave.saveFile << '\n';
      return false;
    }
  filetext::AtomicFile out(ave.saveFile, std::ios::out | std::ios::trunc);
  if (out) body(out, table);
  if (filetext::closeChecked(out)) return true;
  std::cerr << avetext::cannotSave << ave.saveFile << '\n';
  return false;
}

}  // namespace

bool Cavepdh::saveFilePdhs() {
  return writeFile(*this, [this](std::ostream& out, const StAveTable& t) {
    const std::size_t cols = t.titles.size() + 1;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < t.nrows; ++i) rows += rowHasCounts(*this, i) ? 1 : 0;
    out << "#ver: 1\n";
    out << "#title: " << avetext::pdhsTitle << '\n';
    out << "#sizeRC: " << AvePdh::sizeField(rows, t.nrows, cols) << '\n';
    out << "#date: " << filetext::headerDate();
    out << "#atomTypes: " << numberOfAtomTypes;
    for (const auto& name : atomNames) out << ' ' << name;
    out << '\n';
    out << "#atomsNumber: " << atomsNumber << '\n';
    out << "#atomsXYZ: ignore\n";
    out << "#binWidth: " << binWidth << '\n';
    out << avetext::pdhsComment << std::setprecision(11) << std::setw(12) << minBin << ", " << std::setw(12) << maxBin
        << ")\n";
    writeTitleLine(out, t);
    out << std::string(13 * cols, '#') << '\n';
    for (std::size_t i = 0; i < t.nrows; ++i)
      if (rowHasCounts(*this, i)) writeRow(out, *this, t, i, 11, 12);
  });
}

bool Cavepdh::saveFileLhs() {
  return writeFile(*this, [this](std::ostream& out, const StAveTable& t) {
    const std::size_t cols = t.titles.size() + 1;
    const bool oneType = numberOfAtomTypes == 1;
    std::size_t rows = t.nrows;
    if (oneType) {
      rows = 0;
      for (std::size_t i = 0; i < t.nrows; ++i) rows += rowHasCounts(*this, i) ? 1 : 0;
    }
    out << "#date: " << filetext::headerDate();
    out << "#sizeRC: " << AvePdh::sizeField(rows, t.nrows, cols) << '\n';
    out << "#latticeParam: 1\n";
    out << "#grainRadius: " << 0.5 * maxBin << '\n';
    out << "#structure: hcp\n";
    out << "#sphere: 1\n";
    out << "#modified: 1\n";
    out << "#atoms: ";
    for (const auto& name : atomNames) out << ' ' << name;
    out << '\n';
    out << "#numOfatoms: " << atomsNumber << '\n';
    out << "#binWidth: " << std::setprecision(11) << std::setw(12) << 1 / binWidth << '\n';
    out << avetext::lhsComment << '\n';
    writeTitleLine(out, t);
    for (std::size_t i = 0; i < t.nrows; ++i) {
      if (oneType && !rowHasCounts(*this, i)) continue;
      if (oneType) writeRow(out, *this, t, i, 11, 12);
      else writeRow(out, *this, t, i, 13, 14);
    }
  });
}

// No header: the position and, three blanks apart, the value of every column.
bool Cavepdh::saveFileDat() {
  return writeFile(*this, [this](std::ostream& out, const StAveTable& t) {
    for (std::size_t i = 0; i < t.nrows; ++i) {
      out << t.position(minBin, i);
      for (const auto& c : avePdhs) out << "   " << c.data[i];
      out << '\n';
    }
  });
}
