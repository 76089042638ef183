// The shell run behind the file listings of the avepdh and mergepdh blocks:
// one command, everything it prints on standard output, and its wait status.
#pragma once
#include <cstdio>
#include <iostream>
#include <string>

// Runs `command` through the shell with its input from /dev/null, as a
// background job would: a command that reads its input gets an empty one
// instead of waiting on the terminal. Returns the wait status of the shell
// (read it with WIFEXITED and its kin), or -1 when the shell could not be run
// or its output could not be read whole.
inline int runShellCommand(const std::string& command, std::string& output) {
  output.clear();
  // The command writes to the same terminal; what was printed so far comes first.
  std::cout.flush();
  std::cerr.flush();
  const std::string shellText = "exec </dev/null; " + command;
  std::FILE* pipe = ::popen(shellText.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const bool readFailed = std::ferror(pipe) != 0;
  const int status = ::pclose(pipe);
  return readFailed ? -1 : status;
}
