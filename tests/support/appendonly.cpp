// A folder made append-only for one test.
#include "support/appendonly.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gstest {

// Reads the folder's flags into flags_ before adding FS_APPEND_FL, so that clear() can write back
// exactly those. On any failure set_ stays false and whyNot_ holds the reason.
AppendOnlyFolder::AppendOnlyFolder(const std::filesystem::path& dir) : dir_(dir) {
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    whyNot_ = "cannot open the folder " + dir.string() + ": " + std::strerror(errno);
    return;
  }
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags_) != 0) {
    whyNot_ = std::string("the file system here has no file flags: ") + std::strerror(errno);
  } else {
    // Adds append-only to the flags the folder already has, leaving the others as they were.
    int flags = flags_ | FS_APPEND_FL;
    if (::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0) set_ = true;
    else whyNot_ = std::string("cannot make a folder append-only here (needs root): ") + std::strerror(errno);
  }
  ::close(folder);
}

void AppendOnlyFolder::clear() {
  // Does nothing where the flag was never set or was already restored. Where the restore fails,
  // set_ stays true, so the destructor tries it once more.
  if (!set_) return;
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0 && ::ioctl(folder, FS_IOC_SETFLAGS, &flags_) == 0) set_ = false;
  if (folder >= 0) ::close(folder);
}

}  // namespace gstest
