// Saves through the built program where the machine around it is unusual:
// a folder watched with inotify sees a new name only when its file is whole;
// without /proc a save through a link still keeps the file it points to; a
// file under another process's read lease is saved once the lease is given
// back; a seccomp filter that refuses renameat2 leaves new files saveable;
// a replaced file keeps its inode flags, a device failing as they are read
// or as the old file is removed keeps the old file, and one whose attributes
// the user cannot read keeps them by being written in place; a save to one
// of the run's own descriptors is written into it where it stands, and one
// through a link to another process's descriptor goes where the kernel's
// open through it goes; and a target within a few characters of PATH_MAX is
// saved where a plain write could save it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/beside.h"
#include "support/preparedrun.h"
#include "support/runner.h"
#include "support/savedfiles.h"
#include "support/skipped.h"

namespace {

namespace fs = std::filesystem;

const std::string grain = "grain\n struct sc\n lp 2\n radius 6\n atom Ni\n geometry sphere\n";

// The script in a fresh folder.
fs::path folderWith(const std::string& tag, const std::string& script) {
  const fs::path dir = gstest::freshDir(tag);
  gstest::writeFile(dir / "script.gs", script);
  return dir;
}

// The words of an inotify event mask, "CREATE" or "CLOSE_WRITE".
std::string eventWords(std::uint32_t mask) {
  static const std::pair<std::uint32_t, const char*> names[] = {
      {IN_ACCESS, "ACCESS"},
      {IN_MODIFY, "MODIFY"},
      {IN_ATTRIB, "ATTRIB"},
      {IN_CLOSE_WRITE, "CLOSE_WRITE"},
      {IN_CLOSE_NOWRITE, "CLOSE_NOWRITE"},
      {IN_OPEN, "OPEN"},
      {IN_MOVED_FROM, "MOVED_FROM"},
      {IN_MOVED_TO, "MOVED_TO"},
      {IN_CREATE, "CREATE"},
      {IN_DELETE, "DELETE"},
      {IN_DELETE_SELF, "DELETE_SELF"},
      {IN_MOVE_SELF, "MOVE_SELF"},
  };
  std::string words;
  for (const auto& [bit, name] : names)
    if (mask & bit) words += (words.empty() ? "" : "|") + std::string(name);
  return words;
}

// Every event queued on the inotify descriptor `fd` (non-blocking) for the
// entry `name`, in order, as "CREATE CLOSE_WRITE DELETE MOVED_TO".
std::string eventsOf(int fd, const std::string& name) {
  std::string seen;
  alignas(inotify_event) char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more is queued
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(block + at);
      if (event->mask & IN_Q_OVERFLOW) ADD_FAILURE() << "the inotify queue overflowed";
      if (event->len > 0 && name == event->name) seen += (seen.empty() ? "" : " ") + eventWords(event->mask);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return seen;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // the filters here are written for x86_64 and aarch64 only
#endif

// A seccomp filter under which the system call `nr` fails with `err` (where
// `request` is given, only an ioctl with that request, the low half of its
// second argument) and every other call passes, as do calls of another
// architecture.
std::vector<sock_filter> failingCall(std::uint32_t nr, int err, std::optional<std::uint32_t> request = {}) {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, static_cast<std::uint8_t>(request ? 3 : 1)),
  };
  if (request) {
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *request, 0, 1));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(err) & SECCOMP_RET_DATA)));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return filter;
}

// Puts the filter `program` on the calling process, which may then gain no
// privileges: nullptr, or the step that failed. System calls only, for a
// gstest::Preparation.
const char* withFilter(const sock_fprog& program) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "prctl(PR_SET_NO_NEW_PRIVS)";
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return "prctl(PR_SET_SECCOMP)";
  return nullptr;
}

}  // namespace

// Where a save makes a new file, a program watching the folder (a file
// manager, a build tool) hears of the name only once the file is whole: the
// name's one event is the commit's: the rename of the complete file
// (MOVED_TO) or, where renameat2 is refused (a seccomp filter, a file system
// without RENAME_NOREPLACE), its link (CREATE). Never a CREATE of an empty
// file that is removed again, or written under its name. Also for the file
// that a dangling link points to. Every event is read once the run has ended,
// so that when they are read changes nothing.
TEST(SavesInEnvironments, ANewNameIsHeardOfOnlyWhenItsFileIsWhole) {
  const struct {
    const char* what;
    std::string script;
    const char* name;  // the file that the save makes
    const char* link;  // a link to it in the folder, or none
  } cases[] = {
      {"a grain block's .xyz file", grain + " save new.xyz\nend\n", "new.xyz", nullptr},
      {"a pdh block's .pdhs file", grain + "end\npdh\n bin 0.1\n save new.pdhs\nend\n", "new.pdhs", nullptr},
      {"the file of a dangling link", grain + " save link.xyz\nend\n", "real.xyz", "link.xyz"},
  };
  for (const auto& c : cases) {
    const fs::path dir = folderWith("saves-watched", c.script);
    if (c.link) fs::create_symlink(c.name, dir / c.link);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_ALL_EVENTS) < 0) {
      const int err = errno;
      if (watch >= 0) ::close(watch);
      GTEST_SKIP() << "inotify cannot watch a folder here: " << std::strerror(err);
    }
    const auto run = gstest::runPrepared(dir);
    const std::string events = eventsOf(watch, c.name);  // before the file is read here
    ::close(watch);
    ASSERT_TRUE(run.ran) << run.err;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(events == "MOVED_TO" || events == "CREATE") << c.what << ": " << c.name << " had " << events;
    const std::string saved = gstest::readFile(dir / c.name);
    EXPECT_TRUE(fs::path(c.name).extension() == ".xyz" ? gstest::completeXyz(saved) : !saved.empty()) << c.what;
    EXPECT_FALSE(gstest::temporaryLeft(dir)) << c.what;
  }
}

// Without /proc (a container or chroot that mounts none), a save through a
// link still finds the file the link points to by reading the link, and
// replaces it only when the new content is whole: under a file-size limit
// that the new file goes beyond, the save is the block's error, the old file
// stays byte for byte (not written in place and cut at the limit), and a
// dangling link still points to nothing, with no temporary file left beside.
TEST(SavesInEnvironments, WithoutProcAFailedSaveThroughALinkChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a mount namespace without /proc";
  // Some 500 atoms, a file of some 4 kB: beyond the limit.
  const std::string bigger = "grain\n struct sc\n lp 2\n radius 9\n atom Ni\n geometry sphere\n";
  constexpr rlim_t kLimit = 1024;
  std::string old;
  for (int k = 0; old.size() < 4600; ++k) old += "old line " + std::to_string(k) + "\n";
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) FAIL() << "getrlimit: " << std::strerror(errno);
  limit.rlim_cur = kLimit;
  const auto withoutProc = [&limit]() -> const char* {
    if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "making the mounts private";
    // /proc may be mounted more than once on the same place.
    for (int k = 0; k < 8 && ::access("/proc/self", F_OK) == 0; ++k)
      if (::umount2("/proc", MNT_DETACH) != 0) return "umount2(\"/proc\")";
    if (::access("/proc/self", F_OK) == 0) {
      errno = EBUSY;
      return "unmounting /proc";
    }
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit(RLIMIT_FSIZE)";
    return nullptr;
  };
  const struct {
    const char* what;
    const char* link;  // the name saved, a link into the folder real
    const char* to;
    std::function<void(const fs::path& real, const std::string& what)> unchanged;
  } cases[] = {
      {"a link to an old file", "link.xyz", "real/kept.xyz",
       [&old](const fs::path& real, const std::string& what) {
         const std::string now = gstest::readFile(real / "kept.xyz");
         EXPECT_TRUE(now == old) << what << ": " << now.size() << " bytes now, " << old.size() << " before";
       }},
      {"a dangling link", "link2.xyz", "real/absent.xyz",
       [](const fs::path& real, const std::string& what) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(real / "absent.xyz"))) << what;
       }},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    const fs::path dir = folderWith("saves-noproc", bigger + " save " + c.link + "\nend\n");
    fs::create_directory(dir / "real");
    gstest::writeFile(dir / "real" / "kept.xyz", old);
    fs::create_symlink(c.to, dir / c.link);
    const auto run = gstest::runPrepared(dir, withoutProc);
    if (!run.ran) {
      skipped.add(c.what, run.err);
      continue;
    }
    // The sanitizers' runtime reads /proc when the program ends and, without
    // it, ends the program with a status of its own.
    if (!gstest::kAddressSanitizer) {
      EXPECT_EQ(run.status, -3) << c.what << "\n" << run.err;
    }
    EXPECT_TRUE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, "File too large")) << c.what << "\n" << run.err;
    c.unchanged(dir / "real", c.what);
    EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.what;
    EXPECT_FALSE(gstest::temporaryLeft(dir) || gstest::temporaryLeft(dir / "real")) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

namespace {

// A process that holds a read lease (F_SETLEASE F_RDLCK) on a file, as a file
// server or an indexer holds one, and gives it back (F_UNLCK) as soon as the
// kernel tells it of a writer (SIGIO), or when told to stop (SIGUSR1), or
// after a minute; the kernel itself would break the lease only after
// fs.lease-break-time.
class LeaseHolder {
 public:
  explicit LeaseHolder(const fs::path& file) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      whyNot_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls here: the test program may have threads.
      sigset_t io;
      sigemptyset(&io);
      sigaddset(&io, SIGIO);
      sigaddset(&io, SIGUSR1);
      ::sigprocmask(SIG_BLOCK, &io, nullptr);  // taken by sigtimedwait
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const int failed = fd < 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 ? errno : 0;
      if (::write(ready[1], &failed, sizeof failed) != sizeof failed || failed != 0) ::_exit(1);
      const timespec minute{60, 0};
      const int sig = ::sigtimedwait(&io, nullptr, &minute);
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::_exit(sig == SIGIO ? 0 : 2);
    }
    ::close(ready[1]);
    int failed = pid_ < 0 ? errno : 0;
    if (pid_ > 0 && ::read(ready[0], &failed, sizeof failed) != sizeof failed) failed = EIO;
    ::close(ready[0]);
    if (failed != 0) whyNot_ = std::string("cannot take a read lease here: ") + std::strerror(failed);
  }
  ~LeaseHolder() { end(); }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  const std::string& whyNot() const { return whyNot_; }
  // Ends the holder (where it still waits) and tells what it did. A holder
  // that heard of the writer may still be on its way out when the run has
  // ended: it is waited for, not killed, so that what it did is known
  // whatever the timing; one that still waits stops at once on SIGUSR1.
  std::string end() {
    if (pid_ <= 0) return "no lease holder";
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == 0) {
      ::kill(pid_, SIGUSR1);
      ::waitpid(pid_, &raw, 0);
    }
    pid_ = -1;
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? "the lease was broken and given back"
                                                   : "the lease holder heard of no writer";
  }

 private:
  pid_t pid_ = -1;
  std::string whyNot_;
};

}  // namespace

// A file that another process holds a read lease on is saved as a plain
// write saves it: the open waits until the holder, told of the writer, gives
// the lease back, instead of failing at once with "Resource temporarily
// unavailable".
TEST(SavesInEnvironments, AFileUnderAReadLeaseIsSavedOnceTheLeaseIsGivenBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take a lease on any file";
  const fs::path dir = folderWith("saves-lease", grain + " save g.xyz\nend\n");
  gstest::writeFile(dir / "g.xyz", "old\n");
  LeaseHolder holder(dir / "g.xyz");
  if (!holder.whyNot().empty()) GTEST_SKIP() << holder.whyNot();
  const auto run = gstest::runPrepared(dir);
  const std::string held = holder.end();
  ASSERT_TRUE(run.ran) << run.err;
  EXPECT_FALSE(run.timedOut) << held;
  EXPECT_EQ(held, "the lease was broken and given back");
  EXPECT_EQ(run.status, 0) << held << "\n" << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz"))) << held;
  EXPECT_FALSE(gstest::temporaryLeft(dir));
}

// A sandbox whose seccomp filter refuses renameat2 (EPERM, as some container
// runtimes answer a call they do not know) still lets the run save new
// files: the complete file is linked under its name instead, which a watch
// on the folder hears as the name's one event, CREATE (never MOVED_TO).
TEST(SavesInEnvironments, NewFilesAreSavedWhereSeccompRefusesRenameat2) {
  if (kAuditArch == 0) GTEST_SKIP() << "the filter is written for x86_64 and aarch64 only";
  static std::vector<sock_filter> filter = failingCall(SYS_renameat2, EPERM);
  static const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  const auto refusingRenameat2 = []() -> const char* {
    if (const char* failed = withFilter(program)) return failed;
    if (::syscall(SYS_renameat2, AT_FDCWD, "", AT_FDCWD, "", 0) == 0 || errno != EPERM) {
      errno = ENOSYS;
      return "the filter refusing renameat2";
    }
    return nullptr;
  };
  const fs::path dir = folderWith("saves-seccomp", grain + " save new.xyz\nend\npdh\n bin 0.1\n save new.pdhs\nend\n");
  const char* const names[] = {"new.xyz", "new.pdhs"};
  // A watch for each name: reading one's events takes every event queued.
  int watches[] = {-1, -1};
  for (int& watch : watches) {
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_ALL_EVENTS) < 0) {
      const int err = errno;
      for (const int fd : watches)
        if (fd >= 0) ::close(fd);
      GTEST_SKIP() << "inotify cannot watch a folder here: " << std::strerror(err);
    }
  }
  const auto run = gstest::runPrepared(dir, refusingRenameat2);
  std::string events[std::size(names)];
  for (std::size_t k = 0; k < std::size(names); ++k) {
    events[k] = eventsOf(watches[k], names[k]);
    ::close(watches[k]);
  }
  if (!run.ran) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "new.xyz")));
  EXPECT_TRUE(gstest::contains(gstest::readFile(dir / "new.pdhs"), "\n"));
  for (std::size_t k = 0; k < std::size(names); ++k) EXPECT_EQ(events[k], "CREATE") << names[k];
  EXPECT_FALSE(gstest::temporaryLeft(dir));
}

// A file replaced by a save keeps the inode flags that its owner may set
// (chattr +d +A: not dumped, no access times), as a plain write, which
// keeps the inode, keeps them.
TEST(SavesInEnvironments, AReplacedFileKeepsItsFlags) {
  const fs::path dir = folderWith("saves-flags", grain + " save g.xyz\nend\n");
  gstest::writeFile(dir / "g.xyz", "old\n");
  constexpr int kFlags = FS_NODUMP_FL | FS_NOATIME_FL;
  const auto flagsOf = [](const fs::path& p, int& flags) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return read;
  };
  int flags = 0;
  if (!flagsOf(dir / "g.xyz", flags))
    GTEST_SKIP() << "the file system here has no file flags: " << std::strerror(errno);
  flags |= kFlags;
  const int fd = ::open((dir / "g.xyz").c_str(), O_RDONLY | O_CLOEXEC);
  const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  if (!set) GTEST_SKIP() << "cannot set chattr +d +A here: " << std::strerror(errno);
  const auto run = gstest::runPrepared(dir);
  ASSERT_TRUE(run.ran) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz")));
  int now = 0;
  ASSERT_TRUE(flagsOf(dir / "g.xyz", now)) << std::strerror(errno);
  EXPECT_EQ(now & kFlags, kFlags) << "flags now " << std::hex << now << ", before " << flags;
  EXPECT_FALSE(gstest::temporaryLeft(dir));
}

// A device that fails (EIO, from a seccomp filter here) where a save over a
// file reads the old file's inode flags, or where it removes the old file
// once the new one has taken its name: the save is the block's error with
// that reason, and the old file stays byte for byte, its inode too, under
// its name. Where the flags cannot be read for another reason than that the
// file system has none or the user may not read them, the new file could
// not be given them, and written in place instead the old file would be lost
// to any failure halfway (a full disk, a file-size limit); an old file that
// cannot be removed goes back under its name, and the new one is removed
// where it can be (here it cannot: the error names it).
TEST(SavesInEnvironments, AFailingDeviceAtTheOldFileKeepsTheOldFile) {
  if (kAuditArch == 0) GTEST_SKIP() << "the filter is written for x86_64 and aarch64 only";
  static std::vector<sock_filter> flags = failingCall(SYS_ioctl, EIO, static_cast<std::uint32_t>(FS_IOC_GETFLAGS));
  static std::vector<sock_filter> removal = failingCall(SYS_unlinkat, EIO);
  static const sock_fprog flagsProgram{static_cast<unsigned short>(flags.size()), flags.data()};
  static const sock_fprog removalProgram{static_cast<unsigned short>(removal.size()), removal.data()};
  const struct {
    const char* what;
    const sock_fprog* program;
    bool temporaryStays;  // the temporary file cannot be removed either
  } cases[] = {
      {"reading the old file's flags fails", &flagsProgram, false},
      {"removing the old file after the exchange fails", &removalProgram, true},
  };
  std::string old = "old\n";
  for (int k = 0; old.size() < 8000; ++k) old += "old line " + std::to_string(k) + "\n";
  for (const auto& c : cases) {
    const auto failing = [program = c.program]() -> const char* {
      if (const char* failed = withFilter(*program)) return failed;
      int got = 0;
      const bool fails = program == &flagsProgram ? ::ioctl(0, FS_IOC_GETFLAGS, &got) != 0 && errno == EIO
                                                  : ::unlinkat(AT_FDCWD, "", 0) != 0 && errno == EIO;
      if (!fails) {
        errno = ENOSYS;
        return "the filter failing the call with EIO";
      }
      return nullptr;
    };
    const fs::path dir = folderWith("saves-eio", grain + " save g.xyz\nend\n");
    gstest::writeFile(dir / "g.xyz", old);
    const ino_t inode = gstest::statOf(dir / "g.xyz").st_ino;
    const auto run = gstest::runPrepared(dir, failing);
    if (!run.ran) GTEST_SKIP() << c.what << ": " << run.err;
    EXPECT_EQ(run.status, -3) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::contains(run.err, "Input/output error")) << c.what << "\n" << run.err;
    const std::string now = gstest::readFile(dir / "g.xyz");
    EXPECT_TRUE(now == old) << c.what << ": " << now.size() << " bytes now: " << now.substr(0, 40);
    EXPECT_EQ(gstest::statOf(dir / "g.xyz").st_ino, inode) << c.what;
    EXPECT_EQ(gstest::temporaryLeft(dir), c.temporaryStays) << c.what;
    EXPECT_EQ(gstest::contains(run.err, "the temporary file .grainsim-"), c.temporaryStays) << c.what << "\n"
                                                                                            << run.err;
  }
}

// A user's own write-only file (mode 0200) whose user.* attribute the user
// cannot read, and so could not give a new file: the save writes it in place,
// as a plain write does, and the attribute stays.
TEST(SavesInEnvironments, AnAttributeTheUserCannotReadIsKeptByWritingInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr uid_t kUser = 1000;
  const fs::path dir = folderWith("saves-writeonly", grain + " save g.xyz\nend\n");
  gstest::writeFile(dir / "g.xyz", "old\n");
  for (const auto& p : {dir, dir / "script.gs", dir / "g.xyz"})
    if (::chown(p.c_str(), kUser, kUser) != 0) FAIL() << "chown " << p << ": " << std::strerror(errno);
  if (::chmod((dir / "g.xyz").c_str(), 0200) != 0) FAIL() << "chmod: " << std::strerror(errno);
  const std::string note = "the user's note";
  if (::setxattr((dir / "g.xyz").c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the file system here takes no user.* attributes: " << std::strerror(errno);
  const ino_t inode = gstest::statOf(dir / "g.xyz").st_ino;
  const auto run = gstest::runAsUser(dir, kUser, kUser);
  if (!run.ran) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << run.err;
  EXPECT_TRUE(gstest::completeXyz(gstest::readFile(dir / "g.xyz")));
  const struct stat st = gstest::statOf(dir / "g.xyz");
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0200u);
  EXPECT_EQ(st.st_uid, kUser);
  std::string value(64, '\0');
  const ssize_t n = ::getxattr((dir / "g.xyz").c_str(), "user.note", value.data(), value.size());
  EXPECT_EQ(n < 0 ? std::string(std::strerror(errno)) : value.substr(0, static_cast<std::size_t>(n)), note);
  EXPECT_FALSE(gstest::temporaryLeft(dir));
}

namespace {

// A histogram file from its first row on, without the # lines of its header.
std::string rowsOf(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == '#') {
    const std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return text.substr(at);
}

// How a file was opened for the run, as the shell opens it: `>> log`
// (O_APPEND), `> log` (O_TRUNC), or with neither (`1<> log`, `<> log`), at
// its start.
enum class Opened { appending, truncated, atItsStart };

// Makes the link `link` in the current folder to the calling process's own
// standard output as its main thread's folder under /proc names it,
// /proc/PID/task/PID/fd/1: in the run's child before the exec, which keeps
// the pid. Only system calls there: the path is put together by hand on the
// stack. nullptr, or the step that failed.
const char* linkToOwnTaskOutput(const char* link) {
  char pid[16];
  int digits = 0;
  for (pid_t left = ::getpid(); left > 0 && digits < 16; left /= 10) pid[digits++] = static_cast<char>('0' + left % 10);
  char path[64];
  std::size_t at = 0;
  const auto put = [&](const char* text) {
    while (*text && at + 1 < sizeof path) path[at++] = *text++;
  };
  const auto putPid = [&] {
    for (int k = digits; k > 0 && at + 1 < sizeof path;) path[at++] = pid[--k];
  };
  put("/proc/");
  putPid();
  put("/task/");
  putPid();
  put("/fd/1");
  path[at] = '\0';
  return ::symlink(path, link) == 0 ? nullptr : "symlink to /proc/PID/task/PID/fd/1";
}

}  // namespace

// A save to one of the run's own descriptors, by any of its names
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, the main thread's
// /proc/PID/task/PID/fd/1 while the save runs on another thread, or a link
// to one), goes into it where it stands, after what the run printed before
// it: with the output sent to a file, the file keeps its inode and holds, in
// order, what it held before (for >>), the text printed before the save, the
// saved histogram from a line of its own (not glued to a progress line) and
// the text printed after it; the file is not replaced by the histogram
// alone. A regular file opened without O_APPEND keeps no old tail after what
// the run wrote: standard output opened as `1<> log` ends with the text
// printed last, and standard input opened as `<> log` and saved through
// /dev/stdin holds exactly the histogram.
TEST(SavesInEnvironments, ASaveToTheRunsOwnOutputIsWrittenWhereItStands) {
  // The histogram, and what avepdh saves of it in each layout to a file of its own.
  const std::string computed = grain + "end\npdh\n bin 0.1\n";
  const auto reference = gstest::runScript(computed + " save a.pdhs\nend\n" +
                                           "avepdh\n open ls a.pdhs\n save ref.dat\nend\n" +
                                           "avepdh\n open ls a.pdhs\n save ref.pdhs\nend\n");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const fs::path made = reference.dir;
  const std::string averaged = "avepdh\n open ls a.pdhs\n";
  const struct {
    const char* what;
    const std::string& block;  // the block that saves, up to its save line
    const char* target;        // the name saved
    Opened opened;             // how the log was opened
    int descriptor;            // the run's descriptor that the log is: 1, or 0 (opened for reading and writing)
    const char* link;          // a link in the folder named `target`, or none
    const char* to;    // where it points: a name of the run's descriptor, or nullptr for its /proc/PID/task/PID/fd/1
    const char* data;  // the reference run's file in the same layout
  } cases[] = {
      {">> log, /dev/stdout", averaged, "/dev/stdout", Opened::appending, 1, nullptr, nullptr, "ref.dat"},
      {"> log, /dev/stdout", averaged, "/dev/stdout", Opened::truncated, 1, nullptr, nullptr, "ref.dat"},
      {"1<> log, /dev/stdout", averaged, "/dev/stdout", Opened::atItsStart, 1, nullptr, nullptr, "ref.dat"},
      {">> log, /dev/fd/1", averaged, "/dev/fd/1", Opened::appending, 1, nullptr, nullptr, "ref.dat"},
      {">> log, /proc/self/fd/1", averaged, "/proc/self/fd/1", Opened::appending, 1, nullptr, nullptr, "ref.dat"},
      {">> log, a link to /dev/stdout", averaged, "out.pdhs", Opened::appending, 1, "out.pdhs", "/dev/stdout",
       "ref.pdhs"},
      {">> log, a link to the main thread's /proc/PID/task/PID/fd/1", averaged, "out.pdhs", Opened::appending, 1,
       "out.pdhs", nullptr, "ref.pdhs"},
      {"<> log as standard input, a link to /dev/stdin", averaged, "in.dat", Opened::atItsStart, 0, "in.dat",
       "/dev/stdin", "ref.dat"},
      {"> log, a link to /dev/stdout, saved by a pdh block after its progress line", computed, "out.pdhs",
       Opened::truncated, 1, "out.pdhs", "/dev/stdout", "a.pdhs"},
  };
  // What the log holds before the run: more than the run prints.
  std::string old = "FIRST\n";
  for (int k = 0; k < 2000; ++k) old += "old line " + std::to_string(k) + "\n";
  for (const auto& c : cases) {
    // Its rows: a .pdhs file's header holds the time of the save.
    const std::string whole = gstest::readFile(made / c.data), data = rowsOf(whole);
    ASSERT_FALSE(data.empty()) << c.data;
    const fs::path dir =
        folderWith("saves-stdout", "print BEFORE\n" + c.block + " save " + c.target + "\nend\nprint AFTER\n");
    fs::copy_file(made / "a.pdhs", dir / "a.pdhs");
    if (c.link && c.to) fs::create_symlink(c.to, dir / c.link);
    const fs::path log = gstest::freshDir("saves-stdout-log") / "log";
    gstest::writeFile(log, old);
    const int flags = c.opened == Opened::appending ? O_APPEND : c.opened == Opened::truncated ? O_TRUNC : 0;
    const int fd = ::open(log.c_str(), (c.descriptor == 0 ? O_RDWR : O_WRONLY) | O_CLOEXEC | flags);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const ino_t inode = gstest::statOf(log).st_ino;
    const char* const ownLink = c.link && !c.to ? c.link : nullptr;
    const int input = c.descriptor == 0 ? fd : -1;
    const auto run = gstest::runPrepared(
        dir,
        [ownLink, input]() -> const char* {
          if (input >= 0 && ::dup2(input, 0) < 0) return "dup2 of the log on standard input";
          return ownLink ? linkToOwnTaskOutput(ownLink) : nullptr;
        },
        c.descriptor == 1 ? fd : -1);
    ::close(fd);
    ASSERT_TRUE(run.ran) << run.err;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_EQ(gstest::statOf(log).st_ino, inode) << c.what;
    const std::string text = gstest::readFile(log);
    if (c.descriptor == 0) {
      EXPECT_TRUE(text == whole) << c.what << ": " << text.size() << " bytes, the histogram " << whole.size() << "\n"
                                 << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    } else {
      EXPECT_EQ(text.rfind(old, 0) == 0, c.opened == Opened::appending) << c.what << "\n" << text.substr(0, 200);
      const std::size_t before = text.find("BEFORE\n"), saved = text.find(data), after = text.find("AFTER\n");
      EXPECT_TRUE(before != std::string::npos && saved != std::string::npos && after != std::string::npos &&
                  before < saved && saved < after)
          << c.what << ": BEFORE at " << before << ", the histogram at " << saved << ", AFTER at " << after << "\n"
          << text;
      // Its first line on a line of its own, and nothing old after what the run printed.
      EXPECT_TRUE(gstest::contains(text, "\n" + whole.substr(0, whole.find('\n') + 1))) << c.what << "\n" << text;
      EXPECT_TRUE(text.size() >= 6 && text.compare(text.size() - 6, 6, "AFTER\n") == 0)
          << c.what << "\n"
          << text.substr(text.size() > 200 ? text.size() - 200 : 0);
      EXPECT_EQ(text.find("old line", c.opened == Opened::appending ? old.size() : 0), std::string::npos) << c.what;
    }
    EXPECT_FALSE(gstest::temporaryLeft(dir) || gstest::temporaryLeft(log.parent_path())) << c.what;
  }
}

namespace {

// Everything that can be read from `fd` until its end.
std::string readAll(int fd) {
  std::string text;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n > 0) text.append(block, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  return text;
}

}  // namespace

// A link to another process's descriptor under /proc (/proc/PID/fd/N) is not
// read as a path: the save goes where the kernel's open through it goes, as
// a plain write's does. Into a pipe that another process writes into (as in
// `sleep 60 | cat > sink`), whose reader receives the whole grain file; into
// a file that another process holds after it was removed, which is written
// in place, its old content gone.
TEST(SavesInEnvironments, ALinkToAnotherProcesssDescriptorIsWrittenWhereItsOpenGoes) {
  const struct {
    const char* what;
    bool pipe;  // the holder's descriptor is a pipe's writing end; else a removed file that held old lines
  } cases[] = {
      {"a pipe another process writes into", true},
      {"a removed file another process holds", false},
  };
  constexpr int kNumber = 1;  // the holder's descriptor
  std::string old;
  for (int k = 0; old.size() < 8000; ++k) old += "old line " + std::to_string(k) + "\n";
  for (const auto& c : cases) {
    const fs::path dir = folderWith("saves-proc-link", grain + " save p.xyz\nend\n");
    // The test keeps the pipe's reading end, or the file's descriptor.
    int ends[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    } else {
      gstest::writeFile(dir / "removed.xyz", old);
      ends[0] = ends[1] = ::open((dir / "removed.xyz").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(ends[0], 0) << std::strerror(errno);
      fs::remove(dir / "removed.xyz");
    }
    // Another process that holds the test's descriptor as its own `kNumber`,
    // as a command of a shell pipeline holds its output.
    const int given = ends[1];
    gstest::Beside holder(
        0, [given] { return ::dup2(given, kNumber) < 0 ? errno : 0; }, [] { ::pause(); });
    if (c.pipe) ::close(ends[1]);  // the holder's is the pipe's one writing end
    ASSERT_EQ(holder.whyNot(), "") << c.what;
    const std::string through = "/proc/" + std::to_string(holder.pid()) + "/fd/" + std::to_string(kNumber);
    fs::create_symlink(through, dir / "p.xyz");
    const auto run = gstest::runPrepared(dir);
    // The file as the holder's descriptor shows it, read while it is held.
    const std::string file = c.pipe ? "" : gstest::readFile(through);
    holder.end();
    const std::string received = c.pipe ? readAll(ends[0]) : file;
    ::close(ends[0]);
    ASSERT_TRUE(run.ran) << run.err;
    EXPECT_FALSE(run.timedOut) << c.what;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << c.what << "\n" << run.err;
    EXPECT_TRUE(gstest::completeXyz(received)) << c.what << ": " << received.size() << " bytes\n"
                                               << received.substr(0, 100);
    // Nothing made beside the link: no temporary file, no file by the name that reading the link gives.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"p.xyz", "script.gs"})) << c.what;
    EXPECT_TRUE(fs::is_symlink(dir / "p.xyz")) << c.what;
  }
}

// A target whose path is a few characters short of PATH_MAX, which a plain
// write opens as it is, is saved, new or old: the temporary file beside it,
// whose name is longer than the target's, is not named by a path longer than
// the system takes ("File name too long").
TEST(SavesInEnvironments, ATargetNearPathMaxIsSaved) {
  constexpr std::size_t kLength = PATH_MAX - 6;  // characters of the target's path, within 20 of PATH_MAX
  const std::string name = "g.xyz";
  for (const bool old : {false, true}) {
    const std::string what = old ? "an old file" : "a new file";
    const fs::path dir = gstest::freshDir("saves-long");
    // Folders of 200 characters, then one that makes up the length.
    fs::path folder = dir;
    while (kLength - (folder.string().size() + 2 + name.size()) > 255) folder /= std::string(200, 'd');
    folder /= std::string(kLength - (folder.string().size() + 2 + name.size()), 'e');
    fs::create_directories(folder);
    const fs::path target = folder / name;
    ASSERT_EQ(target.string().size(), kLength);
    if (old) gstest::writeFile(target, "old\n");
    gstest::writeFile(dir / "script.gs", grain + " save " + target.string() + "\nend\n");
    const auto run = gstest::runPrepared(dir);
    ASSERT_TRUE(run.ran) << run.err;
    EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
    EXPECT_FALSE(gstest::contains(run.err, "ERROR")) << what << "\n" << run.err;
    EXPECT_TRUE(gstest::completeXyz(gstest::readFile(target))) << what;
    EXPECT_FALSE(gstest::temporaryLeft(folder)) << what;
  }
}
