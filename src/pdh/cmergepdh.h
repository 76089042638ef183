// The mergepdh block: size-weighted random merging of histogram files, one file
// per grain, into one histogram that is saved and handed to the pdh object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdh/cpdh.h"
#include "pdh/histfile.h"
#include "pdh/mergefiles.h"
#include "pdh/stdatageneric.h"
#include "base/clkeyvalues.h"

class Cmergepdh {
 public:
  // Missing settings at the end of a block.
  enum EmergePdhStatus { EMPTY_SET = 2, NO_WEIGHT = 3, NO_RANGE = 4 };

  // The block's settings as numbers, checked.
  struct StMergeSettings {
    std::string distribution;  // uniform, normal or lognormal
    double p1 = 0;
    double p2 = 0;
    double flimit = 0;
    double from = 0;
    double step = 0;
    double to = 0;
    std::uint64_t groups = 0;
  };

  std::vector<ClKeyValues>* vars = nullptr;
  std::string openFiles;  // shell command listing the files
  std::string saveFile;
  std::string weight;  // distribution word and two parameters
  std::string flimit;  // files drawn at the peak of the distribution
  std::string rangeFrom;
  std::string rangeStep;
  std::string rangeTo;
  StDataGeneric<double> mergedPdh;
  std::uint64_t totalNumberOfAtoms = 0;
  std::uint64_t numberOfAtomTypes = 0;
  double minBin = 0;
  double maxBin = 0;
  double binWidth = 0;                // bins per Angstrom (not a width) after a scan
  std::string typeName;               // the atom type of the merged files
  std::vector<StNameRadii> pdhFiles;  // kept for later blocks with the same listing command
  std::string listedBy;               // the listing command that made pdhFiles
  int status = 1;                     // 0 after a merge; 1 while running and after any failure
  Cpdh* pdh = nullptr;

  Cmergepdh() = default;
  Cmergepdh(const Cmergepdh&) = delete;
  Cmergepdh& operator=(const Cmergepdh&) = delete;

  bool parseCommands(std::vector<ClKeyValues>& commands, std::size_t& index, std::vector<ClKeyValues>* variables);
  void calc();
  void clearData();

  // Converts and checks the settings; prints why and returns false when they do not serve.
  bool readSettings(StMergeSettings& s) const;

  // The files of one group read for its sum, by their position in the group:
  // a file drawn several times is read once.
  using DrawnFiles = std::map<int, StHistFile>;

  // Scan: radius groups of the listed files (text or PLS, told by their
  // content), and their common bin width, distance range and atom type. Every
  // file is read and checked in full, one at a time, so that a bad file stops
  // the block whatever the draw. False (reported) when a file cannot be read,
  // is not what it declares, or does not fit the others.
  bool scanFiles(std::vector<std::vector<StNameRadii>>& groups, std::vector<StNameRadii>& files);
  // Group sum: adds the drawn files of one group in drawing order, keeping the
  // files read in `drawn`; false (reported) when one cannot be read or added whole.
  bool sumGroup(const std::vector<StNameRadii>& group, const std::vector<int>& positions, DrawnFiles& drawn);
  // Writes the merged file; false (reported) when it cannot be written.
  bool saveFilePdhs();
  void exportToCpdh();

 private:
  static void placeInGroup(std::vector<std::vector<StNameRadii>>& groups, const StMergeSettings& s, StNameRadii& entry,
                           std::uint64_t atoms);
  // Reads the file `name` whole into `f` and checks it (reported; false when
  // it does not serve). Its rows are weighed before they are taken: when they
  // do not fit, the files kept in `kept` are let go first, and without room
  // even then the block ends for lack of memory (std::bad_alloc).
  static bool readChecked(const std::string& name, StHistFile& f, DrawnFiles* kept);
  bool addFileRows(const StHistFile& f, const std::string& name);
};
