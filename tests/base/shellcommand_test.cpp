// The commands a run starts through the shell: SIGXFSZ as the run got it,
// although a save ignores it; the signals of std::system kept by the `system`
// statement; standard input, output and wait status of a listing command.
#include "base/shellcommand.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "base/atomicfile.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

// Whether the test program was started with `sig` ignored: read before any
// test, so before a save could change it.
bool startedIgnoring(int sig) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}
const bool fileSizeIgnoredAtStart = startedIgnoring(SIGXFSZ);
const bool interruptIgnoredAtStart = startedIgnoring(SIGINT);
const bool quitIgnoredAtStart = startedIgnoring(SIGQUIT);

// The bit of `sig` in the line `field` (SigIgn, SigBlk) of a /proc/PID/status
// text, or -1 when the text has no such line.
int signalBit(const std::string& status, const std::string& field, int sig) {
  const std::size_t at = status.find(field + ":");
  if (at == std::string::npos) return -1;
  const unsigned long long mask = std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
  return static_cast<int>((mask >> (sig - 1)) & 1);
}

// Saves a small file, as a block does: the first save of the process sets up
// its signals (SIGXFSZ ignored, handlers for SIGINT, SIGTERM and SIGHUP).
void saveOnce(const fs::path& dir) {
  filetext::AtomicFile out((dir / "saved.dat").string());
  out << "saved\n";
  ASSERT_TRUE(filetext::closeChecked(out)) << out.reason();
}

std::string inFolder(const fs::path& dir, const std::string& command) {
  return "cd '" + dir.string() + "' && " + command;
}

}  // namespace

// After a save, which ignores SIGXFSZ in the process, both ways of starting a
// command give the shell SIGXFSZ at its default: a command that writes beyond
// its own file-size limit ends by that signal (153 in the shell, a wait status
// that says SIGXFSZ for the shell itself), as it would outside grainsim.
TEST(ShellCommands, ACommandStartedAfterASaveGetsSIGXFSZAsTheProcessGotIt) {
  const fs::path dir = gstest::freshDir("shell");
  saveOnce(dir);
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);  // the save ignores it in the process
  EXPECT_EQ(filetext::savesIgnoreFileSizeSignal(), !fileSizeIgnoredAtStart);
  const int expected = fileSizeIgnoredAtStart ? 1 : 0;

  std::string seen;
  const int captured = shell::runCapturing("cat /proc/self/status", seen);
  EXPECT_TRUE(WIFEXITED(captured) && WEXITSTATUS(captured) == 0) << captured;
  EXPECT_EQ(signalBit(seen, "SigIgn", SIGXFSZ), expected) << seen;

  const int ran = shell::run(inFolder(dir, "cat /proc/self/status > status.txt"));
  EXPECT_TRUE(WIFEXITED(ran) && WEXITSTATUS(ran) == 0) << ran;
  seen = gstest::readFile(dir / "status.txt");
  EXPECT_EQ(signalBit(seen, "SigIgn", SIGXFSZ), expected) << seen;

  if (fileSizeIgnoredAtStart) GTEST_SKIP() << "the test program was started with SIGXFSZ ignored; its commands keep it";
  std::string code;
  shell::runCapturing(inFolder(dir, "(ulimit -f 1; head -c 5000 /dev/zero > big1; echo $?) 2>/dev/null"), code);
  EXPECT_EQ(code, "153\n");
  const int ended = shell::run(inFolder(dir, "ulimit -f 1; exec head -c 5000 /dev/zero > big2"));
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGXFSZ) << ended;
  const int endedCapturing =
      shell::runCapturing(inFolder(dir, "ulimit -f 1; exec head -c 5000 /dev/zero > big3"), code);
  EXPECT_TRUE(WIFSIGNALED(endedCapturing) && WTERMSIG(endedCapturing) == SIGXFSZ) << endedCapturing;
}

// shell::run keeps what std::system does with signals: while the command runs
// the process ignores SIGINT and SIGQUIT and blocks SIGCHLD; the command gets
// SIGINT and SIGQUIT at their default (unless the process was started with
// them ignored) and the caller's signal mask; afterwards the process has its
// dispositions and mask back. Also after a save, which handles SIGINT.
TEST(ShellCommands, RunKeepsTheSignalsOfStdSystem) {
  const fs::path dir = gstest::freshDir("shell");
  saveOnce(dir);
  struct sigaction interruptBefore {};
  struct sigaction quitBefore {};
  ::sigaction(SIGINT, nullptr, &interruptBefore);
  ::sigaction(SIGQUIT, nullptr, &quitBefore);
  sigset_t user, before;
  sigemptyset(&user);
  sigaddset(&user, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &user, &before);
  // The shell (dash) may change its mask once it runs commands; a command it
  // execs in its place at once shows the mask it was started with.
  const int status = shell::run(inFolder(dir, "exec cat /proc/self/status > child.txt"));
  shell::run(inFolder(dir, "cat /proc/$PPID/status > parent.txt"));
  sigset_t after;
  ::pthread_sigmask(SIG_SETMASK, &before, &after);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const int exited = shell::run("exit 3");
  EXPECT_TRUE(WIFEXITED(exited) && WEXITSTATUS(exited) == 3) << exited;

  const std::string child = gstest::readFile(dir / "child.txt");
  EXPECT_EQ(signalBit(child, "SigBlk", SIGUSR1), 1) << child;
  EXPECT_EQ(signalBit(child, "SigBlk", SIGCHLD), 0) << child;
  EXPECT_EQ(signalBit(child, "SigIgn", SIGINT), interruptIgnoredAtStart ? 1 : 0) << child;
  EXPECT_EQ(signalBit(child, "SigIgn", SIGQUIT), quitIgnoredAtStart ? 1 : 0) << child;
  EXPECT_EQ(signalBit(child, "SigCgt", SIGINT), 0) << child;  // handlers are not inherited

  const std::string parent = gstest::readFile(dir / "parent.txt");
  EXPECT_EQ(signalBit(parent, "SigIgn", SIGINT), 1) << parent;
  EXPECT_EQ(signalBit(parent, "SigIgn", SIGQUIT), 1) << parent;
  EXPECT_EQ(signalBit(parent, "SigBlk", SIGCHLD), 1) << parent;

  struct sigaction interruptAfter {};
  struct sigaction quitAfter {};
  ::sigaction(SIGINT, nullptr, &interruptAfter);
  ::sigaction(SIGQUIT, nullptr, &quitAfter);
  EXPECT_EQ(interruptAfter.sa_handler, interruptBefore.sa_handler);
  EXPECT_EQ(quitAfter.sa_handler, quitBefore.sa_handler);
  EXPECT_TRUE(sigismember(&after, SIGUSR1));
  EXPECT_FALSE(sigismember(&after, SIGCHLD));
}

// shell::runCapturing gives the command /dev/null as its input (cat ends at
// once), and returns what it printed on standard output (not its standard
// error) and the shell's wait status: its exit code (127 for a command that
// is missing), or the signal that ended it.
TEST(ShellCommands, RunCapturingReadsTheOutputWithNoInput) {
  std::string output = "left over";
  const int status = shell::runCapturing("cat; echo one; echo two; echo error >&2; exit 4", output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
  EXPECT_EQ(output, "one\ntwo\n");
  const int missing = shell::runCapturing("no-such-command-of-grainsim 2>/dev/null", output);
  EXPECT_TRUE(WIFEXITED(missing) && WEXITSTATUS(missing) == 127) << missing;
  EXPECT_EQ(output, "");
  const int killed = shell::runCapturing("echo before; kill -TERM $$", output);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGTERM) << killed;
  EXPECT_EQ(output, "before\n");
}
