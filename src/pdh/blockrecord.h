// Reading a record of the pdh, avepdh and mergepdh blocks: a value that the
// record does not have reads as an empty text; file names and the like are
// read with their variable references expanded.
#pragma once
#include <cstddef>
#include <string>

#include "script/clkeyvalues.h"
#include "script/scriptanalyser.h"

inline const std::string& valueOf(const ClKeyValues& record, std::size_t i) {
  static const std::string none;
  return i < record.values.size() ? record.values[i] : none;
}

// Value i with every "${name}" replaced; without a variable list only a value
// that holds no reference passes (expanding against none would read through a
// null pointer).
inline std::string expandedValue(const ClKeyValues& record, std::size_t i, const std::vector<ClKeyValues>* vars) {
  static const std::vector<ClKeyValues> noVariables;
  std::string value = valueOf(record, i);
  Script::replaceVars(vars != nullptr ? vars : &noVariables, value);
  return value;
}
