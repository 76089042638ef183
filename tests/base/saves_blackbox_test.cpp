// Saves through the built program keep the rules of a plain write, checked
// where they depend on who runs it: as the user nobody (a file made read-only
// is refused by every block kind, a writable file in a folder nobody cannot
// write is saved, extended attributes are kept), as root (a user's file
// keeps its owner, group and mode; a full file system keeps the old file; a
// bind-mounted target is written; an append-only folder is written in place)
// and in a user namespace (a file whose owner or group, or a user its ACL
// names, is not mapped there is written in place, and so is one that shows
// the overflow id where the namespace maps that id: no save changes a file's
// owner or group). A file-size limit is every block's error, the avepdh
// listing's too before any save, but the commands a run starts after a save
// get SIGXFSZ as the run got it, and every command the CPU-time limit the
// run was started with. A run ended by a signal during a save leaves no
// temporary file. In a sticky folder that everyone may write, with the
// kernel's protections of links and files on, a save goes only where a plain
// write goes; in a folder with a default ACL it leaves the file the ACL a
// plain write leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/acl.h"
#include "support/appendonly.h"
#include "support/kernelswitch.h"
#include "support/preparedrun.h"
#include "support/runner.h"
#include "support/savedfiles.h"
#include "support/skipped.h"
#include "support/smallfs.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // nobody, and nogroup as a group

// Runs grainsim on script.gs in `dir` as the user nobody (uid and gid 65534,
// no other groups). The folder must let nobody in and read the script.
gstest::UserRun runAsNobody(const fs::path& dir) { return gstest::runAsUser(dir, kNobody, kNobody); }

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

// Checks that the file saved over `p`, whose inode was `inode`, kept it (or,
// where `inPlace` is false, is a new file) and has this owner, group and mode.
void expectSavedAs(const fs::path& p, ino_t inode, bool inPlace, uid_t owner, gid_t group, mode_t mode,
                   const std::string& what) {
  const struct stat st = gstest::statOf(p);
  EXPECT_EQ(st.st_ino == inode, inPlace) << what;
  EXPECT_EQ(st.st_uid, owner) << what;
  EXPECT_EQ(st.st_gid, group) << what;
  EXPECT_EQ(st.st_mode & 07777, mode) << what;
}

// The folder of the data files the program reads, for every test of this
// program: the other saves_*_test.cpp files rely on it too.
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
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const fs::path dir = nobodysFolder(c.script);
    oldFile(dir / c.file, kNobody, kNobody, 0444);
    const auto run = runAsNobody(dir);
    if (!run.ran) {
      skipped.add(c.kind, run.err);
      continue;
    }
    EXPECT_EQ(run.status, -3) << c.kind << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, "ERROR")) << c.kind << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, c.named)) << c.kind << "\n" << run.err;
    EXPECT_EQ(gstest::readFile(dir / c.file), "old\n") << c.kind;
    EXPECT_EQ(gstest::statOf(dir / c.file).st_mode & 07777, 0444u) << c.kind;
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.kind;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// Files nobody may write are saved as a plain write saves them, also where no
// temporary file can be renamed over them as the same file: in a folder of
// root's, which nobody cannot write, in place; a file of root's that nobody
// may write, in place, so it stays root's (in a sticky folder such as /tmp
// the rename would not even be allowed); nobody's own file of a group nobody
// cannot give to a new file (nobody is no member of root's group), in place,
// so that it keeps its group. Each file keeps its owner, group and mode; and
// nobody's own file of nobody's group, in nobody's folder, is still replaced
// whole by a new file.
TEST(SavesAsNobody, AWritableFileIsSavedWhereAPlainWriteSavesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files and folders to root and nobody";
  struct Case {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t owner;  // of the files
    gid_t group;
    mode_t mode;
    bool inPlace;  // the file keeps its inode; else a new file takes its name
  } cases[] = {
      {"folder nobody cannot write", 0, 0755, kNobody, kNobody, 0644, true},
      {"file of root's that nobody may write", kNobody, 0755, 0, 0, 0666, true},
      {"file of root's in a sticky folder", 0, 01777, 0, 0, 0666, true},
      {"file of root's group", kNobody, 0755, kNobody, 0, 0664, true},
      {"file of nobody's own group", kNobody, 0755, kNobody, kNobody, 0664, false},
  };
  const std::string script = grain + " save g.xyz\nend\npdh\n bin 0.1\n save g.pls\nend\n";
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const fs::path dir = nobodysFolder(script);
    for (const char* name : {"g.xyz", "g.pls"}) oldFile(dir / name, c.owner, c.group, c.mode);
    if (::chown(dir.c_str(), c.folderOwner, c.folderOwner) != 0 || ::chmod(dir.c_str(), c.folderMode) != 0)
      ADD_FAILURE() << "chown " << dir;
    const ino_t inode = gstest::statOf(dir / "g.xyz").st_ino;
    const auto run = runAsNobody(dir);
    if (!run.ran) {
      skipped.add(c.what, run.err);
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    const std::string xyz = gstest::readFile(dir / "g.xyz");
    EXPECT_TRUE(xyz.size() > 100 && gstest::contains(xyz, "\nNi\t")) << c.what << "\n" << xyz.substr(0, 100);
    EXPECT_EQ(gstest::readFile(dir / "g.pls").substr(0, 3), "v01") << c.what;
    expectSavedAs(dir / "g.xyz", inode, c.inPlace, c.owner, c.group, c.mode, c.what);
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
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
    const struct stat st = gstest::statOf(dir / c.file);
    EXPECT_EQ(st.st_uid, c.owner) << c.file;
    EXPECT_EQ(st.st_gid, c.group) << c.file;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.file;
    EXPECT_NE(gstest::readFile(dir / c.file), "old\n") << c.file;
  }
  EXPECT_FALSE(gstest::temporaryLeft(dir));
}

// A file system full when a grain is saved over a small file on it: the block's
// error, naming the file and why, and the old file byte for byte with nothing
// beside it, whether no temporary file could be made (no inode left) or its
// content did not fit (no space left).
TEST(SavesAsRoot, AFullFileSystemKeepsTheOldFile) {
  const struct {
    const char* what;
    const char* options;
  } cases[] = {
      {"no inode left", "size=1m,nr_inodes=2"},
      {"no space left", "size=256k,nr_inodes=16"},
  };
  const std::string old = "old grain, 21 bytes\n";
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const gstest::SmallFileSystem small(c.options);
    if (!small.mounted()) {
      skipped.add(c.what, small.whyNot());
      continue;
    }
    const fs::path file = small.path() / "old.xyz";
    gstest::writeFile(file, old);
    // Some 113,000 atoms, a file of several MiB.
    const auto run = gstest::runScript("grain\n struct sc\n lp 2\n radius 60\n atom Ni\n geometry sphere\n save " +
                                       file.string() + "\nend\n");
    EXPECT_EQ(run.status, -3) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, file.string() + " (No space left on device)\n")) << c.what << "\n" << run.err;
    const std::string now = gstest::readFile(file);
    EXPECT_TRUE(now == old) << c.what << ": " << now.size() << " bytes now: " << now.substr(0, 40);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(small.path())) ++entries;
    EXPECT_EQ(entries, 1u) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

namespace {

// Starts grainsim on script.gs in `dir`, its output in out.txt and err.txt
// there, with the default dispositions of the signals that end a run, and
// SIGXFSZ at its default or, with `fileSizeIgnored`, ignored.
pid_t startInFolder(const fs::path& dir, bool fileSizeIgnored = false) {
  const std::string exe = GRAINSIM_EXE;
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork in a threaded program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
  ::signal(SIGXFSZ, fileSizeIgnored ? SIG_IGN : SIG_DFL);
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = ::open("/dev/null", O_RDONLY);
  if (::chdir(dir.c_str()) != 0 || o < 0 || e < 0 || in < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
      ::dup2(in, 0) < 0)
    ::_exit(126);
  ::execl(exe.c_str(), exe.c_str(), "script.gs", static_cast<char*>(nullptr));
  ::_exit(127);
}

// Sends `sig` to every thread of the stopped process `pid`: the thread that
// saves handles it before it runs on, so the save cannot end first.
void signalEveryThread(pid_t pid, int sig) {
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    if (::syscall(SYS_tgkill, pid, tid, sig) != 0) ADD_FAILURE() << "tgkill " << tid << ": " << std::strerror(errno);
  }
}

// The outcome of a run signalled during its save.
struct Interrupted {
  bool caught = false;  // false: the run ended before a save in progress was seen
  int status = 0;       // as waitpid gives it
};

// Runs the program in `dir` and, once its temporary file is seen, stops it;
// if the file is still there (the save still in progress, as it cannot go on
// while stopped), sends `sig` (to every thread, or to the process as kill(1)
// does) and lets it go on. The run ends by itself when no save in progress is
// seen.
Interrupted interruptSave(const fs::path& dir, int sig, bool everyThread) {
  Interrupted result;
  const pid_t pid = startInFolder(dir);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  for (;;) {
    if (::waitpid(pid, &result.status, WNOHANG) == pid) return result;
    if (gstest::temporaryLeft(dir)) {
      ::kill(pid, SIGSTOP);
      if (::waitpid(pid, &result.status, WUNTRACED) != pid || !WIFSTOPPED(result.status)) return result;
      if (gstest::temporaryLeft(dir)) {
        result.caught = true;
        if (everyThread) signalEveryThread(pid, sig);
        else ::kill(pid, sig);
      }
      ::kill(pid, SIGCONT);
      if (result.caught) {
        ::waitpid(pid, &result.status, 0);
        return result;
      }
    }
    ::usleep(200);
  }
}

// The names and sizes of the files in `dir`, for a message.
std::string listing(const fs::path& dir) {
  std::string text;
  for (const auto& e : fs::directory_iterator(dir))
    text += e.path().filename().string() + " (" + std::to_string(fs::file_size(e.path())) + " bytes)\n";
  return text;
}

}  // namespace

// SIGINT, SIGTERM or SIGHUP while a save is in progress: the run ends by that
// signal (its exit status says so) and its temporary file is removed. Where
// the thread that saves takes the signal, the file it was saving over is as it
// was; where another thread takes it (kill(1) sends it to the process), the
// save may end meanwhile, and the file is the old one or the new one whole.
TEST(SavesInterrupted, ASignalDuringASaveRemovesTheTemporaryFile) {
  // Some 524,000 atoms, a file of 6.8 MB: a save long enough to be seen in progress.
  const std::string script = "grain\n struct sc\n lp 2\n radius 100\n atom Ni\n geometry sphere\n save g.xyz\nend\n";
  const struct {
    int sig;
    const char* name;
    bool everyThread;
  } cases[] = {
      {SIGINT, "SIGINT", true},
      {SIGTERM, "SIGTERM", true},
      {SIGHUP, "SIGHUP", true},
      {SIGTERM, "SIGTERM to the process", false},
  };
  constexpr int kRuns = 20;  // a run whose save went unseen (a busy machine) is made again
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("saves-signal");
    gstest::writeFile(dir / "script.gs", script);
    Interrupted run;
    for (int k = 0; k < kRuns && !run.caught; ++k) {
      gstest::writeFile(dir / "g.xyz", "old\n");
      run = interruptSave(dir, c.sig, c.everyThread);
    }
    ASSERT_TRUE(run.caught) << c.name << ": no save seen in progress in " << kRuns << " runs\n"
                            << gstest::readFile(dir / "err.txt");
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.sig) << c.name << ": status " << run.status << "\n"
                                                                          << gstest::readFile(dir / "err.txt");
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.name << "\n" << listing(dir);
    const std::string now = gstest::readFile(dir / "g.xyz");
    EXPECT_TRUE(now == "old\n" || (!c.everyThread && gstest::completeXyz(now)))
        << c.name << ": " << now.size() << " bytes now: " << now.substr(0, 40);
  }
}

namespace {

// A grain of some 900 atoms moved off their sites, so that its files and its
// histogram rows are long: each file below is larger than kFileSizeLimit.
const std::string scattered = "grain\n struct sc\n lp 2\n radius 12\n atom Ni\n geometry sphere\n disperse * 0.05\n";
const std::string smallScattered =
    "grain\n struct sc\n lp 2\n radius 6\n atom Ni\n geometry sphere\n disperse * 0.05\nend\n";
constexpr unsigned long kFileSizeLimit = 20000;  // bytes; the program's own output stays below

}  // namespace

// A run under a file-size limit (ulimit -f) whose save would go beyond it:
// every block that saves reports the write that failed as its error, with
// the system's reason, keeps the old file and leaves no temporary file; the
// run is not killed.
TEST(SavesUnderLimits, AFileSizeLimitIsTheBlocksErrorAndKeepsTheOldFile) {
  const std::string counted = smallScattered + "pdh\n bin 0.01\nend\n";
  const std::string diffed = counted + "diff\n lambda 0.5\n range 1 0.01 170\nend\n";
  const struct {
    const char* kind;
    std::string script;
    std::string file;
  } cases[] = {
      {"grain", scattered + " save kept.xyz\nend\n", "kept.xyz"},
      {"grain lmp", scattered + " save kept.lmp\nend\n", "kept.lmp"},
      {"pdh text", smallScattered + "pdh\n bin 0.001\n save kept.pdhs\nend\n", "kept.pdhs"},
      {"pdh long text", smallScattered + "pdh\n bin 0.001\n save kept.pdhl\nend\n", "kept.pdhl"},
      {"pdh binary", smallScattered + "pdh\n bin 0.001\n save kept.pls\nend\n", "kept.pls"},
      {"diff", counted + "diff\n lambda 0.5\n range 1 0.01 170\n save kept.diff\nend\n", "kept.diff"},
      {"diff binary", counted + "diff\n lambda 0.5\n range 1 0.01 170\n save kept.diffb\nend\n", "kept.diffb"},
      {"gr", diffed + "gr\n range 0.5 0.001 30\n save kept.gr\nend\n", "kept.gr"},
      {"avepdh", "avepdh\n open ls a.pdhs\n save kept.pdhs\nend\n", "kept.pdhs"},
      {"mergepdh", "mergepdh\n open ls a.pdhs\n weight uniform 0 100\n flimit 1\n range 0 1 7\n save kept.pdhs\nend\n",
       "kept.pdhs"},
  };
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("saves-fsize");
    // The histogram that avepdh and mergepdh read, made without the limit.
    const auto made = gstest::runScript(smallScattered + "pdh\n bin 0.001\n save a.pdhs\nend\n", {}, {}, dir);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_GT(fs::file_size(dir / "a.pdhs"), kFileSizeLimit);
    gstest::writeFile(dir / c.file, "old\n");
    gstest::writeFile(dir / "script.gs", c.script);
    const auto run = gstest::runMeasuredIn(dir, RLIMIT_FSIZE, kFileSizeLimit);
    EXPECT_EQ(run.status, -3) << c.kind << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, "ERROR")) << c.kind << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, c.file + " (File too large)\n")) << c.kind << "\n" << run.err;
    EXPECT_EQ(gstest::readFile(dir / c.file), "old\n") << c.kind;
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.kind << "\n" << listing(dir);
  }
}

namespace {

// Runs grainsim on script.gs in `dir` as a shell runs it after `ulimit -f`:
// with its file-size limit at `limit` bytes and SIGXFSZ at its default. Its
// standard error comes through a pipe, which no file-size limit applies to,
// so that what it says is read whole even under a limit of 0; its standard
// output goes to /dev/null.
gstest::PreparedRun runUnderFileSizeLimit(const fs::path& dir, rlim_t limit) {
  struct rlimit tight {};
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::getrlimit(RLIMIT_FSIZE, &tight) != 0) {
    ADD_FAILURE() << "cannot set up the run: " << std::strerror(errno);
    if (null >= 0) ::close(null);
    return {};
  }
  tight.rlim_cur = limit;
  const auto run = gstest::runPrepared(
      dir, [tight]() -> const char* { return ::setrlimit(RLIMIT_FSIZE, &tight) == 0 ? nullptr : "setrlimit"; }, null);
  ::close(null);
  if (!run.ran) ADD_FAILURE() << run.err;
  return run;
}

}  // namespace

// A run whose first block is avepdh, under a file-size limit its listing file
// cannot keep to: the write fails with "File too large" and the block stops
// the run with it, as a block that saves would; no save came before it, yet
// the run is not killed by SIGXFSZ (a status of 1000 + SIGXFSZ here).
TEST(SavesUnderLimits, AListingFileBeyondTheLimitIsTheBlocksErrorNotTheRunsEnd) {
  const fs::path dir = gstest::freshDir("saves-fsize");
  // The histogram it lists, made without the limit.
  const auto made = gstest::runScript(counted, {}, {}, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  gstest::writeFile(dir / "script.gs", "avepdh\n open ls a.pdhs\n save ave.pdhs\nend\n");
  const auto run = runUnderFileSizeLimit(dir, 0);
  EXPECT_EQ(run.status, -3) << run.err;
  EXPECT_TRUE(gstest::contains(run.err, "ERROR: couldn't write the files listing to pdhfiles.tmp: File too large"))
      << run.err;
  EXPECT_FALSE(fs::exists(dir / "ave.pdhs"));
}

// A file bind-mounted on the name a grain is saved to (a single file mounted
// into a container) cannot be replaced by a rename: it is written in place,
// as a plain write writes it, and the run succeeds.
TEST(SavesAsRoot, ABindMountedTargetIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount a file";
  const fs::path dir = gstest::freshDir("saves-bind");
  const fs::path source = gstest::freshDir("saves-bind-source") / "src.xyz";
  gstest::writeFile(source, "old\n");
  gstest::writeFile(dir / "t.xyz", "under the mount\n");
  if (::mount(source.c_str(), (dir / "t.xyz").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
  const auto run = gstest::runScript(grain + " save t.xyz\nend\n", {}, {}, dir);
  const std::string seen = gstest::readFile(dir / "t.xyz");
  const bool left = gstest::temporaryLeft(dir);
  ::umount((dir / "t.xyz").c_str());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_TRUE(gstest::completeXyz(seen)) << seen.substr(0, 100);
  EXPECT_EQ(gstest::readFile(source), seen);
  EXPECT_FALSE(left);
}

// A save keeps the old file's extended attributes, as a plain write keeps
// them: a user's note stays on the new file that takes the name; a file with
// an attribute the user may not set on a new file (a security.* one, for an
// ordinary user) is written in place, and keeps it.
TEST(SavesAsNobody, ExtendedAttributesAreKeptWhereTheUserMaySetThem) {
  const fs::path dir = nobodysFolder(grain + " save g.xyz\nend\n");
  oldFile(dir / "g.xyz", kNobody, kNobody, 0644);
  const std::string note = "the user's note";
  if (::setxattr((dir / "g.xyz").c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the file system here takes no user.* attributes: " << std::strerror(errno);
  const bool withSecurity = ::setxattr((dir / "g.xyz").c_str(), "security.grainsim", "x", 1, 0) == 0;
  const ino_t inode = gstest::statOf(dir / "g.xyz").st_ino;
  const auto run = runAsNobody(dir);
  if (!run.ran) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_EQ(gstest::statOf(dir / "g.xyz").st_ino == inode, withSecurity);  // else a new file took the name
  EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz")));
  std::string value(64, '\0');
  const ssize_t n = ::getxattr((dir / "g.xyz").c_str(), "user.note", value.data(), value.size());
  EXPECT_EQ(n < 0 ? std::string(std::strerror(errno)) : value.substr(0, static_cast<std::size_t>(n)), note);
  if (withSecurity) {
    char kept = '\0';
    EXPECT_EQ(::getxattr((dir / "g.xyz").c_str(), "security.grainsim", &kept, 1), 1) << std::strerror(errno);
    EXPECT_EQ(kept, 'x');
  }
  EXPECT_FALSE(gstest::temporaryLeft(dir));
}

namespace {

// Runs `through` (a command that runs the rest, such as "unshare --user", or
// "") with grainsim on script.gs in `dir`; the output goes beside the folder.
gstest::RunResult runThrough(const std::string& through, const fs::path& dir) {
  const fs::path log = gstest::freshDir("saves-log");
  const std::string command = "cd '" + dir.string() + "' && " + through + " '" + GRAINSIM_EXE + "' script.gs >'" +
                              (log / "out.txt").string() + "' 2>'" + (log / "err.txt").string() + "' </dev/null";
  const int raw = std::system(command.c_str());
  gstest::RunResult run;
  run.dir = dir;
  run.status = WIFEXITED(raw) ? static_cast<signed char>(WEXITSTATUS(raw)) : 1000 + WTERMSIG(raw);
  run.out = gstest::readFile(log / "out.txt");
  run.err = gstest::readFile(log / "err.txt");
  return run;
}

// Why this machine does not let a user namespace be made with `options`
// ("--map-root-user", or "" for none), or "" where it does.
std::string userNamespaceRefused(const std::string& options) {
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) return "unshare (util-linux) is not installed";
  const fs::path log = gstest::freshDir("saves-log") / "err.txt";
  const std::string command = "unshare --user " + options + " true 2>'" + log.string() + "'";
  if (std::system(command.c_str()) != 0) return "unshare --user " + options + " is refused: " + gstest::readFile(log);
  return "";
}

}  // namespace

// In a user namespace (a rootless container), a file whose owner is not
// mapped into it shows the overflow id (65534), and no new file can be given
// that owner: a writable file of such an owner is saved
// in place, as a plain write saves it, keeping its owner, group, mode and
// inode. Also in a sticky folder of that owner (where a plain write may
// write the file whatever fs.protected_regular says, but no other file could
// take its name), and where the namespace maps no user at all, and the
// program's own new files show the same overflow id as the old file.
TEST(SavesInAUserNamespace, AFileOfAnOwnerNotMappedIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to a user that is not mapped";
  constexpr uid_t kUnmapped = 12345;
  const struct {
    const char* what;
    const char* options;  // of unshare --user
    mode_t folderMode;
    uid_t folderOwner;
  } cases[] = {
      {"root mapped, folder 0777", "--map-root-user", 0777, 0},
      {"root mapped, sticky folder 1777 of the file's owner", "--map-root-user", 01777, kUnmapped},
      {"nobody mapped, folder 0777", "", 0777, 0},
  };
  const std::string script = grain + " save g.xyz\nend\npdh\n bin 0.1\n save g.pls\nend\n";
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    if (const std::string why = userNamespaceRefused(c.options); !why.empty()) {
      skipped.add(c.what, why);
      continue;
    }
    const fs::path dir = gstest::freshDir("saves-userns");
    gstest::writeFile(dir / "script.gs", script);
    for (const char* name : {"g.xyz", "g.pls"}) oldFile(dir / name, kUnmapped, kUnmapped, 0666);
    if (::chown(dir.c_str(), c.folderOwner, c.folderOwner) != 0 || ::chmod(dir.c_str(), c.folderMode) != 0)
      ADD_FAILURE() << "chown " << dir;
    const ino_t inodes[] = {gstest::statOf(dir / "g.xyz").st_ino, gstest::statOf(dir / "g.pls").st_ino};
    const auto run = runThrough(std::string("unshare --user ") + c.options, dir);
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz"))) << c.what;
    EXPECT_EQ(gstest::readFile(dir / "g.pls").substr(0, 3), "v01") << c.what;
    int k = 0;
    for (const char* name : {"g.xyz", "g.pls"}) {
      const struct stat st = gstest::statOf(dir / name);
      EXPECT_EQ(st.st_ino, inodes[k++]) << c.what << ": " << name;
      EXPECT_EQ(st.st_uid, kUnmapped) << c.what << ": " << name;
      EXPECT_EQ(st.st_gid, kUnmapped) << c.what << ": " << name;
      EXPECT_EQ(st.st_mode & 07777, 0666u) << c.what << ": " << name;
    }
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.what << "\n" << listing(dir);
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// In a user namespace, an access ACL that names a user not mapped into it
// reads with the id -1 and cannot be given to a new file (EINVAL): a file
// with such an ACL is saved in place, so that the ACL, and the rights it
// gives that user, stay as a plain write leaves them.
TEST(SavesInAUserNamespace, AnAclNamingAUserNotMappedIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program in a user namespace over root's file";
  if (const std::string why = userNamespaceRefused("--map-root-user"); !why.empty()) GTEST_SKIP() << why;
  const fs::path dir = gstest::freshDir("saves-userns");
  gstest::writeFile(dir / "script.gs", grain + " save g.xyz\nend\n");
  oldFile(dir / "g.xyz", 0, 0, 0664);
  // The owner rw-, the user 12345 rw-, the group r--, the mask rw-, others r--.
  const std::string acl = gstest::accessAcl({{0x01, 6}, {0x02, 6, 12345}, {0x04, 4}, {0x10, 6}, {0x20, 4}});
  if (::setxattr((dir / "g.xyz").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the file system here takes no ACLs: " << std::strerror(errno);
  const ino_t inode = gstest::statOf(dir / "g.xyz").st_ino;
  const auto run = runThrough("unshare --user --map-root-user", dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz")));
  EXPECT_EQ(gstest::statOf(dir / "g.xyz").st_ino, inode);
  std::string value(256, '\0');
  const ssize_t n = ::getxattr((dir / "g.xyz").c_str(), "system.posix_acl_access", value.data(), value.size());
  EXPECT_EQ(n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : value.substr(0, static_cast<std::size_t>(n)),
            acl);
  EXPECT_FALSE(gstest::temporaryLeft(dir)) << listing(dir);
}

namespace {

// Runs grainsim on script.gs in `dir` in a new user namespace whose uid_map
// and gid_map are both `maps` ("inside outside count" lines), as a rootless
// container's runtime makes one: a child calls unshare(CLONE_NEWUSER) and
// waits on a pipe while this process writes its maps (setgroups denied), then
// runs the program. `why` says why this machine cannot do that ("" where it can).
gstest::RunResult runInUserNamespace(const fs::path& dir, const std::string& maps, std::string& why) {
  gstest::RunResult run;
  run.dir = dir;
  const fs::path log = gstest::freshDir("saves-log");
  const std::string out = (log / "out.txt").string(), err = (log / "err.txt").string();
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int ready[2], go[2];
  if (outFd < 0 || errFd < 0 || inFd < 0 || ::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
    why = std::string("cannot set up the run: ") + std::strerror(errno);
    return run;
  }
  const std::string folder = dir.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls here: the test program has threads.
    int failed = ::unshare(CLONE_NEWUSER) == 0 ? 0 : errno;
    if (::write(ready[1], &failed, sizeof failed) != sizeof failed || failed != 0) ::_exit(120);
    char mapped = 0;
    if (::read(go[0], &mapped, 1) != 1 || mapped != 1) ::_exit(121);
    if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 || ::chdir(folder.c_str()) != 0)
      ::_exit(122);
    ::execl(GRAINSIM_EXE, GRAINSIM_EXE, "script.gs", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (const int fd : {outFd, errFd, inFd, ready[1], go[0]}) ::close(fd);
  int failed = pid < 0 ? errno : 0;
  if (pid > 0 && ::read(ready[0], &failed, sizeof failed) != sizeof failed) failed = EIO;
  if (failed != 0) {
    why = std::string("a user namespace cannot be made here: ") + std::strerror(failed);
  } else {
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    for (const auto& [file, text] :
         {std::pair<std::string, std::string>{"uid_map", maps}, {"setgroups", "deny"}, {"gid_map", maps}}) {
      // A map is taken in one write or not at all.
      const int fd = ::open((proc + file).c_str(), O_WRONLY | O_CLOEXEC);
      const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (!written) why = "cannot write the namespace's " + file + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      if (!written) break;
    }
  }
  const char mapped = why.empty() ? 1 : 0;
  if (pid > 0 && ::write(go[1], &mapped, 1) != 1 && why.empty()) why = "cannot start the run in the namespace";
  ::close(ready[0]);
  ::close(go[1]);
  int raw = 0;
  if (pid > 0) ::waitpid(pid, &raw, 0);
  run.status = WIFEXITED(raw) ? static_cast<signed char>(WEXITSTATUS(raw)) : 1000 + WTERMSIG(raw);
  run.out = gstest::readFile(log / "out.txt");
  run.err = gstest::readFile(log / "err.txt");
  return run;
}

}  // namespace

// A save never changes a file's owner or group in a user namespace. A new
// file cannot be given a group that is not mapped into the namespace (a group
// id shown as the overflow id 65534): such a file is written in place. A
// rootless container usually maps the overflow id too, to a user of its own
// outside; a file of an owner that is not mapped still shows as 65534 there,
// but fchown to 65534 would succeed and hand the file to that other user: a
// file showing the overflow id is written in place, whoever has it outside. A
// file whose owner and group are mapped is still replaced whole.
TEST(SavesInAUserNamespace, NoSaveChangesAFilesOwnerOrGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write a namespace's maps and give files to other users";
  const std::string rootOnly = "0 0 1\n";
  const std::string overflowMapped = "0 0 1\n65534 54321 1\n";
  const struct {
    const char* what;
    const std::string& maps;
    uid_t owner;  // of the file, outside the namespace
    gid_t group;
    mode_t mode;
    bool inPlace;  // the file keeps its inode; else a new file takes its name
  } cases[] = {
      {"a group not mapped", rootOnly, 0, 12345, 0664, true},
      {"the overflow id mapped, an owner and group not mapped", overflowMapped, 12345, 12345, 0666, true},
      {"the overflow id mapped, a file of the user it is mapped to", overflowMapped, 54321, 54321, 0666, true},
      {"the overflow id mapped, a group not mapped", overflowMapped, 0, 12345, 0664, true},
      {"the overflow id mapped, a file of root's", overflowMapped, 0, 0, 0644, false},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("saves-userns");
    gstest::writeFile(dir / "script.gs", grain + " save g.xyz\nend\n");
    oldFile(dir / "g.xyz", c.owner, c.group, c.mode);
    if (::chmod(dir.c_str(), 0777) != 0) ADD_FAILURE() << "chmod " << dir;
    const ino_t inode = gstest::statOf(dir / "g.xyz").st_ino;
    std::string why;
    const auto run = runInUserNamespace(dir, c.maps, why);
    if (!why.empty()) {
      skipped.add(c.what, why);
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz"))) << c.what;
    expectSavedAs(dir / "g.xyz", inode, c.inPlace, c.owner, c.group, c.mode, c.what);
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.what << "\n" << listing(dir);
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// A folder made append-only (chattr +a) lets files be made and written but
// not renamed or removed: saves there are written in place, as a plain write
// writes them, over a file (which keeps its inode) and as new files, and no
// temporary file is left behind. Also where the folder may be written but
// not read (mode 0300 for the user nobody), so that its flags cannot be read
// through an open folder.
TEST(SavesAsRoot, AnAppendOnlyFolderIsWrittenInPlace) {
  const std::string script = grain + " save old.xyz\n save new.xyz\nend\npdh\n bin 0.1\n save old.pls\nend\n" +
                             "diff\n lambda 0.5\n range 1 0.5 170\n save new.diff\nend\n";
  const struct {
    const char* what;
    bool asNobody;  // the folder and files are nobody's, the folder of mode 0300, and nobody saves
  } cases[] = {
      {"root saves in a folder of root's", false},
      {"nobody saves in a folder of nobody's that it may write but not read", true},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const fs::path dir = c.asNobody ? nobodysFolder(script) : gstest::freshDir("saves-append");
    if (!c.asNobody) gstest::writeFile(dir / "script.gs", script);
    for (const char* name : {"old.xyz", "old.pls"})
      oldFile(dir / name, c.asNobody ? kNobody : 0, c.asNobody ? kNobody : 0, 0644);
    const ino_t inode = gstest::statOf(dir / "old.xyz").st_ino;
    if (c.asNobody && ::chmod(dir.c_str(), 0300) != 0) ADD_FAILURE() << "chmod " << dir;  // before the flag
    gstest::AppendOnlyFolder appendOnly(dir);
    if (!appendOnly.set()) {
      skipped.add(c.what, appendOnly.whyNot());
      continue;
    }
    gstest::RunResult run;
    if (c.asNobody) {
      const auto nobodys = runAsNobody(dir);
      if (!nobodys.ran) {
        skipped.add(c.what, nobodys.err);
        continue;
      }
      run.status = nobodys.status;
      run.err = nobodys.err;
    } else {
      run = runThrough("", dir);
    }
    const bool left = gstest::temporaryLeft(dir);
    const std::string files = listing(dir);
    appendOnly.clear();
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "old.xyz"))) << c.what;
    EXPECT_EQ(gstest::readFile(dir / "new.xyz"), gstest::readFile(dir / "old.xyz")) << c.what;
    EXPECT_EQ(gstest::statOf(dir / "old.xyz").st_ino, inode) << c.what;
    EXPECT_EQ(gstest::readFile(dir / "old.pls").substr(0, 3), "v01") << c.what;
    EXPECT_TRUE(gstest::contains(gstest::readFile(dir / "new.diff"), "\n")) << c.what << "\n" << files;
    EXPECT_FALSE(left) << c.what << "\n" << files;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

namespace {

// The bit of `sig` in the line `field` (SigIgn, SigBlk) of a /proc/PID/status
// text, or -1 when the text has no such line.
int signalBit(const std::string& status, const std::string& field, int sig) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return -1;
  const unsigned long long mask = std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
  return static_cast<int>((mask >> (sig - 1)) & 1);
}

}  // namespace

// A save makes SIGXFSZ ignored in the run (so that a write beyond the file-size
// limit is the block's error), but the commands the run starts after it, by
// the `system` statement and as the listing of avepdh and mergepdh, get it at
// its default, with no signal blocked: a command that writes beyond its own
// `ulimit -f` ends by SIGXFSZ (status 153 in the shell), not with "File too
// large". A run started with SIGXFSZ ignored passes it on ignored.
TEST(SavesAndCommands, CommandsStartedAfterASaveGetSIGXFSZAsTheRunGotIt) {
  const std::string script =
      grain + " save g.xyz\nend\npdh\n bin 0.1\n save a.pdhs\nend\n" +
      "system exec awk -v name=system -f status.awk /proc/self/status\n" +
      "avepdh\n open exec awk -v name=avepdh -f status.awk /proc/self/status\n save ave.pdhs\nend\n" +
      "mergepdh\n open exec awk -v name=mergepdh -f status.awk /proc/self/status\n" +
      " weight uniform 0 100\n flimit 1\n range 0 1 7\n save merged.pdhs\nend\n" + "system sh big.sh\n";
  for (const bool ignored : {false, true}) {
    const std::string what = ignored ? "started with SIGXFSZ ignored" : "started with SIGXFSZ at its default";
    const fs::path dir = gstest::freshDir("saves-commands");
    gstest::writeFile(dir / "script.gs", script);
    // Each command, run by the shell in its own place (exec) so that it has
    // the shell's signal state, writes that state to a file named for it; the
    // listing commands then name the histogram.
    gstest::writeFile(dir / "status.awk",
                      "{ print > (name \".txt\") }\nEND { if (name != \"system\") print \"a.pdhs\" }\n");
    gstest::writeFile(dir / "big.sh", "ulimit -f 1\nhead -c 5000 /dev/zero > big\necho $? > big.txt\n");
    const pid_t pid = startInFolder(dir, ignored);
    ASSERT_GT(pid, 0) << std::strerror(errno);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = gstest::readFile(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status << "\n" << err;
    EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz"))) << what;
    for (const char* command : {"system", "avepdh", "mergepdh"}) {
      const std::string seen = gstest::readFile(dir / (std::string(command) + ".txt"));
      EXPECT_EQ(signalBit(seen, "SigIgn", SIGXFSZ), ignored ? 1 : 0) << what << ": " << command << "\n" << seen;
      EXPECT_NE(seen.find("SigBlk:\t0000000000000000\n"), std::string::npos) << what << ": " << command << "\n" << seen;
    }
    EXPECT_EQ(gstest::readFile(dir / "big.txt"), ignored ? "1\n" : "153\n") << what << "\n" << err;
    EXPECT_TRUE(fs::exists(dir / "ave.pdhs") && fs::exists(dir / "merged.pdhs")) << what << "\n" << err;
  }
}

// A CPU-time limit set as `ulimit -t 30` sets it, soft and hard the same,
// whose soft value the run lowers by a second in itself (so that SIGXCPU,
// which removes the temporary files of its saves, comes before the hard
// limit's SIGKILL), reaches the commands the run starts as the run got it:
// the `system` statement's command and the listing commands of avepdh and
// mergepdh see 30 seconds, soft and hard.
TEST(SavesAndCommands, CommandsGetTheCpuTimeLimitTheRunWasStartedWith) {
  const fs::path dir = gstest::freshDir("saves-commands");
  gstest::writeFile(dir / "script.gs",
                    grain + " save g.xyz\nend\npdh\n bin 0.1\n save a.pdhs\nend\n" +
                        "system exec awk -v name=system -f limit.awk /proc/self/limits\n" +
                        "avepdh\n open exec awk -v name=avepdh -f limit.awk /proc/self/limits\n save ave.pdhs\nend\n" +
                        "mergepdh\n open exec awk -v name=mergepdh -f limit.awk /proc/self/limits\n" +
                        " weight uniform 0 100\n flimit 1\n range 0 1 7\n save merged.pdhs\nend\n");
  // Each command writes its soft and hard CPU-time limits to a file named for
  // it; the listing commands then name the histogram.
  gstest::writeFile(dir / "limit.awk",
                    "/^Max cpu time/ { print $4, $5 > (name \".txt\") }\n"
                    "END { if (name != \"system\") print \"a.pdhs\" }\n");
  const auto run = gstest::runPrepared(dir, []() -> const char* {
    const struct rlimit cpu { 30, 30 };
    return ::setrlimit(RLIMIT_CPU, &cpu) == 0 ? nullptr : "setrlimit(RLIMIT_CPU)";
  });
  if (!run.ran) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* command : {"system", "avepdh", "mergepdh"})
    EXPECT_EQ(gstest::readFile(dir / (std::string(command) + ".txt")), "30 30\n") << command << "\n" << run.err;
  EXPECT_TRUE(fs::exists(dir / "ave.pdhs") && fs::exists(dir / "merged.pdhs")) << run.err;
}

namespace {

constexpr uid_t kPlanter = 1001;  // a user who leaves links and files in a folder that others share
constexpr uid_t kUser = 1002;     // an ordinary user who saves there

// The folder a grain is saved in and another one, of root's, that a link in
// the first may point into.
struct SharedFolders {
  fs::path dir, other;
};

// A file's content on one line: whole where it is short, as a fixture's
// files are, else its size and start (a grain saved over it).
std::string shortened(const std::string& content) {
  std::string line =
      content.size() <= 100 ? content : std::to_string(content.size()) + " bytes: " + content.substr(0, 40) + "...";
  for (std::size_t at = 0; (at = line.find_first_of("\n\t", at)) != std::string::npos; at += 2)
    line.replace(at, 1, line[at] == '\n' ? "\\n" : "\\t");
  return line;
}

// Every entry of both folders as lstat and a read show it: its inode, owner,
// group, mode and content, or where it points for a link.
std::string snapshot(const SharedFolders& at) {
  std::vector<std::string> entries;
  for (const auto& folder : {at.dir, at.other})
    for (const auto& e : fs::directory_iterator(folder)) {
      struct stat st {};
      if (::lstat(e.path().c_str(), &st) != 0) ADD_FAILURE() << "lstat " << e.path();
      std::ostringstream entry;
      entry << e.path().string() << ": inode " << st.st_ino << ", " << st.st_uid << ":" << st.st_gid << ", mode "
            << std::oct << (st.st_mode & 07777) << ", "
            << (S_ISLNK(st.st_mode) ? "-> " + fs::read_symlink(e.path()).string()
                                    : shortened(gstest::readFile(e.path())));
      entries.push_back(entry.str());
    }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const auto& entry : entries) text += entry + "\n";
  return text;
}

// A link `link` to `to` that belongs to `owner`: "", or why it cannot be made.
std::string linkOf(uid_t owner, const fs::path& link, const fs::path& to) {
  std::error_code failed;
  fs::create_symlink(to, link, failed);
  if (failed) return "cannot make a link: " + failed.message();
  if (::lchown(link.c_str(), owner, owner) != 0)
    return std::string("cannot give a link to another user: ") + std::strerror(errno);
  return "";
}

// The file's access ACL as the kernel keeps it, or "none: " and why it has none.
std::string accessAclOf(const fs::path& p) {
  std::string value(256, '\0');
  const ssize_t n = ::getxattr(p.c_str(), "system.posix_acl_access", value.data(), value.size());
  return n < 0 ? std::string("none: ") + std::strerror(errno) : value.substr(0, static_cast<std::size_t>(n));
}

// Gives `dir` a default ACL that lets kPlanter read and write what is made in
// it (the owner rwx, kPlanter rwx, the group r-x, the mask rwx, others r-x):
// "", or why the file system takes none.
std::string withDefaultAcl(const fs::path& dir) {
  const std::string acl = gstest::accessAcl({{0x01, 7}, {0x02, 7, kPlanter}, {0x04, 5}, {0x10, 7}, {0x20, 5}});
  if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    return std::string("the file system here takes no ACLs: ") + std::strerror(errno);
  return "";
}

}  // namespace

// A save goes only where a plain write of the same user goes, and leaves the
// file with the access a plain write leaves. In a sticky folder that everyone
// may write (such as /tmp), with the kernel's fs.protected_symlinks and
// fs.protected_regular on: a link that belongs to another user than the
// folder's owner and the one who saves is not followed, dangling or not, nor
// when it names one of the run's own descriptors (/dev/stdout, /dev/fd/2),
// and an existing file of such a user is not opened to be saved over, both
// for root too: the save is refused as a plain write is refused (Permission
// denied), both folders stay as they were and nothing is written into the
// run's own output; the saving user's own links and files are saved as
// ever. In a folder with a default ACL (no switch involved), an old file
// keeps exactly the ACL it had, none where it had none, and a new file gets
// the one a plain write gives it. The switches hold for the whole machine,
// and are set for each run alone: the test runs alone.
TEST(SavesAsAPlainWriteAlone, ASaveGoesWhereAPlainWriteGoesAndLeavesTheAccessItLeaves) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links and files to other users";
  using Check = std::function<void(const SharedFolders&, const std::string&)>;
  const auto ownFile = [](uid_t owner) {
    return [owner](const SharedFolders& at) {
      oldFile(at.dir / "out.xyz", owner, owner, 0640);
      return std::string();
    };
  };
  const auto savedAs = [](uid_t owner) -> Check {
    return [owner](const SharedFolders& at, const std::string& what) {
      EXPECT_TRUE(gstest::completeXyz(gstest::readFile(at.dir / "out.xyz"))) << what;
      const struct stat st = gstest::statOf(at.dir / "out.xyz");
      EXPECT_EQ(st.st_uid, owner) << what;
      EXPECT_EQ(st.st_gid, owner) << what;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
    };
  };
  const auto plantedFile = [](const SharedFolders& at) {
    oldFile(at.dir / "out.xyz", kPlanter, kPlanter, 0666);
    return std::string();
  };
  // The user 12345 rw-, the mask rw-, others ---.
  const std::string ownAcl = gstest::accessAcl({{0x01, 6}, {0x02, 6, 12345}, {0x04, 4}, {0x10, 6}, {0x20, 0}});
  const struct {
    const char* what;
    uid_t user;        // saves, with the group of the same id
    bool sticky;       // in root's folder of mode 1777 with both switches on; else root's folder of mode 0755
    const char* file;  // the grain block saves it
    std::function<std::string(const SharedFolders&)> make;  // the files before the run: "", or why they cannot be
    // What a save that succeeds leaves; none for a save refused as a plain
    // write is refused, which leaves both folders as they were.
    Check saved = {};
  } cases[] = {
      {"another user's link to root's file", 0, true, "out.xyz",
       [](const SharedFolders& at) {
         gstest::writeFile(at.other / "important.conf", "important\n");
         return linkOf(kPlanter, at.dir / "out.xyz", at.other / "important.conf");
       }},
      {"another user's dangling link", 0, true, "new.xyz",
       [](const SharedFolders& at) { return linkOf(kPlanter, at.dir / "new.xyz", at.other / "planted.conf"); }},
      {"another user's link to /dev/stdout, root saves", 0, true, "out.xyz",
       [](const SharedFolders& at) { return linkOf(kPlanter, at.dir / "out.xyz", "/dev/stdout"); }},
      {"another user's link to /dev/fd/2, root saves", 0, true, "out.xyz",
       [](const SharedFolders& at) { return linkOf(kPlanter, at.dir / "out.xyz", "/dev/fd/2"); }},
      {"another user's link to /dev/stdout, an ordinary user saves", kUser, true, "out.xyz",
       [](const SharedFolders& at) { return linkOf(kPlanter, at.dir / "out.xyz", "/dev/stdout"); }},
      {"root's own link", 0, true, "out.xyz",
       [](const SharedFolders& at) {
         oldFile(at.other / "mine.xyz", 0, 0, 0644);
         return linkOf(0, at.dir / "out.xyz", at.other / "mine.xyz");
       },
       [](const SharedFolders& at, const std::string& what) {
         EXPECT_TRUE(gstest::completeXyz(gstest::readFile(at.other / "mine.xyz"))) << what;
         EXPECT_TRUE(fs::is_symlink(at.dir / "out.xyz")) << what;
         EXPECT_EQ(fs::read_symlink(at.dir / "out.xyz"), at.other / "mine.xyz") << what;
       }},
      {"another user's file, root saves", 0, true, "out.xyz", plantedFile},
      {"another user's file, an ordinary user saves", kUser, true, "out.xyz", plantedFile},
      {"root's own file", 0, true, "out.xyz", ownFile(0), savedAs(0)},
      {"an ordinary user's own file", kUser, true, "out.xyz", ownFile(kUser), savedAs(kUser)},
      {"an old file without an ACL in a folder with a default ACL", 0, false, "out.xyz",
       [](const SharedFolders& at) {
         oldFile(at.dir / "out.xyz", 0, 0, 0640);
         return withDefaultAcl(at.dir);
       },
       [](const SharedFolders& at, const std::string& what) {
         EXPECT_TRUE(gstest::completeXyz(gstest::readFile(at.dir / "out.xyz"))) << what;
         EXPECT_EQ(accessAclOf(at.dir / "out.xyz"), std::string("none: ") + std::strerror(ENODATA)) << what;
         EXPECT_EQ(gstest::statOf(at.dir / "out.xyz").st_mode & 07777, 0640u) << what;
       }},
      {"an old file with its own ACL in a folder with a default ACL", 0, false, "out.xyz",
       [&ownAcl](const SharedFolders& at) {
         oldFile(at.dir / "out.xyz", 0, 0, 0640);
         if (::setxattr((at.dir / "out.xyz").c_str(), "system.posix_acl_access", ownAcl.data(), ownAcl.size(), 0) != 0)
           return std::string("the file system here takes no ACLs: ") + std::strerror(errno);
         return withDefaultAcl(at.dir);
       },
       [&ownAcl](const SharedFolders& at, const std::string& what) {
         EXPECT_TRUE(gstest::completeXyz(gstest::readFile(at.dir / "out.xyz"))) << what;
         EXPECT_EQ(accessAclOf(at.dir / "out.xyz"), ownAcl) << what;
       }},
      {"a new file in a folder with a default ACL", 0, false, "new.xyz",
       [](const SharedFolders& at) {
         std::string why = withDefaultAcl(at.dir);
         // A plain write's new file beside it, made with the same umask.
         const std::string plain = "cd '" + at.dir.string() + "' && echo x > plain.xyz";
         if (why.empty() && std::system(plain.c_str()) != 0) why = "cannot make a file with a plain write";
         return why;
       },
       [](const SharedFolders& at, const std::string& what) {
         EXPECT_TRUE(gstest::completeXyz(gstest::readFile(at.dir / "new.xyz"))) << what;
         EXPECT_EQ(accessAclOf(at.dir / "new.xyz"), accessAclOf(at.dir / "plain.xyz")) << what;
         EXPECT_EQ(gstest::statOf(at.dir / "new.xyz").st_mode & 07777,
                   gstest::statOf(at.dir / "plain.xyz").st_mode & 07777)
             << what;
       }},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const SharedFolders at{gstest::freshDir("saves-shared"), gstest::freshDir("saves-elsewhere")};
    gstest::writeFile(at.dir / "script.gs", grain + " save " + c.file + "\nend\n");
    std::string why = c.make(at);
    if (why.empty() && c.sticky && ::chmod(at.dir.c_str(), 01777) != 0)
      why = std::string("cannot make the folder sticky: ") + std::strerror(errno);
    const std::string before = snapshot(at);
    std::optional<gstest::KernelSwitch> links, files;
    if (why.empty() && c.sticky) {
      links.emplace("protected_symlinks", 1);
      files.emplace("protected_regular", 1);
      why = !links->set() ? links->whyNot() : files->whyNot();
    }
    gstest::UserRun run;
    if (why.empty()) run = gstest::runAsUser(at.dir, c.user, c.user);
    if (why.empty() && c.sticky && !(links->holds() && files->holds()))
      why = "another program on this machine changed fs.protected_symlinks or fs.protected_regular during the run";
    links.reset();
    files.reset();
    if (why.empty() && !run.ran) why = run.err;
    if (!why.empty()) {
      skipped.add(c.what, why);
      continue;
    }
    if (c.saved) {
      EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
      EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
      c.saved(at, c.what);
    } else {
      EXPECT_EQ(run.status, -3) << c.what << "\n" << run.err;
      EXPECT_TRUE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
      EXPECT_TRUE(gstest::contains(run.err, std::string(c.file) + " (Permission denied)\n")) << c.what << "\n"
                                                                                             << run.err;
      EXPECT_EQ(snapshot(at), before) << c.what;
      // Nothing of the grain went into the run's own output either.
      EXPECT_FALSE(gstest::contains(run.out + run.err, "\nNi\t")) << c.what << "\n" << run.out << run.err;
    }
    EXPECT_FALSE(gstest::temporaryLeft(at.dir) || gstest::temporaryLeft(at.other)) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
}
