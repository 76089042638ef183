// Console messages: coloured error, warning, information and log lines on
// standard error, and the count of the errors a run has reported.
#pragma once
#include <cstddef>
#include <string>

// Every error goes through errMsg or reportError, so that the count below
// tells the driver whether the run has failed, also when the block that
// reported it went on.
void errMsg(std::string text);
// `text` as it is (no colour, no prefix) and a line end; nothing is printed
// for an empty text, which still counts.
void reportError(const std::string& text);
// Errors reported since the program started.
std::size_t errorsReported();

void warnMsg(std::string text);
void infoMsg(std::string text);
void logMsg(const std::string& text);
