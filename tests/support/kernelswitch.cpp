// A kernel switch under /proc/sys/fs set for one test.
#include "support/kernelswitch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gstest {

namespace {

// The switch's value as the kernel words it ("1"), without the line end;
// false with `err` set when it cannot be read.
bool readSwitch(const std::string& path, std::string& value, int& err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  char text[32];
  const ssize_t n = ::read(fd, text, sizeof text);
  if (n < 0) err = errno;
  ::close(fd);
  if (n < 0) return false;
  value.assign(text, static_cast<std::size_t>(n));
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return true;
}

// Writes `value` to the switch in one write, as sysctl does: 0 or the errno.
int writeSwitch(const std::string& path, const std::string& value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const std::string line = value + "\n";
  int err = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

KernelSwitch::KernelSwitch(const std::string& name, int value)
    : path_("/proc/sys/fs/" + name), wanted_(std::to_string(value)) {
  const std::string what = "fs." + name + " = " + wanted_;
  std::string now;
  int err = 0;
  if (!readSwitch(path_, now, err)) {
    whyNot_ = "this kernel shows no " + path_ + ": " + std::strerror(err);
    return;
  }
  if (now == wanted_) {
    set_ = true;
    return;
  }
  if (::geteuid() != 0) {
    whyNot_ = "needs root to set " + what + " (it is " + now + ")";
    return;
  }
  if ((err = writeSwitch(path_, wanted_)) != 0) {
    whyNot_ = "cannot set " + what + " here: " + path_ + ": " + std::strerror(err);
    return;
  }
  old_ = now;
  std::string seen;
  if (!readSwitch(path_, seen, err) || seen != wanted_) {
    whyNot_ = "set " + what + ", but it reads " + (seen.empty() ? std::strerror(err) : seen);
    restore();
    return;
  }
  set_ = true;
}

bool KernelSwitch::holds() const {
  std::string now;
  int err = 0;
  return set_ && readSwitch(path_, now, err) && now == wanted_;
}

void KernelSwitch::restore() {
  set_ = false;
  if (old_.empty()) return;
  if (writeSwitch(path_, old_) == 0) old_.clear();
}

}  // namespace gstest
