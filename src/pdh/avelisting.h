// The list of histogram files an avepdh block averages: the user's listing
// command, the bounds of the rows in the files, and the listing file left for the user.
#pragma once
#include <string>
#include <vector>

namespace AvePdh {

// Runs `command` with the system shell, its input from /dev/null: one name per
// line it prints. False, after a message on standard error, when it cannot be run or fails.
bool runListingCommand(const std::string& command, std::vector<std::string>& names);

// The smallest and the largest position of the data rows of some files, with
// those rows as they stand (leading blanks removed).
struct StRowBounds {
  bool found = false;
  double minPos = 0;
  double maxPos = 0;
  std::string minRow;
  std::string maxRow;
};

// Adds the data rows of one file (lines that do not begin with "#" and begin
// with a finite number) to `bounds`; of a binary PLS file, the smallest and
// the largest distance its header declares. A file that cannot be read adds
// nothing: the averaging reports it when it comes to read its rows.
void addRowBounds(const std::string& file, StRowBounds& bounds);

// Empties a listing file left by an earlier run, not following a link, never a
// folder: it is removed, or, in a folder that lets no name be removed
// (append-only, or one the program may not write), truncated in place as a
// plain write would. False, after a message, when something else stands under
// that name, when it cannot be emptied, or when it is another user's in a
// sticky folder (/tmp), where only its owner may remove it.
bool clearListingFile(const std::string& path);

// Writes the listing file: the number of names, the row of the smallest and the
// row of the largest position, then the names one per line. The file is made
// new (an existing one is removed first, a link is never followed), or written
// in place where the folder keeps the old one's name (see clearListingFile).
// False, after a message, when it cannot be written.
bool writeListingFile(const std::string& path, const std::vector<std::string>& names, const StRowBounds& bounds);

}  // namespace AvePdh
