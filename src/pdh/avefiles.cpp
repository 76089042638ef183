// Averaged histogram files of the avepdh block: the PDHS, LHS and data layouts,
// their header lines and number formats.
#include <fstream>
#include <iomanip>
#include <iostream>
#include <vector>

#include "pdh/avetexts.h"
#include "pdh/cavepdh.h"
#include "pdh/histfile.h"
#include "base/filetext.h"

namespace {

// What every layout writes: the pair titles, the columns and the grid.
struct StAveTable {
  std::vector<std::string> titles;  // A-A, A-B .. in column order
  HistColumns columns;
  std::size_t nrows = 0;
  double step = 0;

  double position(double minBin, std::size_t i) const { return minBin + static_cast<double>(i) * step; }
};

StAveTable tableOf(const Cavepdh& ave) {
  StAveTable t;
  t.titles = pairTitles(ave.atomNames);
  for (const auto& c : ave.avePdhs) t.columns.push_back(&c);
  t.nrows = ave.avePdhs.empty() ? 0 : ave.avePdhs[0].size;
  t.step = 1.0 / ave.binWidth;
  return t;
}

// A blank and the position, then a blank and each value (precision 11, width 12).
void writeAveRow(std::ostream& out, const Cavepdh& ave, const StAveTable& t, std::size_t i, int positionPrecision,
                 int positionWidth) {
  writeRow(out, t.position(ave.minBin, i), positionPrecision, positionWidth, t.columns, i, 11, 12);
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
  std::cerr << avetext::cannotSave << filetext::nameWithReason(ave.saveFile, out) << '\n';
  return false;
}

}  // namespace

bool Cavepdh::saveFilePdhs() {
  return writeFile(*this, [this](std::ostream& out, const StAveTable& t) {
    const std::size_t cols = t.titles.size() + 1;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < t.nrows; ++i) rows += rowHasCounts(t.columns, i) ? 1 : 0;
    out << "#ver: 1\n";
    out << "#title: " << avetext::pdhsTitle << '\n';
    out << "#sizeRC: " << sizeField(rows, t.nrows, cols) << '\n';
    out << "#date: " << filetext::headerDate();
    out << "#atomTypes: " << numberOfAtomTypes;
    for (const auto& name : atomNames) out << ' ' << name;
    out << '\n';
    out << "#atomsNumber: " << atomsNumber << '\n';
    out << "#atomsXYZ: ignore\n";
    // Bins per Angstrom in full: six digits (33.3333 for 0.03 A) would give a
    // reader other bins than the ones averaged.
    out << "#binWidth: " << filetext::shortestText(binWidth) << '\n';
    out << (atomsEstimated ? avetext::pdhsComment : avetext::pdhsCommentCounted) << std::setprecision(11)
        << std::setw(12) << minBin << ", " << std::setw(12) << maxBin << ")\n";
    writeTitleLines(out, t.titles, 12, true);
    for (std::size_t i = 0; i < t.nrows; ++i)
      if (rowHasCounts(t.columns, i)) writeAveRow(out, *this, t, i, 11, 12);
  });
}

bool Cavepdh::saveFileLhs() {
  return writeFile(*this, [this](std::ostream& out, const StAveTable& t) {
    const std::size_t cols = t.titles.size() + 1;
    const bool oneType = numberOfAtomTypes == 1;
    std::size_t rows = t.nrows;
    if (oneType) {
      rows = 0;
      for (std::size_t i = 0; i < t.nrows; ++i) rows += rowHasCounts(t.columns, i) ? 1 : 0;
    }
    out << "#date: " << filetext::headerDate();
    out << "#sizeRC: " << sizeField(rows, t.nrows, cols) << '\n';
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
    out << (atomsEstimated ? avetext::lhsComment : avetext::lhsCommentCounted) << '\n';
    writeTitleLines(out, t.titles, 12, false);
    for (std::size_t i = 0; i < t.nrows; ++i) {
      if (oneType && !rowHasCounts(t.columns, i)) continue;
      if (oneType) writeAveRow(out, *this, t, i, 11, 12);
      else writeAveRow(out, *this, t, i, 13, 14);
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
