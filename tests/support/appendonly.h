// A folder made append-only (chattr +a) for one test: files can be made and
// written in it, but not renamed or removed.
#pragma once
#include <filesystem>
#include <string>

namespace gstest {

// Sets the append-only flag (FS_APPEND_FL) on `dir` and clears it again when
// the object goes (also when the test fails), or earlier with clear(). It
// needs root and a file system with file flags (ext4, xfs, btrfs, tmpfs):
// test set() and skip with whyNot() where it is false.
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const std::filesystem::path& dir);
  ~AppendOnlyFolder() { clear(); }
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

  bool set() const { return set_; }
  const std::string& whyNot() const { return whyNot_; }
  // Gives the folder back its flags as they were.
  void clear();

 private:
  std::filesystem::path dir_;
  int flags_ = 0;  // as they were
  bool set_ = false;
  std::string whyNot_;
};

}  // namespace gstest
