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

// Removes a listing file left by an earlier run (not following a link, never a
// folder). False, after a message, when something else stands under that name.
bool removeListingFile(const std::string& path);

// Writes the listing file: the number of names, the row of the smallest and the
// row of the largest position, then the names one per line. The file is made
// new (an existing one is removed first, a link is never followed).
// False, after a message, when it cannot be written.
bool writeListingFile(const std::string& path, const std::vector<std::string>& names, const StRowBounds& bounds);

}  // namespace AvePdh
