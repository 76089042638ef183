// Run driver (placeholder until the driver lands).
#include "driver/clmaintask.h"

bool ClMainTask::argProcessing(const int&, char**) { return false; }
void ClMainTask::operator()() { parsingProc(); }
void ClMainTask::parsingProc() {}
bool ClMainTask::doCommands(std::size_t&) { return true; }
bool ClMainTask::doForCommand(std::size_t&) { return true; }
