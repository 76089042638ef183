// A small tmpfs mounted on a fresh folder for one test.
#include "support/smallfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/runner.h"

namespace gstest {

SmallFileSystem::SmallFileSystem(const std::string& options) : path_(freshDir("smallfs")) {
  if (::geteuid() != 0) {
    whyNot_ = "needs root to mount a small tmpfs";
    return;
  }
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    whyNot_ = "cannot mount a tmpfs (" + options + ") here: " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // A file still open on it (a program a failed test left running) keeps it
  // busy: it is then detached, and goes when the last file is closed.
  if (mounted_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace gstest
