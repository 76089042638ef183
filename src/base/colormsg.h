// Console messages: coloured error, warning, information and log lines on
// standard error, and the count of the errors a run has reported.
#pragma once
#include <cstddef>
#include <string>

// errMsg and reportError count every error they print: the driver ends a run
// that reported one with a failure status, also when the block went on.
void errMsg(std::string text);
// `text` as it is (no colour, no prefix) and a line end; nothing is printed
// for an empty text, which still counts.
void reportError(const std::string& text);
// Errors reported since the program started.
std::size_t errorsReported();

void warnMsg(std::string text);
void infoMsg(std::string text);
void logMsg(const std::string& text);
