// The save of a result file: the temporary file beside the target, its
// name, the links followed to the file written, and the signal handler that
// removes it when the run ends during the save.
#include "base/atomicfile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <streambuf>

#include "base/filetext.h"

namespace filetext {

bool closeChecked(AtomicFile& out) { return out.commit(); }

std::string nameWithReason(const std::string& name, const AtomicFile& file) {
  return file.reason().empty() ? name : name + " (" + file.reason() + ")";
}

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
  // Writes what is gathered and closes the descriptor; the first error of a
  // write or of the close (an errno value), 0 when there was none.
  int close() {
    if (fd_ < 0) return error_;
    drain();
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

constexpr int kMaxLinks = 40;  // as the kernel follows at most 40 links in a path

// The path a plain open of `target` would write to: its symbolic links
// followed, a relative one from the link's folder. The result is no link; it
// need not exist. False with `err` set when a link cannot be read, a folder on
// the way cannot be searched, or the links go on too long (a loop).
bool followLinks(const std::string& target, std::string& place, int& err) {
  std::string path = target;
  for (int depth = 0;; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        err = errno;
        return false;
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (depth == kMaxLinks) {
      err = ELOOP;
      return false;
    }
    std::vector<char> text(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256);
    ssize_t n = 0;
    while ((n = ::readlink(path.c_str(), text.data(), text.size())) >= static_cast<ssize_t>(text.size()))
      text.resize(text.size() * 2);
    if (n < 0) {
      err = errno;
      return false;
    }
    const std::string link(text.data(), static_cast<std::size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : folderOf(path) + link;
  }
  place = path;
  return true;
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

// Removes the temporary files of the saves in progress (async-signal-safe).
// Signals on several threads at once run it on each; none returns (and so
// ends the run) before every file is removed.
void removePendingFiles() noexcept {
  for (auto& p : pendingFiles) {
    for (;;) {
      int state = p.state.load(std::memory_order_acquire);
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
  removePendingFiles();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, nullptr);
  ::raise(sig);  // delivered when the handler returns: the signal is blocked until then
  errno = savedErrno;
}

// Installs the handler for the signals that end a run by default; a signal the
// process ignores (started under nohup) or handles otherwise keeps its
// disposition. Outside a save the handler ends the run as the default does.
void installSignalHandlers() {
  static const bool installed = [] {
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

// A slot for a save's temporary file, -1 when every slot is taken (the file
// is then made unregistered).
int takeSlot() {
  installSignalHandlers();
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
int openRegistered(const std::string& path, mode_t mode, int slot) {
  if (slot < 0 || path.size() >= PATH_MAX) return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  PendingFile& p = pendingFiles[slot];
  std::memcpy(p.path, path.c_str(), path.size() + 1);
  // Blocked here, the signals go to another thread, whose handler waits for
  // the open to end; so no file is made that the handler does not know of.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (const int sig : kEndingSignals) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  p.state.store(kMaking, std::memory_order_release);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  const int err = errno;
  p.state.store(fd >= 0 ? kMade : kNaming, std::memory_order_release);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return fd;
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

// Whether a new file failed for want of room: no space or no inode left
// (ENOSPC), a quota of blocks or inodes used up (EDQUOT); or on a device that
// fails (EIO). Written in place, the new content would need that room (or
// that device) too, and a failure halfway would lose the old file: such a
// save fails instead. Other failures (a folder the process may not write, a
// read-only file system with the file mounted writable from elsewhere, a
// file system that makes no files) leave the in-place write of a plain write.
bool noRoomForNewFile(int err) { return err == ENOSPC || err == EDQUOT || err == EIO; }

constexpr int kOwnerNotKept = -1;

// Gives the new file the owner, group and mode of the one it replaces: 0, the
// errno of a failure, or kOwnerNotKept when the process may not give the new
// file the old one's owner (a group it may not give is no error: the new file
// keeps its own).
int keepOwnerAndMode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (now.st_uid != old.st_uid) return kOwnerNotKept;
  }
  // After fchown, which may clear the set-id bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  return 0;
}

}  // namespace

namespace detail {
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
      reason_(std::move(other.reason_)) {
  set_rdbuf(buffer_.get());
  other.temp_.clear();
  other.slot_ = -1;
  other.rdbuf(nullptr);
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::is_open() const { return buffer_ && buffer_->isOpen(); }

void AtomicFile::discard() noexcept {
  if (buffer_) buffer_->drop();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  releaseSlot(slot_);
  slot_ = -1;
}

void AtomicFile::refuse(int err) {
  discard();
  reason_ = std::strerror(err);
  setstate(std::ios::failbit);
}

void AtomicFile::open(const std::string& target, std::ios::openmode) {
  discard();
  clear();
  reason_.clear();
  place_.clear();
  if (!buffer_) {
    setstate(std::ios::badbit);
    return;
  }
  int err = 0;
  if (target.empty()) return refuse(ENOENT);
  if (fileName(target).empty()) return refuse(EISDIR);
  if (!followLinks(target, place_, err)) return refuse(err);
  if (fileName(place_).empty()) return refuse(EISDIR);

  struct stat st {};
  if (::stat(place_.c_str(), &st) != 0) {
    if (errno != ENOENT) return refuse(errno);
    // A new file (a dangling link's too): made under a temporary name, named at the commit.
    const int fd = makeTemporary(folderOf(place_), 0666, temp_, slot_, err);
    if (fd < 0) return refuse(err);
    buffer_->attach(fd);
    return;
  }
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    // A device or a pipe: written as a plain write would write it.
    const int fd = ::open(place_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return refuse(errno);
    buffer_->attach(fd);
    return;
  }
  // Opening the target for writing, without truncating it, asks exactly what a
  // plain write asks: a file the process may not write is refused here.
  const int fd = ::open(place_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(errno);
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return refuse(err);
  }
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    // Made private (0600) until it has the old file's owner and mode.
    const int tempFd = makeTemporary(folderOf(place_), 0600, temp_, slot_, err);
    if (tempFd < 0 && noRoomForNewFile(err)) {
      ::close(fd);
      return refuse(err);
    }
    if (tempFd >= 0) {
      const int kept = keepOwnerAndMode(tempFd, st);
      if (kept == 0) {
        ::close(fd);
        buffer_->attach(tempFd);
        return;
      }
      ::close(tempFd);
      discard();
      if (kept != kOwnerNotKept) {
        ::close(fd);
        return refuse(kept);
      }
    }
  }
  // In place, as a plain write writes: where several links share the inode,
  // where the folder refuses a new file for another reason than room (one
  // the process cannot write, a read-only file system), and where the new
  // file could not belong to the old one's owner (another user's file it may
  // write; in a sticky folder such as /tmp it could not even be renamed over
  // that file).
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    err = errno;
    ::close(fd);
    return refuse(err);
  }
  buffer_->attach(fd);
}

bool AtomicFile::commit() {
  if (!is_open()) {
    discard();
    setstate(std::ios::failbit);
    return false;
  }
  const int err = buffer_->close();
  if (err != 0) {
    refuse(err);
    return false;
  }
  if (fail()) {  // failed by its user or a formatting error: no system reason
    discard();
    return false;
  }
  if (temp_.empty()) return true;
  if (::rename(temp_.c_str(), place_.c_str()) != 0) {
    refuse(errno);
    return false;
  }
  temp_.clear();
  releaseSlot(slot_);
  slot_ = -1;
  return true;
}

}  // namespace filetext
