// Runs the built grainsim binary in a child process that is set up first (a
// mount namespace, a seccomp filter, a resource limit) and waits for it no
// longer than a bound, so that no run can hang a test.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>

#include "support/runner.h"

namespace gstest {

// What the child does between fork and exec, in the run's folder with the
// standard descriptors already in place, so that it may still change them
// (close descriptor 1, put standard error on standard output). Only
// async-signal-safe calls (system calls) may be made there: the test program
// may have threads. It
// returns nullptr when the child is ready, or the step that failed (a string
// literal) with errno set; the run is then not started.
using Preparation = std::function<const char*()>;

struct PreparedRun : RunResult {
  bool ran = false;       // false: the child could not be prepared or started; `err` says why
  bool timedOut = false;  // the run had not ended within the bound and was killed
};

// Runs grainsim on script.gs, already in `dir`, in a child with every signal
// at its default (SIGXFSZ too) and none blocked, after `prepare`: standard
// input /dev/null, standard output `out` (a descriptor of the caller's, or
// with -1 a file beside the folder, read into `out`), standard error a pipe,
// which no file-size limit cuts. A run still going after `bound` is killed
// (status 1000 + SIGKILL) and marked timedOut.
PreparedRun runPrepared(const std::filesystem::path& dir, const Preparation& prepare = {}, int out = -1,
                        std::chrono::seconds bound = std::chrono::seconds(60));

}  // namespace gstest
