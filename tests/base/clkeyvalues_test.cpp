// Records, splitting and duplicate detection.
#include <gtest/gtest.h>

#include <sstream>

#include "base/clkeyvalues.h"

TEST(Split, CutsAtAnyDelimiterAndDropsEmptyPieces) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text, delims;
    V pieces;
  };
  const Case cases[] = {
      {"a  b", " ", {"a", "b"}},        {"", " ", {}},           {"   ", " ", {}}, {"x=1=2", "=", {"x", "1", "2"}},
      {"a,b;c", ",;", {"a", "b", "c"}}, {"word", " ", {"word"}},
  };
  // Each text is cut at every character of its delimiter set and empty pieces are dropped, so "a
  // b" with " " gives two pieces, not three; an empty or all-blank text gives none. The message
  // quotes the text so that failing blank cases can be told apart.
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.delims), c.pieces) << '"' << c.text << '"';
}

TEST(ClKeyValues, ReadsValuesInOrderThenEmptyStrings) {
  std::vector<ClKeyValues> list;
  appKeyValues(list, "print  a\t b ");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].values, (std::vector<std::string>{"print", "a", "b"}));

  ClKeyValues r("key", "arg");
  std::string a, b, c;
  // Values come out in order, and an extraction past the last value yields an empty string, so c
  // is "" after the two values "key" and "arg".
  r >> a >> b >> c;
  EXPECT_EQ(a, "key");
  EXPECT_EQ(b, "arg");
  EXPECT_EQ(c, "");

  ClKeyValues d;
  d << "first"
    << "second";
  // Values inserted with << are read back from the first, so extraction starts at "first".
  d >> a;
  EXPECT_EQ(a, "first");
}

TEST(ClKeyValues, ComparesKeyExactlyAndPrintsValues) {
  EXPECT_FALSE(ClKeyValues("endfor") == "end");
  EXPECT_TRUE(ClKeyValues("end") == "end");
  std::ostringstream s;
  s << ClKeyValues("a", "b");
  // Each value is printed followed by one blank, the last one too.
  EXPECT_EQ(s.str(), "a b ");
  // The three results fit a strict ordering of the key against the text: "ab" comes before "abc",
  // "abc" does not come before "ab", and "ab" does not come before itself.
  EXPECT_TRUE(fCmpKeyString(ClKeyValues("ab"), "abc"));
  EXPECT_FALSE(fCmpKeyString(ClKeyValues("abc"), "ab"));
  EXPECT_FALSE(fCmpKeyString(ClKeyValues("ab"), "ab"));
}
