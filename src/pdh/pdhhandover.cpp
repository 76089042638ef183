// Hand-over of an averaged or merged histogram to the pdh object.
#include "pdh/pdhhandover.h"

#include <cstdint>

#include "pdh/pdhtexts.h"

void handOverHistogram(Cpdh& pdh, StDataGeneric<double>& source, double binsPerUnit, double minBin,
                       std::size_t atomCount, const std::string& typeName) {
  const double step = 1.0 / binsPerUnit;
  NanoGrain::StNanoGrain& grain = *pdh.grain;
  grain.resetPrms();

  // The settings a new pdh block starts from.
  pdh.bin = "0.03125";
  pdh.mode = 0;
  pdh.threads = "1";
  pdh.saveFile.clear();
  pdh.inputFile.clear();
  pdh.rangeN.clear();
  pdh.comment.clear();
  pdh.printParams = false;
  pdh.diffTime = false;
  // freeMem keeps the flag of a record that held no array; an empty grid must say so.
  pdh.dataX.freeMem();
  pdh.dataX.empty = true;
  pdh.dataY.freeMem();
  pdh.startTime = 0;
  pdh.endTime = 0;
  pdh.title = pdhtext::computedTitle;
  pdh.histBinStep = step;

  const std::size_t n = source.size;
  if (n > 0) {
    pdh.dataX.allocate(n);
    // Each position from its own index, so no rounding accumulates along the grid.
    for (std::size_t k = 0; k < n; ++k) pdh.dataX.data[k] = minBin + static_cast<double>(k) * step;
  }
  source.moveTo(pdh.dataY);
  pdh.dataY.empty = false;

  grain.atomsPerType.assign(1, atomCount);
  grain.atomTypes.assign(1, NanoGrain::StAtomType{typeName, ""});
}
