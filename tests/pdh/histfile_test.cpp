// The histogram file reader on files that declare more than they hold, the
// bin widths the blocks compare, and atom counts from pair counts.
#include "pdh/histfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "base/filetext.h"

namespace {

StHistResult readAll(const std::string& bytes, StHistFile& f) {
  std::istringstream in(bytes);
  return readHistStream(in, bytes.size(), f, HistPart::all);
}

std::string textFile(const std::string& sizeRC, const std::string& rows) {
  return "#ver: 0\n#sizeRC: " + sizeRC + "\n#atomTypes: 1\tNi\n#atomsNumber: 4\n#binWidth: 50\n" + rows;
}

std::string plsFile(std::uint64_t types, std::uint64_t rows, std::size_t rowBytes) {
  std::string s = "v01";
  filetext::putU64(s, types);
  for (std::uint64_t t = 0; t < types; ++t) {
    filetext::putU64(s, 1);
    s += 'A';
  }
  filetext::putU64(s, 4);
  filetext::putF64(s, 0.02);
  filetext::putU64(s, rows);
  // The rows are zeros: positions at 0, within the declared range.
  filetext::putF64(s, 0);
  filetext::putF64(s, 2);
  s += "DATA" + std::string(rowBytes, '\0');
  return s;
}

// A one-type PLS file declaring the range minD to maxD and `declared` rows
// (all the values' rows when not given), holding the values as its rows.
std::string pls(const std::vector<double>& values, double minD = 1, double maxD = 2,
                std::uint64_t declared = UINT64_MAX) {
  std::string s = plsFile(1, declared == UINT64_MAX ? values.size() / 2 : declared, 0);
  std::string range;
  filetext::putF64(range, minD);
  filetext::putF64(range, maxD);
  s.replace(s.size() - 20, 16, range);  // the declared range, before "DATA"
  for (double v : values) filetext::putF64(s, v);
  return s;
}

}  // namespace

TEST(HistFile, DeclarationsBeyondTheFileAreRefusedOrReportedWithoutTakingRoomForThem) {
  struct Case {
    const char* name;
    std::string bytes;
    HistRead error;
  };
  const std::vector<Case> cases = {
      {"text: two rows as declared", textFile("2\t2", " 1 2\n 1.02 3\n"), HistRead::ok},
      {"text: rows beyond any size", textFile("99999999999999999\t2", " 1 2\n"), HistRead::rowsBeyondFile},
      {"text: columns beyond any size", textFile("1\t99999999999999999", " 1 2\n"), HistRead::tooLarge},
      // A value needs a digit and a separator, the file's last value no separator.
      {"text: two bytes a value, the last one without", textFile("2\t2", "1 2\n3 4"), HistRead::ok},
      {"text: a byte short of that", textFile("2\t2", "1 2\n34"), HistRead::rowsBeyondFile},
      {"text: rows the file could hold, missing", textFile("3\t2", " 1 2\n 1.02 3\n"), HistRead::fewRows},
      {"text: a row of more values than the file can hold", textFile("1\t1000", std::string(1000, ' ')),
       HistRead::tooLarge},
      {"text: a row short of a value", textFile("1\t3", " 1 2\n"), HistRead::columns},
      {"PLS: rows as declared", plsFile(1, 2, 32), HistRead::ok},
      {"PLS: rows beyond the file", plsFile(1, 99999999999999999, 32), HistRead::rowsBeyondFile},
      {"PLS: types beyond the file", plsFile(1, 0, 0).replace(3, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8)),
       HistRead::header},
      {"PLS: more pair columns than the file has bytes", plsFile(40, 0, 0), HistRead::tooLarge},
  };
  for (const auto& c : cases) {
    StHistFile f;
    EXPECT_EQ(readAll(c.bytes, f).error, c.error) << c.name;
    // Refused on the declaration alone: no room was taken for a column or a row.
    if (c.error == HistRead::tooLarge || c.error == HistRead::rowsBeyondFile) {
      EXPECT_TRUE(f.counts.empty() && f.grid.capacity() == 0) << c.name;
    }
  }
  StHistFile f;
  ASSERT_EQ(readAll(textFile("2\t2", " 1 2\n 1.02 3\n"), f).error, HistRead::ok);
  EXPECT_EQ(f.typeNames, std::vector<std::string>{"Ni"});
  EXPECT_EQ(f.atoms, 4u);
  EXPECT_DOUBLE_EQ(f.binStep, 0.02);
  EXPECT_EQ(f.grid, (std::vector<double>{1, 1.02}));
  EXPECT_EQ(f.counts, (std::vector<std::vector<double>>{{2, 3}}));
}

TEST(HistFile, BinWidthsInEitherFormAreTheSameBins) {
  EXPECT_TRUE(sameBinStep(binStepOf(100), binStepOf(0.01)));
  EXPECT_TRUE(sameBinStep(binStepOf(32), binStepOf(0.03125)));
  EXPECT_TRUE(sameBinStep(binStepOf(50), binStepOf(0.02)));
  EXPECT_FALSE(sameBinStep(binStepOf(50), binStepOf(0.0201)));
  EXPECT_EQ(binStepOf(0), 0);
  EXPECT_EQ(binStepOf(-0.5), 0);
}

// The atom count whose N(N-1)/2 pairs lie nearest to a pair count: a count
// between two triangular ones goes to the nearer (not the floor of the root,
// and not the rounded root), a halfway count to the larger.
TEST(HistFile, AtomsFromPairs) {
  // 14 pairs: 15 are nearer than 10. 12.4: 10 are nearer than 15, although
  // the root, 5.505, rounds to 6. 12.5: halfway.
  const std::vector<std::pair<double, std::size_t>> cases = {{0, 1},   {1, 2},  {3, 3},    {4950, 100}, {1225, 50},
                                                             {78, 13}, {14, 6}, {12.4, 5}, {12.5, 6},   {12.6, 6}};
  for (const auto& [pairs, atoms] : cases) {
    std::size_t n = 0;
    EXPECT_TRUE(atomsFromPairs(pairs, n)) << pairs;
    EXPECT_EQ(n, atoms) << pairs;
  }
  for (double pairs : {-1.0, 1e300, std::nan("")}) {
    std::size_t n = 7;
    EXPECT_FALSE(atomsFromPairs(pairs, n)) << pairs;
    EXPECT_EQ(n, 7u) << pairs;
  }
}

// Counts are finite and not below 0 (-0 is 0), positions finite, in a text row
// and in a PLS row alike; the error tells the line or the row. A file whose
// rows contradict it is refused the same way: a position below 0 (no distance
// is), one outside the range the file declares, rows beyond the declared
// number in a PLS file as in a text file, counts that add up beyond the
// largest finite number.
TEST(HistFile, ValuesNoHistogramHolds) {
  const std::string pdhsHead = "#ver: 1\n#sizeRC: 3\t2\n#atomTypes: 1\tNi\n#atomsNumber: 4\n#binWidth: 0.05\n";
  const double nan = std::nan(""), inf = HUGE_VAL;
  const struct {
    const char* name;
    std::string bytes;
    HistRead error;
    std::string place;
  } cases[] = {
      {"text: counts of 0 and -0", textFile("2\t2", " 1 0\n 1.02 -0\n"), HistRead::ok, "row 0"},
      {"text: a count below 0", textFile("2\t2", " 1 2\n 1.02 -1e-300\n"), HistRead::negativeCount, "line 7"},
      {"PLS: counts of 0 and -0", pls({1, 0, 1.02, -0.0}), HistRead::ok, "row 0"},
      {"PLS: a count below 0", pls({1, 2, 1.02, -3}), HistRead::negativeCount, "row 2"},
      {"PLS: a count not a number", pls({1, nan, 1.02, 3}), HistRead::notNumber, "row 1"},
      {"PLS: an infinite count", pls({1, 2, 1.02, inf}), HistRead::notNumber, "row 2"},
      {"PLS: a position not a number", pls({nan, 2, 1.02, 3}), HistRead::notNumber, "row 1"},
      {"PLS: an infinite position", pls({1, 2, -inf, 3}), HistRead::notNumber, "row 2"},
      {"PLS: rows without a range", pls({1, 2, 1.02, 3}, nan, 2), HistRead::header, "row 0"},
      {"PLS: no rows, no range", pls({}, inf, 0), HistRead::ok, "row 0"},
      {"text: a first row at -0.01", textFile("2\t2", " -0.01 2\n 1.02 3\n"), HistRead::negativePosition, "line 6"},
      {"text: a row at -1.5", textFile("2\t2", " 1 2\n -1.5 3\n"), HistRead::negativePosition, "line 7"},
      {"text: a row at -0", textFile("2\t2", " -0 2\n 1.02 3\n"), HistRead::ok, "row 0"},
      {"text: rows within the declared range", pdhsHead + "#binMinMax: 2.45 4.3\n 2.45 1\n 3.5 2\n 4.3 3\n",
       HistRead::ok, "row 0"},
      {"text: a row beyond the declared range", pdhsHead + "#binMinMax: 2.49 10\n 2.49 1\n 10 2\n 19.93 3\n",
       HistRead::beyondRange, "line 9"},
      {"text: a row below the declared range", pdhsHead + "#binMinMax: 2.49 10\n 2.48 1\n 3 2\n 10 3\n",
       HistRead::beyondRange, "line 7"},
      {"text: counts that add up to inf", textFile("2\t2", " 1 1e308\n 1.02 1e308\n"), HistRead::sumNotFinite,
       "line 7"},
      {"PLS: a row at -1.5", pls({1, 2, -1.5, 3}, -2, 2), HistRead::negativePosition, "row 2"},
      {"PLS: a row beyond max", pls({1, 2, 19.93, 3}, 1, 10), HistRead::beyondRange, "row 2"},
      {"PLS: a row below min", pls({0.5, 2, 1, 3}, 1, 10), HistRead::beyondRange, "row 1"},
      {"PLS: more rows than declared", pls({1, 2, 1.5, 3, 2, 4}, 1, 2, 2), HistRead::moreRows, "row 3"},
      // Refused on its size, before a row is read: where the file ends.
      {"PLS: a row short", pls({1, 2, 1.5, 3}, 1, 2, 3), HistRead::rowsBeyondFile, "row 3"},
      {"PLS: ends within its second row", pls({1, 2, 1.5}, 1, 2, 2), HistRead::rowsBeyondFile, "row 2"},
      {"PLS: counts that add up to inf", pls({1, 1e308, 2, 1e308}), HistRead::sumNotFinite, "row 2"},
  };
  for (const auto& c : cases) {
    StHistFile f;
    const StHistResult read = readAll(c.bytes, f);
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_EQ(rowPlace(read), c.place) << c.name;
  }
}

// A bound computed by one program over rows printed by another differs from
// its row in the last digits: a row within a millionth of a bin of a declared
// bound is inside it, and the range then reaches the row, so that a grid built
// on the range holds it. A row farther out is outside, as before. The rows lie
// at 2.49, 3.5 and 4.3; a millionth of a bin is 5e-8 A in the text file (bins
// of 0.05 A), 2e-8 A in the PLS file (0.02 A).
TEST(HistFile, ABoundWrittenWithMoreDigitsThanItsRow) {
  const auto pdhs = [](const std::string& range) {
    return "#ver: 1\n#sizeRC: 3\t2\n#atomTypes: 1\tNi\n#atomsNumber: 79\n#binWidth: 0.05\n#binMinMax: " + range +
           "\n 2.49 336\n 3.5 126\n 4.3 456\n";
  };
  const auto niPls = [](double minD, double maxD) { return pls({2.49, 336, 3.5, 126, 4.3, 456}, minD, maxD); };
  const struct {
    const char* name;
    std::string bytes;
    HistRead error;
    std::string place;
    double minD, maxD;  // the range after a read that succeeded
  } cases[] = {
      {"text: the bounds a few ulps inside the outer rows", pdhs("2.4900000000000024 4.2999999999999972"), HistRead::ok,
       "row 0", 2.49, 4.3},
      {"text: the bounds on the outer rows", pdhs("2.49 4.3"), HistRead::ok, "row 0", 2.49, 4.3},
      {"text: a range wider than the rows is kept", pdhs("2.45 4.5"), HistRead::ok, "row 0", 2.45, 4.5},
      {"text: the first row 0.9 millionths of a bin below", pdhs("2.490000045 4.3"), HistRead::ok, "row 0", 2.49, 4.3},
      {"text: the first row 2 millionths of a bin below", pdhs("2.4900001 4.3"), HistRead::beyondRange, "line 7", 0, 0},
      {"text: the last row 2 millionths of a bin above", pdhs("2.49 4.2999999"), HistRead::beyondRange, "line 9", 0, 0},
      {"PLS: the bounds a few ulps inside the outer rows", niPls(2.4900000000000024, 4.2999999999999972), HistRead::ok,
       "row 0", 2.49, 4.3},
      {"PLS: the last row 0.9 millionths of a bin above", niPls(2.49, 4.299999982), HistRead::ok, "row 0", 2.49, 4.3},
      {"PLS: the first row 2 millionths of a bin below", niPls(2.49000004, 4.3), HistRead::beyondRange, "row 1", 0, 0},
      {"PLS: the last row 2 millionths of a bin above", niPls(2.49, 4.29999996), HistRead::beyondRange, "row 3", 0, 0},
  };
  for (const auto& c : cases) {
    StHistFile f;
    const StHistResult read = readAll(c.bytes, f);
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_EQ(rowPlace(read), c.place) << c.name;
    if (read.error == HistRead::ok) {
      EXPECT_EQ(f.minD, c.minD) << c.name;
      EXPECT_EQ(f.maxD, c.maxD) << c.name;
      EXPECT_EQ(f.grid, (std::vector<double>{2.49, 3.5, 4.3})) << c.name;
    }
  }
}

// A header line is split no further than its key needs: the names of more
// types than the file could hold columns for are not taken, and such a line
// is a bad type count, not a line short of names.
TEST(HistFile, TypeNamesBeyondTheFile) {
  std::string names;
  for (int t = 0; t < 5000; ++t) names += " A";
  const struct {
    const char* name;
    std::string line;
    bool namesShort;
  } cases[] = {
      {"5000 names declared and given", "#atomTypes: 5000" + names, false},
      {"5001 declared, 5000 given", "#atomTypes: 5001" + names, true},
      {"3 declared, 2 given", "#atomTypes: 3 A B", true},
  };
  for (const auto& c : cases) {
    StHistFile f;
    readAll("#ver: 0\n#sizeRC: 1\t2\n" + c.line + "\n 1 2\n", f);
    EXPECT_TRUE(f.badValue) << c.name;
    EXPECT_EQ(f.namesShort, c.namesShort) << c.name;
    EXPECT_TRUE(f.typeNames.empty()) << c.name;
  }
}

// A value too small for a double is what it rounds to (a count of 1e-400 is
// 0), one too large is no finite number; a byte-order mark before a text
// file's header is passed over.
TEST(HistFile, TinyValuesAndAByteOrderMark) {
  const struct {
    const char* word;
    bool read;
    double value;
  } words[] = {{"1e-400", true, 0},          {"-1e-400", true, -0.0}, {"+1e-400", true, 0},
               {"4.9e-324", true, 4.9e-324}, {"1e400", false, 0},     {"-1e400", false, 0},
               {"1e-400x", false, 0},        {"", false, 0},          {"2.5", true, 2.5}};
  for (const auto& w : words) {
    double value = 7;
    EXPECT_EQ(readHistNumber(w.word, value), w.read) << w.word;
    if (w.read) {
      EXPECT_EQ(value, w.value) << w.word;
    }
  }
  StHistFile f;
  EXPECT_EQ(readAll(textFile("2\t2", " 1 1e-400\n 1.02 3\n"), f).error, HistRead::ok);
  EXPECT_EQ(f.counts, (std::vector<std::vector<double>>{{0, 3}}));
  EXPECT_EQ(readAll("\xEF\xBB\xBF" + textFile("2\t2", " 1 2\n 1.02 3\n"), f).error, HistRead::ok);
  EXPECT_EQ(f.typeNames, std::vector<std::string>{"Ni"});
  EXPECT_EQ(f.headerLines, 5u);
  EXPECT_EQ(f.grid, (std::vector<double>{1, 1.02}));
}
