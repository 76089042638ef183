// Console messages, scratch-file name and file-header words of the avepdh block,
// in one place: users and other programs read them byte for byte.
#pragma once

namespace avetext {

// Reading the block (standard error unless noted).
inline constexpr const char* emptySet = "ERROR: empty set, did you forgot set 'open' command";
inline constexpr const char* unknownCommand = "Error: cavepdh  unknown command ";
inline constexpr const char* unknownCommandWhere = " line ";
inline constexpr int unknownCommandLine = 364;

// The listing of the files to average.
inline constexpr const char* listingFile = "pdhfiles.tmp";
inline constexpr const char* listingFailure = "ERROR: files listing failure";
inline constexpr const char* listingCommandFailed = "ERROR: the listing command failed (exit status ";
inline constexpr const char* listingCommandKilled = "ERROR: the listing command did not finish normally: ";
inline constexpr const char* listingFileNotWritten = "ERROR: couldn't write the files listing to ";
inline constexpr const char* noFiles = "ERROR: number of files is equal  0";
inline constexpr const char* fewerThanFiles2ave = "ERROR: number of listed files less than 'files2ave'";
inline constexpr const char* noRowsFound = "ERROR: no histogram rows found in the listed files";

// Reading the histogram files.
inline constexpr const char* cannotOpen = "ERROR: couldn't open a file ";
inline constexpr const char* cannotOpenSee = "       see: ";
inline constexpr const char* sourceName = "cavepdh";
inline constexpr int firstFileLine = 516;
inline constexpr int rowsOneTypeLine = 597;
inline constexpr int rowsMoreTypesLine = 670;
inline constexpr const char* zeroSize = "ERROR: rows*cols==0";
inline constexpr const char* wrongFormat = "ERROR: wrong format (binwidth is equal 0 or not set)";
// The line below wrongFormat (and below unknownRows for a PLS header that cannot
// be read): the file, what is wrong with its header, and what avepdh reads.
inline constexpr const char* headerFile = "       file: ";  // then the file, ": " and one of the reasons
inline constexpr const char* notHistogram =
    "it is neither a histogram text file (\"#\" header lines first) nor a PLS file (\"v01\" first)";
inline constexpr const char* plsHeaderDamaged =
    "its PLS header is cut short or damaged (\"v01\", the type count and names, the atom count, the bin, the row "
    "count, the smallest and the largest distance, then \"DATA\")";
inline constexpr const char* noBinLine = "it has no \"#binWidth:\" line";
inline constexpr const char* badBin = "its bin value ";  // then the value as written
inline constexpr const char* badBinEnd = " is no bin width (a width in Angstrom up to 1, bins per Angstrom above 1)";
inline constexpr const char* noTypesLine = "its \"#atomTypes:\" line is missing or does not name its atom types";
inline constexpr const char* plsNoTypes = "it declares 0 atom types";
inline constexpr const char* plsTooManyTypes = "it declares more atom types than the file can hold columns for";
inline constexpr const char* plsRange =
    "it declares rows but its smallest and largest distance are not both finite numbers";
inline constexpr const char* whatIsRead = "; avepdh reads histogram text files (.pdhs, .pdhl) and .pls files";
inline constexpr const char* unknownRows = "ERROR: unknown number of rows, file: ";
inline constexpr const char* columnsNotTypes = "ERROR: the number of columns does not fit the atom types, file: ";
inline constexpr const char* filesDisagree =
    "ERROR: the columns or atom types differ from those of the first file, file: ";
inline constexpr const char* gridTooLarge =
    "ERROR: the averaged histogram would need more than 16777216 bins; check the positions in the files";
inline constexpr const char* noMemory = "ERROR: not enough memory for the averaging grid of ";  // then the size
inline constexpr const char* noMemoryBins = " bins x ";
inline constexpr const char* noMemoryColumns = " columns (";
inline constexpr const char* noMemoryBytes = " bytes asked)";
inline constexpr const char* noMemoryOther = "ERROR: not enough memory for the averaging";
inline constexpr const char* noMemoryRows = "ERROR: not enough memory for the averaging: cannot hold the rows of ";
inline constexpr const char* notHandedOver =
    "avepdh: an average of several atom types is not handed over; the current histogram is emptied";
inline constexpr const char* indexOutOfRange = "ERROR: bin index out of range ";
inline constexpr const char* indexOutOfRangeMax = ", maxBin: ";
inline constexpr const char* indexOutOfRangeX = "   x ";
inline constexpr const char* streamFailure = " ERROR ";  // followed by what went wrong in a data file
inline constexpr const char* fileEnds = "file ends before all its rows were read: ";
inline constexpr const char* badRow = "row that is not a position and its values, file: ";
inline constexpr const char* badRowLine = ", line ";
inline constexpr const char* tooManyColumns = "more columns declared than the file can hold, file: ";
inline constexpr const char* tooManyRows = "more rows declared than the file can hold, file: ";
inline constexpr const char* moreRows = "more rows than the header declares, file: ";
inline constexpr const char* negativeCount = "count below 0, file: ";  // then the file and where
inline constexpr const char* notFinite = "position or count that is not a finite number, file: ";
inline constexpr const char* negativePosition = "position below 0, file: ";  // then the file and where
inline constexpr const char* beyondRange = "position outside the range the file declares, file: ";
inline constexpr const char* sumNotFinite = "counts that add up beyond the largest finite number, file: ";
inline constexpr const char* averageNotFinite = "average beyond the largest finite number, file: ";
inline constexpr const char* averageNotFiniteAt = ", position ";
inline constexpr const char* nothingAboveZero = "ERROR: the average has no count above 0; nothing saved";

// Writing the averaged files.
inline constexpr const char* cannotSave = "ERROR: couldn't save data to file: ";
inline constexpr const char* pdhsTitle = "avePdh";
// The comment line: the warning only when the atom count was estimated (some file declared none).
inline constexpr const char* pdhsComment = "#comment: WARNING: number of atoms is approximated; (minBin,maxBin)=( ";
inline constexpr const char* pdhsCommentCounted = "#comment: (minBin,maxBin)=( ";
inline constexpr const char* lhsComment = "#comment: WARNING: number of atoms and radius is approximated";
inline constexpr const char* lhsCommentCounted = "#comment: WARNING: radius is approximated";

// The parameter print (standard output).
inline constexpr const char* prmOpenFiles = "#openFiles: ";
inline constexpr const char* prmWeight = "#weight: ";
inline constexpr const char* prmTypes = "#numberOfAtomTypes: ";
inline constexpr const char* prmBinWidth = "#binWidth: ";
inline constexpr const char* prmMinMax = "#minmaxBin: ";
inline constexpr const char* prmListing = "#filesListing:";

}  // namespace avetext
