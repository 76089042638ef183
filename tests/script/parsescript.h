// Test helper: runs a script text through the parser and keeps the records,
// the result, the line counter and what was printed on standard error.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/scriptanalyser.h"
#include "support/runner.h"

namespace gstest {

using Records = std::vector<std::vector<std::string>>;

struct Parsed {
  int result = -1;
  std::size_t lineNo = 0;
  Records records;
  std::string err;
};

inline Parsed parseScript(const std::string& text) {
  const auto path = freshDir("parse") / "script.gs";
  writeFile(path, text);
  std::ifstream file(path);
  std::vector<ClKeyValues> commands, variables;
  Parsed p;
  testing::internal::CaptureStderr();
  p.result = Script::scriptParsing(file, p.lineNo, &commands, &variables);
  p.err = testing::internal::GetCapturedStderr();
  for (const auto& c : commands) p.records.push_back(c.values);
  std::filesystem::remove_all(path.parent_path());
  return p;
}

// The report the parser prints for a refused line.
inline std::string report(int lineNo, const std::string& line, const std::string& text) {
  return " Error, line: " + std::to_string(lineNo) + ", command: " + line + " ::: " + text + "\n";
}

inline const std::string kFormat = "wrong format, misplaced or unknown command";
inline const std::string kDuplicate = "duplication or ambiguity has been found";

}  // namespace gstest
