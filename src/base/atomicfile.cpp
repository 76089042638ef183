// The save of a result file: the target's folder held open and the target
// judged as a plain write judges it, the way the save then takes, the
// temporary file beside the target and its commit, and the signal handler
// that removes the temporary file when the run ends during the save.
#include "base/atomicfile.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <new>
#include <random>
#include <streambuf>
#include <vector>

#include "base/consoleout.h"
#include "base/filetext.h"

namespace filetext {

bool closeChecked(AtomicFile& out) { return out.commit(); }

std::string nameWithReason(const std::string& name, const AtomicFile& file) {
  return file.reason().empty() ? name : name + " (" + file.reason() + ")";
}

namespace {

// Whether an fsync failed only because the file system has no such thing to
// do (EINVAL, ENOTSUP): the data is then as safe as that file system makes it.
bool cannotSync(int err) { return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }

// The error the next sync of a saved file gives instead of its own, for tests.
std::atomic<int> nextSyncError{0};

// What the next commit of a replacement runs just before the new file takes
// the name, for tests.
std::mutex commitStepLock;
std::function<void()> commitStep;

void runCommitStep() {
  std::function<void()> step;
  {
    std::lock_guard<std::mutex> hold(commitStepLock);
    step.swap(commitStep);
  }
  if (step) step();
}

// Syncs the file to the disk: 0, or the errno of the failure.
int syncToDisk(int fd) {
  if (const int err = nextSyncError.exchange(0); err != 0) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

// The stream buffer over a file descriptor: gathers what is written, writes it
// with write() (all of it, again after a signal) and remembers the first error.
// Its positions count from where the file stood when it was attached: the
// start of a file the save writes from its start, or the place a descriptor of
// the run had reached, so that a writer that goes back to fill in a header
// never writes over what stood before its file.
class AtomicFile::Buffer : public std::streambuf {
 public:
  bool isOpen() const { return fd_ >= 0; }
  void attach(int fd) {
    fd_ = fd;
    error_ = 0;
    origin_ = 0;
    appends_ = false;
    space_.resize(kSize);
    setp(space_.data(), space_.data() + space_.size());
  }
  // Attaches a descriptor whose file holds other text before the save's:
  // positions count from where it stands. Where every write goes to the end
  // (O_APPEND), no position can be gone back to.
  void attachWhereItStands(int fd) {
    attach(fd);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    origin_ = at < 0 ? 0 : at;
    const int flags = ::fcntl(fd, F_GETFL);
    appends_ = flags >= 0 && (flags & O_APPEND);
  }
  // Writes what is gathered, with `toDisk` waits until the device holds it
  // (fsync), and closes the descriptor; the first error of a write, the sync
  // or the close (an errno value), 0 when there was none. An error that the
  // device reports only when it writes the data back shows at the sync.
  int close(bool toDisk) {
    if (fd_ < 0) return error_;
    drain();
    if (toDisk && error_ == 0) {
      const int err = syncToDisk(fd_);
      if (err != 0 && !cannotSync(err)) error_ = err;
    }
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    setp(nullptr, nullptr);
    return error_;
  }
  // Closes without writing what is gathered.
  void drop() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    setp(nullptr, nullptr);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (fd_ < 0 || error_ != 0) return 0;
    if (n <= epptr() - pptr()) {
      std::memcpy(pptr(), s, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    if (!drain() || !writeAll(s, static_cast<std::size_t>(n))) return 0;
    return n;
  }
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override {
    if (!(which & std::ios::out) || !drain()) return pos_type(off_type(-1));
    if (appends_) {
      error_ = ESPIPE;
      return pos_type(off_type(-1));
    }
    const int whence = dir == std::ios::beg ? SEEK_SET : dir == std::ios::cur ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd_, static_cast<off_t>(off) + (dir == std::ios::beg ? origin_ : 0), whence);
    if (at < 0 || at < origin_) {
      error_ = at < 0 ? errno : EINVAL;
      return pos_type(off_type(-1));
    }
    return pos_type(static_cast<off_type>(at - origin_));
  }
  pos_type seekpos(pos_type pos, std::ios::openmode which) override {
    return seekoff(off_type(pos), std::ios::beg, which);
  }

 private:
  static constexpr std::size_t kSize = std::size_t(1) << 16;
  // Writes what is gathered; false after any error, now or before.
  bool drain() {
    if (fd_ < 0 || error_ != 0) return false;
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(space_.data(), space_.data() + space_.size());
    return writeAll(space_.data(), n);
  }
  bool writeAll(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t done = ::write(fd_, p, n);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        error_ = done < 0 ? errno : EIO;
        return false;
      }
      p += done;
      n -= static_cast<std::size_t>(done);
    }
    return true;
  }
  int fd_ = -1;
  int error_ = 0;
  off_t origin_ = 0;      // the file's position that counts as 0
  bool appends_ = false;  // every write goes to the end: no going back
  std::vector<char> space_;
};

namespace {

// Names that a test asked for, taken before random ones.
std::mutex testNamesLock;
std::vector<std::string> testNames;

// A short hidden name, the same length whatever the target's: a fixed prefix
// and ten random letters and digits (some 51 bits).
std::string temporaryName() {
  {
    std::lock_guard<std::mutex> hold(testNamesLock);
    if (!testNames.empty()) {
      std::string name = testNames.front();
      testNames.erase(testNames.begin());
      return name;
    }
  }
  static const std::uint64_t seed = [] {
    std::uint64_t s = static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(std::time(nullptr)) << 20;
    try {
      std::random_device device;
      s ^= std::uint64_t{device()} << 32 ^ device();
    } catch (const std::exception&) {
      // no random device: the process id and the time, O_EXCL does the rest
    }
    return s;
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);  // splitmix64
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = ".grainsim-";
  for (int k = 0; k < 10; ++k, z /= 36) name += digits[z % 36];
  return name;
}

// The folder part of a path with its slash ("a/b/" of "a/b/c"), "" for a bare name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens the folder `folder` ("" for `at` itself) as a place to work in
// (O_PATH: nothing is read from it, and only search rights are needed to
// reach it), relative to the folder `at` (AT_FDCWD for the working one).
// Links on the way are followed as the kernel follows them for a plain
// write. The descriptor, or -1 with errno set.
int openFolder(int at, const std::string& folder) {
  return ::openat(at, folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The signals whose default action ends the run (the fault signals SEGV, BUS,
// ILL and FPE aside, which say the program itself is broken, and SIGXFSZ,
// which the saves ignore): a run ended by one of them removes the temporary
// files of its saves in progress first.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP,   SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                              SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}

// The set of those signals, blocked while a temporary file is being made and
// while the handler runs.
const sigset_t& endingSignalSet() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    for (const int sig : endingSignals()) sigaddset(&s, sig);
    return s;
  }();
  return set;
}

// The temporary files of the saves in progress, so that a run ended by a
// signal removes them before it ends: each by its folder's descriptor and its
// short name, so that a folder renamed meanwhile is no matter. A slot is
// written by the thread that saves; the signal handler, which may run on any
// thread, reads a name only in a state that says it is complete and the file
// made.
enum SlotState : int {
  kFree,      // no file
  kNaming,    // taken by a save; the name is being written or names no file of the save's
  kMaking,    // the save's thread is in openat() (these signals blocked there)
  kMade,      // the name names the save's temporary file in the folder
  kRemoving,  // a signal handler removes the file; the run is ending
  kRemoved,   // a signal handler removed it
};
struct PendingFile {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");
constexpr int kPendingFiles = 8;  // a run saves one file at a time
PendingFile pendingFiles[kPendingFiles];

// Set by the signal handler before it looks at the slots: the run is ending
// and no save may make a new file. A save marks its slot before it reads this
// flag, the handler sets the flag before it reads the slots, all of it
// sequentially consistent: so either the save sees the flag and makes no
// file, or the handler sees the slot taken and waits for the file to remove it.
std::atomic<bool> runEnding{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");

// Removes the temporary files of the saves in progress (async-signal-safe).
// Signals on several threads at once run it on each; none returns (and so
// ends the run) before every file is removed.
void removePendingFiles() noexcept {
  for (auto& p : pendingFiles) {
    for (;;) {
      int state = p.state.load();
      // Another thread's openat(), or another handler's unlinkat(), ends soon.
      // It is never this thread's: the thread in openat() blocks these
      // signals, and a handler blocks them all while it runs.
      if (state == kMaking || state == kRemoving) continue;
      if (state == kMade) {
        if (!p.state.compare_exchange_strong(state, kRemoving, std::memory_order_acq_rel)) continue;
        ::unlinkat(p.folder, p.name, 0);
        p.state.store(kRemoved, std::memory_order_release);
      }
      break;
    }
  }
}

// Removes the temporary files, then ends the run as the signal would have
// ended it without a handler: the default action, raised again.
extern "C" void endWithSignal(int sig) {
  const int savedErrno = errno;
  runEnding.store(true);
  removePendingFiles();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, nullptr);
  ::raise(sig);  // delivered when the handler returns: the signal is blocked until then
  errno = savedErrno;
}

// Whether installSaveSignals made SIGXFSZ ignored (it was at its default):
// the commands the run starts get it back at its default (base/shellcommand.h).
std::atomic<bool> fileSizeSignalIgnored{false};

// The CPU-time limit the run was started with, where warnBeforeCpuKill
// lowered its soft value (set once, before any thread).
bool cpuLimitWasLowered = false;
struct rlimit cpuLimitAtStart {};

// A CPU-time limit whose soft and hard values are the same (`ulimit -t` sets
// both) ends the run by SIGKILL, which cannot be caught and leaves a save's
// temporary file behind: the soft value is set a second below the hard one,
// so that SIGXCPU comes first and the handler removes the file before the run
// ends. A limit of one second has no second to spare.
void warnBeforeCpuKill() {
  struct rlimit cpu {};
  if (::getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max == RLIM_INFINITY || cpu.rlim_cur != cpu.rlim_max ||
      cpu.rlim_max < 2)
    return;
  const struct rlimit started = cpu;
  cpu.rlim_cur = cpu.rlim_max - 1;
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return;
  cpuLimitAtStart = started;
  cpuLimitWasLowered = true;
}

}  // namespace

// Installs the handler for the signals that end a run by default; a signal the
// process ignores (started under nohup) or handles otherwise keeps its
// disposition. Outside a save the handler ends the run as the default does.
// SIGXFSZ, which by default kills a process that writes beyond its file-size
// limit (ulimit -f), is ignored instead: the write then fails with EFBIG and
// the save is an error of its block, with the old file kept.
void installSaveSignals() {
  static const bool installed = [] {
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      if (::sigaction(SIGXFSZ, &ignore, nullptr) == 0) fileSizeSignalIgnored.store(true);
    }
    for (const int sig : endingSignals()) {
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = endWithSignal;
      handler.sa_mask = endingSignalSet();
      handler.sa_flags = SA_RESTART;
      if (::sigaction(sig, &handler, nullptr) == 0 && sig == SIGXCPU) warnBeforeCpuKill();
    }
    return true;
  }();
  (void)installed;
}

namespace {

// A slot for a save's temporary file, -1 when every slot is taken (the file
// is then made unregistered).
int takeSlot() {
  for (int k = 0; k < kPendingFiles; ++k) {
    int state = kFree;
    if (pendingFiles[k].state.compare_exchange_strong(state, kNaming, std::memory_order_acq_rel)) return k;
  }
  return -1;
}

// Gives the slot back once its file is renamed or removed. When a signal
// handler is removing it, the run is ending: the thread waits for its end.
void releaseSlot(int slot) noexcept {
  if (slot < 0) return;
  int state = pendingFiles[slot].state.load(std::memory_order_acquire);
  while (state != kRemoving && state != kRemoved &&
         !pendingFiles[slot].state.compare_exchange_weak(state, kFree, std::memory_order_acq_rel)) {
  }
  if (state == kRemoving || state == kRemoved)
    for (;;) ::pause();
}

// openat(2) of a new file `name` in `folder`, registered in `slot` (when >= 0)
// as soon as it exists. When the run is ending by a signal, nothing is made:
// -1 with EINTR.
int makeRegistered(int folder, const std::string& name, mode_t mode, int slot) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  if (slot < 0 || name.size() > NAME_MAX) {
    if (runEnding.load()) {
      errno = EINTR;
      return -1;
    }
    return ::openat(folder, name.c_str(), kFlags, mode);
  }
  PendingFile& p = pendingFiles[slot];
  p.folder = folder;
  std::memcpy(p.name, name.c_str(), name.size() + 1);
  // Blocked here, the signals go to another thread. Its handler, if it has
  // not yet passed this slot, sees it marked and waits for the open to end;
  // if it has, it set runEnding first, and the mark is made before the flag
  // is read: so no file is made that the handler does not know of.
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &endingSignalSet(), &before);
  p.state.store(kMaking);
  const bool stopped = runEnding.load();
  const int fd = stopped ? -1 : ::openat(folder, name.c_str(), kFlags, mode);
  const int err = stopped ? EINTR : errno;
  p.state.store(fd >= 0 ? kMade : kNaming);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return fd;
}

// Runs `step`, a few system calls that give a save's temporary file (the one
// registered in `slot`, -1 for none) the target's name, with the signals that
// end the run blocked on this thread and the slot marked busy (kMaking), so
// that a signal handler on another thread waits for the step to end before it
// removes the temporary name: for a moment that name may hold another file
// (the one an exchange brought out), which the handler must never remove.
// `step` returns whether the temporary name still holds the save's file.
template <typename Step>
void asOneStep(int slot, Step step) {
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &endingSignalSet(), &before);
  int state = kMade;
  const bool held = slot >= 0 && pendingFiles[slot].state.compare_exchange_strong(state, kMaking);
  if (slot >= 0 && !held && (state == kRemoving || state == kRemoved)) {
    // A handler removes the file: the run is ending.
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (;;) ::pause();
  }
  const bool stillThere = step();
  if (held) pendingFiles[slot].state.store(stillThere ? kMade : kNaming);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Makes a new file under a temporary name in `folder` with `mode` (less the
// umask, or as the folder's default ACL says); its descriptor, or -1 with
// `err` set. A name already there is never used: another one is tried.
// `slot` is where it is registered, -1 for none.
int makeTemporary(int folder, mode_t mode, std::string& temp, int& slot, int& err) {
  slot = takeSlot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryName();
    const int fd = makeRegistered(folder, temp, mode, slot);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  err = errno;
  temp.clear();
  releaseSlot(slot);
  slot = -1;
  return -1;
}

// Whether a new file failed because the folder refuses one, though the file
// in it may be written: a folder the process may not write (EACCES, EPERM) or
// a read-only file system with the file mounted writable from elsewhere
// (EROFS). Such a file is written in place, as a plain write writes it. Every
// other failure (no space or inode left, a quota used up, a failing device,
// too many open files, no memory) is the save's error: the in-place write
// would meet it too, or fail halfway and lose the old file.
bool folderRefusesNewFile(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Whether the folder open on `folder` (O_PATH) lets files be made in it but
// neither renamed nor removed (chattr +a, FS_APPEND_FL): a temporary file
// there could not take the target's name, nor go when the save fails. A
// folder whose flags cannot be read (a file system without them) is taken as
// an ordinary one.
bool appendOnlyFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A folder the process may write but not read: statx tells the same
    // without opening it, where the file system reports the flag.
    struct statx st {};
    return ::statx(folder, "", AT_EMPTY_PATH, 0, &st) == 0 && (st.stx_attributes_mask & STATX_ATTR_APPEND) &&
           (st.stx_attributes & STATX_ATTR_APPEND);
  }
  int flags = 0;
  const bool appendOnly = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
  ::close(fd);
  return appendOnly;
}

// The id that a user namespace shows for an owner (`file` overflowuid) or a
// group (overflowgid) that is not mapped into it: 65534 unless the system
// says otherwise.
unsigned overflowId(const char* file) {
  unsigned id = 65534;
  if (std::FILE* in = std::fopen(file, "re")) {
    if (std::fscanf(in, "%u", &id) != 1) id = 65534;
    std::fclose(in);
  }
  return id;
}

// Whether the process's `file` (/proc/self/uid_map or gid_map) maps every id
// as itself, "0 0 4294967295": the first user namespace, where no id is shown
// as the overflow id for want of a mapping. A map that cannot be read counts
// as a namespace's: an old file of the overflow id is then written in place,
// which never gives it away.
bool everyIdMapped(const char* file) {
  std::FILE* in = std::fopen(file, "re");
  if (in == nullptr) return false;
  unsigned long inside = 1, outside = 1, count = 0;
  const bool whole = std::fscanf(in, "%lu %lu %lu", &inside, &outside, &count) == 3 && inside == 0 && outside == 0 &&
                     count == 4294967295ul;
  int more = 0;
  const bool alone = std::fscanf(in, " %d", &more) == EOF;
  std::fclose(in);
  return whole && alone;
}

// Whether a failure to read or set an extended attribute or a flag says that
// the system lacks the room or the means (no space, a quota used up, a
// failing device, no memory): the save fails. Any other failure (an attribute
// the process may not read or set, such as a user.* one of a file it may not
// read, or a security.* one for an ordinary user) means the old file's
// attributes cannot all be given to a new one: the file is written in place.
bool attributeFailureIsError(int err) { return err == ENOSPC || err == EDQUOT || err == EIO || err == ENOMEM; }

// Whether a file system has no extended attributes or no file flags at all
// (nothing of the kind to keep).
bool noSuchThingHere(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOTTY || err == ENOSYS; }

// Whether fchown failed because the process may not give that owner or
// group (EPERM: another user for an ordinary user, a group it is not in), or
// because the id is not mapped into the user namespace the process runs in
// (EINVAL), so that no new file can have it.
bool cannotGive(int err) { return err == EPERM || err == EINVAL; }

// The old file cannot be replaced by a new one (the folder refuses a new
// file, or the new one could not have the old one's owner, group, ACL, other
// attributes or flags): it is written in place instead.
constexpr int kWriteInPlace = -1;

// Gives the new file the owner, group and mode of the one it replaces, and no
// ACL of its folder's: 0, the errno of a failure, or kWriteInPlace when the process cannot give the new file
// the old one's owner or group. In a user namespace (a rootless container) an
// owner or group that is not mapped there shows as the overflow id; where the
// namespace maps that id too, fchown to it would succeed and hand the file to
// whoever has it outside, and the two cannot be told apart from inside: an
// old file showing the overflow id is not replaced there.
int keepOwnerAndMode(int fd, const struct stat& old) {
  static const uid_t overflowUid = overflowId("/proc/sys/kernel/overflowuid");
  static const gid_t overflowGid = overflowId("/proc/sys/kernel/overflowgid");
  static const bool everyUidMapped = everyIdMapped("/proc/self/uid_map");
  static const bool everyGidMapped = everyIdMapped("/proc/self/gid_map");
  if ((old.st_uid == overflowUid && !everyUidMapped) || (old.st_gid == overflowGid && !everyGidMapped))
    return kWriteInPlace;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if (now.st_uid != old.st_uid && ::fchown(fd, old.st_uid, gid_t(-1)) != 0)
    return cannotGive(errno) ? kWriteInPlace : errno;
  if (now.st_gid != old.st_gid && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
    return cannotGive(errno) ? kWriteInPlace : errno;
  // The access ACL the new file took from its folder's default ACL is not the
  // old file's: a plain write leaves the old file's own access (its ACL comes
  // with its attributes, none where it had none).
  if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && attributeFailureIsError(errno))
    return errno;
  // After fchown, which may clear the set-id bits, and with no ACL whose mask
  // the group bits would set instead.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  return 0;
}

// The value of one of the list's sizes, read again when it grows meanwhile:
// `read(nullptr, 0)` gives the size, `read(data, size)` the content.
template <typename Read>
ssize_t readGrowing(std::vector<char>& into, Read read) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size <= 0) return size;
    into.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(into.data(), into.size());
    if (got >= 0 || errno != ERANGE) return got;
  }
}

// The failure of reading or giving an attribute or a flag, as the save takes
// it: the errno of one that is the save's (see attributeFailureIsError), or
// kWriteInPlace.
int attributeFailure(int err) { return attributeFailureIsError(err) ? err : kWriteInPlace; }

// The failure of reading one of the old file's attributes or its flags, as
// the save takes it: where the process may not read it (EACCES, EPERM), or
// the file system has no such thing for it, kWriteInPlace; any other failure
// (a failing device, no memory) is the save's error, and the old file is
// kept as it is rather than written in place, where a failure halfway would
// lose it.
int readFailure(int err) { return err == EACCES || err == EPERM || noSuchThingHere(err) ? kWriteInPlace : err; }

// Gives the new file `to` the extended attributes of the old one `from`
// (user.* notes, ACLs as system.posix_acl_access, SELinux labels), after its
// mode, as a plain write keeps them on the file it overwrites: 0, the errno
// of a failure that is the save's, or kWriteInPlace where one of them cannot
// be read (a user.* attribute of a file the user may write but not read) or
// given (a security.* one for an ordinary user; an ACL that names a user or
// group not mapped into the process's user namespace, which reads with the id
// -1 and gives EINVAL): left out, it would be lost, or take a user's rights
// away. The attributes an ordinary user cannot even list (trusted.*) are not
// seen.
int copyAttributes(int from, int to) {
  try {
    std::vector<char> names;
    const ssize_t listed =
        readGrowing(names, [&](char* data, std::size_t size) { return ::flistxattr(from, data, size); });
    if (listed < 0) return noSuchThingHere(errno) ? 0 : readFailure(errno);
    std::vector<char> value;
    std::vector<char> present;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      const ssize_t size =
          readGrowing(value, [&](char* data, std::size_t room) { return ::fgetxattr(from, name, data, room); });
      if (size < 0) {
        if (errno == ENODATA) continue;  // gone meanwhile
        return readFailure(errno);
      }
      // One the new file has already (a label given by the system) is not set again.
      const ssize_t has =
          readGrowing(present, [&](char* data, std::size_t room) { return ::fgetxattr(to, name, data, room); });
      if (has == size && std::memcmp(present.data(), value.data(), static_cast<std::size_t>(size)) == 0) continue;
      if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return attributeFailure(errno);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// The inode flags a file's owner may set that a save keeps (chattr's s u c S
// d A j t C m): those that say how the file is kept, not what may be done to
// it (append-only and immutable files cannot be opened for writing at all).
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                           FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// Gives the new, still empty file `to` the kept flags of the old one `from`
// (and drops those it took from its folder that the old file had not), as a
// plain write leaves them on the file it overwrites: 0, the errno of a
// failure that is the save's (see readFailure), or kWriteInPlace where the
// process may not read them or cannot give them (a flag that needs a
// capability the process lacks). A file system without such flags has none
// to keep.
int copyFlags(int from, int to) {
  int old = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0) return noSuchThingHere(errno) ? 0 : readFailure(errno);
  int now = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0) return (old & kKeptFlags) == 0 ? 0 : attributeFailure(errno);
  const int wanted = (now & ~kKeptFlags) | (old & kKeptFlags);
  if (wanted == now) return 0;
  if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0) return attributeFailure(errno);
  // A file system may take a flag it does not keep without a word.
  int given = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &given) != 0 || (given & kKeptFlags) != (wanted & kKeptFlags)) return kWriteInPlace;
  return 0;
}

// How many folders the saves have synced, for tests.
std::atomic<unsigned> foldersSynced{0};

// Makes the folder's new entries (a file renamed into it, or made under its
// own name) reach the disk; a folder that cannot be opened for reading or
// synced is left as the system keeps it.
void syncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) == 0) foldersSynced.fetch_add(1);
  ::close(fd);
}

// Writes the complete file `from` (a name in `folder`) into the file open on
// `to` in place (truncated, written, synced; each step checked), for a target
// that cannot be renamed over (a file bind-mounted on its name): 0, or the
// errno of the failure.
int copyInto(int folder, const std::string& from, int to) {
  std::vector<char> block;
  try {
    block.resize(std::size_t(1) << 16);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const int in = ::openat(folder, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  int err = ::ftruncate(to, 0) == 0 && ::lseek(to, 0, SEEK_SET) == 0 ? 0 : errno;
  while (err == 0) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t put = ::write(to, block.data() + done, static_cast<std::size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) err = put < 0 ? errno : EIO;
      else done += put;
    }
  }
  if (err == 0) {
    const int synced = syncToDisk(to);
    if (synced != 0 && !cannotSync(synced)) err = synced;
  }
  ::close(in);
  return err;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The number that `text` is whole, -1 where it is none (or too large).
int descriptorNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(text);
}

// The descriptor of the run's own that `path` names, as the system's links
// and its own folder of descriptors name them: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N and
// /proc/PID/fd/N of this process; -1 for any other path.
int ownDescriptorNamed(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"), std::string("/proc/thread-self/fd/"), self})
    if (path.compare(0, folder.size(), folder) == 0) return descriptorNumber(path.substr(folder.size()));
  return -1;
}

// Whether the folder open on `folder` lies on /proc, whose links (a
// process's descriptors, its working folder, its program) name no path that
// could be followed as text ("pipe:[…]", "/tmp/f (deleted)"): only the
// kernel's open reaches their files.
bool onProc(int folder) {
  struct statfs system {};
  return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Whether the folder open on `folder` is a folder of the process's own
// descriptors, however it was reached: /proc/self/fd (/proc/PID/fd) or the
// fd folder of any of its threads (/proc/PID/task/TID/fd, /proc/thread-self/fd),
// which all hold the same descriptors.
bool isOwnDescriptorFolder(int folder) {
  struct stat here {};
  if (!onProc(folder) || ::fstat(folder, &here) != 0) return false;
  struct stat own {};
  if (::stat("/proc/self/fd", &own) == 0 && sameFile(here, own)) return true;
  // A thread's: the folder is the "fd" of a folder in /proc/self/task.
  const int thread = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (thread < 0) return false;
  struct stat fds {};
  struct stat tasks {};
  const bool ownThread = ::fstatat(thread, "fd", &fds, 0) == 0 && sameFile(here, fds) &&
                         ::fstatat(thread, "..", &tasks, 0) == 0 && ::stat("/proc/self/task", &own) == 0 &&
                         sameFile(tasks, own);
  ::close(thread);
  return ownThread;
}

// What a save reached of its target: the folder that holds the file and the
// file's name there, and the file opened for writing (none for a new name).
struct Reached {
  int folder = -1;        // the folder, O_PATH
  std::string name;       // the file's name in it
  std::string shown;      // the folder as the path or the last link named it ("" for the working folder)
  int fd = -1;            // the file, open for writing; -1 for a new name
  struct stat st {};      // its status
  int descriptor = -1;    // the run's own descriptor that the target names, or -1
  bool procLink = false;  // the name is a link on /proc: the file is the one the kernel's open reached through it
  void close() noexcept {
    if (fd >= 0) ::close(fd);
    if (folder >= 0) ::close(folder);
    fd = folder = -1;
  }
};

// How often a target that changes while it is looked at is looked at again
// before the save gives up (another process renames links or files there
// without a pause).
constexpr int kAttempts = 16;
// How many links a path may lead through, as the kernel counts them.
constexpr int kLinks = 40;

// Follows the links that `file.name` in `file.folder` leads through, by
// reading them (readlinkat, which needs no /proc), to the name that holds no
// link: `file` then names it, with `seen` its status (st_nlink 0 where the
// name is free); or to a link on /proc (file.procLink), which is not read; or
// to the descriptor of the run's own that it names. 0, or the errno of a
// failure (as the open of a plain write would meet it).
int followLinks(Reached& file, struct stat& seen) {
  for (int hop = 0; hop <= kLinks; ++hop) {
    if (const int own = descriptorNumber(file.name); own >= 0 && isOwnDescriptorFolder(file.folder)) {
      file.descriptor = own;
      return 0;
    }
    if (::fstatat(file.folder, file.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      seen = {};
      // No file can be made in a folder of /proc (a closed descriptor's).
      return onProc(file.folder) ? ENOENT : 0;
    }
    if (!S_ISLNK(seen.st_mode)) return 0;
    if (onProc(file.folder)) {
      file.procLink = true;
      return 0;
    }
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlinkat(file.folder, file.name.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= text.size()) return ENAMETOOLONG;
    const std::string link(text.data(), static_cast<std::size_t>(n));
    if (const int own = ownDescriptorNamed(link); own >= 0) {
      file.descriptor = own;
      return 0;
    }
    file.name = fileName(link);
    if (file.name.empty() || file.name == "." || file.name == "..") return EISDIR;
    const int next = openFolder(link[0] == '/' ? AT_FDCWD : file.folder, folderOf(link));
    if (next < 0) return errno;
    ::close(file.folder);
    file.folder = next;
    file.shown = link[0] == '/' ? folderOf(link) : file.shown + folderOf(link);
  }
  return ELOOP;
}

// Whether the kernel, opening `name` in `folder` as a plain write would
// (links followed as it allows), reaches the file of the run's descriptor
// `descriptor`; `err` is the errno of an open it refuses (EACCES for a link
// it may not follow, ENOENT where the descriptor is not open), else 0.
bool sameOpenedAs(int folder, const std::string& name, int descriptor, int& err) {
  const int reached = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
  err = reached < 0 ? errno : 0;
  if (reached < 0) return false;
  struct stat there {};
  struct stat own {};
  const bool same = ::fstat(reached, &there) == 0 && ::fstat(descriptor, &own) == 0 && sameFile(there, own);
  ::close(reached);
  return same;
}

// Opens `name` in `folder` for writing as a plain write opens an existing
// file (O_CREAT, so that fs.protected_regular and fs.protected_fifos judge it
// in a sticky folder), without truncating it. O_NONBLOCK keeps the open from
// waiting; where it would wait (a named pipe that no process reads yet,
// ENXIO; a file another process holds a lease on, EWOULDBLOCK, whose holder
// the open has now asked to give it back), the same open is made again
// without it and waits, as a plain write waits.
int openExisting(int folder, const std::string& name) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  const int fd = ::openat(folder, name.c_str(), kFlags | O_NONBLOCK, 0666);
  if (fd >= 0 || (errno != ENXIO && errno != EWOULDBLOCK)) return fd;
  return ::openat(folder, name.c_str(), kFlags, 0666);
}

// Reaches `target` as a plain write (`echo x > target`) of the same user
// would, and lets the kernel judge every step by the rules it has (the
// permissions, and in a sticky folder fs.protected_symlinks,
// fs.protected_regular and fs.protected_fifos as the system has them set), so
// that nothing of them is copied here; but it makes nothing and truncates
// nothing. The target's folder is opened once, and every later step is taken
// relative to it. An open for writing without O_CREAT follows the links as
// the kernel allows (a refused link gives EACCES) and tells whether a file is
// there (ENOENT where not); only a file that is there is opened again with
// O_CREAT (see openExisting), so that the rules for files and pipes judge it,
// and a new name is not made before the commit. The links are read again
// here (see followLinks) to find the folder and the name of the file the
// kernel opened, checked to be the same file; a target that changes meanwhile
// is reached again. 0, or the errno of the refusal.
int reach(const std::string& target, Reached& file) {
  int err = EAGAIN;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    file.close();
    file.descriptor = -1;
    file.procLink = false;
    file.shown = folderOf(target);
    file.name = fileName(target);
    if (const int own = ownDescriptorNamed(target); own >= 0) {
      file.descriptor = own;
      return 0;
    }
    file.folder = openFolder(AT_FDCWD, file.shown);
    if (file.folder < 0) return errno;
    const int folder = ::fcntl(file.folder, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return errno;
    const std::string name = file.name;
    struct stat seen {};
    err = followLinks(file, seen);
    if (err != 0 || file.descriptor >= 0) {
      // Reached through a link or a folder, the run's own descriptor is
      // written only where a plain write could follow that way: the kernel
      // opens the target as given (O_PATH, which opens nothing for writing
      // and reaches a pipe's or a socket's file too) and must reach the
      // descriptor's file; a link it refuses to follow gives EACCES.
      if (err == 0 && !sameOpenedAs(folder, name, file.descriptor, err)) file.descriptor = -1;
      ::close(folder);
      if (err != 0 || file.descriptor >= 0) return err;
      err = EAGAIN;
      continue;  // the name led elsewhere meanwhile
    }
    // Judged by the kernel through the name as given, links and all.
    struct stat first {};
    bool found = false;  // the open without O_CREAT found a file
    int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      found = ::fstat(fd, &first) == 0;
      if (!found || S_ISREG(first.st_mode) || S_ISFIFO(first.st_mode)) {
        const int again = openExisting(folder, name);
        ::close(fd);
        fd = again;
      }
    } else if (errno == ENXIO || errno == EWOULDBLOCK) {
      fd = openExisting(folder, name);
    }
    err = fd < 0 ? errno : 0;
    ::close(folder);
    if (fd < 0) {
      if (err != ENOENT) return err;
      if (seen.st_nlink == 0) return 0;  // a free name: made at the commit
      continue;                          // the file went meanwhile
    }
    file.fd = fd;
    if (::fstat(fd, &file.st) != 0) return errno;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    if (file.procLink || (seen.st_nlink != 0 && sameFile(seen, file.st))) return 0;
    // The name led elsewhere when it was read than when it was opened. A file
    // that the open with O_CREAT made (the one there went in between) is
    // removed again where it is certainly the save's: neither the file read
    // nor the one first opened, empty, of this user, and still under the name.
    const bool known = (found && sameFile(first, file.st)) || (seen.st_nlink != 0 && sameFile(seen, file.st));
    struct stat now {};
    if (!known && S_ISREG(file.st.st_mode) && file.st.st_size == 0 && file.st.st_uid == ::geteuid() &&
        ::fstatat(file.folder, file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, file.st))
      ::unlinkat(file.folder, file.name.c_str(), 0);
  }
  file.close();
  return err != 0 ? err : EAGAIN;
}

// Gives the complete temporary file `temp` in `folder` the free name `name`
// there: never over a file another process put under it during the save
// (EEXIST). renameat2 with RENAME_NOREPLACE does it in one step; where that
// is refused (a file system without it, EINVAL; an old kernel, ENOSYS; a
// system call filter, EPERM), a hard link of the complete file takes the name
// and the temporary name goes. Only a file system without hard links is given
// the name by a plain rename, after a look that it is still free.
int giveFreeName(int folder, const std::string& temp, const std::string& name) {
  if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EPERM) return errno;
  if (::linkat(folder, temp.c_str(), folder, name.c_str(), 0) == 0) {
    ::unlinkat(folder, temp.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP) return errno;
  struct stat there {};
  if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
}

// The way a save takes with the file it reached: directly into a descriptor of
// the run's own, a device or a pipe; a replacement for a regular file, except
// for one with several links (each name must see the new content), one in
// an append-only folder (chattr +a: a temporary file there could be made but
// neither renamed nor removed) and one reached through a link on /proc,
// written in place; a new file made whole and given its name at the commit,
// except in an append-only folder, where it is made under its own name. A replacement that the folder, the file's owner
// or its attributes turn down later (see AtomicFile::startReplacement) is written in place too. What a plain write may
// not reach, reach() has refused already.
AtomicFile::Way wayOf(const Reached& file) {
  using Way = AtomicFile::Way;
  if (file.descriptor >= 0) return Way::direct;
  if (file.fd < 0) return appendOnlyFolder(file.folder) ? Way::createHere : Way::create;
  if (!S_ISREG(file.st.st_mode)) return Way::direct;
  // Reached through a link on /proc (another process's descriptor, a file
  // that may have no name left): no name to put a new file under.
  if (file.procLink) return Way::inPlace;
  if (file.st.st_nlink != 1 || appendOnlyFolder(file.folder)) return Way::inPlace;
  return Way::replace;
}

}  // namespace

bool savesIgnoreFileSizeSignal() { return fileSizeSignalIgnored.load(); }

bool cpuLimitLowered(struct rlimit& started) {
  if (cpuLimitWasLowered) started = cpuLimitAtStart;
  return cpuLimitWasLowered;
}

bool appendOnlyFolderOf(const std::string& path) {
  const int folder = openFolder(AT_FDCWD, folderOf(path));
  if (folder < 0) return false;
  const bool appendOnly = appendOnlyFolder(folder);
  ::close(folder);
  return appendOnly;
}

namespace detail {
void nextSyncFails(int err) { nextSyncError.store(err); }

void atNextCommit(std::function<void()> step) {
  std::lock_guard<std::mutex> hold(commitStepLock);
  commitStep = std::move(step);
}

unsigned folderSyncs() { return foldersSynced.load(); }

void nextTemporaryNames(std::vector<std::string> names) {
  std::lock_guard<std::mutex> hold(testNamesLock);
  testNames = std::move(names);
}
}  // namespace detail

AtomicFile::AtomicFile() : std::ostream(nullptr), buffer_(std::make_unique<Buffer>()) { rdbuf(buffer_.get()); }

AtomicFile::AtomicFile(const std::string& target, std::ios::openmode mode) : AtomicFile() { open(target, mode); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : std::ostream(std::move(other)),
      buffer_(std::move(other.buffer_)),
      way_(other.way_),
      folder_(other.folder_),
      name_(std::move(other.name_)),
      shown_(std::move(other.shown_)),
      old_(other.old_),
      temp_(std::move(other.temp_)),
      slot_(other.slot_),
      reason_(std::move(other.reason_)) {
  set_rdbuf(buffer_.get());
  other.folder_ = -1;
  other.old_ = -1;
  other.temp_.clear();
  other.slot_ = -1;
  other.rdbuf(nullptr);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::is_open() const { return buffer_ && buffer_->isOpen(); }

int AtomicFile::removeTemporary() noexcept {
  int left = 0;
  if (!temp_.empty() && ::unlinkat(folder_, temp_.c_str(), 0) != 0 && errno != ENOENT) left = errno;
  if (left == 0) {
    temp_.clear();
    releaseSlot(slot_);
    slot_ = -1;
  }
  return left;
}

void AtomicFile::discard() noexcept {
  if (buffer_) buffer_->drop();
  removeTemporary();
  temp_.clear();
  // The slot names its file by the folder's descriptor: given back before the
  // descriptor is closed, so that a signal never removes a name in a folder
  // that another open got the same number.
  releaseSlot(slot_);
  slot_ = -1;
  if (old_ >= 0) ::close(old_);
  if (folder_ >= 0) ::close(folder_);
  old_ = folder_ = -1;
}

void AtomicFile::giveUp(std::string reason) {
  if (buffer_) buffer_->drop();
  // A folder that lets files be made but not removed (chattr +a): the
  // temporary file stays, and the message says where.
  if (const int left = removeTemporary(); left != 0) {
    if (!reason.empty()) reason += "; ";
    reason += "the temporary file " + shown_ + temp_ + " could not be removed: " + std::strerror(left);
  }
  discard();
  reason_ = std::move(reason);
  setstate(std::ios::failbit);
}

void AtomicFile::refuse(int err) { giveUp(std::strerror(err)); }

void AtomicFile::open(const std::string& target, std::ios::openmode) {
  discard();
  clear();
  reason_.clear();
  shown_.clear();
  if (!buffer_) {
    setstate(std::ios::badbit);
    return;
  }
  if (target.empty()) return refuse(ENOENT);
  if (fileName(target).empty()) return refuse(EISDIR);
  installSaveSignals();
  Reached file;
  if (const int err = reach(target, file); err != 0) {
    file.close();
    return refuse(err);
  }
  way_ = wayOf(file);
  if (file.descriptor >= 0) {
    file.close();
    return startOnDescriptor(file.descriptor);
  }
  // The folder is the save's from now on: every later step is taken in it.
  folder_ = file.folder;
  name_ = file.name;
  shown_ = file.shown;
  file.folder = -1;
  int fd = file.fd;
  switch (way_) {
    case Way::direct: return buffer_->attach(fd);
    case Way::create:
      if (const int err = startNewFile(); err != 0) return refuse(err);
      return;
    case Way::createHere:
      fd = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) return refuse(errno);
      return buffer_->attach(fd);
    case Way::replace: {
      const int started = startReplacement(fd, file.st);
      if (started == 0) {
        old_ = fd;
        return;
      }
      if (started != kWriteInPlace || !temp_.empty()) {  // a temporary file that could not be removed: named
        ::close(fd);
        return started == kWriteInPlace ? giveUp("") : refuse(started);
      }
      way_ = Way::inPlace;
      break;
    }
    case Way::inPlace: break;
  }
  // In place, as a plain write writes (see wayOf and startReplacement).
  if (::ftruncate(fd, 0) != 0) {
    const int failed = errno;
    ::close(fd);
    return refuse(failed);
  }
  buffer_->attach(fd);
}

void AtomicFile::startOnDescriptor(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) return refuse(ENOENT);  // not open: the name leads nowhere, as for a plain write
  if ((flags & O_ACCMODE) == O_RDONLY) return refuse(EBADF);
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return refuse(errno);
  // What the run printed before the save comes before the file, and the file
  // begins on a line of its own (the progress display leaves its line open).
  struct stat st {};
  struct stat output {};
  if (::fstat(fd, &st) != 0) {
    const int failed = errno;
    ::close(fd);
    return refuse(failed);
  }
  if (::fstat(STDOUT_FILENO, &output) == 0 && sameFile(st, output)) consoleout::endLine();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // A regular file that the descriptor writes where it stands (not at its
  // end) keeps nothing of its older content after the saved one, as a plain
  // write, which truncates, keeps nothing of it: it ends where it stands.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (S_ISREG(st.st_mode) && !(flags & O_APPEND) && at >= 0 && ::fstat(fd, &st) == 0 && st.st_size > at &&
      ::ftruncate(fd, at) != 0) {
    const int failed = errno;
    ::close(fd);
    return refuse(failed);
  }
  buffer_->attachWhereItStands(fd);
}

int AtomicFile::startNewFile() {
  // With the mode and the default ACL that a plain write gives a new file.
  int err = 0;
  const int fd = makeTemporary(folder_, 0666, temp_, slot_, err);
  if (fd < 0) return err;
  buffer_->attach(fd);
  return 0;
}

int AtomicFile::startReplacement(int fd, const struct stat& old) {
  // Made private (0600) until it has the old file's owner, mode and ACL.
  int err = 0;
  const int tempFd = makeTemporary(folder_, 0600, temp_, slot_, err);
  if (tempFd < 0) return folderRefusesNewFile(err) ? kWriteInPlace : err;
  int kept = keepOwnerAndMode(tempFd, old);
  if (kept == 0) kept = copyAttributes(fd, tempFd);
  if (kept == 0) kept = copyFlags(fd, tempFd);
  if (kept == 0) {
    buffer_->attach(tempFd);
    return 0;
  }
  ::close(tempFd);
  if (kept == kWriteInPlace) removeTemporary();  // where it stays, temp_ names it
  return kept;
}

bool AtomicFile::replaceOld() {
  struct stat opened {};  // the file the save opened, which alone may be removed
  if (::fstat(old_, &opened) != 0) {
    refuse(errno);
    return false;
  }
  int err = 0;             // the errno of a step that failed
  bool otherFile = false;  // another file than the one opened held the name
  int unremoved = 0;       // the errno of a failed look at, or removal of, what held the name
  bool putBack = true;     // what held the name has it again
  asOneStep(slot_, [&] {
    runCommitStep();
    // Exchanged, the name holds the new file at once, and the temporary name
    // whatever the name held: removed only where it is the file opened.
    // Another file, or one that cannot be removed (a failing device), goes
    // back under the name.
    if (::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat out {};
      if (::fstatat(folder_, temp_.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) unremoved = errno;
      else if (!sameFile(out, opened)) otherFile = true;
      else if (::unlinkat(folder_, temp_.c_str(), 0) == 0) return false;
      else unremoved = errno;
      putBack = ::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0;
      return putBack;
    }
    err = errno;
    // A file system without the exchange (EINVAL), an old kernel (ENOSYS), a
    // system call filter (EPERM): the name is looked at, then renamed over;
    // a file moved onto it between the two is replaced.
    if (err != EINVAL && err != ENOSYS && err != EPERM) return true;
    struct stat there {};
    if (::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno;
      return true;
    }
    if (!sameFile(there, opened)) {
      err = 0;
      otherFile = true;
      return true;
    }
    err = ::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) == 0 ? 0 : errno;
    return err != 0;
  });
  if (!putBack) {
    // The exchange could not be undone: the new file holds the name, and the
    // file that held it stands under the temporary one, which is not removed.
    const std::string stands = shown_ + temp_;
    temp_.clear();
    releaseSlot(slot_);
    slot_ = -1;
    giveUp(otherFile ? "another file took its name during the save and now stands as " + stands
                     : std::string(std::strerror(unremoved)) + "; the file it replaced now stands as " + stands);
    return false;
  }
  if (otherFile) {
    giveUp("another file took its name during the save and was left as it is");
    return false;
  }
  if (unremoved != 0) {
    refuse(unremoved);
    return false;
  }
  struct stat there {};
  if (err == ENOENT && ::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    giveUp("it was moved or removed during the save");
    return false;
  }
  if (err == EBUSY || err == EXDEV) {
    // A file mounted on the target's name (a single file bind-mounted into a
    // container) cannot be replaced: the complete content is written into it.
    if (const int copied = copyInto(folder_, temp_, old_); copied != 0) {
      refuse(copied);
      return false;
    }
    if (removeTemporary() != 0) {
      giveUp("");
      return false;
    }
    return true;
  }
  if (err != 0) {
    refuse(err);
    return false;
  }
  return true;
}

bool AtomicFile::commit() {
  if (!is_open()) {
    discard();
    setstate(std::ios::failbit);
    return false;
  }
  // On the disk before it takes the target's name: otherwise a crash soon
  // after could leave the name on an empty file, and a device's late error
  // would pass unseen.
  const int err = buffer_->close(way_ != Way::direct);
  if (err != 0) {
    refuse(err);
    return false;
  }
  if (fail()) {  // failed by its user or a formatting error: no system reason
    giveUp("");
    return false;
  }
  if (way_ == Way::replace) {
    if (!replaceOld()) return false;
  } else if (way_ == Way::create) {
    int named = 0;
    asOneStep(slot_, [&] {
      named = giveFreeName(folder_, temp_, name_);
      return named != 0;
    });
    if (named != 0) {
      refuse(named);
      return false;
    }
  }
  // The temporary file has the name now (or there was none).
  temp_.clear();
  releaseSlot(slot_);
  slot_ = -1;
  // A new name reaches the disk too: the folder is synced after it.
  if (way_ == Way::replace || way_ == Way::create || way_ == Way::createHere) syncFolder(folder_);
  discard();
  return true;
}

}  // namespace filetext
