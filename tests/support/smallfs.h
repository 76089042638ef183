// A small tmpfs mounted for one test, to see what a full file system does to
// the program's saves.
#pragma once
#include <filesystem>
#include <string>

namespace gstest {

// A tmpfs with these mount options ("size=1m,nr_inodes=2") on a fresh folder,
// unmounted when the object goes (also when the test fails). Mounting needs
// root and the right to mount, which a container may withhold: test mounted()
// and skip with whyNot() where it is false.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& options);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace gstest
