// Program entry: builds the run driver, wires the calculators and runs the script on a worker thread.
#include <iostream>
#include <thread>

#include "driver/clmaintask.h"

int main(int argc, char** argv) {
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
  std::thread worker(std::ref(task));
  worker.join();
  return task.exitStatus;
}
