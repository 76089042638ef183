// Program entry: builds the run driver, wires the calculators and runs the script on a worker thread.
#include <iostream>
#include <system_error>
#include <thread>

#include "driver/clmaintask.h"
#include "base/atomicfile.h"

int main(int argc, char** argv) {
  // Before anything is written: a write beyond the file-size limit (ulimit -f),
  // the first listing of avepdh too, is then the block's error, not the end of the run.
  filetext::installSaveSignals();
  ClMainTask task;
  task.pdh.grain = &task.grain;
  task.diff.pdh = &task.pdh;
  task.gr.diff = &task.diff;
  task.avepdh.pdh = &task.pdh;
  task.mergepdh.pdh = &task.pdh;
  if (!task.argProcessing(argc, argv)) {
    std::cerr << "  " << std::endl;
    return -1;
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
  return task.exitStatus;
}
