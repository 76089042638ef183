// Binary histogram files: exact bytes of PLB and PLS files for one and two atom
// types, empty histograms, save errors, and the listing of a PLS file by open.
#include "pdh/pdhbinaryfiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>

#include "base/filetext.h"
#include "pdh_support.h"
#include "support/runner.h"

namespace {

namespace fs = std::filesystem;

// Little-endian bytes written out by hand, independent of the encoder under test.
std::string u64(std::uint64_t v) {
  // Writes the value low byte first, each byte being the value shifted right by 8·k. For example,
  // 5 gives one byte of 5 followed by seven zero bytes.
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[k] = static_cast<char>(v >> (8 * k));
  return s;
}
// The double's bit pattern, taken with bit_cast, goes through u64, so 0.5 and 2 come out as their
// IEEE-754 bytes in little-endian order.
std::string f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
// A name is an 8-byte length followed by its characters. For example, "Cu" is u64(2) then "Cu", 10
// bytes in all.
std::string name(const std::string& n) { return u64(n.size()) + n; }

// Expected smallest-distance field of a PLS file that has no rows, paired with a largest distance
// of 0.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each test gets a fresh directory. The Cpdh points at the fixture's grain, and setAtoms only
// refills that grain, so the pointer stays valid across cases.
struct BinaryFixture : ::testing::Test {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  fs::path dir = gstest::freshDir("pdhbinary");
  BinaryFixture() { pdh.grain = &grain; }
  // Full path as a string, the form that the save and open records take and that the error
  // messages repeat.
  std::string path(const std::string& n) { return (dir / n).string(); }
};

// Histograms counted by the pdh block and saved in both binary layouts.
TEST_F(BinaryFixture, ExactBytesOfCountedHistograms) {
  // Two atoms 2 A apart, bins of 0.5 A: five bins, the pair in bin 4.
  const std::vector<pdhtest::Site> pair = {{-1, 0, 0}, {1, 0, 0}};
  // Cube of edge 2, corners alternating Fe and Ni, bins of 1 A: four bins. Each
  // type is a tetrahedron (6 pairs at 2.83 A, bin 2); Fe-Ni: 12 edges (bin 2) and
  // 4 body diagonals (3.46 A, bin 3).
  const auto cube = pdhtest::cubeCorners(2, true);
  struct Case {
    const char* name;
    std::vector<pdhtest::Site> sites;
    std::vector<std::string> types;
    std::string bin;
    std::string file;
    std::string bytes;
    std::string err;
  };
  // Marker between the header and the rows, in both layouts.
  const std::string data = "DATA";
  // PLB writes every bin as a distance and count pair: five bins at 0, 0.5 … 2, with the one pair
  // at 2. PLS writes marker, type count, names, atoms, bin, row count, min and max distance,
  // "DATA", then only bins with pairs. In the two-type case each row is the distance and then the
  // three partials: at 2, Fe-Fe 6, Fe-Ni 12, Ni-Ni 6; at 3, only Fe-Ni 4.
  const std::vector<Case> cases = {
      {"PLB, one type: every bin",
       pair,
       {"Cu"},
       "0.5",
       "h.plb",
       "v00" + u64(1) + name("Cu") + u64(5) + data + f64(0) + f64(0) + f64(0.5) + f64(0) + f64(1) + f64(0) + f64(1.5) +
           f64(0) + f64(2) + f64(1),
       ""},
      {"PLS, one type with a one-character name: bins above 0 only",
       pair,
       {"C"},
       "0.5",
       "h.pls",
       "v01" + u64(1) + name("C") + u64(2) + f64(0.5) + u64(1) + f64(2) + f64(2) + data + f64(2) + f64(1),
       ""},
      {"PLS keeps a bin count as written",
       pair,
       {"C"},
       "2",
       "h.pls",
       "v01" + u64(1) + name("C") + u64(2) + f64(2) + u64(1) + f64(2) + f64(2) + data + f64(2) + f64(1),
       ""},
      {"PLS, two types: every partial of every bin with a pair",
       cube,
       {"Fe", "Ni"},
       "1",
       "h.pls",
       "v01" + u64(2) + name("Fe") + name("Ni") + u64(8) + f64(1) + u64(2) + f64(2) + f64(3) + data + f64(2) + f64(6) +
           f64(12) + f64(6) + f64(3) + f64(0) + f64(4) + f64(0),
       ""},
  };
  // The old file is removed first, so a save that writes nothing cannot pass against bytes left by
  // an earlier case.
  for (const auto& c : cases) {
    pdhtest::setAtoms(grain, c.sites, c.types);
    fs::remove(dir / c.file);
    const auto run = pdhtest::runPdh(pdh, {{"bin", c.bin}, {"save", path(c.file)}});
    EXPECT_EQ(pdh.status, 0) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(gstest::readFile(dir / c.file), c.bytes) << c.name;
  }
}

// The layout holds one type: a grain of several is refused, not written as a stub.
TEST_F(BinaryFixture, PlbOfSeveralTypesIsAnError) {
  // The two-type cube is counted normally; only the PLB writer refuses it, with status 3 and no
  // file left behind.
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, true), {"Fe", "Ni"});
  const auto run = pdhtest::runPdh(pdh, {{"bin", "1"}, {"save", path("h.plb")}});
  EXPECT_EQ(pdh.status, 3);
  EXPECT_EQ(run.err,
            "\033[48;5;1mERROR: \033[0mpdh: a .plb file holds the histogram of one atom type only; nothing "
            "saved (save .pls or .pdhl for several types)\n");
  EXPECT_FALSE(fs::exists(dir / "h.plb"));
}

TEST_F(BinaryFixture, PlsOffsetsOfAOneTypeFile) {
  // Three atoms give three pairs: one at 2 A and two at sqrt(3.25) ≈ 1.80 A.
  pdhtest::setAtoms(grain, {{-1, 0, 0}, {1, 0, 0}, {0, 1.5, 0}}, {"C"});
  pdhtest::runPdh(pdh, {{"bin", "0.25"}, {"save", path("h.pls")}});
  const std::string b = gstest::readFile(dir / "h.pls");
  // One type with a one-character name makes a 64-byte header: marker 3, type count 8, name 9,
  // atoms at 20, bin at 28, rows at 36, min at 44, max at 52, "DATA" at 60.
  ASSERT_GE(b.size(), 64u);
  // Pointer to byte k in the form the filetext readers take.
  auto at = [&b](std::size_t k) { return reinterpret_cast<const unsigned char*>(b.data() + k); };
  EXPECT_EQ(filetext::getU64(at(20)), 3u);    // N
  EXPECT_EQ(filetext::getF64(at(28)), 0.25);  // bin value
  const std::uint64_t rows = filetext::getU64(at(36));
  EXPECT_EQ(rows, 2u);  // 1.80 A twice, 2.00 A once
  EXPECT_EQ(b.substr(60, 4), "DATA");
  // Each row is 16 bytes, a distance and a count, so the size follows from the row count.
  EXPECT_EQ(b.size(), 64 + 16 * rows);
  EXPECT_EQ(filetext::getF64(at(44)), filetext::getF64(at(64)));                 // min is the first row
  EXPECT_EQ(filetext::getF64(at(52)), filetext::getF64(at(64 + 16)));            // max the last
  EXPECT_EQ(filetext::getF64(at(64 + 8)) + filetext::getF64(at(64 + 24)), 3.0);  // every pair counted
}

// Histogram sets placed by hand: an empty one, and what the writers must refuse.
TEST_F(BinaryFixture, HeldHistogramsAndSaveErrors) {
  // Colour prefix that the block's own error messages start with.
  const std::string none = "\033[48;5;1mERROR: \033[0m";
  struct Case {
    const char* name;
    std::vector<std::string> types;
    // bins sizes the distance grid dataX, totalBins sizes the total dataY, and partials is how
    // many partial histograms are held, each one bin shorter than the grid.
    std::size_t bins, totalBins, partials;
    std::string bin;
    std::string file;
    int status;
    std::string bytes;  // "-": no file
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no positive bin",
       {"C"},
       3,
       3,
       0,
       "0.5",
       "h.pls",
       0,
       "v01" + u64(1) + name("C") + u64(0) + f64(0.5) + u64(0) + f64(kInf) + f64(0) + "DATA",
       ""},
      {"several types, no partials held",
       {"Fe", "Ni"},
       3,
       3,
       0,
       "0.5",
       "h.pls",
       3,
       "-",
       none + "pdh: the worker-thread method counts only the total histogram; a file of several atom types needs "
              "mthmode openmp\n"},
      {"partials shorter than the grid",
       {"Fe", "Ni"},
       3,
       0,
       3,
       "0.5",
       "h.pls",
       3,
       "-",
       none + "pdh: the histogram does not match its distance grid; nothing saved\n"},
      {"total shorter than the grid",
       {"C"},
       3,
       2,
       0,
       "0.5",
       "h.plb",
       3,
       "-",
       none + "pdh: the histogram does not match its distance grid; nothing saved\n"},
      {"bin not a number",
       {"C"},
       3,
       3,
       0,
       "fine",
       "h.pls",
       3,
       "-",
       none + "pdh: the bin width is not a number; nothing saved\n"},
      {"PLB that cannot be opened",
       {"C"},
       3,
       3,
       0,
       "0.5",
       "no/such/h.plb",
       3,
       "-",
       "ERROR: couldn't open file for saving, PDH results will be lost: " + path("no/such/h.plb") +
           " (No such file or directory)\n"},
      {"PLS that cannot be opened",
       {"C"},
       3,
       3,
       0,
       "0.5",
       "no/such/h.pls",
       3,
       "-",
       "ERROR: couldn't open file for saving, PDH results will be lost: " + path("no/such/h.pls") +
           " (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    // The histogram is placed directly rather than counted. The grid is 0, 0.5, 1 … and the total
    // is zeros, so only the sizes and the bin text decide what the writer does.
    pdhtest::setAtoms(grain, {}, c.types);
    pdh.dataX.allocate(c.bins);
    for (std::size_t i = 0; i < c.bins; ++i) pdh.dataX.data[i] = 0.5 * static_cast<double>(i);
    pdh.dataY.allocate(c.totalBins);
    std::fill(pdh.dataY.data, pdh.dataY.data + c.totalBins, 0.0);
    pdh.partials.assign(c.partials, {});
    for (auto& p : pdh.partials) {
      p.allocate(c.bins - 1);
      std::fill(p.data, p.data + p.size, 1.0);
    }
    pdh.bin = c.bin;
    pdh.saveFile = path(c.file);
    // Reset so that each case's status comes from this save alone.
    pdh.status = 0;
    fs::remove(dir / c.file);
    testing::internal::CaptureStderr();
    // The writer is picked by ".plb" in the name and called directly, bypassing the command
    // parser.
    if (c.file.find(".plb") != std::string::npos) pdh.saveBinFile();
    else pdh.saveBinFilePLS();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(pdh.status, c.status) << c.name;
    if (c.bytes == "-") EXPECT_FALSE(fs::exists(dir / c.file)) << c.name;
    else EXPECT_EQ(gstest::readFile(dir / c.file), c.bytes) << c.name;
  }
}

// open of a .pls name lists the leading fields and loads nothing: the block's
// status stays 1 and the grain keeps its atom types.
TEST_F(BinaryFixture, OpenListsAPlsFile) {
  // A complete one-type header: 79 atoms, bin 0.03125, 5 rows, min 2, max 3.
  const std::string full = "v01" + u64(1) + name("C") + u64(79) + f64(0.03125) + u64(5) + f64(2) + f64(3) + "DATA";
  // The listing prints the bin followed by the next eight bytes read as a double; in this layout
  // those bytes are the row-count field.
  const std::string listing = "v01\nsizeof(size_t)=8, 1\n1\nC:20\n79\nsizeof(double)=8    0.03125,   2.47033e-323\n";
  struct Case {
    const char* name;
    std::string bytes;  // "-": no file
    int status;
    std::string out;
    std::string err;
  };
  const std::string notLoaded =
      "\033[38;5;4mWARNING: \033[0mpdh: a .pls file is listed, not loaded; open its .pdhl "
      "file to work on the histogram: ";
  const std::string shortFile = "\033[48;5;1mERROR: \033[0mpdh: the file ends within its header: ";
  const std::vector<Case> cases = {
      {"one-type file", full, 1, listing, notLoaded + path("h.pls") + "\n"},
      {"zero byte as name", "v01" + u64(2) + u64(0) + std::string(1, '\0') + u64(7) + f64(1) + f64(0.5), 1,
       "v01\nsizeof(size_t)=8, 2\n0\n:20\n7\nsizeof(double)=8    1,   0.5\n", notLoaded + path("h.pls") + "\n"},
      {"ends within the doubles", full.substr(0, 35), 3, "v01\nsizeof(size_t)=8, 1\n1\nC:20\n79\n",
       shortFile + path("h.pls") + "\n"},
      {"ends within the marker", "v0", 3, "", shortFile + path("h.pls") + "\n"},
      {"missing", "-", 3, "",
       "ERROR: couldn't open file for saving, PDH results will be lost\n\033[48;5;1mERROR: \033[0mpdh: no "
       "histogram loaded from " +
           path("h.pls") + ": it cannot be opened\n"},
  };
  // The grain is set once. Every case, including the failures, must leave it as Cu and leave dataX
  // empty.
  pdhtest::setAtoms(grain, pdhtest::cubeCorners(2, false), {"Cu"});
  for (const auto& c : cases) {
    fs::remove(dir / "h.pls");
    // A "-" case writes no file, so open meets a missing path.
    if (c.bytes != "-") gstest::writeFile(dir / "h.pls", c.bytes);
    const auto run = pdhtest::runPdh(pdh, {{"open", path("h.pls")}});
    EXPECT_EQ(pdh.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_TRUE(pdh.dataX.empty) << c.name;
    ASSERT_EQ(grain.atomTypes.size(), 1u) << c.name;
    EXPECT_EQ(grain.atomTypes[0].name, "Cu") << c.name;
  }
}

}  // namespace
