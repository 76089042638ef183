// The commands a run starts through the shell. They are started with
// posix_spawn, as the C library's system() and popen() start them, but with
// the signal dispositions set here: those two pass on every signal the run
// ignores, and so the SIGXFSZ that a save ignores.
#include "base/shellcommand.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/atomicfile.h"

extern char** environ;

namespace shell {

namespace {

// The command writes to the same streams; what was printed so far comes first.
void flushOutput() {
  std::cout.flush();
  std::cerr.flush();
}

// Starts `/bin/sh -c command` with the signal mask `mask`, the signals of
// `toDefault` at their default, SIGXFSZ too when a save of the run made it
// ignored, and the file actions `actions` (nullptr for none). The shell's
// process id, or -1 when it could not be started.
pid_t startShell(const std::string& command, const sigset_t& mask, sigset_t toDefault,
                 const posix_spawn_file_actions_t* actions) {
  if (filetext::savesIgnoreFileSizeSignal()) sigaddset(&toDefault, SIGXFSZ);
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return -1;
  pid_t pid = -1;
  // posix_spawn changes none of the words; its declaration only cannot say so.
  char* const words[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
  // The shell inherits the CPU-time limit the run was started with, not the
  // soft value a second lower that the saves set for the run itself: it is
  // the run's own for the instant the shell is made.
  struct rlimit started {};
  const bool lowered = filetext::cpuLimitLowered(started);
  struct rlimit own {};
  const bool given = lowered && ::getrlimit(RLIMIT_CPU, &own) == 0 && ::setrlimit(RLIMIT_CPU, &started) == 0;
  if (::posix_spawnattr_setsigmask(&attributes, &mask) != 0 ||
      ::posix_spawnattr_setsigdefault(&attributes, &toDefault) != 0 ||
      ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
      ::posix_spawn(&pid, "/bin/sh", actions, &attributes, words, environ) != 0)
    pid = -1;
  if (given) ::setrlimit(RLIMIT_CPU, &own);
  ::posix_spawnattr_destroy(&attributes);
  return pid;
}

// The wait status of the child `pid`, waited for again when a signal breaks
// the wait; -1 when it cannot be waited for.
int waitFor(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) return status;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

int run(const std::string& command) {
  flushOutput();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction interrupt {};
  struct sigaction quit {};
  ::sigaction(SIGINT, &ignore, &interrupt);
  ::sigaction(SIGQUIT, &ignore, &quit);
  sigset_t childEnds, before;
  sigemptyset(&childEnds);
  sigaddset(&childEnds, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &childEnds, &before);
  sigset_t toDefault;
  sigemptyset(&toDefault);
  if (interrupt.sa_handler != SIG_IGN) sigaddset(&toDefault, SIGINT);
  if (quit.sa_handler != SIG_IGN) sigaddset(&toDefault, SIGQUIT);
  const pid_t pid = startShell(command, before, toDefault, nullptr);
  const int status = pid < 0 ? -1 : waitFor(pid);
  ::sigaction(SIGINT, &interrupt, nullptr);
  ::sigaction(SIGQUIT, &quit, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return status;
}

int runCapturing(const std::string& command, std::string& output) {
  output.clear();
  flushOutput();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  // The write end becomes the shell's standard output (dup2 clears its
  // close-on-exec flag there); then /dev/null its input.
  posix_spawn_file_actions_t actions;
  pid_t pid = -1;
  if (::posix_spawn_file_actions_init(&actions) == 0) {
    sigset_t mask, none;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigemptyset(&none);
    if (::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO) == 0 &&
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0)
      pid = startShell(command, mask, none, &actions);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return -1;
  }
  bool whole = true;
  try {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) whole = false;
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (...) {  // no memory for the output: the shell is still waited for
    ::close(ends[0]);
    waitFor(pid);
    throw;
  }
  ::close(ends[0]);
  const int status = waitFor(pid);
  return whole ? status : -1;
}

}  // namespace shell
