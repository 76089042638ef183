// Loading stored histograms with open: the reader chosen by name, PDHL round
// trips for one and several atom types, the header checks, broken rows, and that
// a failed load changes nothing.
#include "pdh/pdhreader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pdh_support.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

// Some expected messages carry this coloured prefix and others a plain "ERROR: ", so each
// expectation spells out which prefix a line has.
const std::string kErr = "\033[48;5;1mERROR: \033[0m";

// The eleven header lines of a one-type PDHL file of three rows, bins of 0.5 A.
std::vector<std::string> headerLines() {
  // Indices used by headerWith: 0 version, 2 sizeRC (three rows, two columns: X and the single
  // Cu-Cu partial), 4 atomTypes, 5 atomsNumber, 7 binWidth, 8 comment.
  return {"#ver: 0",
          "#title: results of PDH calculations",
          "#sizeRC: 3\t2",
          "#date: Mon Dec 14 09:05:01 2026",
          "#atomTypes: 1\t\tCu",
          "#atomsNumber: 3",
          "#atomsXYZ: zelk",
          "#binWidth: 0.5",
          "#comment: ",
          "#           X        Cu-Cu",
          "##########################"};
}
// Positions 0, 0.5 and 1 step by the header's bin width of 0.5; the counts 0, 1 and 2 are what
// AcceptedRowLayouts expects back.
const std::string kRows = "            0            0\n          0.5            1\n            1            2\n";

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// The header with line k (0-based) replaced; an empty text removes the line.
std::string headerWith(std::size_t k, const std::string& line) {
  // A replacement that holds a newline becomes two lines, so the same helper can lengthen the
  // header as well as change or shorten it by one line.
  auto lines = headerLines();
  if (line.empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
  else lines[k] = line;
  return joined(lines);
}

// grain is declared before pdh, so it is built first and destroyed last, and the pointer set in
// the constructor stays valid for pdh's whole life.
struct ReaderFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  // The cases of one test share this folder and overwrite the same file names in it.
  fs::path dir = gstest::freshDir("pdhreader");
  ReaderFixture() { pdh.grain = &grain; }
  std::string path(const std::string& n) { return (dir / n).string(); }

  // A histogram set and grain that a failed load must leave as they are.
  void holdTwoTypes() {
    // Two types give three partials (Zn-Zn, Zn-S, S-S); the values 4 and 5 and the counts 7 and 9
    // differ from anything the test files hold, so any overwrite by a failed load shows up.
    grain.atomTypes = {{"Zn", ""}, {"S", ""}};
    grain.atomsPerType = {7, 9};
    pdh.partials.assign(3, {});
    for (auto& p : pdh.partials) {
      p.allocate(2);
      p.data[0] = 4;
      p.data[1] = 5;
    }
  }
  // Checks every part a load could write: type names, per-type counts, the three partials, dataX,
  // and bin, which keeps the text a block has when no bin command was given.
  void expectTwoTypesHeld(const std::string& what) {
    ASSERT_EQ(grain.atomTypes.size(), 2u) << what;
    EXPECT_EQ(grain.atomTypes[1].name, "S") << what;
    EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{7, 9})) << what;
    ASSERT_EQ(pdh.partials.size(), 3u) << what;
    for (const auto& p : pdh.partials) EXPECT_EQ(pdhtest::values(p), (std::vector<double>{4, 5})) << what;
    EXPECT_TRUE(pdh.dataX.empty) << what;
    EXPECT_EQ(pdh.bin, "0.03125") << what;
  }
};

TEST(PdhReader, ReaderByInputName) {
  // Only the file name's extensions count: .pdhs and .pdh are read as PDHL, a .dat part anywhere
  // in the file name gives dat even before a final .pdhl, a .dat folder does not, and a name
  // without a dot is unknown.
  const std::vector<std::pair<std::string, PdhInputFormat>> cases = {
      {"h.pdhl", PdhInputFormat::pdhl},         {"h.pdhs", PdhInputFormat::pdhl},   {"h.pdh", PdhInputFormat::pdhl},
      {"h.pls", PdhInputFormat::pls},           {"h.dat", PdhInputFormat::dat},     {"h.dat.pdhl", PdhInputFormat::dat},
      {"run.dat/h.pdhl", PdhInputFormat::pdhl}, {"h.plb", PdhInputFormat::unknown}, {"h.txt", PdhInputFormat::unknown},
      {"pdhl", PdhInputFormat::unknown},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(pdhInputFormat(name), format) << name;
}

// Counted, saved as PDHL, loaded into a fresh pdh block and grain.
TEST_F(ReaderFixture, RoundTripOfOneType) {
  ASSERT_TRUE(pdhtest::buildGrain(
      grain, {{"struct", "fcc"}, {"lp", "3.615"}, {"radius", "6"}, {"atom", "Cu"}, {"geometry", "sphere"}}));
  // Saved with the block's default bin, which the loaded block must then report as its bin text.
  pdhtest::runPdh(pdh, {{"save", path("g.pdhl")}});
  ASSERT_EQ(pdh.status, 0);

  NanoGrain::StNanoGrain fresh;
  Cpdh loaded;
  loaded.grain = &fresh;
  // fresh and loaded start empty, so everything they hold afterwards came from the file.
  const auto run = pdhtest::runPdh(loaded, {{"open", path("g.pdhl")}});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(pdhtest::values(loaded.dataX), pdhtest::values(pdh.dataX));
  EXPECT_EQ(pdhtest::values(loaded.dataY), pdhtest::values(pdh.dataY));
  // A one-type file carries only the total, which lands in dataY; no partials are built.
  EXPECT_TRUE(loaded.partials.empty());
  EXPECT_EQ(loaded.bin, "0.03125");
  // The loaded block's title names the file rather than repeating the stored title line.
  EXPECT_EQ(loaded.title, "data taken from file: " + path("g.pdhl"));
  ASSERT_EQ(fresh.atomTypes.size(), 1u);
  EXPECT_EQ(fresh.atomTypes[0].name, "Cu");
  // The per-type atom count comes back from the file, but positions are not stored, so atoms stays
  // empty.
  EXPECT_EQ(fresh.atomsPerType, (std::vector<std::size_t>{grain.atoms.size()}));
  EXPECT_TRUE(fresh.atoms.empty());
}

// 150 atoms on a grid, the first `counts[0]` of type 0 and so on; the counts
// come back from the per-type partials of the file.
TEST_F(ReaderFixture, RoundTripOfSeveralTypes) {
  struct Case {
    std::vector<std::string> types;
    std::vector<std::size_t> counts;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"Fe", "Ni"}, {100, 50}, "cpdh: 1216 N=50\n"},
      {{"Fe", "Ni", "Co"}, {100, 49, 1}, "cpdh: 1216 N=1\n"},
      {{"Fe", "Co", "Ni"}, {100, 0, 50}, "cpdh: 1216 N=50\n"},  // a type without atoms
  };
  for (const auto& c : cases) {
    std::vector<pdhtest::Site> sites;
    // type and left walk through counts: when a type's quota is used up, the next type takes over.
    // For {100, 0, 50}, after site 99 left is 0, type 1 gives 0 again, and type 2 gives 50. The
    // counts sum to 150, so counts is never read past its end.
    std::size_t type = 0, left = c.counts[0];
    for (int i = 0; i < 150; ++i) {
      while (left == 0) left = c.counts[++type];
      --left;
      // i % 6, (i / 6) % 5 and i / 30 form a 6 by 5 by 5 grid with steps of 1.3, 1.1 and 1.2, so
      // all 150 sites are distinct.
      sites.push_back({1.3 * (i % 6) - 3.0, 1.1 * ((i / 6) % 5) - 2.0, 1.2 * (i / 30) - 2.5, type});
    }
    pdhtest::setAtoms(grain, sites, c.types);
    pdhtest::runPdh(pdh, {{"bin", "0.0625"}, {"save", path("m.pdhl")}});
    ASSERT_EQ(pdh.status, 0);

    NanoGrain::StNanoGrain fresh;
    Cpdh loaded;
    loaded.grain = &fresh;
    const auto run = pdhtest::runPdh(loaded, {{"open", path("m.pdhl")}});
    EXPECT_EQ(loaded.status, 0) << c.out;
    // This line appears only when several types are loaded, and its N equals the last type's count
    // in every case here (50, 1, 50).
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "") << c.out;
    EXPECT_EQ(pdhtest::values(loaded.dataX), pdhtest::values(pdh.dataX));
    ASSERT_EQ(loaded.partials.size(), pdh.partials.size());
    for (std::size_t p = 0; p < pdh.partials.size(); ++p)
      EXPECT_EQ(pdhtest::values(loaded.partials[p]), pdhtest::values(pdh.partials[p])) << p;
    ASSERT_EQ(fresh.atomTypes.size(), c.types.size());
    for (std::size_t t = 0; t < c.types.size(); ++t) EXPECT_EQ(fresh.atomTypes[t].name, c.types[t]);
    // The per-type counts are rebuilt from the file's partials, including the zero for Co in the
    // third case.
    EXPECT_EQ(fresh.atomsPerType, c.counts);
  }
}

// A header count that the partials contradict is loaded with a warning.
TEST_F(ReaderFixture, CountsThatDisagreeWithTheHeader) {
  // One row at 1 A: Fe-Fe 6 pairs means 4 Fe atoms and Ni-Ni 3 pairs means 3 Ni atoms (n(n-1)/2),
  // 7 in all against the header's 8, and 7 / 8 gives the 0.875 in the warning.
  std::string text =
      "#ver: 0\n#title: t\n#sizeRC: 2\t4\n#date: d\n#atomTypes: 2\t\tFe\tNi\n#atomsNumber: 8\n"
      "#atomsXYZ: zelk\n#binWidth: 1\n#comment: \n# X Fe-Fe Fe-Ni Ni-Ni\n#####\n"
      " 0 0 0 0\n 1 6 16 3\n";
  gstest::writeFile(dir / "w.pdhl", text);
  const auto run = pdhtest::runPdh(pdh, {{"open", path("w.pdhl")}});
  // The disagreement is only warned about: the load succeeds with the counts from the partials,
  // not the header's total.
  EXPECT_EQ(pdh.status, 0);
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{4, 3}));
  EXPECT_EQ(run.out, "cpdh: 1216 N=3\n");
  EXPECT_EQ(run.err,
            "WARNING: discrepancy between calculated number of atoms for each type and number of atoms given in "
            "header 0.875\n");
}

// Only a version-0 header of exactly eleven lines that carries every value is
// read; anything else loads nothing, with status 3.
TEST_F(ReaderFixture, HeaderChecks) {
  // Printed before the corruption message when the declared number of types and the names on the
  // atomTypes line disagree.
  const std::string names = "ERROR: number of atom names is not consistent with number of loaded values\n";
  struct Case {
    const char* name;
    std::string text;
    bool namesMessage = false;
    bool pdhsLayout = false;  // the layout of a .pdhs file: named as one, not as corrupted
  };
  // A header with nothing after it fails as corrupted, whereas NoRows shows that one blank line
  // after it is enough to load an empty histogram.
  const std::vector<Case> cases = {
      {"version 1", headerWith(0, "#ver: 1") + kRows},
      {"no version", headerWith(0, "#ver:") + kRows},
      {"PDHS file",
       "#ver: 1\n#title: results of PDH calculations\n#sizeRC: 3\t2                 \n#date: x\n"
       "#atomTypes: 1\t\tCu\n#atomsNumber: 3\n#atomsXYZ: zelk\n#binWidth: 0.5\n#binMinMax: 0.5\t1\n#comment: \n"
       "# X Cu-Cu\n###\n 0.5 1\n 1 2\n",
       false, true},
      {"ten lines", headerWith(8, "") + kRows},
      {"twelve lines", headerWith(8, "#comment: a\n#comment: b") + kRows},
      {"no bin width", headerWith(7, "#binMinMax: 0 1") + kRows},
      {"bin width not a number", headerWith(7, "#binWidth: wide") + kRows},
      {"no atom count", headerWith(5, "#atoms: 3") + kRows},
      {"negative atom count", headerWith(5, "#atomsNumber: -3") + kRows},
      {"negative rows", headerWith(2, "#sizeRC: -3\t2") + kRows},
      {"columns one short", headerWith(2, "#sizeRC: 3") + kRows},
      {"columns not those of the types", headerWith(2, "#sizeRC: 3\t4") + kRows},
      {"two types, one name", headerWith(4, "#atomTypes: 2\t\tCu"), true},
      {"names on the next line are not taken", headerWith(4, "#atomTypes: 1\n#\tCu") + kRows, true},
      {"ends after its header", joined(headerLines())},
      {"empty file", ""},
  };
  // holdTwoTypes restores the same state before each case, so expectTwoTypesHeld shows that a
  // rejected header leaves grain, partials, dataX and bin untouched.
  for (const auto& c : cases) {
    holdTwoTypes();
    gstest::writeFile(dir / "h.pdhl", c.text);
    const auto run = pdhtest::runPdh(pdh, {{"open", path("h.pdhl")}});
    EXPECT_EQ(pdh.status, 3) << c.name;
    // A file in the .pdhs layout is reported as the wrong format; every other case is reported as
    // a corrupted header naming the file.
    const std::string why = c.pdhsLayout ? "\033[48;5;1mERROR: \033[0mpdh: open reads .pdhl files; a .pdhs file is "
                                           "read by avepdh and mergepdh: "
                                         : "ERROR: the header of input file is corrupted: ";
    EXPECT_EQ(run.err, (c.namesMessage ? names : "") + why + path("h.pdhl") + "\n") << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    expectTwoTypesHeld(c.name);
  }
}

TEST_F(ReaderFixture, BrokenRows) {
  const std::string header = joined(headerLines());
  const std::string rows = "ERROR: wrong number of rows \n";
  const std::string columns = "ERROR: number of columns is inconsistent with header declaration\n";
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // before the line naming the file
    std::string why;
  };
  const std::vector<Case> cases = {
      {"ends after two of three rows", header + " 0 0\n 0.5 1\n", rows,
       ": the file ends before the declared number of rows, line 14"},
      {"declares 100 rows, holds 60",
       headerWith(2, "#sizeRC: 100\t2") +
           [] {
             std::string r;
             for (int i = 0; i < 60; ++i) r += "  " + std::to_string(i) + "            1\n";
             return r;
           }(),
       rows, ": the file ends before the declared number of rows, line 72"},
      {"an enormous declared size", headerWith(2, "#sizeRC: 1000000000000000000\t2") + kRows, rows,
       ": the header declares more rows than the file can hold"},
      {"a row too many", header + kRows + " 1.5 3\n", rows, ": there are more rows than the header declares, line 15"},
      {"one value too many", header + " 0 0\n 0.5 1 7\n 1 2\n", columns,
       ": a row does not have as many values as the header declares columns, line 13"},
      {"one value missing", header + " 0 0\n 0.5\n 1 2\n", columns,
       ": a row does not have as many values as the header declares columns, line 13"},
      {"last row incomplete", header + " 0 0\n 0.5 1\n 1", columns,
       ": a row does not have as many values as the header declares columns, line 14"},
      {"a word", header + " 0 0\n 0.5 one\n 1 2\n", "", ": a value is not a number, line 13"},
      {"not a number", header + " 0 0\n 0.5 nan\n 1 2\n", "", ": a value is not a number, line 13"},
      {"infinite", header + " 0 0\n 0.5 inf\n 1 2\n", "", ": a value is not a number, line 13"},
      {"beyond double", header + " 0 0\n 0.5 1e999\n 1 2\n", "", ": a value is not a number, line 13"},
      {"a first row below 0", header + " -0.01 0\n 0.5 1\n 1 2\n", "", ": a position is below 0, line 12"},
      {"a row outside the declared range", headerWith(8, "#binMinMax: 0 0.5") + kRows, "",
       ": a position lies outside the range the header declares, line 14"},
      {"counts that add up to inf", header + " 0 0\n 0.5 1e308\n 1 1e308\n", "",
       ": the counts add up beyond the largest finite number, line 14"},
  };
  for (const auto& c : cases) {
    holdTwoTypes();
    gstest::writeFile(dir / "h.pdhl", c.text);
    const auto run = pdhtest::runPdh(pdh, {{"open", path("h.pdhl")}});
    EXPECT_EQ(pdh.status, 3) << c.name;
    EXPECT_EQ(run.err, c.err + kErr + "pdh: no histogram loaded from " + path("h.pdhl") + c.why + "\n") << c.name;
    // The title is changed to mark the data as corrupted even though the histogram and grain keep
    // their earlier contents.
    EXPECT_EQ(pdh.title, "data are corrupted " + path("h.pdhl")) << c.name;
    expectTwoTypesHeld(c.name);
  }
}

// Layouts a user's files may have, all read as the same three rows.
TEST_F(ReaderFixture, AcceptedRowLayouts) {
  const std::string header = joined(headerLines());
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"as written", header + kRows},
      {"trailing blanks", header + " 0 0 \n 0.5 1\t\n 1 2  \n"},
      {"no final newline", header + " 0 0\n 0.5 1\n 1 2"},
      {"blank lines", header + "\n 0 0\n\n 0.5 1\n 1 2\n\n  \n"},
      {"CR LF line ends", header + " 0 0\r\n 0.5 1\r\n 1 2\r\n"},
      {"plus signs and exponents", header + " 0 +0\n 5e-1 1.0\n 1 0.2E1\n"},
  };
  // The cases run on one block without a reset, so each must load fully; bin takes the header's
  // 0.5 text, and the count 3 agrees with atomsNumber.
  for (const auto& [name, text] : cases) {
    gstest::writeFile(dir / "h.pdhl", text);
    const auto run = pdhtest::runPdh(pdh, {{"open", path("h.pdhl")}});
    EXPECT_EQ(pdh.status, 0) << name << run.err;
    EXPECT_EQ(pdhtest::values(pdh.dataX), (std::vector<double>{0, 0.5, 1})) << name;
    EXPECT_EQ(pdhtest::values(pdh.dataY), (std::vector<double>{0, 1, 2})) << name;
    EXPECT_EQ(pdh.bin, "0.5") << name;
    EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{3})) << name;
  }
}

// A several-type file without rows but with text after its header loads an
// empty histogram: no pair within any type, so every type has one atom or none.
TEST_F(ReaderFixture, NoRows) {
  // sizeRC 0 and 4 declares no rows but X plus three partials; the final empty line is the text
  // after the header that lets this load succeed.
  gstest::writeFile(dir / "e.pdhl",
                    "#ver: 0\n#title: t\n#sizeRC: 0\t4\n#date: d\n#atomTypes: 2\t\tFe\tNi\n#atomsNumber: 0\n"
                    "#atomsXYZ: zelk\n#binWidth: 1\n#comment: \n# X Fe-Fe Fe-Ni Ni-Ni\n#####\n\n");
  const auto run = pdhtest::runPdh(pdh, {{"open", path("e.pdhl")}});
  EXPECT_EQ(pdh.status, 0);
  EXPECT_TRUE(pdh.dataX.empty);
  // Three partials are still set up for the two types, all empty.
  EXPECT_EQ(pdh.partials.size(), 3u);
  // With no pairs in either type, both counts are 0, which agrees with atomsNumber 0.
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(run.out, "cpdh: 1216 N=0\n");
  EXPECT_EQ(run.err, "");
}

// What the input name decides, and the listing of a loaded block.
TEST_F(ReaderFixture, InputNames) {
  // The same valid file sits at h.pdhl and inside a folder named run.dat, to show that the folder
  // name does not make it a .dat input.
  gstest::writeFile(dir / "h.pdhl", joined(headerLines()) + kRows);
  fs::create_directories(dir / "run.dat");
  gstest::writeFile(dir / "run.dat" / "h.pdhl", joined(headerLines()) + kRows);
  gstest::writeFile(dir / "h.dat", kRows);
  struct Case {
    std::string file;
    int status;
    std::string err;
  };
  // The status depends on the cause: 1 for a .dat name and for a file that cannot be opened, 3 for
  // an unrecognised extension; h.txt and h.plb are never written, since their name alone decides.
  const std::vector<Case> cases = {
      {path("run.dat/h.pdhl"), 0, ""},
      {path("h.dat"), 1,
       kErr + "pdh: a histogram data file (.dat) has no header and cannot be loaded: " + path("h.dat") + "\n"},
      {path("h.txt"), 3, "ERROR: unrecognized PDH file format\n"},
      {path("h.plb"), 3, "ERROR: unrecognized PDH file format\n"},
      {path("none.pdhl"), 1,
       "ERROR: file couldn't be opened\n" + kErr + "pdh: no histogram loaded from " + path("none.pdhl") +
           ": it cannot be opened\n"},
  };
  for (const auto& c : cases) {
    // Resetting to one Zn type before each case lets the check below tell a successful load, which
    // brings Cu from the file, from one that changed nothing.
    pdhtest::setAtoms(grain, {}, {"Zn"});
    const auto run = pdhtest::runPdh(pdh, {{"open", c.file}});
    EXPECT_EQ(pdh.status, c.status) << c.file;
    EXPECT_EQ(run.err, c.err) << c.file;
    EXPECT_EQ(grain.atomTypes[0].name, c.status == 0 ? "Cu" : "Zn") << c.file;
  }
  // printPrm after open lists the input file, three rows, one Y column for the single type, and
  // the header's bin width.
  const auto run = pdhtest::runPdh(pdh, {{"open", path("h.pdhl")}, {"printPrm"}});
  EXPECT_EQ(run.out,
            "*** pdh parameters ***\ninput file : " + path("h.pdhl") + "\nX size 3\nY size 1\nbin width 0.5\n");
}

}  // namespace
