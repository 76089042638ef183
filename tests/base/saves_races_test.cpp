// Saves raced by other processes: another user who swaps a folder for a link
// to root's folder, or a named pipe for a file of theirs, while root saves
// there gains nothing; a folder renamed during a save gets the file, and a
// file moved onto the name during a save is not destroyed. Every signal that
// ends a run by default removes the temporary file of a save first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/beside.h"
#include "support/kernelswitch.h"
#include "support/preparedrun.h"
#include "support/runner.h"
#include "support/savedfiles.h"
#include "support/skipped.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t kOther = 1001;                        // the user who races root's saves; no /etc/passwd entry needed
constexpr auto kRunLimit = std::chrono::seconds(60);  // a run not ended by then is killed and fails its row

// Every entry of `dir` as lstat shows it (owner, group, mode, size), sorted,
// for a message and to compare folders.
std::string listing(const fs::path& dir) {
  std::vector<std::string> entries;
  std::error_code none;
  for (const auto& e : fs::directory_iterator(dir, none)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::ostringstream entry;
    entry << e.path().filename().string() << " " << st.st_uid << ":" << st.st_gid << " mode " << std::oct
          << (st.st_mode & 07777) << std::dec << " " << st.st_size << " bytes" << (S_ISFIFO(st.st_mode) ? " fifo" : "")
          << (S_ISLNK(st.st_mode) ? " link" : "");
    entries.push_back(entry.str());
  }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const auto& entry : entries) text += "  " + entry + "\n";
  return text;
}

// A file or folder of `owner` (with the group of the same id) and this mode.
void give(const fs::path& p, uid_t owner, mode_t mode) {
  if (::chown(p.c_str(), owner, owner) != 0 || ::chmod(p.c_str(), mode) != 0)
    ADD_FAILURE() << "chown " << p << ": " << std::strerror(errno);
}

// How a run ended, as waitpid gives it; `ended` is false for a run killed
// after kRunLimit.
struct Ended {
  bool ended = false;
  int status = 0;
};

std::string described(const Ended& end) {
  if (!end.ended) return "did not end within " + std::to_string(kRunLimit.count()) + " s (killed)";
  if (WIFEXITED(end.status)) return "exit " + std::to_string(static_cast<signed char>(WEXITSTATUS(end.status)));
  if (WIFSIGNALED(end.status)) return std::string("killed by ") + ::sigabbrev_np(WTERMSIG(end.status));
  return "status " + std::to_string(end.status);
}

bool exitedWith(const Ended& end, int code) {
  return end.ended && WIFEXITED(end.status) && static_cast<signed char>(WEXITSTATUS(end.status)) == code;
}

// Starts grainsim as a shell starts it, on script.gs in `runDir`, its output
// in out.txt and err.txt there: every signal at its default and none blocked,
// and no core file (SIGQUIT and SIGXCPU dump one by default).
pid_t startRun(const fs::path& runDir) {
  const std::string folder = runDir.string();
  const std::string out = (runDir / "out.txt").string(), err = (runDir / "err.txt").string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork in a threaded program.
  if (!gstest::endsWithParent(parent)) ::_exit(126);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  const struct rlimit noCore {};
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::chdir(folder.c_str()) != 0 || o < 0 || e < 0 || in < 0 ||
      ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(in, 0) < 0)
    ::_exit(126);
  ::execl(GRAINSIM_EXE, GRAINSIM_EXE, "script.gs", static_cast<char*>(nullptr));
  ::_exit(127);
}

// Waits for the run `pid` to end until `deadline`, then kills it.
Ended awaitEnd(pid_t pid, Clock::time_point deadline) {
  Ended end;
  while (Clock::now() < deadline) {
    if (::waitpid(pid, &end.status, WNOHANG) == pid) {
      end.ended = true;
      return end;
    }
    ::usleep(1000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &end.status, 0);
  return end;
}

// Runs the program on script.gs in `runDir` to its end, kRunLimit at most.
Ended runBounded(const fs::path& runDir) {
  const pid_t pid = startRun(runDir);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {};
  }
  return awaitEnd(pid, Clock::now() + kRunLimit);
}

// A step that swaps the entries `a` and `b` of the folder open on `dir`.
std::function<int()> swapping(int dir, const char* a, const char* b) {
  return [dir, a, b] { return ::renameat2(dir, a, dir, b, RENAME_EXCHANGE) == 0 ? 0 : errno; };
}

int openFolder(const fs::path& dir) { return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

const std::string grain = "grain\n struct sc\n lp 2\n radius 6\n atom Ni\n geometry sphere\n";

}  // namespace

// Root saves into a folder of another user's, d, while that user keeps
// swapping d with a link to a folder of root's that the user may not write
// (rename with RENAME_EXCHANGE, as fast as it can). Whatever the timing, the
// user gains nothing in root's folder: root's file of the same name stays
// root's, with its mode, and holds its own content or root's whole new save
// (a plain write through the link writes it too) and is never removed;
// nothing else appears there, and no temporary file is left in either folder.
// Over an old file of the user's and to a new name alike; the run ends well
// or with the block's error.
TEST(SavesRacedAsRoot, AFolderSwappedForALinkToRootsFolderGainsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folders to another user and save as root";
  const struct {
    const char* what;
    const char* name;   // saved in d; root's folder has a file of that name
    bool usersOldFile;  // d holds the user's file of that name
    mode_t rootsMode;
  } cases[] = {
      {"over the user's old file", "secret.xyz", true, 0600},
      {"to a new name", "new.xyz", false, 0644},
  };
  const std::string rootsContent = "root's own file\n";
  constexpr int kRuns = 60;
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    for (int run = 1; run <= kRuns; ++run) {
      const fs::path top = gstest::freshDir("saves-swap");
      const fs::path users = top / "users", roots = top / "roots", runDir = top / "run";
      for (const auto& dir : {users, users / "d", roots, runDir}) fs::create_directory(dir);
      give(users, kOther, 0755);
      give(users / "d", kOther, 0755);
      if (c.usersOldFile) {
        gstest::writeFile(users / "d" / c.name, "the user's old file\n");
        give(users / "d" / c.name, kOther, 0644);
      }
      gstest::writeFile(roots / c.name, rootsContent);
      give(roots / c.name, 0, c.rootsMode);
      fs::create_symlink(roots, users / "dl");
      if (::lchown((users / "dl").c_str(), kOther, kOther) != 0) ADD_FAILURE() << "lchown: " << std::strerror(errno);
      gstest::writeFile(runDir / "script.gs", grain + " save " + (users / "d" / c.name).string() + "\nend\n");
      const int folder = openFolder(users);
      ASSERT_GE(folder, 0) << std::strerror(errno);
      Ended end;
      {
        const gstest::Beside swapper(kOther, swapping(folder, "d", "dl"));
        if (!swapper.whyNot().empty()) {
          ::close(folder);
          skipped.add(c.what, "the user cannot swap a folder with a link here: " + swapper.whyNot());
          break;
        }
        end = runBounded(runDir);
      }
      ::close(folder);
      // What the run did wrong, one line each; the row stops at its first run that did any.
      std::string wrong;
      const std::string err = gstest::readFile(runDir / "err.txt");
      if (!exitedWith(end, 0) && !(exitedWith(end, -3) && gstest::contains(err, "ERROR")))
        wrong += "the run ended neither well nor with the block's error\n";
      struct stat st {};
      if (::lstat((roots / c.name).c_str(), &st) != 0) {
        wrong += "root's file was removed\n";
      } else {
        if (!S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_gid != 0 || (st.st_mode & 07777) != c.rootsMode)
          wrong += "root's file is no longer root's, of its mode\n";
        const std::string now = gstest::readFile(roots / c.name);
        if (now != rootsContent && !gstest::completeXyz(now)) wrong += "root's file holds: " + now.substr(0, 40) + "\n";
      }
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(roots)) ++entries;
      if (entries != 1) wrong += "root's folder holds other files\n";
      const fs::path usersFolder = users / (fs::is_symlink(users / "d") ? "dl" : "d");
      std::error_code unread;  // the swaps may leave no folder to read
      if (gstest::temporaryLeft(usersFolder, unread))
        wrong += "a temporary file is left in the user's folder:\n" + listing(usersFolder);
      EXPECT_EQ(wrong, "") << c.what << ", run " << run << " of " << kRuns << " (" << described(end)
                           << ")\nroot's folder:\n"
                           << listing(roots) << err;
      if (!wrong.empty()) break;
    }
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// In a sticky folder that everyone may write, with fs.protected_regular on
// and fs.protected_fifos off, another user keeps swapping a named pipe of
// theirs, under the name root saves to, with a regular file of theirs that
// everyone may write. A plain write of root's never writes that file (the
// kernel refuses root's O_CREAT open of it), and neither does a save,
// whatever it meets when, also where it opens the pipe again to wait for a
// reader: the file keeps its inode and content, and the pipe stays a pipe.
// A reader beside the run drains the pipe, so that a save that writes into it
// ends. The switches hold for the whole machine: the test runs alone.
TEST(SavesRacedAlone, ANamedPipeSwappedWithAnotherUsersFileLeavesTheFileAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user and save as root";
  const gstest::KernelSwitch files("protected_regular", 1), pipes("protected_fifos", 0);
  if (!files.set()) GTEST_SKIP() << files.whyNot();
  if (!pipes.set()) GTEST_SKIP() << pipes.whyNot();
  const std::string usersContent = "the user's own file\n";
  constexpr int kRuns = 60;
  for (int run = 1; run <= kRuns; ++run) {
    const fs::path dir = gstest::freshDir("saves-fifo"), runDir = gstest::freshDir("saves-fifo-run");
    give(dir, 0, 01777);
    ASSERT_EQ(::mkfifo((dir / "t.xyz").c_str(), 0666), 0) << std::strerror(errno);
    give(dir / "t.xyz", kOther, 0666);
    gstest::writeFile(dir / "r.txt", usersContent);
    give(dir / "r.txt", kOther, 0666);
    struct stat file {};
    ASSERT_EQ(::stat((dir / "r.txt").c_str(), &file), 0);
    gstest::writeFile(runDir / "script.gs", grain + " save " + (dir / "t.xyz").string() + "\nend\n");
    const int folder = openFolder(dir);
    ASSERT_GE(folder, 0) << std::strerror(errno);
    // Opens each name for reading without waiting, and reads a pipe found so
    // until no writer has it open: now and then the pipe has a reader, mostly
    // not, and a save waiting for one gets one.
    const auto draining = [folder] {
      for (const char* name : {"t.xyz", "r.txt"}) {
        const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        char block[4096];
        for (bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode); pipe;) {
          const ssize_t n = ::read(fd, block, sizeof block);
          if (n < 0 && errno == EAGAIN) {
            struct pollfd readable = {fd, POLLIN, 0};
            ::poll(&readable, 1, 100);
          } else if (n <= 0) {
            pipe = false;
          }
        }
        ::close(fd);
      }
      return 0;
    };
    Ended end;
    {
      const gstest::Beside swapper(kOther, swapping(folder, "t.xyz", "r.txt"));
      if (!swapper.whyNot().empty()) {
        ::close(folder);
        GTEST_SKIP() << "the user cannot swap a pipe with a file here: " << swapper.whyNot();
      }
      const gstest::Beside reader(0, draining);
      ASSERT_EQ(reader.whyNot(), "");
      end = runBounded(runDir);
    }
    ::close(folder);
    if (!files.holds() || !pipes.holds())
      GTEST_SKIP() << "another program on this machine changed fs.protected_regular or fs.protected_fifos";
    // What the run did wrong, one line each; the test stops at the first run that did any.
    std::string wrong;
    if (!end.ended) wrong += "the run did not end\n";
    struct stat a {
    }, b{};
    if (::lstat((dir / "t.xyz").c_str(), &a) != 0 || ::lstat((dir / "r.txt").c_str(), &b) != 0) {
      wrong += "a name is gone\n";
    } else {
      // The user's file by its inode, under either name; the pipe under the other.
      const bool fileUnderT = a.st_ino == file.st_ino;
      const struct stat& now = fileUnderT ? a : b;
      if (now.st_ino != file.st_ino) {
        wrong += "the user's file is gone: another file took its name\n";
      } else if (!S_ISREG(now.st_mode) || now.st_uid != kOther || (now.st_mode & 07777) != 0666 ||
                 gstest::readFile(dir / (fileUnderT ? "t.xyz" : "r.txt")) != usersContent) {
        wrong += "the user's file was written\n";
      }
      if (!S_ISFIFO((fileUnderT ? b : a).st_mode)) wrong += "the pipe is gone: another file took its name\n";
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    if (entries != 2) wrong += "the folder holds other files\n";
    EXPECT_EQ(wrong, "") << "run " << run << " of " << kRuns << " (" << described(end) << ")\nthe folder:\n"
                         << listing(dir) << gstest::readFile(runDir / "err.txt");
    if (!wrong.empty()) break;
  }
}

namespace {

// A grain of some 524,000 atoms, a file of 6.8 MB: a save long enough to be
// seen in progress.
const std::string bigGrain = "grain\n struct sc\n lp 2\n radius 100\n atom Ni\n geometry sphere\n";

// What a run did that was caught saving.
struct Caught {
  bool caught = false;  // false: the run ended before a save in progress was seen
  Ended end;
};

// Runs the program on script.gs in `runDir` and, once a temporary file shows
// in `folder`, stops it; if the file is still there (the save in progress, as
// it cannot go on while stopped), calls `act` with the process, then lets it
// go on and waits for its end. All of it within kRunLimit.
Caught catchSave(const fs::path& runDir, const fs::path& folder, const std::function<void(pid_t)>& act) {
  Caught result;
  const pid_t pid = startRun(runDir);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  const auto deadline = Clock::now() + kRunLimit;
  std::error_code unread;  // `folder` may be renamed meanwhile
  while (Clock::now() < deadline) {
    if (::waitpid(pid, &result.end.status, WNOHANG) == pid) {
      result.end.ended = true;
      return result;
    }
    if (gstest::temporaryLeft(folder, unread)) {
      ::kill(pid, SIGSTOP);
      if (::waitpid(pid, &result.end.status, WUNTRACED) == pid && !WIFSTOPPED(result.end.status)) {
        result.end.ended = true;
        return result;
      }
      result.caught = gstest::temporaryLeft(folder, unread);
      if (result.caught) act(pid);
      ::kill(pid, SIGCONT);
      if (result.caught) break;
    }
    ::usleep(200);
  }
  result.end = awaitEnd(pid, deadline);
  return result;
}

constexpr int kCatchRuns = 20;  // a run whose save went unseen (a busy machine) is made again

}  // namespace

// A save whose folder is renamed while it writes (mv d d2) lands in the
// renamed folder, whole, over the old file or under a new name, and the run
// ends well; a file moved onto the name while the save writes (mv other
// g.xyz) is not destroyed: it stays under the name, and the save is the
// block's error naming the file. No temporary file is left either way.
TEST(SavesRaced, AMoveDuringASaveLosesNoFile) {
  using Check = std::function<void(const fs::path&, const Ended&, const std::string&, const std::string&)>;
  const std::string others = "the other file\n";
  const Check landedInD2 = [](const fs::path& work, const Ended& end, const std::string& err, const std::string& what) {
    EXPECT_TRUE(exitedWith(end, 0)) << what << ": " << described(end) << "\n" << err;
    EXPECT_FALSE(gstest::contains(err, "ERROR")) << what << "\n" << err;
    EXPECT_TRUE(gstest::completeXyz(gstest::readFile(work / "d2" / "g.xyz"))) << what << "\n" << listing(work / "d2");
    EXPECT_FALSE(gstest::temporaryLeft(work / "d2")) << what << "\n" << listing(work / "d2");
  };
  const struct {
    const char* what;
    bool oldFile;                             // d/g.xyz is there before the run
    std::function<int(const fs::path&)> act;  // during the save, in the work folder: rename's result
    Check check;
  } cases[] = {
      {"the folder renamed during a save over an old file", true,
       [](const fs::path& work) { return ::rename((work / "d").c_str(), (work / "d2").c_str()); }, landedInD2},
      {"the folder renamed during a save to a new name", false,
       [](const fs::path& work) { return ::rename((work / "d").c_str(), (work / "d2").c_str()); }, landedInD2},
      {"another file moved onto the name during a save", true,
       [](const fs::path& work) { return ::rename((work / "d" / "other").c_str(), (work / "d" / "g.xyz").c_str()); },
       [&others](const fs::path& work, const Ended& end, const std::string& err, const std::string& what) {
         EXPECT_TRUE(exitedWith(end, -3)) << what << ": " << described(end) << "\n" << err;
         EXPECT_TRUE(gstest::contains(err, "ERROR") && gstest::contains(err, "g.xyz")) << what << "\n" << err;
         EXPECT_EQ(gstest::readFile(work / "d" / "g.xyz").substr(0, 60), others) << what;
         EXPECT_FALSE(gstest::temporaryLeft(work / "d")) << what << "\n" << listing(work / "d");
       }},
  };
  for (const auto& c : cases) {
    Caught run;
    fs::path work, runDir;
    for (int k = 0; k < kCatchRuns && !run.caught; ++k) {
      work = gstest::freshDir("saves-moved");
      runDir = gstest::freshDir("saves-moved-run");
      fs::create_directory(work / "d");
      if (c.oldFile) gstest::writeFile(work / "d" / "g.xyz", "old\n");
      gstest::writeFile(work / "d" / "other", others);
      gstest::writeFile(runDir / "script.gs", bigGrain + " save " + (work / "d" / "g.xyz").string() + "\nend\n");
      run = catchSave(runDir, work / "d", [&](pid_t) {
        if (c.act(work) != 0) ADD_FAILURE() << c.what << ": rename: " << std::strerror(errno);
      });
    }
    const std::string err = gstest::readFile(runDir / "err.txt");
    ASSERT_TRUE(run.caught) << c.what << ": no save seen in progress in " << kCatchRuns << " runs\n" << err;
    c.check(work, run.end, err, c.what);
  }
}

namespace {

// Sends `sig` to every thread of the stopped process `pid`: the thread that
// saves handles it before it runs on, so the save cannot end first.
void signalEveryThread(pid_t pid, int sig) {
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    if (::syscall(SYS_tgkill, pid, tid, sig) != 0) ADD_FAILURE() << "tgkill " << tid << ": " << std::strerror(errno);
  }
}

}  // namespace

// Each signal whose default action ends a process, sent while a save is in
// progress, removes the save's temporary file and then ends the run as that
// signal ends it (the wait status says so; no core file, as none is asked
// for), the old file as it was. SIGINT, SIGTERM and SIGHUP have their own
// test in saves_blackbox_test.cpp.
TEST(SavesSignalled, EverySignalThatEndsTheRunRemovesTheTemporaryFile) {
  const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE};
  for (const int sig : signals) {
    const std::string name = std::string("SIG") + ::sigabbrev_np(sig);
    const fs::path dir = gstest::freshDir("saves-signalled");
    gstest::writeFile(dir / "script.gs", bigGrain + " save g.xyz\nend\n");
    Caught run;
    for (int k = 0; k < kCatchRuns && !run.caught; ++k) {
      gstest::writeFile(dir / "g.xyz", "old\n");
      run = catchSave(dir, dir, [sig](pid_t pid) { signalEveryThread(pid, sig); });
    }
    const std::string err = gstest::readFile(dir / "err.txt");
    ASSERT_TRUE(run.caught) << name << ": no save seen in progress in " << kCatchRuns << " runs\n" << err;
    EXPECT_TRUE(run.end.ended && WIFSIGNALED(run.end.status) && WTERMSIG(run.end.status) == sig)
        << name << ": " << described(run.end) << "\n"
        << err;
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << name << "\n" << listing(dir);
    const std::string now = gstest::readFile(dir / "g.xyz");
    EXPECT_EQ(now.substr(0, 40), "old\n") << name << ": " << now.size() << " bytes now";
  }
}

// A CPU-time limit as `ulimit -t` sets it, soft and hard the same, would end
// the run by SIGKILL, which no program can catch, and leave the temporary file
// of a save in progress: the run ends by SIGXCPU instead, a second before the
// hard limit, with no temporary file left and the saved file whole. The
// script saves grains until the limit ends it.
TEST(SavesSignalled, ACpuTimeLimitSetAsUlimitSetsItLeavesNoTemporaryFile) {
  const fs::path dir = gstest::freshDir("saves-cpu-limit");
  gstest::writeFile(dir / "script.gs", "for i=1:100000\n" + bigGrain + " save g.xyz\nend\nend\n");
  const auto limited = []() -> const char* {
    const struct rlimit cpu { 2, 2 };
    const struct rlimit noCore {};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return "setrlimit(RLIMIT_CPU)";
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) return "setrlimit(RLIMIT_CORE)";
    return nullptr;
  };
  const auto run = gstest::runPrepared(dir, limited);
  if (!run.ran) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.status, 1000 + SIGXCPU) << run.err;
  EXPECT_FALSE(gstest::temporaryLeft(dir)) << listing(dir);
  const bool saved = fs::exists(dir / "g.xyz");
  EXPECT_TRUE(!saved || gstest::completeXyz(gstest::readFile(dir / "g.xyz")));
}
