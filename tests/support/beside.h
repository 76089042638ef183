// A process beside a run: a fork of the test program that does what another
// program or another user would do while the run goes on.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace gstest {

// Makes the calling child of `parent` end with it, so that nothing it runs
// outlives a test program that was killed: false where the parent is gone.
bool endsWithParent(pid_t parent);

// A process beside a run that, as the user `uid` (with the group of the same
// id and no other groups; 0 stays root), makes its `first` step and then
// repeats `next` until the object goes (or end() is called), which kills and
// reaps it; it ends with the test program too. It is a fork of the test
// program, which may have threads: the steps make system calls only, and the
// ids are set by the system calls themselves (the libc wrappers would talk
// to threads the child does not have). The first step's result (0, or an
// errno) comes back through a pipe, so that the run starts only once the
// process is at work.
class Beside {
 public:
  Beside(uid_t uid, const std::function<int()>& first, const std::function<void()>& next);
  // Repeats `step` from the first time on.
  Beside(uid_t uid, const std::function<int()>& step) : Beside(uid, step, [step] { step(); }) {}
  ~Beside() { end(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // "" while it runs, else why it does not.
  const std::string& whyNot() const { return whyNot_; }
  pid_t pid() const { return pid_; }
  // Kills and reaps the process, where it still runs.
  void end();

 private:
  pid_t pid_ = -1;
  std::string whyNot_;
};

}  // namespace gstest
