// Script records and their helpers.
#include "base/clkeyvalues.h"

#include <algorithm>
#include <iostream>

// Room for eight values is reserved up front, so a short record grows without reallocating.
ClKeyValues::ClKeyValues() { values.reserve(8); }

// A one-value record: lastValue 0 makes the key the only value that >> can read.
ClKeyValues::ClKeyValues(const std::string& key) : values{key}, cursor(0), lastValue(0) {}

ClKeyValues::ClKeyValues(const std::string& first, const std::string& second)
    : values{first, second}, cursor(0), lastValue(1) {}

// The copy takes the values but not the other's read position: reading restarts at the first
// value, and lastValue is the last index (-1 for an empty record).
ClKeyValues::ClKeyValues(const ClKeyValues& other)
    : values(other.values), cursor(0), lastValue(static_cast<std::ptrdiff_t>(other.values.size()) - 1) {}

// The moved-from record is left empty with lastValue -1, so a later >> on it yields empty strings.
ClKeyValues::ClKeyValues(ClKeyValues&& other) noexcept
    : values(std::move(other.values)), cursor(0), lastValue(static_cast<std::ptrdiff_t>(values.size()) - 1) {
  other.values.clear();
  other.cursor = 0;
  other.lastValue = -1;
}

// Even self-assignment rewinds the cursor to the first value.
ClKeyValues ClKeyValues::operator=(const ClKeyValues& other) {
  if (this != &other) values = other.values;
  cursor = 0;
  lastValue = static_cast<std::ptrdiff_t>(values.size()) - 1;
  return *this;
}

ClKeyValues& ClKeyValues::operator=(ClKeyValues&& other) noexcept {
  if (this != &other) {
    values = std::move(other.values);
    other.values.clear();
    other.cursor = 0;
    other.lastValue = -1;
  }
  cursor = 0;
  lastValue = static_cast<std::ptrdiff_t>(values.size()) - 1;
  return *this;
}

ClKeyValues& ClKeyValues::operator<<(const char* value) { return *this << std::string(value); }

ClKeyValues& ClKeyValues::operator<<(const std::string& value) {
  // An empty record's cursor already stands where the first value goes.
  values.push_back(value);
  // lastValue follows each appended value, so >> reads up to the newest one.
  lastValue = static_cast<std::ptrdiff_t>(values.size()) - 1;
  return *this;
}

// Replaces all values and rewinds, as appKeyValues uses it to fill a record from a split line.
ClKeyValues& ClKeyValues::operator<<(const std::vector<std::string>& all) {
  values = all;
  cursor = 0;
  lastValue = static_cast<std::ptrdiff_t>(values.size()) - 1;
  return *this;
}

// Past lastValue this yields an empty string, so a missing value looks like an empty one: for the
// record "a b", >> gives "a", "b", then "".
ClKeyValues& ClKeyValues::operator>>(std::string& value) {
  if (static_cast<std::ptrdiff_t>(cursor) <= lastValue) value = values[cursor++];
  else value.clear();
  return *this;
}

// Copies every value, whatever the cursor, and leaves the cursor where it stood.
ClKeyValues& ClKeyValues::operator>>(std::vector<std::string>& all) {
  all = values;
  return *this;
}

// Only the first value, the key, is compared; an empty record equals nothing.
bool ClKeyValues::operator==(const char* text) const { return !values.empty() && values[0] == text; }
bool ClKeyValues::operator==(const std::string& text) const { return !values.empty() && values[0] == text; }

void ClKeyValues::dispValues() const {
  for (const auto& v : values) std::cout << v << ' ';
  std::cout << std::endl;
}

std::ostream& operator<<(std::ostream& out, const ClKeyValues& record) {
  for (const auto& v : record.values) out << v << ' ';
  return out;
}

void appKeyValues(std::vector<ClKeyValues>& list, const std::string& line) {
  ClKeyValues record;
  record << split(line, " \t");
  list.push_back(std::move(record));
}

void appKey(std::vector<ClKeyValues>& list, const std::string& key) { list.emplace_back(key); }

// An empty record is never less, so the function orders records by key in the element-then-value
// form that std::lower_bound takes.
bool fCmpKeyString(const ClKeyValues& record, const std::string& text) {
  return !record.values.empty() && record.values[0] < text;
}
