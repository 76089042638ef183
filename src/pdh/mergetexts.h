// Console messages and merged-file header words of the mergepdh block, in one
// place: users and other programs read them byte for byte.
#pragma once

namespace mergetext {

// Standard output.
inline constexpr const char* filesFromPreviousRun = "WARNING: pdh files taken from the previous run";
inline constexpr const char* dataLoading = " data loading";
inline constexpr const char* dataLoaded = "\r data loaded";
inline constexpr const char* numOfFiles = "numOfpdhfiles:  ";
inline constexpr const char* groupIgnored = " ignored ";
inline constexpr const char* groupDrawn = "   numOfRandFiles totalNumberOfAtoms: ";
inline constexpr const char* outOfRange = " it shouldn't happened: index out of range ";
inline constexpr const char* fileNotRead = "error: file : ";

// Standard error (the missing-setting texts end with a newline on standard output).
inline constexpr const char* unknownCommand = "Error: cmergepdh  unknown command ";
inline constexpr const char* unknownCommandWhere = " line ";
inline constexpr int unknownCommandLine = 109;
inline constexpr const char* noOpen = "ERROR: empty set, did you forgot set 'open' command";
inline constexpr const char* noWeight = "ERROR: weight distribution not given";
inline constexpr const char* noRange = "ERROR: range not given";
inline constexpr const char* listingEmpty = "ERROR: file listing is empty";
inline constexpr const char* cannotOpenInput = "error: ";
inline constexpr const char* cannotOpenWhere = " :cmergepdh:";
inline constexpr int cannotOpenPls = 543;
inline constexpr int cannotOpenPdhs = 389;
inline constexpr const char* inconsistentBin = "ERROR: inconsistent binWidth, file: ";
inline constexpr const char* wrongFormat = "ERROR: wrong format of file: ";
inline constexpr const char* groupSumPls = "ERROR cmergepdh:719";
inline constexpr const char* groupSumPdhs = "ERROR cmergepdh:659";
inline constexpr const char* fewFilesA = "WARNING: parameters of random distribution for r=";
inline constexpr const char* fewFilesB = " give number of random files less than 0";
inline constexpr const char* cannotSave = "ERROR: couldn't save data to file: ";
// Texts of errMsg (it adds "ERROR: ").
inline constexpr const char* listingNotRun = "mergepdh: the listing command could not be run: ";
inline constexpr const char* listingFailed = "mergepdh: the listing command failed (exit status ";
inline constexpr const char* listingFailedEnd = "): ";
inline constexpr const char* notOneType = "mergepdh: only histogram files of one atom type can be merged, file: ";
inline constexpr const char* noFlimit = "mergepdh: flimit not given";
inline constexpr const char* badWeight =
    "mergepdh: weight needs a distribution and two numbers; the second of normal and lognormal above 0";
inline constexpr const char* badRange =
    "mergepdh: range needs three numbers, a step above 0 and an upper limit above the lower one";
inline constexpr const char* tooManyGroups = "mergepdh: the range would give more than 1000000 radius groups";
inline constexpr const char* noRows = "mergepdh: the histogram files hold no distance; nothing to merge";
inline constexpr const char* tooManyBins =
    "mergepdh: the merged histogram would need more than 16777216 bins; check the distances in the files";
inline constexpr const char* tooManyDraws = "mergepdh: the weight asks for more than 2147483647 files in one group";
inline constexpr const char* otherElement = "mergepdh: the file is of another atom type than the files before it: ";
inline constexpr const char* otherElementHolds = " holds ";
inline constexpr const char* otherElementBefore = ", the files before it ";
inline constexpr const char* nothingDrawn =
    "mergepdh: the weight and range drew no file; nothing merged (check the atom counts in the files)";
inline constexpr const char* emptyMerge = "mergepdh: the drawn files hold no atom pair; nothing merged";
inline constexpr const char* mergeStopped = "mergepdh: a drawn file could not be read; nothing merged";
inline constexpr const char* negativeCount = "mergepdh: a count is below 0, file: ";  // then the file and where
inline constexpr const char* notFinite = "mergepdh: a position or count is not a finite number, file: ";

// The merged file.
inline constexpr const char* fileVersion = "#ver: 0";
inline constexpr const char* fileTitle = "#title: avePdh";
inline constexpr const char* sizeLine = "#sizeRC: ";
inline constexpr const char* dateLine = "#date: ";
inline constexpr const char* typesLine = "#atomTypes: ";
inline constexpr const char* atomsLine = "#atomsNumber: ";
inline constexpr const char* xyzLine = "#atomsXYZ: ignore";
inline constexpr const char* binLine = "#binWidth: ";
inline constexpr const char* commentLine = "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=( ";

}  // namespace mergetext
