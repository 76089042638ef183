// Coloured console messages (256-colour ANSI sequences) and the error count.
#include "base/colormsg.h"

#include <atomic>
#include <iostream>

namespace {
// Atomic: a computing thread may report while the worker thread reads.
std::atomic<std::size_t> errorCount{0};
}  // namespace

void errMsg(std::string text) {
  ++errorCount;
  std::cerr << "\033[48;5;1m"
            << "ERROR: "
            << "\033[0m" << text << std::endl;
}

void reportError(const std::string& text) {
  ++errorCount;
  if (!text.empty()) std::cerr << text << '\n';
}

std::size_t errorsReported() { return errorCount; }

void warnMsg(std::string text) {
  std::cerr << "\033[38;5;4m"
            << "WARNING: "
            << "\033[0m" << text << std::endl;
}
void infoMsg(std::string text) {
  std::cerr << "\033[38;5;3m"
            << "INFO: "
            << "\033[0m" << text << std::endl;
}
void logMsg(const std::string& text) {
  std::cerr << "\033[38;5;2m"
            << "     " << text << "\033[0m" << std::endl;
}
