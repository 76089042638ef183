// The save of a result file: the target opened as a plain write opens it,
// the way the save then takes, the temporary file beside the target and its
// name, and the signal handler that removes it when the run ends during the
// save.
#include "base/atomicfile.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <random>
#include <streambuf>
#include <vector>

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

// Syncs the file to the disk: 0, or the errno of the failure.
int syncToDisk(int fd) {
  if (const int err = nextSyncError.exchange(0); err != 0) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

// The stream buffer over a file descriptor: gathers what is written, writes it
// with write() (all of it, again after a signal) and remembers the first error.
class AtomicFile::Buffer : public std::streambuf {
 public:
  bool isOpen() const { return fd_ >= 0; }
  void attach(int fd) {
    fd_ = fd;
    error_ = 0;
    space_.resize(kSize);
    setp(space_.data(), space_.data() + space_.size());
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
    const int whence = dir == std::ios::beg ? SEEK_SET : dir == std::ios::cur ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
    if (at < 0) {
      error_ = errno;
      return pos_type(off_type(-1));
    }
    return pos_type(static_cast<off_type>(at));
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

// The temporary files of the saves in progress, so that a run ended by
// SIGINT, SIGTERM or SIGHUP removes them before it ends. A slot is written by
// the thread that saves; the signal handler, which may run on any thread,
// reads a path only in a state that says it is complete and the file made.
enum SlotState : int {
  kFree,      // no file
  kNaming,    // taken by a save; the path is being written or names no file of the save's
  kMaking,    // the save's thread is in open() (these signals blocked there)
  kMade,      // the path names the save's temporary file
  kRemoving,  // a signal handler removes the file; the run is ending
  kRemoved,   // a signal handler removed it
};
struct PendingFile {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");
constexpr int kPendingFiles = 8;  // a run saves one file at a time
PendingFile pendingFiles[kPendingFiles];
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
      // Another thread's open(), or another handler's unlink(), ends soon. It
      // is never this thread's: the thread in open() blocks these signals,
      // and a handler blocks them all while it runs.
      if (state == kMaking || state == kRemoving) continue;
      if (state == kMade) {
        if (!p.state.compare_exchange_strong(state, kRemoving, std::memory_order_acq_rel)) continue;
        ::unlink(p.path);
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
    for (const int sig : kEndingSignals) {
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = endWithSignal;
      sigemptyset(&handler.sa_mask);
      for (const int other : kEndingSignals) sigaddset(&handler.sa_mask, other);
      handler.sa_flags = SA_RESTART;
      ::sigaction(sig, &handler, nullptr);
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

// open(2) of a new file, registered in `slot` (when >= 0) as soon as it exists.
// When the run is ending by a signal, nothing is made: -1 with EINTR.
int openRegistered(const std::string& path, mode_t mode, int slot) {
  if (slot < 0 || path.size() >= PATH_MAX) {
    if (runEnding.load()) {
      errno = EINTR;
      return -1;
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }
  PendingFile& p = pendingFiles[slot];
  std::memcpy(p.path, path.c_str(), path.size() + 1);
  // Blocked here, the signals go to another thread. Its handler, if it has
  // not yet passed this slot, sees it marked and waits for the open to end;
  // if it has, it set runEnding first, and the mark is made before the flag
  // is read: so no file is made that the handler does not know of.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (const int sig : kEndingSignals) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  p.state.store(kMaking);
  const bool stopped = runEnding.load();
  const int fd = stopped ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  const int err = stopped ? EINTR : errno;
  p.state.store(fd >= 0 ? kMade : kNaming);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return fd;
}

// Registers a file that the save made by another way than openRegistered
// (the file a dangling link points to, made by following it) in a slot of
// its own: the slot, or -1 when none is free or the path is too long (the
// file is then left behind when a signal ends the run during the save).
int registerFile(const std::string& path) {
  const int slot = path.size() < PATH_MAX ? takeSlot() : -1;
  if (slot < 0) return -1;
  std::memcpy(pendingFiles[slot].path, path.c_str(), path.size() + 1);
  pendingFiles[slot].state.store(kMade);
  return slot;
}

// Makes a new file under a temporary name in `folder` ("" for the working
// one) with `mode` (less the umask, or as the folder's default ACL says); its
// descriptor, or -1 with `err` set. A name already there is never used:
// another one is tried. `slot` is where it is registered, -1 for none.
int makeTemporary(const std::string& folder, mode_t mode, std::string& temp, int& slot, int& err) {
  slot = takeSlot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + temporaryName();
    const int fd = openRegistered(temp, mode, slot);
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
// too many open files, no memory, a name too long) is the save's error: the
// in-place write would meet it too, or fail halfway and lose the old file.
bool folderRefusesNewFile(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Whether the folder lets files be made in it but neither renamed nor removed
// (chattr +a, FS_APPEND_FL): a temporary file there could not take the
// target's name, nor go when the save fails. A folder whose flags cannot be
// read (a file system without them) is taken as an ordinary one.
bool appendOnlyFolder(const std::string& folder) {
  const char* path = folder.empty() ? "." : folder.c_str();
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A folder the process may write but not read: statx tells the same
    // without opening it, where the file system reports the flag.
    struct statx st {};
    return ::statx(AT_FDCWD, path, 0, 0, &st) == 0 && (st.stx_attributes_mask & STATX_ATTR_APPEND) &&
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

// Whether a failure to read or set an extended attribute says that the
// system lacks the room or the means (no space, a quota used up, a failing
// device, no memory): the save fails. Any other failure (a file system
// without such attributes, an attribute the process may not set, such as a
// trusted.* or security.* one for an ordinary user) leaves that attribute
// out, as the file system would have made it for a new file.
bool attributeFailureIsError(int err) { return err == ENOSPC || err == EDQUOT || err == EIO || err == ENOMEM; }

// Whether fchown failed because the process may not give that owner or
// group (EPERM: another user for an ordinary user, a group it is not in), or
// because the id is not mapped into the user namespace the process runs in
// (EINVAL), so that no new file can have it.
bool cannotGive(int err) { return err == EPERM || err == EINVAL; }

// The old file cannot be replaced by a new one (the folder refuses a new
// file, or the new one could not have the old one's owner, group or ACL): it
// is written in place instead.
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

// Gives the new file `to` the extended attributes of the old one `from`
// (user.* notes, ACLs as system.posix_acl_access, SELinux labels), after its
// mode, as a plain write keeps them on the file it overwrites: 0, the errno
// of a failure that is the save's (see attributeFailureIsError), or kWriteInPlace
// for an ACL that cannot be set again because it names a user or group that
// is not mapped into the process's user namespace (it reads with the id -1,
// and setting it gives EINVAL): left out, it would take their rights away.
int copyAttributes(int from, int to) {
  try {
    std::vector<char> names;
    const ssize_t listed =
        readGrowing(names, [&](char* data, std::size_t size) { return ::flistxattr(from, data, size); });
    if (listed < 0) return attributeFailureIsError(errno) ? errno : 0;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      const ssize_t size =
          readGrowing(value, [&](char* data, std::size_t room) { return ::fgetxattr(from, name, data, room); });
      if (size < 0) {
        if (attributeFailureIsError(errno)) return errno;
        continue;  // gone meanwhile, or not readable: left out
      }
      if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
        if (attributeFailureIsError(errno)) return errno;
        if (errno == EINVAL && std::strncmp(name, "system.posix_acl_", 17) == 0) return kWriteInPlace;
      }
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// How many folders the saves have synced, for tests.
std::atomic<unsigned> foldersSynced{0};

// Makes the folder's new entries (a file renamed into it, or made under its
// own name) reach the disk; a folder that cannot be opened or synced is left
// as the system keeps it.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) == 0) foldersSynced.fetch_add(1);
  ::close(fd);
}

// Writes the complete file `from` into `to` in place (truncated, written,
// synced, closed; each step checked), for a target that cannot be renamed
// over (a file bind-mounted on its name): 0, or the errno of the failure.
int copyInto(const std::string& from, const std::string& to) {
  std::vector<char> block;
  try {
    block.resize(std::size_t(1) << 16);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  while (err == 0) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t put = ::write(out, block.data() + done, static_cast<std::size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) err = put < 0 ? errno : EIO;
      else done += put;
    }
  }
  if (err == 0) {
    const int synced = syncToDisk(out);
    if (synced != 0 && !cannotSync(synced)) err = synced;
  }
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  return err;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path under which the regular file open on `fd` (its status `st`) can be
// replaced: `target` itself where its last part is no link; else the path the
// kernel followed to the file (the descriptor's link in /proc/self/fd) where
// that still names it; "" where neither does (no /proc mounted, or the file
// moved or removed meanwhile), and the file cannot be replaced.
std::string pathOf(const std::string& target, int fd, const struct stat& st) {
  struct stat seen {};
  if (::lstat(target.c_str(), &seen) == 0 && sameFile(seen, st)) return target;
  char path[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "";
  const std::string followed(path, static_cast<std::size_t>(n));
  return ::lstat(followed.c_str(), &seen) == 0 && sameFile(seen, st) ? followed : std::string();
}

// What a plain write's open of the target reached.
struct Reached {
  int fd = -1;
  struct stat st {};
  bool made = false;  // the open made the file: it was not there before the save
  int slot = -1;      // where a file made is registered for removal when a signal ends the run
  std::string place;  // the regular file's own path (see pathOf)
};

// Opens `target` as a plain write (`echo x > target`) opens it, but without
// truncating it: links followed and O_CREAT, so that the kernel judges what
// this user's write may reach by every rule it has (the permissions, and in
// a sticky folder fs.protected_symlinks, fs.protected_regular and
// fs.protected_fifos as the system has them set), and nothing of it is copied
// here. A free name is made with O_EXCL, so the save knows the file as its
// own, and registered; a dangling link makes the file it points to, as a
// plain write makes it. O_NONBLOCK keeps the open from waiting on a named
// pipe; one that no process reads yet (ENXIO, after the kernel allowed it) is
// opened again to wait for a reader, as a plain write waits. 0, or the errno
// of the refusal.
int reach(const std::string& target, Reached& file) {
  file.slot = takeSlot();
  file.fd = openRegistered(target, 0666, file.slot);
  bool throughLink = false;  // the name is a dangling link: the open makes the file it points to
  if (file.fd >= 0) {
    file.made = true;
    file.place = target;
  } else {
    const int err = errno;
    releaseSlot(file.slot);
    file.slot = -1;
    if (err != EEXIST) return err;
    struct stat seen {};
    throughLink = ::stat(target.c_str(), &seen) != 0 && errno == ENOENT;
    file.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (file.fd < 0 && errno == ENXIO) file.fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) return errno;
  }
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (::fstat(file.fd, &file.st) != 0 || flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  if (!S_ISREG(file.st.st_mode) || file.made) return 0;
  file.place = pathOf(target, file.fd, file.st);
  // A file that another process made where the link points since it was
  // looked at, or has written to, is not the save's own.
  if (throughLink && file.st.st_size == 0 && file.st.st_uid == ::geteuid() && !file.place.empty()) {
    file.made = true;
    file.slot = registerFile(file.place);
  }
  return 0;
}

// How a save writes the file it reached.
enum class Way {
  direct,   // no regular file (a device such as /dev/null, a named pipe): written as it is, nothing synced
  inPlace,  // the file itself, truncated, written and synced: its inode, owner, links and access stay
  replace,  // a temporary file beside it, synced and renamed over it at the commit (for a file the open
            // made, given its name at the commit where the name is still free)
};

// The way a save takes with `file`: a replacement, except for a device or a
// pipe, a file with several links (each name must see the new content), one
// that cannot be named (see pathOf), and one in an append-only folder
// (chattr +a: a temporary file there could be made but neither renamed nor
// removed). A replacement that the folder or the file's owner turns down
// later (see AtomicFile::startReplacement) is written in place too. What a plain
// write may not reach, the open has refused already.
Way wayOf(const Reached& file) {
  if (!S_ISREG(file.st.st_mode)) return Way::direct;
  if (file.place.empty() || file.st.st_nlink != 1 || appendOnlyFolder(folderOf(file.place))) return Way::inPlace;
  return Way::replace;
}

// Gives the temporary file `from` the name `to` of the file it replaces: 0,
// or the errno of the failure.
int renameOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Gives the temporary file `from` the name `to` of a new file where that name
// is still free: a file another process put there during the save is left
// alone (EEXIST). A file system that cannot tell (no RENAME_NOREPLACE) renames
// as rename(2) does.
int renameNew(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return renameOver(from, to);
}

}  // namespace

bool savesIgnoreFileSizeSignal() { return fileSizeSignalIgnored.load(); }

bool appendOnlyFolderOf(const std::string& path) { return appendOnlyFolder(folderOf(path)); }

namespace detail {
void nextSyncFails(int err) { nextSyncError.store(err); }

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
      place_(std::move(other.place_)),
      temp_(std::move(other.temp_)),
      slot_(other.slot_),
      toDisk_(other.toDisk_),
      made_(other.made_),
      reason_(std::move(other.reason_)) {
  set_rdbuf(buffer_.get());
  other.temp_.clear();
  other.slot_ = -1;
  other.rdbuf(nullptr);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::is_open() const { return buffer_ && buffer_->isOpen(); }

int AtomicFile::removeTemporary() noexcept {
  int left = 0;
  if (!temp_.empty() && ::unlink(temp_.c_str()) != 0 && errno != ENOENT) left = errno;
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
  releaseSlot(slot_);
  slot_ = -1;
}

void AtomicFile::giveUp(std::string reason) {
  if (buffer_) buffer_->drop();
  // A folder that lets files be made but not removed (chattr +a): the
  // temporary file stays, and the message says where.
  if (const int left = removeTemporary(); left != 0) {
    if (!reason.empty()) reason += "; ";
    reason += "the temporary file " + temp_ + " could not be removed: " + std::strerror(left);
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
  place_.clear();
  toDisk_ = false;
  made_ = false;
  if (!buffer_) {
    setstate(std::ios::badbit);
    return;
  }
  if (target.empty()) return refuse(ENOENT);
  if (fileName(target).empty()) return refuse(EISDIR);
  installSaveSignals();
  Reached file;
  const int err = reach(target, file);
  place_ = file.place;
  made_ = file.made;
  // A file the open made is the save's: removed when the save fails, or a
  // signal ends the run, before the commit.
  if (made_) {
    temp_ = place_;
    slot_ = file.slot;
  }
  if (err != 0) {
    if (file.fd >= 0) ::close(file.fd);
    return refuse(err);
  }
  const Way way = wayOf(file);
  if (way == Way::direct) return buffer_->attach(file.fd);
  if (way == Way::replace) {
    const int started = startReplacement(file.fd, file.st);
    if (started == 0) return;
    if (started != kWriteInPlace) {
      ::close(file.fd);
      return refuse(started);
    }
    if (!made_ && !temp_.empty()) {  // a temporary file that could not be removed again: named
      ::close(file.fd);
      return giveUp("");
    }
  }
  // In place, as a plain write writes (see wayOf and startReplacement). A
  // file the open made stays under its name from now on, as a plain write's.
  if (made_) {
    temp_.clear();
    releaseSlot(slot_);
    slot_ = -1;
  }
  if (::ftruncate(file.fd, 0) != 0) {
    const int failed = errno;
    ::close(file.fd);
    return refuse(failed);
  }
  buffer_->attach(file.fd);
  toDisk_ = true;
}

int AtomicFile::startReplacement(int fd, const struct stat& old) {
  const std::string folder = folderOf(place_);
  int err = 0;
  if (made_) {
    // The empty file the open made goes at once; the new one takes its name
    // whole, at the commit. Where it cannot go (the folder was made
    // append-only meanwhile), it is written in place.
    if (removeTemporary() != 0) return kWriteInPlace;
    // With the mode and the default ACL that a plain write gives a new file.
    const int tempFd = makeTemporary(folder, 0666, temp_, slot_, err);
    if (tempFd < 0) return err;
    ::close(fd);
    buffer_->attach(tempFd);
    toDisk_ = true;
    return 0;
  }
  // Made private (0600) until it has the old file's owner, mode and ACL.
  const int tempFd = makeTemporary(folder, 0600, temp_, slot_, err);
  if (tempFd < 0) return folderRefusesNewFile(err) ? kWriteInPlace : err;
  int kept = keepOwnerAndMode(tempFd, old);
  if (kept == 0) kept = copyAttributes(fd, tempFd);
  if (kept == 0) {
    ::close(fd);
    buffer_->attach(tempFd);
    toDisk_ = true;
    return 0;
  }
  ::close(tempFd);
  if (kept == kWriteInPlace) removeTemporary();  // where it stays, temp_ names it
  return kept;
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
  const int err = buffer_->close(toDisk_);
  if (err != 0) {
    refuse(err);
    return false;
  }
  if (fail()) {  // failed by its user or a formatting error: no system reason
    giveUp("");
    return false;
  }
  if (temp_.empty()) {
    // A new file made under its own name: its name reaches the disk too.
    if (made_ && !place_.empty()) syncFolder(folderOf(place_));
    return true;
  }
  if (const int renamed = made_ ? renameNew(temp_, place_) : renameOver(temp_, place_); renamed != 0) {
    // A file mounted on the target's name (a single file bind-mounted into a
    // container) cannot be replaced: the complete content is written into it.
    if (renamed != EBUSY && renamed != EXDEV) {
      refuse(renamed);
      return false;
    }
    if (const int copied = copyInto(temp_, place_); copied != 0) {
      refuse(copied);
      return false;
    }
    if (removeTemporary() != 0) {
      giveUp("");
      return false;
    }
    return true;
  }
  temp_.clear();
  releaseSlot(slot_);
  slot_ = -1;
  syncFolder(folderOf(place_));
  return true;
}

}  // namespace filetext
