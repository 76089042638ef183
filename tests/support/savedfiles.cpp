// Checks of what a save left in a folder.
#include "support/savedfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace gstest {

namespace {

// Checks what a save left in a folder: both temporaryLeft overloads scan entries with isTemporary
// for a ".grainsim-" name prefix, completeXyz weighs an .xyz text's newlines against its
// first-line count, and statOf records a test failure rather than throwing.
bool isTemporary(const std::filesystem::directory_entry& e) {
  return e.path().filename().string().rfind(".grainsim-", 0) == 0;
}

}  // namespace

bool temporaryLeft(const std::filesystem::path& dir) {
  const std::filesystem::directory_iterator entries(dir);
  return std::any_of(begin(entries), end(entries), isTemporary);
}

bool temporaryLeft(const std::filesystem::path& dir, std::error_code& ec) {
  // On error this is the end iterator, so any_of returns false.
  const std::filesystem::directory_iterator entries(dir, ec);
  return std::any_of(begin(entries), end(entries), isTemporary);
}

bool completeXyz(const std::string& text) {
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // Order matters: empty is tested before text[0], and a leading digit before stoul, which would
  // throw otherwise. Example: "2" means two atoms plus count and comment lines, so four newlines.
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && text.back() == '\n' &&
         lines == std::stoul(text) + 2;
}

struct stat statOf(const std::filesystem::path& p) {
  // Zeroed so a failed stat returns all-zero fields.
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) ADD_FAILURE() << "stat " << p;
  return st;
}

}  // namespace gstest
