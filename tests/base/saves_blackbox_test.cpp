// Saves through the built program keep the rules of a plain write, checked
// where they depend on who runs it: as the user nobody (a file made read-only
// is refused by every block kind, a writable file in a folder nobody cannot
// write is saved) and as root (a user's file keeps its owner, group and mode).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // nobody, and nogroup as a group

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct NobodyRun {
  bool ran = false;  // false: this machine cannot run the program as nobody; `err` says why
  int status = 0;
  std::string out, err;
};

// Runs grainsim on script.gs in `dir` as the user nobody (uid and gid 65534,
// no other groups). The folder must let nobody in and read the script.
NobodyRun runAsNobody(const fs::path& dir) {
  NobodyRun run;
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    run.err = "needs root and setpriv to run the program as the user nobody";
    return run;
  }
  // The output goes beside the folder, which nobody may not be able to write.
  const fs::path log = gstest::freshDir("saves-log");
  const std::string command = "cd '" + dir.string() + "' && setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                              GRAINSIM_EXE + "' script.gs >'" + (log / "out.txt").string() + "' 2>'" +
                              (log / "err.txt").string() + "'";
  const int raw = std::system(command.c_str());
  if (!WIFEXITED(raw)) {
    run.err = "the program did not exit";
    return run;
  }
  run.status = static_cast<signed char>(WEXITSTATUS(raw));
  run.out = gstest::readFile(log / "out.txt");
  run.err = gstest::readFile(log / "err.txt");
  if (run.status == 126 || run.status == 127 || run.err.rfind("setpriv:", 0) == 0) {
    run.err = "the user nobody cannot run the built program here: " + run.err;
    return run;
  }
  run.ran = true;
  return run;
}

// A folder that belongs to nobody, with the script in it.
fs::path nobodysFolder(const std::string& script) {
  const fs::path dir = gstest::freshDir("saves");
  gstest::writeFile(dir / "script.gs", script);
  for (const auto& p : {dir, dir / "script.gs"})
    if (::chown(p.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << p;
  return dir;
}

// A file of `owner` and `group` with the text "old\n" and this mode.
void oldFile(const fs::path& p, uid_t owner, gid_t group, mode_t mode) {
  gstest::writeFile(p, "old\n");
  if (::chown(p.c_str(), owner, group) != 0 || ::chmod(p.c_str(), mode) != 0) ADD_FAILURE() << "chown " << p;
}

struct stat statOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) ADD_FAILURE() << "stat " << p;
  return st;
}

bool temporaryLeft(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".grainsim-", 0) == 0) return true;
  return false;
}

class DataDir : public testing::Environment {
 public:
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};
const auto* const dataDir = testing::AddGlobalTestEnvironment(new DataDir);

const std::string grain = "grain\n struct sc\n lp 2\n radius 6\n atom Ni\n geometry sphere\n";
const std::string counted = grain + "end\npdh\n bin 0.1\n save a.pdhs\nend\n";
const std::string diffed = counted + "diff\n lambda 0.5\n range 1 0.5 170\nend\n";

}  // namespace

// A file the user made read-only is refused by every block that saves, as a
// plain write refuses it: the block's error, naming the file and why, and the
// file as it was.
TEST(SavesAsNobody, AReadOnlyFileIsTheBlocksErrorAndStaysAsItWas) {
  struct Case {
    const char* kind;
    std::string script;
    std::string file;
    std::string named = file + " (Permission denied)\n";  // how standard error names it
  } cases[] = {
      {"grain", grain + " save kept.xyz\nend\n", "kept.xyz"},
      {"grain lmp", grain + " save kept.lmp\nend\n", "kept.lmp"},
      {"grain header", grain + " saveHeader kept.hdr\nend\n", "kept.hdr"},
      {"pdh text", grain + "end\npdh\n bin 0.1\n save kept.pdhs\nend\n", "kept.pdhs"},
      {"pdh binary", grain + "end\npdh\n bin 0.1\n save kept.pls\nend\n", "kept.pls"},
      {"diff", counted + "diff\n lambda 0.5\n range 1 0.5 170\n save kept.diff\nend\n", "kept.diff"},
      {"diff binary", counted + "diff\n lambda 0.5\n range 1 0.5 170\n save kept.diffb\nend\n", "kept.diffb"},
      // The gr block does not say why (yet): tests/driver/failures_blackbox_test.cpp holds its line.
      {"gr", diffed + "gr\n range 1 0.1 5\n save kept.gr\nend\n", "kept.gr",
       "ERROR: couldn't open file: kept.gr (Permission denied)\n"},
      {"avepdh", counted + "avepdh\n open ls a.pdhs\n save kept.pdhs\nend\n", "kept.pdhs"},
      {"mergepdh",
       counted + "mergepdh\n open ls a.pdhs\n weight uniform 0 100\n flimit 1\n range 0 1 7\n save kept.pdhs\nend\n",
       "kept.pdhs"},
  };
  for (const auto& c : cases) {
    const fs::path dir = nobodysFolder(c.script);
    oldFile(dir / c.file, kNobody, kNobody, 0444);
    const auto run = runAsNobody(dir);
    if (!run.ran) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, -3) << c.kind << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, "ERROR")) << c.kind << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, c.named)) << c.kind << "\n" << run.err;
    EXPECT_EQ(gstest::readFile(dir / c.file), "old\n") << c.kind;
    EXPECT_EQ(statOf(dir / c.file).st_mode & 07777, 0444u) << c.kind;
    EXPECT_FALSE(temporaryLeft(dir)) << c.kind;
  }
}

// Files nobody may write are saved as a plain write saves them, also where no
// temporary file can be renamed over them as the same file: in a folder of
// root's, which nobody cannot write, in place; a file of root's that nobody
// may write, in place, so it stays root's (in a sticky folder such as /tmp
// the rename would not even be allowed); a file whose group nobody cannot
// give to a new file (nobody is no member of root's group), without it.
TEST(SavesAsNobody, AWritableFileIsSavedWhereAPlainWriteSavesIt) {
  struct Case {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t owner;  // of the files
    gid_t group;
    mode_t mode;
    bool inPlace;  // the file keeps its inode
  } cases[] = {
      {"folder nobody cannot write", 0, 0755, kNobody, kNobody, 0644, true},
      {"file of root's that nobody may write", kNobody, 0755, 0, 0, 0666, true},
      {"file of root's in a sticky folder", 0, 01777, 0, 0, 0666, true},
      {"file of root's group", kNobody, 0755, kNobody, 0, 0644, false},
  };
  const std::string script = grain + " save g.xyz\nend\npdh\n bin 0.1\n save g.pls\nend\n";
  for (const auto& c : cases) {
    const fs::path dir = nobodysFolder(script);
    for (const char* name : {"g.xyz", "g.pls"}) oldFile(dir / name, c.owner, c.group, c.mode);
    if (::chown(dir.c_str(), c.folderOwner, c.folderOwner) != 0 || ::chmod(dir.c_str(), c.folderMode) != 0)
      ADD_FAILURE() << "chown " << dir;
    const ino_t inode = statOf(dir / "g.xyz").st_ino;
    const auto run = runAsNobody(dir);
    if (!run.ran) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    const std::string xyz = gstest::readFile(dir / "g.xyz");
    EXPECT_TRUE(xyz.size() > 100 && contains(xyz, "\nNi\t")) << c.what << "\n" << xyz.substr(0, 100);
    EXPECT_EQ(gstest::readFile(dir / "g.pls").substr(0, 3), "v01") << c.what;
    const struct stat st = statOf(dir / "g.xyz");
    if (c.inPlace) {
      EXPECT_EQ(st.st_ino, inode) << c.what;
    }
    EXPECT_EQ(st.st_uid, c.owner) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_FALSE(temporaryLeft(dir)) << c.what;
  }
}

// Root saving over a user's files: each keeps its owner, group and mode; and
// root may write a file of mode 0444, as a plain write may.
TEST(SavesAsRoot, AUsersFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to save over another user's file";
  struct Case {
    const char* file;
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {"g.xyz", kNobody, kNobody, 0640},
      {"g.pdhs", kNobody, 0, 0600},
      {"g.diff", 0, kNobody, 0444},
      {"g.gr", kNobody, kNobody, 0664},
  };
  const fs::path dir = gstest::freshDir("saves-root");
  for (const auto& c : cases) oldFile(dir / c.file, c.owner, c.group, c.mode);
  const auto run = gstest::runScript(grain + " save g.xyz\nend\npdh\n bin 0.1\n save g.pdhs\nend\n" +
                                         "diff\n lambda 0.5\n range 1 0.5 170\n save g.diff\nend\n" +
                                         "gr\n range 1 0.1 5\n save g.gr\nend\n",
                                     {}, {}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& c : cases) {
    const struct stat st = statOf(dir / c.file);
    EXPECT_EQ(st.st_uid, c.owner) << c.file;
    EXPECT_EQ(st.st_gid, c.group) << c.file;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.file;
    EXPECT_NE(gstest::readFile(dir / c.file), "old\n") << c.file;
  }
  EXPECT_FALSE(temporaryLeft(dir));
}
