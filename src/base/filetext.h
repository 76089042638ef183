// File-format helpers every writer and reader shares: the header date, number
// texts, little-endian binary fields and the checked close.
#pragma once
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>

namespace filetext {

// The local time as asctime writes it ("Mon Dec 14 09:05:01 2026"), with its line feed.
std::string headerDate();

// The shortest text that reads back as exactly this double ("0.125", "1e-09").
std::string shortestText(double v);
// The double as a stream writes it with this precision (6 is a stream's default).
std::string generalText(double v, int precision = 6);

// The binary files are little-endian whatever the host's byte order: 8 bytes,
// least significant first; a double as its IEEE-754 bits.
void putU64(std::string& out, std::uint64_t v);
void putF64(std::string& out, double v);
void putU64(std::ostream& out, std::uint64_t v);
void putF64(std::ostream& out, double v);
// The value of 8 little-endian bytes.
std::uint64_t getU64(const unsigned char* bytes);
double getF64(const unsigned char* bytes);
// The next 8 bytes of `in` as such a field; false, with `v` untouched, when the file ends first.
bool readU64(std::istream& in, std::uint64_t& v);
bool readF64(std::istream& in, double& v);

// The last component of a path ("run.dat/p.diff" gives "p.diff"; a path that
// ends in "/" gives ""): writers and readers choose a layout by it, so a folder
// named like a file kind does not decide the layout of the files inside it.
std::string fileName(const std::string& path);

// A file written under a temporary name beside its target and renamed over
// the target only when every write and the close succeeded, so that a failed
// overwrite (full disk, lost device, an error halfway) leaves the previous
// file as it was. Use it as an ofstream; closeChecked (or commit) ends it:
//   filetext::AtomicFile out(name, std::ios::out | std::ios::binary);
//   if (!out) { ...cannot open... }
//   out << ...;
//   if (!filetext::closeChecked(out)) { ...not written, the old file stays... }
// Dropped without a commit (an exception, an early return), it removes its
// temporary file and leaves the target alone. A target that exists and is no
// regular file (a device such as /dev/null, a named pipe) is written directly;
// a symbolic link is followed, so the file it points to is replaced.
class AtomicFile : public std::ofstream {
 public:
  AtomicFile() = default;
  explicit AtomicFile(const std::string& target, std::ios::openmode mode = std::ios::out);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile() override;
  // Opens the temporary file for `target`; test the stream for success.
  void open(const std::string& target, std::ios::openmode mode = std::ios::out);
  // Closes the file and, when it and every write succeeded, puts it in the
  // target's place; false otherwise, with the temporary file removed.
  bool commit();

 private:
  void discard() noexcept;
  std::string target_;
  std::string temp_;  // empty when writing directly or when nothing is pending
};

// Closes the file; false when the close or any write before it failed, so that
// a short file (full disk, lost device) never passes for a saved result. An
// AtomicFile is committed.
bool closeChecked(std::ofstream& out);

}  // namespace filetext
