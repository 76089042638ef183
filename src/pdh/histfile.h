// Histogram files as the pdh, avepdh and mergepdh blocks read them: what a text
// (PDHS, PDHL, averaged or merged) or binary PLS file declares and its rows,
// checked against the file's own size before anything large is allocated;
// the listing of the files a block reads; and the values every histogram
// writer takes from the pdh object. Each block applies its own acceptance rules
// on top of what is read here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pdh/stdatageneric.h"

class Cpdh;

// What a histogram file declares, and its rows once read.
struct StHistFile {
  bool binary = false;          // a PLS file
  bool empty = false;           // the file holds no byte
  std::string version;          // the "#ver:" word of a text file, "v01" for a file with the PLS marker
  std::size_t headerLines = 0;  // "#" lines of a text file
  std::vector<std::string> typeNames;
  std::size_t atoms = 0;    // "#atomsNumber:"
  bool atomsRead = false;   // "#atomsNumber:" was there and held a whole count
  std::string bin;          // the "#binWidth:" word as written
  double binValue = 0;      // the bin value: a width up to 1, bins per Angstrom above
  double binStep = 0;       // width of one bin in Angstrom; 0 when the bin value is unusable
  std::size_t rows = 0;     // declared rows
  std::size_t columns = 0;  // declared columns, the position included
  // minD and maxD were declared ("#binMinMax:" or the PLS header). Once the rows
  // are read they reach the rows that lay within a millionth of a bin outside.
  bool hasRange = false;
  double minD = std::numeric_limits<double>::infinity();
  double maxD = 0;
  // Which header keys a text file carries; a key whose value cannot be read counts as given but bad.
  bool hasVersion = false, hasSize = false, hasTypes = false, hasAtoms = false, hasBin = false;
  bool badValue = false;
  bool namesShort = false;                  // the "#atomTypes:" line holds fewer names than its count
  bool endsInHeader = false;                // nothing follows the "#" lines of a text file
  std::vector<double> grid;                 // positions of the rows read
  std::vector<std::vector<double>> counts;  // columns - 1 columns, one value per row read
};

enum class HistRead {
  ok,
  cannotOpen,
  header,            // a needed header field is missing or cannot be read
  names,             // fewer type names than the declared type count
  notNumber,         // a row holds a word (a PLS row a value) that is not a finite number
  negativeCount,     // a row holds a count below 0
  columns,           // a row with more or fewer values than the declared columns
  fewRows,           // the file ends before the declared rows
  moreRows,          // rows beyond the declared number
  tooLarge,          // the declared columns cannot fit in the file
  rowsBeyondFile,    // the declared rows times columns cannot fit in the bytes after the header
  noMemory,          // what the declared rows and columns take cannot be held now
  negativePosition,  // a row's position is below 0
  beyondRange,       // a row's position lies outside the range the file declares
  sumNotFinite,      // the counts add up beyond the largest finite number
};

struct StHistResult {
  HistRead error = HistRead::ok;
  std::size_t line = 0;  // text line where a row error was found (1 = first line)
  std::size_t row = 0;   // PLS row where a row error was found (1 = first row)
};

// Where a row error was found, as a message names it: "line N" in a text
// file, "row N" in a PLS file.
std::string rowPlace(const StHistResult& result);

// A bin value as files and the pdh block write it: a width up to 1, bins per
// Angstrom above 1. The width of one bin in Angstrom; 0 when the value is not a
// finite number above 0.
double binStepOf(double binValue);
// Bins per Angstrom of a usable bin value.
double binsPerAngstrom(double binValue);
// A word read whole as a finite decimal number, a leading "+" allowed. A
// value too small for a double (1e-400) is read as what it rounds to, 0 or
// the nearest one; one too large is no finite number.
bool readHistNumber(std::string_view word, double& value);
// The bytes the rows of a file of `rows` rows and `columns` columns (the
// position included) take when read: the grid and one array per count
// column, each with what the allocator adds to it.
double histHeldBytes(std::size_t rows, std::size_t columns);

// Two bin steps (widths in Angstrom) that describe the same bins, up to the
// last few digits of the writing (0.01 and 1/100 alike).
bool sameBinStep(double a, double b);

// The atom count N of a grain whose N(N-1)/2 pairs lie nearest to `pairs` (a
// count halfway between two goes to the larger N; no pair at all gives 1).
// False when `pairs` is negative, not a number, or beyond any count a size can hold.
bool atomsFromPairs(double pairs, std::size_t& atoms);

// Reads the "#" header lines of a text file of `size` bytes (first line of
// each key counts), leaving `in` at the first line after them. Only the words a
// key needs are split off a line: its value, or the type count and at most as
// many names as the file has room for columns of their pairs (a type count the
// file cannot hold counts as a bad value), so a long line costs no more than
// itself.
void readHistHeader(std::istream& in, std::uint64_t size, StHistFile& f);
// Reads the declared rows of a text file of `size` bytes after its header:
// blank lines are passed over, every row has the declared number of values,
// each a finite number, the counts none below 0 (-0 is 0), and there are
// exactly the declared rows. A value takes at least a digit and a
// separator (the last one none), so declared sizes that the rest of the file
// cannot hold are refused before any room is taken: a row of more columns than
// that (HistRead::tooLarge), or more rows of them (HistRead::rowsBeyondFile).
// What the rows take, and `alsoHeld` bytes the caller will hold beside them,
// are weighed against the memory the system can give before any of it is
// taken (HistRead::noMemory). A position is not below 0 (-0 is 0) and lies
// within the declared range when the file declares one, give or take a
// millionth of a bin (a bound written with more digits than its row); the
// range is then widened to reach such a row. The counts of the file add up to
// a finite number.
StHistResult readHistRows(std::istream& in, std::uint64_t size, StHistFile& f, double alsoHeld = 0);

enum class HistPart { header, all };
// Opens `path` and reads a PLS file (by its "v01" marker) or a text file
// (a byte-order mark before it passed over): the header, and the rows too for
// HistPart::all. The values of a PLS file are held to what a text file's are:
// finite positions not below 0 and within its declared range (as for a text
// file, give or take a millionth of a bin), finite counts not below 0 with a
// finite sum, a finite range when it declares rows, no rows beyond the
// declared ones, and the memory weighed before it is taken. A PLS file shorter
// than its declared rows is HistRead::rowsBeyondFile, with the first row it
// does not hold whole. Rows are read as the
// "#sizeRC:" line declares them (no such line: HistRead::header); whether the
// other header fields serve is the caller's rule.
StHistResult readHistFile(const std::string& path, StHistFile& f, HistPart part);
// The same from an open stream of `size` bytes.
StHistResult readHistStream(std::istream& in, std::uint64_t size, StHistFile& f, HistPart part);

// The user's listing command, run once through the shell: one name per
// non-empty line of what it printed.
struct StListing {
  bool ran = false;     // the shell ran and its output was read whole
  bool exited = false;  // it ended normally, with `exitCode`
  int exitCode = 0;
  int signal = 0;  // the signal that ended it, when it did not end normally
  std::vector<std::string> names;
};
StListing listFiles(const std::string& command);

// What the text writers of every layout share. A histogram table is a list of
// count columns over one grid; each layout chooses its widths and precisions.
using HistColumns = std::vector<const StDataGeneric<double>*>;

// Pair titles for the types in pair order: A-A, A-B .. B-B.
std::vector<std::string> pairTitles(const std::vector<std::string>& typeNames);
// The "#sizeRC: " field written after the rows: the rows written and a tab over a
// field as wide as the digits of `nrows` and one more, then the column count,
// so that the field never reaches the column count whatever is written there.
std::string sizeField(std::size_t rowsWritten, std::size_t nrows, std::size_t cols);
// "#", "X" and the titles right-aligned in `width`, a blank between; then, when
// `hashLine`, a line of (width + 1) "#" per column.
void writeTitleLines(std::ostream& out, const std::vector<std::string>& titles, int width, bool hashLine);
// A blank and the position, then a blank and the value of each column at bin i.
// The precision set for the values stays in force on the stream.
void writeRow(std::ostream& out, double position, int positionPrecision, int positionWidth, const HistColumns& columns,
              std::size_t i, int precision, int width);
// True when some column holds a value above 0 at bin i.
bool rowHasCounts(const HistColumns& columns, std::size_t i);

// The atom count a writer of the pdh object's histogram set writes: the
// loaded file's when the block loaded one, else the grain's atom count.
std::size_t histogramAtoms(const Cpdh& pdh);
// The count columns of the histogram set, one value per bin of the grid: the
// total for one atom type, else the partials in pair order. False (reported)
// when they are not there for every bin, so that no row is read past its array.
bool pdhCountColumns(const Cpdh& pdh, std::vector<const StDataGeneric<double>*>& columns);
