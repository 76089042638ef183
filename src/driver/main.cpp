// Program entry: builds the run driver, wires the calculators and runs the script on a worker thread.
#include <iostream>
#include <system_error>
#include <thread>

#include "driver/clmaintask.h"
#include "base/atomicfile.h"
#include "base/consoleout.h"
#include "base/memory.h"

namespace {

// The program's exit status: the run's, or the run's error status where the
// run succeeded but its output could not be written whole (the message says
// why); a failure status the run already has is kept.
int withOutputWritten(int status) {
  if (!consoleout::finish() && status == ClMainTask::EXIT_OK) return ClMainTask::EXIT_RUN_ERROR;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is written: a write beyond the file-size limit (ulimit -f),
  // the first listing of avepdh and the console's text too, is then an error
  // the run reports, not the end of the run.
  filetext::installSaveSignals();
  consoleout::install();
  sysmem::oneArenaUnderAddressLimit();
  ClMainTask task;
  task.pdh.grain = &task.grain;
  task.diff.pdh = &task.pdh;
  task.gr.diff = &task.diff;
  task.avepdh.pdh = &task.pdh;
  task.mergepdh.pdh = &task.pdh;
  if (!task.argProcessing(argc, argv)) {
    std::cerr << "  " << std::endl;
    return withOutputWritten(ClMainTask::EXIT_BAD_ARGS);
  }
  std::thread worker;
  try {
    worker = std::thread(std::ref(task));
  } catch (const std::system_error&) {
    // The system would not start the worker (a process limit): the run is
    // the same on this thread.
    task();
  }
  if (worker.joinable()) worker.join();
  return withOutputWritten(task.exitStatus);
}
