// The buffer under std::cout: the C library's buffering of standard output,
// with writes of our own that keep their first error instead of losing it.
#include "base/consoleout.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "base/consoletexts.h"

namespace consoleout {

namespace {

// Waits until the non-blocking descriptor `fd` takes data again; false when
// it cannot be waited on.
bool writable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&wanted, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The buffer of the run's standard output. Never deleted: std::cout is
// flushed through it until the program's very end, after static objects are
// gone.
DescriptorBuffer* standardOutput = nullptr;
std::atomic<bool> failureTold{false};

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
  // As the C library sizes the buffer of a stream: the block size the system
  // prefers for the file, at most BUFSIZ.
  struct stat status {};
  blockSize_ = BUFSIZ;
  if (::fstat(fd, &status) == 0 && status.st_blksize > 0 && status.st_blksize < BUFSIZ)
    blockSize_ = static_cast<std::size_t>(status.st_blksize);
  lineBuffered_ = ::isatty(fd) == 1;
  held_.reserve(blockSize_);
}

int DescriptorBuffer::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char one = traits_type::to_char_type(c);
    hold(&one, 1);
  }
  return traits_type::not_eof(c);
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  if (n > 0) hold(s, static_cast<std::size_t>(n));
  return n;
}

int DescriptorBuffer::sync() {
  std::lock_guard<std::mutex> lock(mutex_);
  writeOut(held_.size());
  // A failed write is kept for the end of the run; failing the stream here
  // would only make later text vanish without a word.
  return 0;
}

void DescriptorBuffer::endLine() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lineOpen_ && error_ == 0) held_ += '\n';
  lineOpen_ = false;
  writeOut(held_.size());
}

void DescriptorBuffer::hold(const char* s, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (n > 0) lineOpen_ = s[n - 1] != '\n';
  while (n > 0 && error_ == 0) {
    if (held_.size() == blockSize_) writeOut(held_.size());
    const std::size_t taken = std::min(n, blockSize_ - held_.size());
    held_.append(s, taken);
    s += taken;
    n -= taken;
  }
  if (lineBuffered_) {
    const std::size_t lineEnd = held_.rfind('\n');
    if (lineEnd != std::string::npos) writeOut(lineEnd + 1);
  }
}

void DescriptorBuffer::writeOut(std::size_t n) {
  if (error_ != 0) {
    held_.clear();
    return;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t written = ::write(fd_, held_.data() + done, n - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    // A write that takes nothing and names no error would be tried forever.
    const int err = written < 0 ? errno : EIO;
    if (err == EINTR) continue;
    if ((err == EAGAIN || err == EWOULDBLOCK) && writable(fd_)) continue;
    // What is held after a failed write is dropped with it: the text after
    // a gap would tell a wrong story.
    error_ = err;
    held_.clear();
    return;
  }
  held_.erase(0, n);
}

void install() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
    const int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != STDOUT_FILENO) {
      ::dup2(placeholder, STDOUT_FILENO);
      ::close(placeholder);
    }
  }
  standardOutput = new DescriptorBuffer(STDOUT_FILENO);
  std::cout.rdbuf(standardOutput);
}

void endLine() {
  if (standardOutput == nullptr) return;
  std::cout.flush();
  standardOutput->endLine();
}

bool finish() {
  if (standardOutput == nullptr) return true;
  // Through the buffer itself: a flush of std::cout does nothing once the
  // stream has failed.
  standardOutput->pubsync();
  const int err = standardOutput->error();
  if (err == 0) return true;
  if (!failureTold.exchange(true)) std::cerr << consoletext::outputNotWritten << std::strerror(err) << std::endl;
  return false;
}

}  // namespace consoleout
