// Reading a record of the pdh, avepdh and mergepdh blocks: a value that the
// record does not have reads as an empty text.
#pragma once
#include <cstddef>
#include <string>

#include "script/clkeyvalues.h"

inline const std::string& valueOf(const ClKeyValues& record, std::size_t i) {
  static const std::string none;
  return i < record.values.size() ? record.values[i] : none;
}
