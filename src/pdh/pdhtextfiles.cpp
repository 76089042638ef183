// Histogram text files of the pdh block: the PDHS, PDHL, LHS and data layouts,
// their header lines and number formats, and the choice among them.
#include "pdh/pdhtextfiles.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <vector>

#include "pdh/cpdh.h"
#include "pdh/histfile.h"
#include "pdh/pdhtexts.h"
#include "base/colormsg.h"
#include "base/filetext.h"

PdhFileFormat pdhFileFormat(const std::string& path) {
  const std::string name = filetext::fileName(path);
  static const std::pair<const char*, PdhFileFormat> kinds[] = {
      {".dat", PdhFileFormat::dat},   {".lhs", PdhFileFormat::lhs}, {".pdhl", PdhFileFormat::pdhl},
      {".pdhs", PdhFileFormat::pdhs}, {".plb", PdhFileFormat::plb}, {".pls", PdhFileFormat::pls}};
  for (const auto& [ext, kind] : kinds)
    if (name.find(ext) != std::string::npos) return kind;
  return PdhFileFormat::unknown;
}

namespace {

// What every layout writes: value columns with their titles, and the grain's data.
struct StPdhTable {
  const StDataGeneric<double>* grid = nullptr;
  HistColumns columns;
  std::vector<std::string> titles;  // pair titles such as Fe-Ni
  std::vector<std::string> typeNames;
  std::size_t atoms = 0;
  std::string atomsXYZ;
};

// The grain's data, the pair titles and the count columns; false when the columns do not fit the grid.
bool tableOf(const Cpdh& pdh, StPdhTable& t) {
  const auto* grain = pdh.grain;
  if (grain != nullptr) {
    for (const auto& type : grain->atomTypes) t.typeNames.push_back(type.name);
    t.atomsXYZ = grain->inputFile;
  }
  t.atoms = histogramAtoms(pdh);
  if (t.atomsXYZ.empty()) t.atomsXYZ = pdhtext::noInputFile;
  t.grid = &pdh.dataX;
  t.titles = pairTitles(t.typeNames);
  return pdhCountColumns(pdh, t.columns);
}

// A field of `width` characters: the text, then blanks to fill it. A longer text
// is written whole, so that it never runs into the next line.
std::string reservedField(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width);
  return text.size() >= w ? text : text + std::string(w - text.size(), ' ');
}

void writeTypesLine(std::ostream& out, const StPdhTable& t) {
  out << "#atomTypes: " << t.typeNames.size() << '\t';
  for (const auto& name : t.typeNames) out << '\t' << name;
  out << '\n';
}

// Opens the file, lets `body` write it and reports a file that cannot be opened
// or written; status 3 then.
template <typename Body>
void writeFile(Cpdh& pdh, Body body) {
  StPdhTable table;
  if (!tableOf(pdh, table)) {
    pdh.status = 3;
    return;
  }
  filetext::AtomicFile out(pdh.saveFile, std::ios::out | std::ios::trunc);
  if (!out) {
    std::cerr << pdhtext::cannotSave << ": " << filetext::nameWithReason(pdh.saveFile, out) << '\n';
    pdh.status = 3;
    return;
  }
  body(out, table);
  if (!filetext::closeChecked(out)) {
    std::cerr << pdhtext::cannotSave << ": " << filetext::nameWithReason(pdh.saveFile, out) << '\n';
    pdh.status = 3;
  }
}

}  // namespace

void Cpdh::saveResults() {
  switch (pdhFileFormat(saveFile)) {
    case PdhFileFormat::dat: saveDatFile(); break;
    case PdhFileFormat::lhs: saveLhsFile(); break;
    case PdhFileFormat::pdhl: savePdhlFile(); break;
    case PdhFileFormat::pdhs: savePdhsFile(); break;
    case PdhFileFormat::plb: saveBinFile(); break;
    case PdhFileFormat::pls: saveBinFilePLS(); break;
    case PdhFileFormat::unknown: reportError(pdhtext::notSaved); break;
  }
}

// Only bins with a count; the size and min-max fields describe the rows written.
void Cpdh::savePdhsFile() {
  writeFile(*this, [this](std::ostream& out, const StPdhTable& t) {
    std::size_t rows = 0;
    double minX = std::numeric_limits<double>::infinity();
    double maxX = 0;
    for (std::size_t i = 0; i < t.grid->size; ++i) {
      if (!rowHasCounts(t.columns, i)) continue;
      ++rows;
      minX = std::min(minX, t.grid->data[i]);
      maxX = std::max(maxX, t.grid->data[i]);
    }
    const std::size_t cols = t.titles.size() + 1;
    out << "#ver: 1\n";
    out << "#title: " << pdhtext::computedTitle << '\n';
    out << "#sizeRC: " << reservedField(std::to_string(rows) + '\t' + std::to_string(cols), pdhtext::pdhsSizeField)
        << '\n';
    out << "#date: " << filetext::headerDate();
    writeTypesLine(out, t);
    out << "#atomsNumber: " << t.atoms << '\n';
    out << "#atomsXYZ: " << t.atomsXYZ << '\n';
    out << "#binWidth: " << bin << '\n';
    out << "#binMinMax: "
        << reservedField(filetext::generalText(minX, 18) + '\t' + filetext::generalText(maxX, 18),
                         pdhtext::pdhsMinMaxField)
        << '\n';
    out << "#comment: " << comment << '\n';
    writeTitleLines(out, t.titles, 21, true);
    for (std::size_t i = 0; i < t.grid->size; ++i)
      if (rowHasCounts(t.columns, i)) writeRow(out, t.grid->data[i], 18, 21, t.columns, i, 18, 21);
  });
}

void Cpdh::savePdhlFile() {
  writeFile(*this, [this](std::ostream& out, const StPdhTable& t) {
    out << "#ver: 0\n";
    out << "#title: " << title << '\n';
    out << "#sizeRC: " << t.grid->size << '\t' << t.titles.size() + 1 << '\n';
    out << "#date: " << filetext::headerDate();
    writeTypesLine(out, t);
    out << "#atomsNumber: " << t.atoms << '\n';
    out << "#atomsXYZ: " << t.atomsXYZ << '\n';
    out << "#binWidth: " << bin << '\n';
    out << "#comment: " << comment << '\n';
    writeTitleLines(out, t.titles, 12, true);
    for (std::size_t i = 0; i < t.grid->size; ++i) writeRow(out, t.grid->data[i], 11, 12, t.columns, i, 11, 12);
  });
}

void Cpdh::saveLhsFile() {
  writeFile(*this, [this](std::ostream& out, const StPdhTable& t) {
    const double radius = t.grid->size > 0 ? t.grid->data[t.grid->size - 1] / 2 : 0.0;
    out << "#: AVE pdh\n";
    out << "#date: " << filetext::headerDate();
    out << "#sizeRC: " << t.grid->size << '\t' << t.titles.size() + 1 << '\n';
    out << "#latticeParam: 1\n";
    out << "#grainRadius: " << radius << '\n';
    out << "#structure: hcp\n";
    out << "#sphere: 0\n";
    out << "#modified: 1\n";
    out << "#atoms:";
    for (const auto& name : t.typeNames) out << '\t' << name;
    out << '\n';
    out << "#numOfatoms: " << t.atoms << '\n';
    out << "#binWidth: " << bin << '\n';
    out << "#comment: " << comment << '\n';
    out << "#X";
    for (const auto& title : t.titles) out << '\t' << title;
    out << '\n';
    for (std::size_t i = 0; i < t.grid->size; ++i) {
      out << ' ' << t.grid->data[i];
      for (const auto* c : t.columns) out << ' ' << c->data[i];
      out << '\n';
    }
  });
}

void Cpdh::saveDatFile() {
  writeFile(*this, [](std::ostream& out, const StPdhTable& t) {
    for (std::size_t i = 0; i < t.grid->size; ++i) {
      out << std::setprecision(9) << std::setw(9) << t.grid->data[i] << std::setprecision(12);
      for (const auto* c : t.columns) out << '\t' << std::setw(11) << c->data[i];
      out << '\n';
    }
  });
}
