// The run's standard output: the buffer under std::cout that writes to file
// descriptor 1 itself and keeps the first error of its writes, so that a run
// whose output is lost (a full disk, the file-size limit) says so and fails.
#pragma once
#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>

namespace consoleout {

// A stream buffer over a descriptor, buffered as the C library buffers
// standard output: line by line on a terminal, elsewhere in blocks of the
// descriptor's preferred size (BUFSIZ at most), written out when the block is
// full and at every flush (std::flush, std::endl, and every write to
// std::cerr, which is tied to std::cout). Each write is write(2), repeated
// until all of it is written (after EINTR, a short write, or a wait on a
// non-blocking descriptor). The first write that fails is kept (its errno)
// and everything after it is dropped, while the stream stays good: the run
// goes on and saves its files, and says at its end that its output was lost.
// It keeps no put area, so every character passes its lock: threads (the
// progress display) may write as they may to C stdio.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  // The errno of the first write that failed; 0 while none did.
  int error() const;
  // Ends the line that the text given so far stands on, where it stands on
  // one (text was given and its last character is no newline), and writes
  // out what is held.
  void endLine();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void hold(const char* s, std::size_t n);
  // Writes the first `n` bytes held and removes them (or, after a failure, all).
  void writeOut(std::size_t n);
  const int fd_;
  bool lineBuffered_ = false;
  std::size_t blockSize_ = 0;
  std::string held_;
  int error_ = 0;
  bool lineOpen_ = false;  // the last character given was no newline
  mutable std::mutex mutex_;
};

// Puts a DescriptorBuffer over descriptor 1 under std::cout for the rest of
// the program. Call it at the start, before any thread and any output. A
// descriptor 1 closed at the start is taken by /dev/null opened for reading:
// no file the run opens lands there to receive its text, and the writes fail
// with EBADF as on the closed descriptor.
void install();

// Flushes std::cout and tells whether all it was given has been written. When
// not, says why on standard error, once however often it is asked.
bool finish();

// Ends the line that the run's standard output stands on (the progress
// display leaves one open), so that a file saved into that output begins on
// a line of its own; writes out what is held either way.
void endLine();

}  // namespace consoleout
