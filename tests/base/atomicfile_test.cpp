// The save of a result file: the target replaced only when the new file is
// complete, the rules of a plain write kept (links, modes, owners, devices,
// folders that refuse new files or let them be made but not renamed), the
// old file kept when the file system has no room, and a file moved onto the
// name during the save left as it is.
#include "base/atomicfile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/acl.h"
#include "support/appendonly.h"
#include "support/runner.h"
#include "support/savedfiles.h"
#include "support/skipped.h"
#include "support/smallfs.h"

namespace {

std::string contentOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t entriesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

// The target changes only at a successful commit; a failure or a file given
// up halfway leaves the old content and no temporary file.
TEST(AtomicSave, ReplacesTheTargetOnlyWhenComplete) {
  namespace fs = std::filesystem;
  const fs::path dir = gstest::freshDir("atomic");
  const fs::path target = dir / "g.dat";
  { std::ofstream(target) << "old\n"; }
  {
    filetext::AtomicFile out(target.string());
    ASSERT_TRUE(out);
    out << "new\n";
    EXPECT_EQ(contentOf(target), "old\n");  // not before the commit
    // dropped without a commit, as when an exception leaves the writer
  }
  EXPECT_EQ(contentOf(target), "old\n");
  EXPECT_EQ(entriesIn(dir), 1u);
  {
    filetext::AtomicFile out(target.string());
    out << "half";
    out.setstate(std::ios::badbit);  // a write the disk refused
    EXPECT_FALSE(filetext::closeChecked(out));
  }
  EXPECT_EQ(contentOf(target), "old\n");
  EXPECT_EQ(entriesIn(dir), 1u);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  filetext::AtomicFile out(target.string(), std::ios::out | std::ios::binary);
  out << "new\n";
  EXPECT_TRUE(filetext::closeChecked(out));
  EXPECT_EQ(contentOf(target), "new\n");
  EXPECT_EQ(entriesIn(dir), 1u);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicSave, FollowsLinksAndWritesDevicesDirectly) {
  namespace fs = std::filesystem;
  const fs::path dir = gstest::freshDir("atomic");
  { std::ofstream(dir / "real.dat") << "old\n"; }
  fs::create_symlink("real.dat", dir / "link.dat");
  filetext::AtomicFile viaLink((dir / "link.dat").string());
  viaLink << "new\n";
  ASSERT_TRUE(filetext::closeChecked(viaLink));
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(contentOf(dir / "real.dat"), "new\n");
  EXPECT_EQ(entriesIn(dir), 2u);

  filetext::AtomicFile sink("/dev/null");
  ASSERT_TRUE(sink);
  sink << "data\n";
  EXPECT_TRUE(filetext::closeChecked(sink));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // Nothing to open: a folder, a path that ends in a folder, a missing folder.
  for (const fs::path& bad : {dir, dir / "", dir / "no" / "g.dat"}) {
    filetext::AtomicFile out(bad.string());
    EXPECT_FALSE(out) << bad;
    EXPECT_FALSE(filetext::closeChecked(out)) << bad;
  }
  EXPECT_EQ(entriesIn(dir), 2u);
}

// AtomicFile keeps the rules of a plain write: each case prepares a folder,
// saves "new\n" through `target` and checks where it went.
namespace {

namespace fs = std::filesystem;

struct SaveCase {
  const char* what;
  std::function<void(const fs::path&)> prepare;  // makes the folder's files before the save
  std::string target;                            // the name saved, relative to the folder
  std::string written;                           // the file that must hold "new\n"
  std::vector<std::string> links;                // names that must still be symbolic links
  std::size_t entries;                           // files and links in the folder after the save
};

ino_t inodeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace

TEST(AtomicSave, SavesWhereAPlainWriteWould) {
  const std::string longName = std::string(250, 'n');  // a temporary name beside it must stay short
  const std::vector<SaveCase> cases = {
      {"new file", [](const fs::path&) {}, "g.dat", "g.dat", {}, 1},
      {"existing file", [](const fs::path& d) { writeText(d / "g.dat", "old\n"); }, "g.dat", "g.dat", {}, 1},
      {"name of 250 characters, new", [](const fs::path&) {}, longName, longName, {}, 1},
      {"name of 250 characters, existing",
       [=](const fs::path& d) { writeText(d / longName, "old\n"); },
       longName,
       longName,
       {},
       1},
      {"link to a file",
       [](const fs::path& d) {
         writeText(d / "real.dat", "old\n");
         fs::create_symlink("real.dat", d / "link.dat");
       },
       "link.dat",
       "real.dat",
       {"link.dat"},
       2},
      {"dangling link",
       [](const fs::path& d) { fs::create_symlink("real.dat", d / "link.dat"); },
       "link.dat",
       "real.dat",
       {"link.dat"},
       2},
      {"dangling absolute link",
       [](const fs::path& d) { fs::create_symlink(d / "real.dat", d / "link.dat"); },
       "link.dat",
       "real.dat",
       {"link.dat"},
       2},
      {"chain of relative links, each from its own folder",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("sub/one", d / "link.dat");
         fs::create_symlink("two", d / "sub" / "one");
         fs::create_symlink("../real.dat", d / "sub" / "two");
       },
       "link.dat",
       "real.dat",
       {"link.dat", "sub/one", "sub/two"},
       3},
      {"link into a folder reached through a link",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_directory_symlink("sub", d / "via");
         fs::create_symlink("real.dat", d / "sub" / "link.dat");
       },
       "via/link.dat",
       "sub/real.dat",
       {"via", "sub/link.dat"},
       2},
  };
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("atomic");
    c.prepare(dir);
    {
      filetext::AtomicFile out((dir / c.target).string());
      ASSERT_TRUE(out) << c.what << ": " << out.reason();
      out << "new\n";
      EXPECT_TRUE(filetext::closeChecked(out)) << c.what << ": " << out.reason();
    }
    EXPECT_EQ(contentOf(dir / c.written), "new\n") << c.what;
    EXPECT_FALSE(fs::is_symlink(dir / c.written)) << c.what;
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir / link)) << c.what << ": " << link;
    EXPECT_EQ(entriesIn(dir), c.entries) << c.what;
  }
}

// Links that never end in a file, and names that cannot be a file, are
// refused with the system's reason; nothing is made.
TEST(AtomicSave, RefusesWhatAPlainWriteRefuses) {
  const fs::path dir = gstest::freshDir("atomic");
  fs::create_symlink("b.dat", dir / "a.dat");
  fs::create_symlink("a.dat", dir / "b.dat");
  fs::create_symlink("self.dat", dir / "self.dat");
  writeText(dir / "plain.dat", "old\n");
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "a.dat", "Too many levels of symbolic links"},
      {dir / "self.dat", "Too many levels of symbolic links"},
      {dir, "Is a directory"},
      {dir / "", "Is a directory"},
      {dir / "no" / "g.dat", "No such file or directory"},
      {dir / "plain.dat" / "g.dat", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const auto& [target, reason] : cases) {
    filetext::AtomicFile out(target.string());
    EXPECT_FALSE(out) << target;
    EXPECT_FALSE(out.is_open()) << target;
    EXPECT_EQ(out.reason(), reason) << target;
    EXPECT_EQ(filetext::nameWithReason("x", out), "x (" + reason + ")") << target;
    EXPECT_FALSE(filetext::closeChecked(out)) << target;
    EXPECT_EQ(out.reason(), reason) << target;  // the commit keeps why the open failed
  }
  EXPECT_EQ(entriesIn(dir), 4u);
  EXPECT_EQ(contentOf(dir / "plain.dat"), "old\n");
}

// A file with several names is written in place: every name sees the new
// content and the inode stays.
TEST(AtomicSave, KeepsTheInodeOfAFileWithSeveralLinks) {
  const fs::path dir = gstest::freshDir("atomic");
  writeText(dir / "g.dat", "old content, longer than the new\n");
  fs::create_hard_link(dir / "g.dat", dir / "other.dat");
  const ino_t before = inodeOf(dir / "g.dat");
  filetext::AtomicFile out((dir / "g.dat").string());
  out << "new\n";
  ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
  EXPECT_EQ(inodeOf(dir / "g.dat"), before);
  EXPECT_EQ(contentOf(dir / "g.dat"), "new\n");
  EXPECT_EQ(contentOf(dir / "other.dat"), "new\n");
  EXPECT_EQ(fs::hard_link_count(dir / "g.dat"), 2u);
  EXPECT_EQ(entriesIn(dir), 2u);
}

// The temporary file is always a new one: a name already taken, by a file or
// by a link to another file, is passed over and left as it was.
TEST(AtomicSave, NeverWritesThroughANameAlreadyThere) {
  const fs::path dir = gstest::freshDir("atomic");
  const fs::path victim = gstest::freshDir("victim") / "victim.dat";
  writeText(victim, "victim\n");
  writeText(dir / "g.dat", "old\n");
  writeText(dir / ".taken-file", "taken\n");
  fs::create_symlink(victim, dir / ".taken-link");
  fs::create_symlink(dir / "missing.dat", dir / ".taken-dangling");
  filetext::detail::nextTemporaryNames({".taken-file", ".taken-link", ".taken-dangling", ".free"});
  {
    filetext::AtomicFile out((dir / "g.dat").string());
    ASSERT_TRUE(out) << out.reason();
    EXPECT_TRUE(fs::exists(dir / ".free"));
    out << "new\n";
    ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
  }
  filetext::detail::nextTemporaryNames({});
  EXPECT_EQ(contentOf(dir / "g.dat"), "new\n");
  EXPECT_EQ(contentOf(victim), "victim\n");
  EXPECT_EQ(contentOf(dir / ".taken-file"), "taken\n");
  EXPECT_TRUE(fs::is_symlink(dir / ".taken-link"));
  EXPECT_TRUE(fs::is_symlink(dir / ".taken-dangling"));
  EXPECT_FALSE(fs::exists(dir / "missing.dat"));
  EXPECT_FALSE(fs::exists(dir / ".free"));
  EXPECT_EQ(entriesIn(dir), 4u);
}

// A new file takes its name only whole, at the commit, and only where the
// name is still free: the file the open makes (a dangling link's too) is
// gone again at once, and a file another process puts under the name during
// the save is left alone, the save failing with "File exists".
TEST(AtomicSave, ANewFileTakesItsNameOnlyWhereItIsStillFree) {
  const fs::path dir = gstest::freshDir("atomic");
  fs::create_symlink("real.dat", dir / "link.dat");
  for (const auto& [name, file] : {std::pair{"g.dat", "g.dat"}, {"link.dat", "real.dat"}}) {
    const fs::path written = dir / file;
    filetext::AtomicFile out((dir / name).string());
    ASSERT_TRUE(out) << name << ": " << out.reason();
    out << "new\n";
    EXPECT_FALSE(fs::exists(written)) << name;  // nothing under the name while the save is in progress
    writeText(written, "theirs\n");
    EXPECT_FALSE(filetext::closeChecked(out)) << name;
    EXPECT_EQ(out.reason(), "File exists") << name;
    EXPECT_EQ(contentOf(written), "theirs\n") << name;
    fs::remove(written);
  }
  EXPECT_EQ(entriesIn(dir), 1u);  // the link alone: no temporary file left
}

// A file that replaces another takes the name only while it still holds the
// file that was opened, up to the last moment: where another file is moved
// onto the name, or the name is removed, just before the new file would take
// it (where detail::atNextCommit runs its step, the last moment at which
// another process could act), the commit fails with why and leaves the name
// as that process left it, the other file whole; no temporary file stays.
// Where nothing happens there, the save succeeds.
TEST(AtomicSave, AFileMovedOntoTheNameAtTheCommitIsNotDestroyed) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> step;  // in the commit, just before the new file takes the name
    const char* reason;                         // why the commit fails; nullptr: it succeeds
    const char* left;                           // what the name holds after it; nullptr: nothing
  } cases[] = {
      {"another file moved onto the name", [](const fs::path& d) { fs::rename(d / "other.dat", d / "g.dat"); },
       "another file took its name during the save and was left as it is", "theirs\n"},
      {"the name removed", [](const fs::path& d) { fs::remove(d / "g.dat"); },
       "it was moved or removed during the save", nullptr},
      {"nothing happens", [](const fs::path&) {}, nullptr, "new\n"},
  };
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("atomic");
    writeText(dir / "g.dat", "old\n");
    writeText(dir / "other.dat", "theirs\n");
    bool stepped = false, saved = false;
    std::string reason;
    {
      filetext::AtomicFile out((dir / "g.dat").string());
      ASSERT_TRUE(out) << c.what << ": " << out.reason();
      out << "new\n";
      filetext::detail::atNextCommit([&] {
        stepped = true;
        c.step(dir);
      });
      saved = filetext::closeChecked(out);
      reason = out.reason();
    }
    filetext::detail::atNextCommit({});
    EXPECT_TRUE(stepped) << c.what;
    EXPECT_EQ(saved, c.reason == nullptr) << c.what;
    EXPECT_EQ(reason, c.reason ? c.reason : "") << c.what;
    if (c.left) {
      EXPECT_EQ(contentOf(dir / "g.dat"), c.left) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "g.dat"))) << c.what;
    }
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.what;
  }
}

// A new file gets the mode a plain write gives it: 0666 less the umask.
TEST(AtomicSave, GivesANewFileTheModeOfAPlainWrite) {
  const fs::path dir = gstest::freshDir("atomic");
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    const fs::path target = dir / ("g" + std::to_string(mask) + ".dat");
    const mode_t old = ::umask(mask);
    filetext::AtomicFile out(target.string());
    ::umask(old);
    out << "new\n";
    ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << mask;
  }
}

// Root overwriting a user's file: the file keeps its owner, group and mode.
TEST(AtomicSave, KeepsOwnerGroupAndModeWhereItMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path dir = gstest::freshDir("atomic");
  const fs::path target = dir / "g.dat";
  writeText(target, "old\n");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(target.c_str(), 02640), 0);
  filetext::AtomicFile out(target.string());
  out << "new\n";
  ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(contentOf(target), "new\n");
}

// What the writers rely on: seekp and tellp, a file moved out of the function
// that opened it, and a device's error shown with its reason at the commit.
TEST(AtomicSave, SeeksMovesAndReportsWhyAWriteFailed) {
  const fs::path dir = gstest::freshDir("atomic");
  const auto opened = [](const fs::path& p) {
    filetext::AtomicFile out(p.string(), std::ios::out | std::ios::binary);
    out << "abcdef";
    return out;
  };
  filetext::AtomicFile out = opened(dir / "g.dat");
  ASSERT_TRUE(out);
  EXPECT_EQ(out.tellp(), std::streampos(6));
  out.seekp(2);
  out.write("XY", 2);
  out.seekp(0, std::ios::end);
  out << std::string(100000, 'z');  // more than the buffer holds
  ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
  EXPECT_EQ(contentOf(dir / "g.dat"), "abXYef" + std::string(100000, 'z'));
  EXPECT_FALSE(out.is_open());

  filetext::AtomicFile full("/dev/full");
  ASSERT_TRUE(full);
  full << "data\n";
  EXPECT_FALSE(filetext::closeChecked(full));
  EXPECT_FALSE(full);
  EXPECT_EQ(full.reason(), "No space left on device");
  EXPECT_EQ(filetext::nameWithReason("/dev/full", full), "/dev/full (No space left on device)");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A file system without room for the new file: the save fails with the
// system's reason, wherever it runs out (no inode left for the temporary file,
// no space left for the content), and the old file stays byte for byte, with
// nothing beside it. Written in place, it would be a fragment of the new one.
TEST(AtomicSave, WithoutRoomKeepsTheOldFile) {
  const struct {
    const char* what;
    const char* options;  // of the tmpfs: its root folder takes one inode, the old file another
    bool opens;           // the temporary file can be made; the commit fails
  } cases[] = {
      {"no inode left", "size=1m,nr_inodes=2", false},
      {"no space left", "size=64k,nr_inodes=16", true},
  };
  const std::string old = "old content, 27 bytes long\n";
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const gstest::SmallFileSystem small(c.options);
    if (!small.mounted()) {
      skipped.add(c.what, small.whyNot());
      continue;
    }
    const fs::path target = small.path() / "g.dat";
    writeText(target, old);
    ASSERT_EQ(contentOf(target), old) << c.what;
    {
      filetext::AtomicFile out(target.string());
      EXPECT_EQ(bool(out), c.opens) << c.what << ": " << out.reason();
      out << std::string(256 * 1024, 'x');
      EXPECT_FALSE(filetext::closeChecked(out)) << c.what;
      EXPECT_EQ(out.reason(), "No space left on device") << c.what;
    }
    const std::string now = contentOf(target);
    EXPECT_TRUE(now == old) << c.what << ": " << now.size() << " bytes now: " << now.substr(0, 40);
    EXPECT_EQ(entriesIn(small.path()), 1u) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

namespace {

// Raises the process's soft limit on open files to what it was when it goes.
class OpenFilesLimit {
 public:
  // Lets the process open exactly one more file.
  OpenFilesLimit() {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = before_;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    set_ = lowestFree >= 0 && ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
  }
  ~OpenFilesLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  OpenFilesLimit(const OpenFilesLimit&) = delete;
  OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

// A folder whose path is `length` characters long, made of nested folders.
fs::path folderOfLength(std::size_t length) {
  fs::path dir = gstest::freshDir("atomic-long");
  while (dir.string().size() + 1 < length) {
    const std::size_t part = std::min<std::size_t>(200, length - dir.string().size() - 1);
    dir /= std::string(part, 'd');
  }
  fs::create_directories(dir);
  return dir;
}

}  // namespace

// The temporary file cannot be made for another reason than a folder that
// refuses new files (too many open files): the save fails with that reason
// and the old file stays as it was, its inode too. Written in place, the old
// file would be lost to any failure halfway. A target whose path is as long
// as a path may be is saved whole like any other: the temporary file is made
// by its short name in the target's folder, not by a longer path.
TEST(AtomicSave, WritesInPlaceOnlyWhereTheFolderRefusesANewFile) {
  const std::string old = "old content\n";
  struct Case {
    const char* what;
    fs::path target;
    const char* reason;  // nullptr: saved
    bool lowFileLimit;   // the process may open only one more file (the target)
  };
  // The target's path takes 4,095 characters, the most a path may have; the
  // temporary name is longer than "g.dat".
  const std::vector<Case> cases = {
      {"path as long as a path may be", folderOfLength(4095 - 6) / "g.dat", nullptr, false},
      {"too many open files", gstest::freshDir("atomic") / "g.dat", "Too many open files", true},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    if (c.lowFileLimit && gstest::kAddressSanitizer) {
      skipped.add(c.what, "the sanitizers check memory through a pipe of their own, which the limit refuses");
      continue;
    }
    ASSERT_LE(c.target.string().size(), 4095u) << c.what;  // the target itself can be opened
    writeText(c.target, old);
    const ino_t inode = inodeOf(c.target);
    std::string reason;
    bool opened = false, committed = false;
    {
      std::optional<OpenFilesLimit> limit;
      if (c.lowFileLimit) {
        limit.emplace();
        ASSERT_TRUE(limit->set()) << c.what;
      }
      filetext::AtomicFile out(c.target.string());
      opened = bool(out);
      reason = out.reason();
      out << "new\n";
      committed = filetext::closeChecked(out);
    }
    EXPECT_EQ(opened, !c.reason) << c.what;
    EXPECT_EQ(committed, !c.reason) << c.what;
    EXPECT_EQ(reason, c.reason ? c.reason : "") << c.what;
    EXPECT_EQ(contentOf(c.target), c.reason ? old : "new\n") << c.what;
    EXPECT_EQ(inodeOf(c.target) == inode, c.reason != nullptr) << c.what;
    EXPECT_EQ(entriesIn(c.target.parent_path()), 1u) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// The old file's extended attributes go to the new one: a user's note, and an
// access ACL (the mode stays the one the ACL gives).
TEST(AtomicSave, KeepsExtendedAttributesAndAcls) {
  const fs::path dir = gstest::freshDir("atomic");
  const fs::path target = dir / "g.dat";
  writeText(target, "old\n");
  const std::string note = "a note of the user's";
  if (::setxattr(target.c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the file system here takes no user.* attributes: " << std::strerror(errno);
  // An access ACL: the owner rw-, the user nobody r--, the group r--, the mask r--, others ---.
  const std::string acl = gstest::accessAcl({{0x01, 6}, {0x02, 4, 65534}, {0x04, 4}, {0x10, 4}, {0x20, 0}});
  const bool withAcl = ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  const ino_t inode = before.st_ino;

  filetext::AtomicFile out(target.string());
  out << "new\n";
  ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
  ASSERT_EQ(contentOf(target), "new\n");
  ASSERT_NE(inodeOf(target), inode);  // a new file, not the old one written in place

  const auto attribute = [&target](const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(target.c_str(), name, value.data(), value.size());
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : value.substr(0, static_cast<std::size_t>(n));
  };
  EXPECT_EQ(attribute("user.note"), note);
  if (withAcl) {
    EXPECT_EQ(attribute("system.posix_acl_access"), acl);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  }
  EXPECT_EQ(entriesIn(dir), 1u);
}

// A file bind-mounted on the target's name cannot be renamed over: the
// complete new content is written into it, and no temporary file stays.
TEST(AtomicSave, WritesIntoABindMountedTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount a file";
  const fs::path dir = gstest::freshDir("atomic");
  const fs::path source = gstest::freshDir("atomic-source") / "src.dat";
  const fs::path target = dir / "t.dat";
  writeText(source, "old content, longer than the new\n");
  writeText(target, "target\n");
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
  std::string reason;
  bool saved = false;
  {
    filetext::AtomicFile out(target.string());
    out << "new\n";
    saved = filetext::closeChecked(out);
    reason = out.reason();
  }
  const std::string seen = contentOf(target);
  const std::size_t entries = entriesIn(dir);
  ::umount(target.c_str());
  EXPECT_TRUE(saved) << reason;
  EXPECT_EQ(seen, "new\n");
  EXPECT_EQ(contentOf(source), "new\n");
  EXPECT_EQ(contentOf(target), "target\n");  // the file under the mount was never touched
  EXPECT_EQ(entries, 1u);
}

// A folder made append-only (chattr +a) lets files be made and written there
// but not renamed or removed: a save there writes in place, as a plain write
// does, both over a file (which keeps its inode) and of a new one; no
// temporary file is made, which could neither take the target's name nor go.
// The folder of a new file is synced after it, so that its name reaches the
// disk as a renamed file's does; over a file, no name is made.
TEST(AtomicSave, WritesInPlaceInAnAppendOnlyFolder) {
  const fs::path dir = gstest::freshDir("atomic");
  writeText(dir / "g.dat", "old content, longer than the new\n");
  const ino_t inode = inodeOf(dir / "g.dat");
  gstest::AppendOnlyFolder appendOnly(dir);
  if (!appendOnly.set()) GTEST_SKIP() << appendOnly.whyNot();
  struct Saved {
    bool opened = false, committed = false;
    std::string reason;
    unsigned foldersSynced = 0;
  };
  const auto save = [](const fs::path& target) {
    Saved saved;
    const unsigned before = filetext::detail::folderSyncs();
    filetext::AtomicFile out(target.string());
    saved.opened = bool(out);
    out << "new\n";
    saved.committed = filetext::closeChecked(out);
    saved.reason = out.reason();
    saved.foldersSynced = filetext::detail::folderSyncs() - before;
    return saved;
  };
  const Saved over = save(dir / "g.dat");
  const Saved made = save(dir / "n.dat");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  appendOnly.clear();
  EXPECT_TRUE(over.opened && over.committed) << "over a file: " << over.reason;
  EXPECT_TRUE(made.opened && made.committed) << "a new file: " << made.reason;
  EXPECT_EQ(contentOf(dir / "g.dat"), "new\n");
  EXPECT_EQ(inodeOf(dir / "g.dat"), inode);
  EXPECT_EQ(contentOf(dir / "n.dat"), "new\n");
  EXPECT_EQ(names, (std::vector<std::string>{"g.dat", "n.dat"}));  // no .grainsim-... beside them
  EXPECT_EQ(over.foldersSynced, 0u);
  EXPECT_EQ(made.foldersSynced, 1u);
}

// A folder made append-only while a save is in progress, after its temporary
// file was made: the rename fails, and so does the removal; the save fails,
// the old file stays, and the error names the temporary file left behind.
TEST(AtomicSave, NamesATemporaryFileItCannotRemove) {
  const fs::path dir = gstest::freshDir("atomic");
  writeText(dir / "g.dat", "old\n");
  std::string reason;
  bool saved = true;
  {
    filetext::AtomicFile out((dir / "g.dat").string());
    ASSERT_TRUE(out) << out.reason();
    out << "new\n";
    gstest::AppendOnlyFolder appendOnly(dir);
    if (!appendOnly.set()) GTEST_SKIP() << appendOnly.whyNot();
    saved = filetext::closeChecked(out);
    reason = out.reason();
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(contentOf(dir / "g.dat"), "old\n");
  std::string left;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "g.dat") left = e.path().string();
  ASSERT_FALSE(left.empty()) << reason;
  EXPECT_EQ(reason,
            "Operation not permitted; the temporary file " + left + " could not be removed: Operation not permitted");
  EXPECT_EQ(contentOf(left), "new\n");
  // Its name: a fixed prefix, then ten letters and digits.
  EXPECT_TRUE(std::regex_match(fs::path(left).filename().string(), std::regex("\\.grainsim-[a-z0-9]{10}"))) << left;
}

// A device that reports its error only when the data is written back fails
// the sync before the rename: the save fails with that reason, the old file
// stays as it was and the temporary file goes; a new file is not made. A file
// written in place reports it too.
TEST(AtomicSave, WhoseSyncFailsKeepsTheOldFile) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* left;     // what the target holds after the save; nullptr: no target
    std::size_t entries;  // in the folder after the save
  } cases[] = {
      {"existing file", [](const fs::path& d) { writeText(d / "g.dat", "old\n"); }, "old\n", 1},
      {"new file", [](const fs::path&) {}, nullptr, 0},
      {"file with two links, written in place",
       [](const fs::path& d) {
         writeText(d / "g.dat", "old\n");
         fs::create_hard_link(d / "g.dat", d / "other.dat");
       },
       "new\n", 2},
  };
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("atomic");
    c.prepare(dir);
    bool saved = true;
    std::string reason;
    {
      filetext::AtomicFile out((dir / "g.dat").string());
      ASSERT_TRUE(out) << c.what << ": " << out.reason();
      out << "new\n";
      filetext::detail::nextSyncFails(EIO);
      saved = filetext::closeChecked(out);
      reason = out.reason();
    }
    filetext::detail::nextSyncFails(0);
    EXPECT_FALSE(saved) << c.what;
    EXPECT_EQ(reason, "Input/output error") << c.what;
    if (c.left) {
      EXPECT_EQ(contentOf(dir / "g.dat"), c.left) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(dir / "g.dat")) << c.what;
    }
    EXPECT_EQ(entriesIn(dir), c.entries) << c.what;
  }
}
