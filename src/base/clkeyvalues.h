// One script record (a key and its values, with a read cursor), the command
// list made of such records, and the text splitter every part of the program uses.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

class ClKeyValues {
 public:
  std::vector<std::string> values;  // values[0] is the key
  std::size_t cursor = 0;           // next value handed out by operator>>
  std::ptrdiff_t lastValue = -1;    // position of the last value; -1 when empty

  ClKeyValues();
  explicit ClKeyValues(const std::string& key);
  ClKeyValues(const std::string& first, const std::string& second);
  ClKeyValues(const ClKeyValues& other);
  ClKeyValues(ClKeyValues&& other) noexcept;
  ClKeyValues operator=(const ClKeyValues& other);
  ClKeyValues& operator=(ClKeyValues&& other) noexcept;

  ClKeyValues& operator<<(const char* value);
  ClKeyValues& operator<<(const std::string& value);
  ClKeyValues& operator<<(const std::vector<std::string>& all);
  ClKeyValues& operator>>(std::string& value);
  ClKeyValues& operator>>(std::vector<std::string>& all);

  bool operator==(const char* text) const;
  bool operator==(const std::string& text) const;

  void dispValues() const;
};

std::ostream& operator<<(std::ostream& out, const ClKeyValues& record);

using CommandList = std::vector<ClKeyValues>;

// Pieces of `text` between any of the characters of `delimiters`; empty pieces dropped.
template <typename S>
std::vector<S> split(const S& text, const S& delimiters) {
  std::vector<S> pieces;
  typename S::size_type start = 0;
  typename S::size_type pos = text.find_first_of(delimiters, start);
  while (pos != S::npos) {
    if (pos > start) pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
    pos = text.find_first_of(delimiters, start);
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

inline std::vector<std::string> split(const std::string& text, const char* delimiters) {
  return split<std::string>(text, std::string(delimiters));
}

void appKeyValues(std::vector<ClKeyValues>& list, const std::string& line);
void appKey(std::vector<ClKeyValues>& list, const std::string& key);
bool fCmpKeyString(const ClKeyValues& record, const std::string& text);
