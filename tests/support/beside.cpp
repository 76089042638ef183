// A process beside a run, forked from the test program.
#include "support/beside.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gstest {

// The getppid check covers a parent that ended before the prctl, when no death signal would ever
// come.
bool endsWithParent(pid_t parent) { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent; }

Beside::Beside(uid_t uid, const std::function<int()>& first, const std::function<void()>& next) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    whyNot_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    if (!endsWithParent(parent)) ::_exit(1);
    int err = 0;
    // Groups go first, then the gid, then the uid: once the uid is no longer 0, the other two
    // calls would no longer be allowed.
    if (uid != 0 && (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
                     ::syscall(SYS_setresuid, uid, uid, uid) != 0))
      err = errno;
    if (err == 0) err = first();
    // The parent waits on this one int. A failed step, or a short write, ends the child before the
    // loop.
    if (::write(ready[1], &err, sizeof err) != sizeof err || err != 0) ::_exit(1);
    for (;;) next();
  }
  ::close(ready[1]);
  // A failed fork reports fork's errno. A child that exits without writing leaves the pipe closed
  // with nothing in it, which gives EIO.
  int err = pid_ < 0 ? errno : 0;
  if (pid_ > 0 && ::read(ready[0], &err, sizeof err) != sizeof err) err = EIO;
  ::close(ready[0]);
  if (err != 0) whyNot_ = std::strerror(err);
}

void Beside::end() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // With -1, a second end() (the destructor's) does nothing.
  pid_ = -1;
}

}  // namespace gstest
