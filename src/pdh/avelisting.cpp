// The list of histogram files an avepdh block averages: running the user's
// listing command, the row bounds, and the listing file left in the working folder.
#include "pdh/avelisting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>
#include <vector>

#include "pdh/avetexts.h"
#include "pdh/histfile.h"
#include "base/filetext.h"

namespace AvePdh {

namespace {

// The first word of a line read as a finite number, as the histogram reader reads it.
bool leadingNumber(const std::string& line, std::size_t from, double& value) {
  const std::size_t end = std::min(line.find_first_of(" \t\r", from), line.size());
  return readHistNumber(std::string_view(line).substr(from, end - from), value);
}

}  // namespace

bool runListingCommand(const std::string& command, std::vector<std::string>& names) {
  const StListing listing = listFiles(command);
  names = listing.names;
  if (!listing.ran) {
    std::cerr << avetext::listingFailure << '\n';
    return false;
  }
  if (listing.exited && listing.exitCode != 0) {
    std::cerr << avetext::listingCommandFailed << listing.exitCode << "): " << command << '\n';
    return false;
  }
  if (!listing.exited) {
    std::cerr << avetext::listingCommandKilled << command << '\n';
    return false;
  }
  return true;
}

namespace {

// Takes `row`, whose position is `position`, as the smallest or the largest
// row of `bounds` when it is one (the row is taken over, not copied: a row can
// be long).
void addRow(double position, std::string& row, StRowBounds& bounds) {
  const bool smallest = !bounds.found || position < bounds.minPos;
  const bool largest = !bounds.found || position > bounds.maxPos;
  if (!smallest && !largest) return;
  if (smallest && largest) bounds.maxRow = row;
  if (smallest) bounds.minPos = position;
  if (largest) bounds.maxPos = position;
  row.swap(smallest ? bounds.minRow : bounds.maxRow);
  bounds.found = true;
}

}  // namespace

void addRowBounds(const std::string& file, StRowBounds& bounds) {
  std::ifstream in(file, std::ios::binary);
  filetext::skipByteOrderMark(in);
  if (in.peek() != '#') {
    // A binary PLS file: the range its header declares, which its rows keep
    // to, stands for its rows (as their positions).
    StHistFile pls;
    if (readHistFile(file, pls, HistPart::header).error != HistRead::ok || !pls.binary || !pls.hasRange ||
        pls.rows == 0)
      return;
    for (const double position : {pls.minD, pls.maxD}) {
      std::string row = filetext::shortestText(position);
      addRow(position, row, bounds);
    }
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    double position = 0;
    if (!leadingNumber(line, first, position)) continue;
    line.erase(0, first);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    addRow(position, line, bounds);
  }
}

namespace {

// What emptyListingFile gives for a file it removed.
constexpr int kRemoved = -2;

// Empties the listing file as a plain write would, never following a link:
// it is removed (unlink removes a link itself, and refuses a folder), or,
// where the folder keeps its names (one the program may not write, EACCES;
// an append-only one, EPERM), a regular file there is truncated in place,
// opened as a plain write opens it so that the kernel judges it as such.
// An EPERM for another reason is no such folder: in a sticky folder (/tmp)
// only its owner may remove a file, and another user's listing is not this
// run's to write. kRemoved, the descriptor of the file emptied in place, or
// -1 with `err` set: why the file could not be removed, or, where it could
// not be written in place either, why not.
int emptyListingFile(const std::string& path, int& err) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return kRemoved;
  err = errno;
  if (err != EACCES && !(err == EPERM && filetext::appendOnlyFolderOf(path))) return -1;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  const int refused = errno;
  struct stat st {};
  if (fd < 0) {
    // A regular file the kernel does not let this user write: its reason.
    // Anything else there (a link, a pipe) is refused as a name the folder keeps.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) err = refused;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    if (S_ISREG(st.st_mode)) err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool clearListingFile(const std::string& path) {
  int err = 0;
  const int fd = emptyListingFile(path, err);
  if (fd == -1) {
    std::cerr << avetext::listingFailure << ": " << path << ": " << std::strerror(err) << '\n';
    return false;
  }
  if (fd >= 0) ::close(fd);
  return true;
}

bool writeListingFile(const std::string& path, const std::vector<std::string>& names, const StRowBounds& bounds) {
  // The rows may be long: they are written from where they are, not copied.
  const std::string count = std::to_string(names.size()) + '\n';
  std::string listed;
  for (const auto& name : names) listed += name + '\n';
  std::vector<std::string_view> pieces{count};
  if (bounds.found) pieces.insert(pieces.end(), {bounds.minRow, "\n", bounds.maxRow, "\n"});
  pieces.push_back(listed);

  int savedErrno = 0;
  int fd = emptyListingFile(path, savedErrno);
  if (fd == -1) {
    std::cerr << avetext::listingFailure << ": " << path << ": " << std::strerror(savedErrno) << '\n';
    return false;
  }
  // Made new where the old one was removed: if anything appeared under the
  // name since, it is not ours to overwrite.
  if (fd == kRemoved) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  for (const std::string_view piece : pieces) {
    std::size_t done = 0;
    while (ok && done < piece.size()) {
      const ssize_t w = ::write(fd, piece.data() + done, piece.size() - done);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += static_cast<std::size_t>(w);
    }
  }
  savedErrno = ok ? 0 : errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    std::cerr << avetext::listingFileNotWritten << path << ": " << std::strerror(savedErrno) << '\n';
    return false;
  }
  return true;
}

}  // namespace AvePdh
