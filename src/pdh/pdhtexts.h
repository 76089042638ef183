// Console messages and text-file header words of the pdh block, in one place:
// users and other programs read them byte for byte.
#pragma once

namespace pdhtext {

// Console, standard output.
inline constexpr const char* startComputation = " start PDH computation";
inline constexpr const char* computationTime = " computation time (seconds): ";
inline constexpr const char* paramsTitle = "*** pdh parameters ***";
inline constexpr const char* inputFileLine = "input file : ";
inline constexpr const char* xSizeLine = "X size ";
inline constexpr const char* ySizeLine = "Y size ";
inline constexpr const char* binWidthLine = "bin width ";
inline constexpr const char* progressTitle = " PDH ";
inline constexpr const char* estimateLine = "cpdh: ";  // then estimateLineNo, estimateN and the last estimate
// Written as a number between estimateLine and estimateN, so the line reads "cpdh: ", these
// digits, " N=" and then the last estimate.
inline constexpr int estimateLineNo = 1216;
inline constexpr const char* estimateN = " N=";
inline constexpr const char* sizeofSizeT = "sizeof(size_t)=";  // the PLS listing
inline constexpr const char* sizeofDouble = "sizeof(double)=";

// Console, standard error.
inline constexpr const char* unknownCommand = "Error: cpdh  unknown command ";
// With unknownCommand and unknownCommandLine this fills an UnknownCommand: reportUnknown writes
// the text, the record, this word and the number with no separator between them, so the blanks
// inside these texts are what keep the parts apart.
inline constexpr const char* unknownCommandWhere = " line ";
inline constexpr int unknownCommandLine = 1425;
inline constexpr const char* grainNotInitialized = " Error: PDH not possible, reason: grain not initialized";
inline constexpr const char* multiNoBins = "ERROR: pdh computation is not possible, grain->maxR*2.125*ibin=0";
inline constexpr const char* samePositions = " ERROR:  detected atoms at the same positions ";
inline constexpr const char* samePositionsTypes = "\t\t types: ";
// Reported by saveResults when the save name carries none of the six layout extensions; nothing is
// written then and the block's status is left as it was.
inline constexpr const char* notSaved = "Warning:  PDH results not saved";
// writeFile prints this, then ": " and the file name with its reason, and sets status 3, both when
// the file cannot be opened and when closing it fails.
inline constexpr const char* cannotSave = "ERROR: couldn't open file for saving, PDH results will be lost";
inline constexpr const char* cannotOpen = "ERROR: file couldn't be opened";
inline constexpr const char* unrecognizedFormat = "ERROR: unrecognized PDH file format";
inline constexpr const char* namesInconsistent =
    "ERROR: number of atom names is not consistent with number of loaded values";
inline constexpr const char* headerCorrupted = "ERROR: the header of input file is corrupted: ";
inline constexpr const char* wrongRows = "ERROR: wrong number of rows ";
inline constexpr const char* columnsInconsistent = "ERROR: number of columns is inconsistent with header declaration";
inline constexpr const char* discrepancy =
    "WARNING: discrepancy between calculated number of atoms for each type and number of atoms given in header ";
// Texts of errMsg / warnMsg (they add "ERROR: " / "WARNING: ").
inline constexpr const char* threadsBelowOne = "pdh: the number of threads must be at least 1";
inline constexpr const char* oneAtom = "pdh: the grain has one atom, so there are no atom pairs to count";
inline constexpr const char* binNotPositive = "pdh: the bin width must be greater than 0";
inline constexpr const char* noMemory =
    "pdh: not enough memory to count the histogram; use fewer threads or fewer bins";
inline constexpr const char* tooManyBins = "pdh: the histogram would need more than 16777216 bins; choose a wider bin";
inline constexpr const char* rangeNNoStop = "pdh: rangeN needs a start, a bin count and a stop";
inline constexpr const char* rangeNCount = "pdh: rangeN needs at least 2 bins";
inline constexpr const char* rangeNOrder = "pdh: the stop of rangeN must lie above its start";
inline constexpr const char* rangeNIgnored =
    "pdh: rangeN is used only for one atom type with mthmode openmp; the bin width is taken from bin";
inline constexpr const char* binUnitIgnored =
    "pdh: the unit after the bin width is ignored; the width is read in Angstrom";
inline constexpr const char* typeOutOfRange = "pdh: an atom's type is not among the grain's atom types";
// Begins with a blank and has no subject, so the number of pairs has to be written in front of it.
inline constexpr const char* pairsBeyond = " atom pairs lie beyond the last bin of the histogram and were not counted";
// The answer of saveResults alone to a .plb or .pls name; a pdh block writes those files itself.
inline constexpr const char* plbOneTypeOnly =
    "pdh: a .plb file holds the histogram of one atom type only; nothing saved (save .pls or .pdhl for several types)";
inline constexpr const char* binNotNumber = "pdh: the bin width is not a number; nothing saved";
inline constexpr const char* datNotRead = "pdh: a histogram data file (.dat) has no header and cannot be loaded: ";
inline constexpr const char* plsListedOnly =
    "pdh: a .pls file is listed, not loaded; open its .pdhl file to work on the histogram: ";
inline constexpr const char* plsShort = "pdh: the file ends within its header: ";
inline constexpr const char* nothingLoaded = "pdh: no histogram loaded from ";  // then the file and why
// The why texts begin with ": " to follow the file name after nothingLoaded; those ending in "line
// " expect the line number after them, while whyEstimate, whyTooLarge, whyRowsBeyondFile and
// whyMemory end the message without one.
inline constexpr const char* whyNotNumber = ": a value is not a number, line ";
inline constexpr const char* whyNegativeCount = ": a count is below 0, line ";
inline constexpr const char* whyColumns = ": a row does not have as many values as the header declares columns, line ";
inline constexpr const char* whyFewRows = ": the file ends before the declared number of rows, line ";
inline constexpr const char* whyMoreRows = ": there are more rows than the header declares, line ";
inline constexpr const char* whyEstimate = ": a partial histogram cannot be the pair count of whole atoms";
inline constexpr const char* whyTooLarge = ": the header declares more columns than the file can hold";
inline constexpr const char* whyRowsBeyondFile = ": the header declares more rows than the file can hold";
inline constexpr const char* whyMemory = ": not enough memory to hold the declared rows and columns";
inline constexpr const char* whyNegativePosition = ": a position is below 0, line ";
inline constexpr const char* whyBeyondRange = ": a position lies outside the range the header declares, line ";
inline constexpr const char* whySumNotFinite = ": the counts add up beyond the largest finite number, line ";
inline constexpr const char* pdhsNotOpened =
    "pdh: open reads .pdhl files; a .pdhs file is read by avepdh and mergepdh: ";
inline constexpr const char* whyCannotOpen = ": it cannot be opened";
// The text for a histogram whose count columns do not fit its distance grid; in writeFile that
// case sets status 3 and opens no file.
inline constexpr const char* columnsMismatch = "pdh: the histogram does not match its distance grid; nothing saved";
inline constexpr const char* totalOnly =
    "pdh: the worker-thread method counts only the total histogram; a file of several atom types needs mthmode openmp";

// Text files.
inline constexpr const char* computedTitle = "results of PDH calculations";
inline constexpr const char* loadedTitle = "data taken from file: ";
inline constexpr const char* corruptedTitle = "data are corrupted ";
// tableOf puts this in the #atomsXYZ line when there is no grain or the grain's input file name is
// empty, so that header line never lacks a value.
inline constexpr const char* noInputFile = "zelk";
// reservedField pads the rows, a tab and the columns to 20 characters: 300 rows of 4 columns give
// "300\t4", five characters, then 15 blanks; a longer text is written whole.
inline constexpr int pdhsSizeField = 20;    // blanks reserved for "#sizeRC: "
// The same padding for the minimum, a tab and the maximum, each written by generalText with 18 as
// its second argument; a pair that runs past 43 characters is written whole.
inline constexpr int pdhsMinMaxField = 43;  // blanks reserved for "#binMinMax: "

// Binary files: markers of the PLB and PLS layouts and the word before their rows.
inline constexpr const char* plbMarker = "v00";
inline constexpr const char* plsMarker = "v01";
inline constexpr const char* binaryData = "DATA";

}  // namespace pdhtext
