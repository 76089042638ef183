// Coloured console messages: error, warning, information and log lines on standard error.
#pragma once
#include <string>

void errMsg(std::string text);
void warnMsg(std::string text);
void infoMsg(std::string text);
void logMsg(const std::string& text);
