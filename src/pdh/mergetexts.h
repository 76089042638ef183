// Console messages and merged-file header words of the mergepdh block, in one
// place: users and other programs read them byte for byte.
#pragma once

namespace mergetext {

// Standard output.
inline constexpr const char* filesFromPreviousRun = "WARNING: pdh files taken from the previous run";
// The leading carriage return moves a terminal's cursor back to the start of the line, so this
// text is printed over what that line already showed.
inline constexpr const char* dataLoading = " data loading";
inline constexpr const char* dataLoaded = "\r data loaded";
// getPdhFiles prints this and then the number of listed names to standard output before it checks
// for an empty listing, so a count of 0 is printed too.
inline constexpr const char* numOfFiles = "numOfpdhfiles:  ";
inline constexpr const char* groupIgnored = " ignored ";
inline constexpr const char* groupDrawn = "   numOfRandFiles totalNumberOfAtoms: ";

// Standard error (the missing-setting texts end with a newline on standard output).
inline constexpr const char* unknownCommand = "Error: cmergepdh  unknown command ";
inline constexpr const char* unknownCommandWhere = " line ";
inline constexpr int unknownCommandLine = 109;
inline constexpr const char* noOpen = "ERROR: empty set, did you forgot set 'open' command";
inline constexpr const char* noWeight = "ERROR: weight distribution not given";
inline constexpr const char* noRange = "ERROR: range not given";
// getPdhFiles writes this to standard error directly, not through errMsg, so the text carries its
// own "ERROR: " prefix.
inline constexpr const char* listingEmpty = "ERROR: file listing is empty";
inline constexpr const char* inconsistentBin = "ERROR: inconsistent binWidth, file: ";
inline constexpr const char* wrongFormat = "ERROR: wrong format of file: ";
inline constexpr const char* fewFilesA = "WARNING: parameters of random distribution for r=";
inline constexpr const char* fewFilesB = " give number of random files less than 0";
inline constexpr const char* cannotSave = "ERROR: couldn't save data to file: ";
// Texts of errMsg (it adds "ERROR: ").
inline constexpr const char* listingNotRun = "mergepdh: the listing command could not be run: ";
// Followed by the command's exit code, or by 128 plus the signal number when a signal ended it
// (signal 9 gives 137), then listingFailedEnd and the command.
inline constexpr const char* listingFailed = "mergepdh: the listing command failed (exit status ";
inline constexpr const char* listingFailedEnd = "): ";
// A merged file has one count column, so files of more than one atom type are refused with this
// text.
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
inline constexpr const char* cannotOpen = "mergepdh: a listed file cannot be opened: ";  // then the file
inline constexpr const char* cannotOpenEnd = "; check the names the open command prints";
inline constexpr const char* changedSinceCheck = "mergepdh: a drawn file changed after all were checked: ";
inline constexpr const char* changedSinceCheckEnd = "; nothing merged";
inline constexpr const char* outsideRange = "mergepdh: a row lies outside the distances its file declares, file: ";
inline constexpr const char* outsideMerge = "mergepdh: a row lies outside the merged distances, file: ";
inline constexpr const char* belowZero = "mergepdh: a distance is below 0, file: ";
inline constexpr const char* belowZeroEnd = "; a distance is never below 0";
inline constexpr const char* declaredSmallest = "its declared smallest distance";
inline constexpr const char* rangeTooWide =
    "mergepdh: the distances a file declares span more than 16777216 bins, file: ";
inline constexpr const char* notWithin = " is not within ";
inline constexpr const char* positionNotWithin = ": its position is not within ";
inline constexpr const char* rangeTo = " to ";
inline constexpr const char* binsOf = " with bins of ";
inline constexpr const char* writeRangeText = "; write the range of its rows in \"#binMinMax:\"";
inline constexpr const char* writeRangePls = "; write the range of its rows in its header";
inline constexpr const char* notFiniteMerge =
    "mergepdh: the merged counts exceed the largest number a double holds; nothing merged (draw fewer files with "
    "flimit, or merge files of smaller counts)";
inline constexpr const char* tooManyAtoms =
    "mergepdh: the atom counts of the drawn files add up to more than 18446744073709551615; nothing merged";
inline constexpr const char* negativeCount = "mergepdh: a count is below 0, file: ";  // then the file and where
inline constexpr const char* notFinite = "mergepdh: a position or count is not a finite number, file: ";
// Worded as HistRead::sumNotFinite describes the same condition: each count may be finite while
// their sum is not.
inline constexpr const char* sumNotFinite =
    "mergepdh: the counts of a file add up beyond the largest finite number, file: ";  // then the file and where

// What is wrong with a file refused as "wrong format of file": said after its
// name, then what to write instead.
namespace why {
inline constexpr const char* emptyFile = "it is empty; write the histogram of a grain there (a .pdhs or .pls file)";
inline constexpr const char* notHistogram =
    "it is neither a histogram text file (\"#\" header lines first) nor a PLS file (\"v01\" first); list .pdhs "
    "and .pls files";
// The fields are named in the order saveBinFilePLS writes them: marker, type count, each name with
// its length, atom count, bin value, row count, smallest and largest distance, the data marker,
// then the rows.
inline constexpr const char* plsHeader =
    "its PLS header is cut short or damaged; a PLS file holds \"v01\", the type count and names, the atom count, "
    "the bin, the row count, the smallest and the largest distance, then \"DATA\" and the rows";
inline constexpr const char* plsNoTypes = "it declares 0 atom types; write 1 and the name of its atom type";
inline constexpr const char* bin = "its bin value ";
// binStepOf gives 0 for such a value. A width of 0.01 and a value of 100 (bins per Angstrom)
// describe the same bins.
inline constexpr const char* binEnd =
    " is not a finite number above 0; write the bin width in Angstrom (up to 1) or the bins per Angstrom (above 1)";
// saveBinFilePLS writes an infinite smallest distance and a largest of 0 when it writes no row, so
// finite bounds are asked for only when rows are declared.
inline constexpr const char* plsRange =
    "it declares rows but its smallest and largest distance are not both finite numbers; write the range of its rows";
// The three pieces read as one sentence when a row count and a column count stand between them.
inline constexpr const char* rowsDeclared = "its header declares ";
inline constexpr const char* rowsBytes = " rows of ";
inline constexpr const char* rowsHeld =
    " values each, more than the rest of the file can hold; write the number of rows it holds";
inline constexpr const char* fewRows = "it ends after ";
inline constexpr const char* fewRowsOf = " rows where its header declares ";
inline constexpr const char* fewRowsEnd = "; write the number of rows it holds";
// With a count and a place between the pieces, the opened parenthesis is closed by moreRowsWrite.
inline constexpr const char* moreRows = "it holds more rows than the ";
inline constexpr const char* moreRowsEnd = " its header declares (";
inline constexpr const char* moreRowsWrite = " is the first beyond them); write the number of rows it holds";
// Begins with a blank so that it follows a place in the message directly.
inline constexpr const char* columns = " does not hold the ";
inline constexpr const char* columnsEnd = " values a row has: a distance and one count";
// Two columns: a distance and one count, the only layout the merge accepts.
inline constexpr const char* noSize =
    "it has no \"#sizeRC:\" line; write \"#sizeRC:\", the number of rows and 2 (the columns)";
inline constexpr const char* badSize =
    "its \"#sizeRC:\" line does not hold a whole number of rows and 2 (the columns); write them there";
inline constexpr const char* noAtoms = "it has no \"#atomsNumber:\" line; write the grain's atom count there";
inline constexpr const char* badAtoms =
    "its \"#atomsNumber:\" line does not hold a whole number; write the grain's atom count there";
inline constexpr const char* noBin =
    "it has no \"#binWidth:\" line; write the bin width in Angstrom (up to 1) or the bins per Angstrom (above 1)";
inline constexpr const char* noTypes =
    "its \"#atomTypes:\" line is missing or does not name its types; write \"#atomTypes: 1\" and the name";
// Followed by the declared row count and headerOnlyEnd.
inline constexpr const char* headerOnly = "it ends after its header where \"#sizeRC:\" declares ";
inline constexpr const char* headerOnlyEnd = " rows; write the rows or declare 0";
inline constexpr const char* unknown = "it cannot be read as a histogram file";
}  // namespace why

// The merged file.
inline constexpr const char* fileVersion = "#ver: 0";
// readHistHeader takes the word after "#ver:" as the file's version.
inline constexpr const char* fileTitle = "#title: avePdh";
// Together with the two lines writeTitleLines adds, these nine lines make the eleven "#" lines of
// the merged file.
inline constexpr const char* sizeLine = "#sizeRC: ";
// writeMergedPdh follows this with sizeField, so the row count can be written into a field whose
// width stays fixed and never reaches the column count.
inline constexpr const char* dateLine = "#date: ";
// writeMergedPdh adds no newline after the date, because the date passed in already ends with one.
inline constexpr const char* typesLine = "#atomTypes: ";
// Followed by the type count, a tab and the one type name.
inline constexpr const char* atomsLine = "#atomsNumber: ";
inline constexpr const char* xyzLine = "#atomsXYZ: ignore";
inline constexpr const char* binLine = "#binWidth: ";
// writeMergedPdh follows this with minBin and maxBin, each 14 wide with 13 significant digits and
// a comma between, and closes with ")".
inline constexpr const char* commentLine = "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=( ";

}  // namespace mergetext
