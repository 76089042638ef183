// The cases of a table that this machine cannot run. A GTEST_SKIP inside the
// loop over a table would end the test there, and the cases after it would
// go unrun without a word; instead each case that cannot run is recorded and
// passed over, the others run and are checked, and the test ends with
//   if (skipped) GTEST_SKIP() << skipped;
// which names every case passed over and why.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace gstest {

class SkippedCases {
 public:
  void add(std::string what, std::string why) { cases_.emplace_back(std::move(what), std::move(why)); }
  explicit operator bool() const { return !cases_.empty(); }
  friend std::ostream& operator<<(std::ostream& out, const SkippedCases& skipped) {
    out << skipped.cases_.size() << " case(s) not run here:";
    for (const auto& [what, why] : skipped.cases_) out << "\n  " << what << ": " << why;
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::string>> cases_;
};

}  // namespace gstest
