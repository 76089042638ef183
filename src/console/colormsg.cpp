// Coloured console messages (256-colour ANSI sequences).
#include "console/colormsg.h"

#include <iostream>

// Each message goes to standard error with only its prefix coloured; the colour is reset before
// the text, and std::endl flushes every line at once.
void errMsg(std::string text) { std::cerr << "\033[48;5;1m" << "ERROR: " << "\033[0m" << text << std::endl; }
void warnMsg(std::string text) { std::cerr << "\033[38;5;4m" << "WARNING: " << "\033[0m" << text << std::endl; }
void infoMsg(std::string text) { std::cerr << "\033[38;5;3m" << "INFO: " << "\033[0m" << text << std::endl; }
// logMsg prints no prefix: it indents the text by five spaces, colours the text itself and resets
// after it.
void logMsg(const std::string& text) { std::cerr << "\033[38;5;2m" << "     " << text << "\033[0m" << std::endl; }
