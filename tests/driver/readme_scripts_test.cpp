// Every script shown in README.md runs as written: each indented block that
// is not a shell command line is run by the program and must end without an
// error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// The indented blocks of a Markdown text (lines starting with four blanks),
// with the indentation taken off.
std::vector<std::string> indentedBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::string block;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!line.empty() && !block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// Shell command lines shown beside the scripts: the program's own command
// line and the repository's tools.
bool shellLines(const std::string& block) {
  for (const char* start : {"grainsim", "scripts/", "tools/"})
    if (block.rfind(start, 0) == 0) return true;
  return false;
}

TEST(ReadmeScripts, EveryScriptRunsWithoutError) {
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  int scripts = 0;
  for (const auto& block : indentedBlocks(gstest::readFile(gstest::sourcePath("README.md")))) {
    if (shellLines(block)) continue;
    ++scripts;
    const auto r = gstest::runScript(block);
    EXPECT_EQ(r.status, 0) << block << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << block << r.err;
  }
  // The variables example, the main road and the close-packed example at least.
  EXPECT_GE(scripts, 3);
}

}  // namespace
