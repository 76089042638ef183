// Every message and file header of the diff block, in one place: users and
// their scripts rely on these texts byte for byte.
#pragma once

namespace difftext {

// Block parsing.
inline constexpr const char* unknownCommand = "Error: cpdiff  unknown command ";
// Follows unknownCommand and the command text, and is followed by the number below.
inline constexpr const char* unknownCommandLine = " line ";
inline constexpr int unknownCommandLineNo = 241;
inline constexpr const char* rangeUndefined = "ERROR: diffraction range undefined";
inline constexpr const char* lambdaUndefined = "ERROR: diffraction lambda undefined";

// Computation and its handler.
inline constexpr const char* pdhEmpty = "ERROR: pdh is empty";
// Two texts for an empty pdh, with different wording and case; each keeps its own bytes.
inline constexpr const char* emptyPdhLine = "ERROR: empty PDH";
inline constexpr const char* startComputation = " start DIFF computation";
inline constexpr const char* computationTime = " computation time (seconds): ";
inline constexpr const char* plotNotAvailable = "INFO: plotting for WIN \tis not avalaible";
inline constexpr const char* errorPrefix = "ERROR: ";
inline constexpr const char* emptyPdh = "empty PDH";
inline constexpr const char* missingScatFactors = "missing scattering factors (scFAct.sft)";
inline constexpr const char* blockCode = " diffraction block, code ";
inline constexpr const char* outOfRange = "ERROR: Out of Range error: ";
inline constexpr const char* blockFailure = "diffraction block";
inline constexpr const char* normalizationFailure = "ERROR: normalization failure";

// Values of the block that cannot be used.
inline constexpr const char* wrongRange = "ERROR: wrong values of 'range' directive";
inline constexpr const char* wrongLambda = "ERROR: wrong value of 'lambda' directive: the wavelength must be above 0";
inline constexpr const char* wrongThreads = "ERROR: wrong value of 'threads' directive: at least 1 thread is needed";
inline constexpr const char* wrongDw =
    "ERROR: wrong value of 'dw' directive: the mean-square displacement must be 0 or more";
inline constexpr const char* wrongUniformNoise =
    "ERROR: wrong values of 'noiseSQ' directive: uniform noise needs its first bound below its second";
inline constexpr const char* wrongWidthNoise =
    "ERROR: wrong values of 'noiseSQ' directive: normal and lognormal noise need a width above 0";
inline constexpr const char* noAtoms = "ERROR: the grain has no atoms";
inline constexpr const char* histogramMismatch = "ERROR: the histograms do not belong to the grain: ";
inline constexpr const char* gridNotIncreasing = "ERROR: the distance grid of the histograms is not increasing";
// Ends in "= " so that the 2Theta value where the sum failed can follow directly.
inline constexpr const char* selfScatteringZero =
    "ERROR: the self-scattering sum of the atoms is 0 or not a number at 2Theta = ";
// Like selfScatteringZero, completed by the 2Theta value.
inline constexpr const char* patternNotFinite = "ERROR: the pattern is not a finite number (inf or NaN) at 2Theta = ";

// Scattering-factor file.
inline constexpr const char* sftName = "scFact.sft";
inline constexpr const char* sftEnvVar = "VUREVAZA";
inline constexpr const char* sftMissingAtStart = "WARNING: file scFact.sft is missing";
inline constexpr const char* sftEmptyHomeDir = "WARNING: empty homeDir";
inline constexpr const char* sftUnreadable = "WARNING: scattering-factor file cannot be opened: ";
inline constexpr const char* sftMissing = "ERROR: file scFact.sft is missing";
inline constexpr const char* sftMissingElement = "ERROR: file scFact.sft, missing element ";
inline constexpr const char* sftInvalidArgument = "ERROR: Invalid argument: ";
// Their punctuation fits them into one message: this text, the file name, sftBadEntryElement, the
// element, then sftBadEntry or sftOutOfRange with the entry.
inline constexpr const char* sftBadEntryFile = "ERROR: file ";
inline constexpr const char* sftBadEntryElement = ", element ";
inline constexpr const char* sftBadEntry = ": unknown or malformed entry ";
inline constexpr const char* sftOutOfRange = ": value beyond the range of float in ";
inline constexpr const char* missingXray = "ERROR : missing/incorrect electron scattering factor(s) for ";
inline constexpr const char* missingNeutron = "ERROR : missing/incorrect neutron cross section for ";

// Progress title.
inline constexpr const char* progressTitle = " diffraction ";

// Pattern files.
inline constexpr const char* unknownFormat = "ERROR: Unknown file format";
// Printed by openOrThrow and closeOrThrow, followed by the file name with its reason.
inline constexpr const char* cannotOpen = "ERROR: couldn't open a file: ";
inline constexpr const char* cannotWrite = "ERROR: couldn't write the file: ";
inline constexpr const char* paramsTitle = "*** diffraction parameters ***";
// Printed by dispParams once per save name, after the parameter block.
inline constexpr const char* paramsOutputFile = "# output file : ";
// The first lines of a .diff file, in this order: version, title, date, size.
inline constexpr const char* diffVersion = "#ver: 03";
inline constexpr const char* diffTitle = "#title: diffraction data";
inline constexpr const char* diffDate = "#date: ";
inline constexpr const char* diffSizeRC = "#sizeRC: ";
// Written right after the row count on the #sizeRC line; 4 is the column count Theta, Q, I, S.
inline constexpr const char* diffColumns = "\t4";
inline constexpr const char* diffNumOfAtoms = "#numOfAtoms: ";
// Closes the .diff header, after the column titles.
inline constexpr const char* diffRule = "####################################################";  // 52
// Written without its terminator: saveBinFile writes exactly 3 bytes of this and 4 of binDataMark,
// so these lengths must not change.
inline constexpr const char* binVersion = "v01";
inline constexpr const char* binDataMark = "DATA";

// Parameter block.
inline constexpr const char* prmRange = "#range: ";
// Each prm text starts one line of the block that operator<< for Cdiff writes.
inline constexpr const char* prmSource = "#source: ";
inline constexpr const char* prmLambda = "#lambda: ";
inline constexpr const char* prmExtrapolate = "#extrapolate: ";
inline constexpr const char* prmThreads = "#threads: ";
inline constexpr const char* prmFastsinc = "#fastsinc: ";
inline constexpr const char* prmNosf = "#nosf: ";
inline constexpr const char* prmPolarization = "#polarization: ";
inline constexpr const char* prmNormalization = "#normalization: ";
// Differs in case from diffNumOfAtoms. Both lines appear in a .diff file with different counts.
inline constexpr const char* prmNumOfatoms = "#numOfatoms: ";
inline constexpr const char* prmDw = "#dw: ";

}  // namespace difftext
