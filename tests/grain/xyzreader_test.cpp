// The XYZ reader: good, extended and broken files read through a grain block,
// types from the file after the declared ones, and the grouping by type.
#include <gtest/gtest.h>

#include <filesystem>

#include "grain/xyzreader.h"
#include "nanograin_support.h"
#include "support/runner.h"

using namespace grtest;
using NanoGrain::StNanoGrain;

namespace {

using Records = std::vector<std::vector<std::string>>;

// One file's text and what reading it should yield. Expected types list the declared names first,
// then each new name from the file in order of first appearance.
struct ReadCase {
  const char* what;
  std::string content;
  std::vector<std::string> declared;  // atom types named by the block before reading
  std::vector<std::string> types;     // expected type names
  std::vector<std::size_t> counts;    // expected atoms per type
};

// Lets gtest label each parameter by its what text in test names and failure messages, instead of
// dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

class XyzReadTest : public testing::TestWithParam<ReadCase> {};

// Writes the case's text into a fresh scratch folder and reads it through a block that holds an
// open record. An atoms record goes before it when the case declares types.
TEST_P(XyzReadTest, ReadsAtomsAndTypes) {
  const auto& c = GetParam();
  const auto dir = gstest::freshDir("xyz");
  const std::string file = (dir / "in.xyz").string();
  gstest::writeFile(file, c.content);
  StNanoGrain grain;
  Records records = {{"open", file}};
  if (!c.declared.empty()) {
    std::vector<std::string> atoms = {"atoms"};
    atoms.insert(atoms.end(), c.declared.begin(), c.declared.end());
    // The atoms record must come before open so the types exist before the file is read. Declared
    // {"S", "Zn"} gives the records {"atoms", "S", "Zn"} and then {"open", file}.
    records.insert(records.begin(), atoms);
  }
  const auto run = runBlock(grain, records);
  // The folder is removed before ASSERT_TRUE, because a failed ASSERT returns from the test and
  // would otherwise leave the folder behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(run.ok) << run.err;
  std::vector<std::string> names;
  // In "declared types first" the file holds Zn, S and Se. S and Zn are already declared, so only
  // Se is appended, giving {S, Zn, Se}.
  for (const auto& t : grain.atomTypes) names.push_back(t.name);
  EXPECT_EQ(names, c.types);
  EXPECT_EQ(grain.atomsPerType, c.counts);
  expectGroupedByType(grain);
  // Each atom's r2 must be its squared distance from the origin. EXPECT_DOUBLE_EQ allows a few
  // units in the last place, so the stored sum need not match bit for bit.
  for (const auto& a : grain.atoms) EXPECT_DOUBLE_EQ(a.r2, a.x * a.x + a.y * a.y + a.z * a.z);
}

// Lines past the declared count are not read: "H x" would fail as an atom line. Columns after z
// are ignored, and names are case-sensitive, so "co" and "Co" are two types.
INSTANTIATE_TEST_SUITE_P(
    Files, XyzReadTest,
    testing::Values(
        ReadCase{"own file", "3\nver.01\nNi\t1\t0\t0\nO\t0\t1\t0\nNi\t0\t0\t1\n", {}, {"Ni", "O"}, {2, 1}},
        ReadCase{"extended xyz",
                 "2\nLattice=\"4 0 0 0 4 0 0 0 4\" Properties=species:S:1:pos:R:3:forces:R:3\n"
                 "Fe 0.5 0.5 0.5 0.1 0.2 0.3\nNi -1.5e0 2 +3 7 8 9\n",
                 {},
                 {"Fe", "Ni"},
                 {1, 1}},
        ReadCase{"crlf line ends and more lines than counted",
                 "2 atoms here\r\ncomment\r\nC 1 1 1\r\nH 2 2 2\r\nH x\r\n",
                 {},
                 {"C", "H"},
                 {1, 1}},
        ReadCase{"last line without newline", "1\n\nS 1 2 3", {}, {"S"}, {1}},
        ReadCase{"declared types first",
                 "3\nx\nZn 0 0 1\nS 1 0 0\nSe 2 0 0\n",
                 {"S", "Zn"},
                 {"S", "Zn", "Se"},
                 {1, 1, 1}},
        ReadCase{"names differ in letter case", "2\n\nco 0 0 1\nCo 1 0 0\n", {}, {"co", "Co"}, {1, 1}},
        ReadCase{"byte-order mark before the count",
                 "\xEF\xBB\xBF"
                 "2\n\nNi 0 0 1\nO 1 0 0\n",
                 {},
                 {"Ni", "O"},
                 {1, 1}},
        ReadCase{"byte-order mark on a blank first line", "\xEF\xBB\xBF\n1\n\nNi 0 0 1\n", {}, {"Ni"}, {1}}));

// A file the reader must reject, with the exact error it prints and the atoms still in the grain
// afterwards.
struct BrokenCase {
  const char* what;
  std::string name;     // file name within the scratch folder
  std::string content;  // no file is written when empty
  std::string err;      // exact standard error; "@" stands for the file's path
  std::size_t atomsLeft;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.what; }

class XyzBrokenTest : public testing::TestWithParam<BrokenCase> {};

// Runs only an open record on the file and expects the block to fail. The "missing file" case
// writes nothing, so the open itself fails.
TEST_P(XyzBrokenTest, ReportsAndEndsTheBlock) {
  const auto& c = GetParam();
  const auto dir = gstest::freshDir("xyzbad");
  const std::string file = (dir / c.name).string();
  if (!c.content.empty()) gstest::writeFile(file, c.content);
  StNanoGrain grain;
  const auto run = runBlock(grain, {{"open", file}});
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(run.ok);
  std::string err = c.err;
  if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, file);
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(grain.atoms.size(), c.atomsLeft);
}

// Expected text shared by the two cases where the stream cannot read a count and comment line: the
// word "many", and a file that ends right after the count.
const char* kStreamFailure =
    " exceptions during file procesing, row: 0, e.what(): basic_ios::clear: iostream error\n"
    "ERROR  the XYZ file does not begin with an atom count and a comment line; write the number of atoms on the first line, a comment on the second, then one line per atom: name x y z\n";

INSTANTIATE_TEST_SUITE_P(
    Broken, XyzBrokenTest,
    testing::Values(
        BrokenCase{"short atom line", "a.xyz", "3\n\nNi 0 0 0\nNi 1 1\nNi 2 2 2\n",
                   "ERROR  an atom line needs a name and three numbers; file @, line 4: Ni 1 1\n", 1},
        BrokenCase{"coordinate not a number", "a.xyz", "2\n\nNi 0 0 0\nNi 1 1 1x\n",
                   "ERROR  an atom line needs a name and three numbers; file @, line 4: Ni 1 1 1x\n", 1},
        BrokenCase{"coordinate not finite", "a.xyz", "1\n\nNi nan 0 0\n",
                   "ERROR  an atom line needs a name and three numbers; file @, line 3: Ni nan 0 0\n", 0},
        BrokenCase{"empty atom line", "a.xyz", "2\n\nNi 0 0 0\n\nNi 1 1 1\n",
                   "ERROR  an atom line needs a name and three numbers; file @, line 4: \n", 1},
        BrokenCase{"fewer atom lines than counted", "a.xyz", "3\ncomment\nNi 0 0 0\nNi 1 1 1\n",
                   "ERROR  fewer atom lines than the count says; file @, line 5\n", 2},
        BrokenCase{"negative count", "a.xyz", "-2\n\n", "ERROR  the atom count is below 0; file @, line 1: -2\n", 0},
        BrokenCase{"count below 0 after blank lines", "a.xyz", "\n  -5 atoms\n\nNi 0 0 0\n",
                   "ERROR  the atom count is below 0; file @, line 2:   -5 atoms\n", 0},
        BrokenCase{"count beyond the reader", "a.xyz", "3000000000\n\nNi 0 0 0\n",
                   "ERROR  the atom count is too large (more than 2147483647 atoms); file @, line 1: "
                   "3000000000\n",
                   0},
        BrokenCase{"count beyond 64 bits", "a.xyz", "+99999999999999999999999\n\n",
                   "ERROR  the atom count is too large (more than 2147483647 atoms); file @, line 1: "
                   "+99999999999999999999999\n",
                   0},
        BrokenCase{"count not a number", "a.xyz", "many\n\nNi 0 0 0\n", kStreamFailure, 0},
        BrokenCase{"count in exponent form", "a.xyz", "1e6\n\nNi 0 0 0\nNi 1 1 1\n",
                   "ERROR  the atom count must be a whole number; file @, line 1: 1e6\n", 0},
        BrokenCase{"count with a fraction", "a.xyz", "2.5 atoms\n\nNi 0 0 0\nNi 1 1 1\n",
                   "ERROR  the atom count must be a whole number; file @, line 1: 2.5 atoms\n", 0},
        BrokenCase{"no second line", "a.xyz", "1\n", kStreamFailure, 0},
        BrokenCase{"zero atoms", "a.xyz", "0\n\n", "ERROR  number of atoms is 0\n", 0},
        BrokenCase{"not an xyz name", "a.nxyz", "1\n\nNi 0 0 0\n", " unknown format \nERROR  wrong format\n", 0},
        BrokenCase{"missing file", "none.xyz", "",
                   "couldn't open file for reading: @\nERROR  file couldn't be opened\n", 0}));

// Leading spaces and tabs are skipped and columns past the third number are ignored. An exponent
// and a leading plus sign are accepted. Fewer than three numbers, a non-finite value, a lone sign
// or an empty line all fail. The exact EXPECT_EQ holds because "-2e-1" and -0.2 parse to the same
// double.
TEST(XyzReader, AtomLineColumns) {
  std::string name;
  double x, y, z;
  EXPECT_TRUE(NanoGrain::parseAtomLine("  Fe\t1.5 -2e-1 +3 extra 4", name, x, y, z));
  EXPECT_EQ(name, "Fe");
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, -0.2);
  EXPECT_EQ(z, 3);
  EXPECT_FALSE(NanoGrain::parseAtomLine("Fe 1 2", name, x, y, z));
  EXPECT_FALSE(NanoGrain::parseAtomLine("Fe 1 2 inf", name, x, y, z));
  EXPECT_FALSE(NanoGrain::parseAtomLine("Fe 1 2 +", name, x, y, z));
  EXPECT_FALSE(NanoGrain::parseAtomLine("", name, x, y, z));
}

// Calls readXYZ on a string stream directly, without a block. The grain's parameters are reset
// before the read, and sortAtomsByName and findAtomNamesNumber follow it.
TEST(XyzReader, IdsFollowTheFileAndTypesStayGrouped) {
  StNanoGrain grain;
  grain.resetPrms();
  std::istringstream in("4\n\nO 0 0 1\nU 0 0 2\nO 0 0 3\nU 0 0 4\n");
  NanoGrain::readXYZ(in, "in.xyz", grain);
  grain.sortAtomsByName();
  grain.findAtomNamesNumber();
  ASSERT_EQ(grain.atoms.size(), 4u);
  // Sorted by type, file order kept within a type.
  EXPECT_EQ(grain.atoms[0].id, 0u);
  // Ids follow file order: O gets 0 and 2, U gets 1 and 3. Sorting puts both O atoms first,
  // keeping 0 before 2, then U with 1 before 3, so atomsPerType is {2, 2}.
  EXPECT_EQ(grain.atoms[1].id, 2u);
  EXPECT_EQ(grain.atoms[2].id, 1u);
  EXPECT_EQ(grain.atoms[3].id, 3u);
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{2, 2}));
}

}  // namespace
