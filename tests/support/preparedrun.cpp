// A run of the program in a child that is set up first, waited for a bounded time.
#include "support/preparedrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace gstest {

namespace {

// Tells the parent through `report` why the child stops before the run:
// the errno, then the step's words.
[[noreturn]] void stopChild(int report, const char* step, int err) {
  // The errno goes first as a fixed-size int, then the step's text without its terminator. The
  // parent reads until the pipe closes at _exit.
  const bool sent = ::write(report, &err, sizeof err) == sizeof err;
  if (sent) (void)!::write(report, step, std::strlen(step));
  ::_exit(126);
}

// Exit statuses are read as signed char, so 255 gives -1. A signal gives 1000 plus its number,
// e.g. SIGKILL (9) gives 1009.
int statusOf(int raw) { return WIFEXITED(raw) ? static_cast<signed char>(WEXITSTATUS(raw)) : 1000 + WTERMSIG(raw); }

}  // namespace

PreparedRun runPrepared(const std::filesystem::path& dir, const Preparation& prepare, int out,
                        std::chrono::seconds bound) {
  PreparedRun run;
  run.dir = dir;
  // One deadline for the whole run, so the wait for standard error and the wait for the exit share
  // the bound.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::filesystem::path outFile = freshDir("prepared-log") / "out.txt";
  const int ownOut = out < 0 ? ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int err[2] = {-1, -1}, report[2] = {-1, -1};
  if ((out < 0 && ownOut < 0) || null < 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    run.err = std::string("cannot set up the run: ") + std::strerror(errno);
    for (const int fd : {ownOut, null, err[0], err[1], report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return run;
  }
  const int outFd = out < 0 ? ownOut : out;
  // Made before the fork, so that the child allocates nothing.
  const std::string folder = dir.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    // The mask and ignored signals would survive the exec, so the child resets whatever the test
    // program changed.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    if (::chdir(folder.c_str()) != 0) stopChild(report[1], "chdir to the run's folder", errno);
    if (::dup2(null, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(err[1], 2) < 0)
      stopChild(report[1], "dup2 of the standard descriptors", errno);
    // Runs after the descriptors are in place, so it may still change them; its errno is what gets
    // reported.
    if (prepare)
      if (const char* failed = prepare()) stopChild(report[1], failed, errno);
    ::execl(GRAINSIM_EXE, GRAINSIM_EXE, "script.gs", static_cast<char*>(nullptr));
    stopChild(report[1], "exec of grainsim", errno);
  }
  // The parent drops its copies of the write ends; otherwise neither pipe would ever reach end of
  // file.
  for (const int fd : {ownOut, null, err[1], report[1]})
    if (fd >= 0) ::close(fd);
  if (pid < 0) {
    run.err = std::string("fork: ") + std::strerror(errno);
    ::close(err[0]);
    ::close(report[0]);
    return run;
  }
  // The report pipe closes at the exec, or brings why the child stopped.
  std::string why;
  char block[4096];
  // A successful exec closes the write end (O_CLOEXEC) with nothing written. A stopped child
  // leaves at least the int.
  for (ssize_t n; (n = ::read(report[0], block, sizeof block)) != 0;) {
    if (n > 0) why.append(block, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(report[0]);
  if (why.size() >= sizeof(int)) {
    int failed = 0;
    std::memcpy(&failed, why.data(), sizeof failed);
    run.err = why.substr(sizeof failed) + ": " + std::strerror(failed);
    ::close(err[0]);
    ::waitpid(pid, nullptr, 0);
    return run;
  }
  run.ran = true;
  const auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at 0, because a negative timeout would make poll wait without end.
    return static_cast<int>(std::max<long long>(0, ms.count()));
  };
  // Standard error until it closes; the commands the run starts hold it too.
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    // Ends on timeout (0) or on a poll error.
    if (ready <= 0) break;
    const ssize_t n = ::read(err[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.err.append(block, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int raw = 0;
  pid_t ended = 0;
  while (((ended = ::waitpid(pid, &raw, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) && left() > 0) ::usleep(10000);
  // The deadline passed, or waitpid failed: the child is killed and reaped, which gives status
  // 1009.
  if (ended != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    run.timedOut = true;
  }
  run.status = statusOf(raw);
  // Read only where the output file was opened here; a caller's descriptor is left to the caller.
  if (out < 0) run.out = readFile(outFile);
  return run;
}

}  // namespace gstest
