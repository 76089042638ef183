// The commands a run starts through the shell: the `system` statement, and
// the listing command (`open`) of the avepdh and mergepdh blocks.
#pragma once
#include <string>

namespace shell {

// Both start `/bin/sh -c command` (with posix_spawn, as the C library's
// system() and popen() do) with the run's environment, after what the run
// printed so far has been written out. The shell gets the signal dispositions
// the run was started with: a save of the run ignores SIGXFSZ (see
// base/atomicfile.h), and the shell gets SIGXFSZ back at its default, so that
// a command that writes beyond its own `ulimit -f` ends by that signal as it
// would outside grainsim. A run started with SIGXFSZ ignored passes it on
// ignored. Signal handlers are never inherited (the exec resets them). The
// shell gets the CPU-time limit the run was started with, also where the
// saves set the run's own soft limit a second lower (see base/atomicfile.h).

// Runs the command as std::system runs it: while the shell runs, the run
// ignores SIGINT and SIGQUIT (Ctrl-C ends the command, not the run) and blocks
// SIGCHLD; the shell gets SIGINT and SIGQUIT at their default (unless the run
// ignored them) and the signal mask the caller had. Returns the wait status of
// the shell (read it with WIFEXITED and its kin), or -1 when it could not be
// started or waited for.
int run(const std::string& command);

// Runs the command with its input from /dev/null, as a background job would
// (a command that reads its input gets an empty one instead of waiting on the
// terminal), and puts everything it prints on standard output into `output`;
// its standard error is the run's. Returns the wait status of the shell, or -1
// when the shell could not be run or its output could not be read whole.
int runCapturing(const std::string& command, std::string& output);

}  // namespace shell
