// The command reference against the grammar: every word a line of the script
// may start with has an entry in its section, every entry names a word the
// grammar knows, and an entry shown as a bare word is a line the grammar takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/help.h"
#include "script/blockgrammars.h"
#include "script/parsescript.h"

namespace {

// The part of the script each section of the reference describes.
const std::map<std::string, std::string> kSections = {
    {"1)general applications", ""},   {"2)grain block", "grain"}, {"3)pdh block", "pdh"},
    {"4)diff block", "diff"},         {"5)gr block", "gr"},       {"6)avepdh block", "avepdh"},
    {"7)mergepdh block", "mergepdh"}, {"8)ucp block", "ucp"},     {"9)csh block", "csh"},
};

// The entries of each section, keyed by the part of the script.
std::map<std::string, std::vector<std::string>> referenceEntries() {
  testing::internal::CaptureStdout();
  help();
  std::istringstream in(testing::internal::GetCapturedStdout());
  std::map<std::string, std::vector<std::string>> entries;
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("\t\t\t", 0) == 0) {
      if (current != nullptr) current->push_back(line.substr(3));
    } else if (line.rfind("\t\t", 0) == 0) {
      current = nullptr;
      for (const auto& [heading, part] : kSections)
        if (line.rfind("\t\t" + heading, 0) == 0) current = &entries[part];
    }
  }
  return entries;
}

// The word an entry starts with; empty for notes and placeholders ("<atomName> ...").
std::string entryWord(const std::string& entry) {
  std::size_t n = 0;
  while (n < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[n])) != 0 || entry[n] == '_')) ++n;
  return entry.substr(0, n);
}

TEST(Reference, HasASectionForEveryPartOfTheScript) {
  const auto entries = referenceEntries();
  for (const auto& [heading, part] : kSections) {
    ASSERT_TRUE(entries.count(part)) << heading;
    EXPECT_FALSE(entries.at(part).empty()) << heading;
  }
}

TEST(Reference, EveryWordTheGrammarTakesHasAnEntry) {
  const auto entries = referenceEntries();
  for (const auto& [heading, part] : kSections) {
    const auto& lines = entries.at(part);
    std::vector<std::string> words;
    for (const auto& e : lines) words.push_back(entryWord(e));
    const auto keywords = Script::grammarKeywords(part);
    EXPECT_FALSE(keywords.empty()) << heading;
    for (const auto& k : keywords)
      EXPECT_NE(std::find(words.begin(), words.end(), k), words.end()) << heading << ": no entry for " << k;
    for (const auto& w : words) {
      if (w.empty()) continue;
      EXPECT_NE(std::find(keywords.begin(), keywords.end(), w), keywords.end())
          << heading << ": an entry for " << w << ", which the grammar does not take";
    }
  }
}

// An entry whose form is one word ("difftime - time of computation") says the
// word is a line of its own; the block must take that line.
TEST(Reference, AnEntryShownAsABareWordIsALineTheBlockTakes) {
  const auto entries = referenceEntries();
  for (const char* block : {"grain", "pdh", "diff", "gr", "avepdh", "mergepdh"}) {
    for (const auto& entry : entries.at(block)) {
      std::string form = entry.substr(0, entry.find(" - "));
      form.erase(form.find_last_not_of(' ') + 1);
      if (form.empty() || form != entryWord(form) || form == "csh" || form == "ucp") continue;
      const auto p = gstest::parseScript(std::string(block) + "\n" + form + "\nend\n");
      EXPECT_EQ(p.result, 0) << block << ": " << entry << "\n" << p.err;
    }
  }
}

}  // namespace

TEST(Reference, LeadingKeywordOfALinePattern) {
  const std::pair<std::string, std::string> cases[] = {
      {"print[pP]rm", "printPrm"},
      {"ex(trapolate)?[[:s:]]+(yes|no)", "extrapolate"},
      {"hcpsl([[:s:]]+(yes|no))?", "hcpsl"},
      {"files2ave[[:s:]]+[0-9]+", "files2ave"},
      {"v[xyz]" + Script::sRE_NUMBER, "v"},
      {"radius(" + Script::sPRE_NUMBER + "(lp)?)", "radius"},
      {Script::sRE_NUMBER_1 + "([[:s:]]+inf)", ""},
      {R"(\w+[[:s:]]*=[[:s:]]*[[:print:]]+)", ""},
  };
  for (const auto& [pattern, word] : cases) EXPECT_EQ(Script::leadingKeyword(pattern), word) << pattern;
}
