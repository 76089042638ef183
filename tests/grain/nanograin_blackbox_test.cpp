// Grain blocks run by the program: the .xyz files it writes hold exactly the
// lattice sites enumerated here; the atom-count test with break and clearSNA
// in a for loop; the messages of a failing block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "nanograin_support.h"
#include "support/runner.h"

using namespace grtest;

namespace {

// SetUp runs before each test body, so VUREVAZA points at the source data folder before runScript
// starts the program; the last setenv argument, 1, replaces any value already set.
class GrainScript : public testing::Test {
 protected:
  // The scattering-factor file is found through VUREVAZA, so no run warns about it.
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};

// Sites per type name read from a written .xyz file (quarter-cell units).
std::map<std::string, SiteSet> readXyzSites(const std::filesystem::path& path, double lp, std::size_t& count) {
  // The layout checked is a count line, the "ver.01" line, then one "name x y z" line per atom;
  // count goes back to the caller so it can compare it with the expected total.
  std::istringstream in(gstest::readFile(path));
  std::string line;
  std::getline(in, line);
  count = std::stoul(line);
  std::getline(in, line);
  EXPECT_EQ(line, "ver.01");
  std::map<std::string, SiteSet> sites;
  std::size_t lines = 0;
  // This is the quarter-cell step: with lp 4.08 it is 1.02, so a written x of 2.04 becomes site
  // coordinate 2.
  const double q = lp / 4;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    double x, y, z;
    EXPECT_TRUE(words >> name >> x >> y >> z) << line;
    // Rounding snaps each coordinate to the nearest quarter step, so the checks below must catch
    // an atom off the grid; their tolerance is 1e-4 below 1 and relative above it, for example
    // 1.02e-3 for x = 10.2.
    const Site s{std::lround(x / q), std::lround(y / q), std::lround(z / q)};
    // Six significant digits in the file.
    EXPECT_NEAR(x, s[0] * q, 1e-4 * std::max(1.0, std::abs(x))) << line;
    EXPECT_NEAR(y, s[1] * q, 1e-4 * std::max(1.0, std::abs(y))) << line;
    EXPECT_NEAR(z, s[2] * q, 1e-4 * std::max(1.0, std::abs(z))) << line;
    // insert().second is false when this name already holds the site, so a position written twice
    // for one type fails with its line shown.
    EXPECT_TRUE(sites[name].insert(s).second) << "duplicate " << line;
    ++lines;
  }
  // The header count must match the number of atom lines exactly.
  EXPECT_EQ(lines, count);
  return sites;
}

struct XyzCase {
  const char* what;
  std::string block;  // lines inside the grain block, before "save g.xyz"
  double lp;
  // This is a function, so the site enumeration runs inside the test body rather than when the
  // case list is built at registration.
  std::function<std::map<std::string, SiteSet>()> expected;
};

// Argument-dependent lookup finds this overload, so gtest names the case by its label in its
// output instead of printing the struct's bytes.
void PrintTo(const XyzCase& c, std::ostream* out) { *out << c.what; }

class GrainXyzTest : public GrainScript, public testing::WithParamInterface<XyzCase> {};

TEST_P(GrainXyzTest, WritesExactlyTheLatticeSites) {
  const auto& c = GetParam();
  // The variable a lets a case write lp ${a}; every block ends with save g.xyz and end, and that
  // file is the one read below.
  const auto r = gstest::runScript("a = 4.08\ngrain\n" + c.block + "  save g.xyz\nend\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "grain building/reading\n");
  EXPECT_EQ(r.err, "");
  std::size_t count = 0;
  const auto written = readXyzSites(r.dir / "g.xyz", c.lp, count);
  const auto expected = c.expected();
  std::size_t total = 0;
  for (const auto& [name, sites] : expected) {
    total += sites.size();
    // ASSERT stops the test before at() would throw for a type the file lacks.
    ASSERT_TRUE(written.count(name)) << name;
    EXPECT_EQ(written.at(name).size(), sites.size()) << name;
    EXPECT_TRUE(written.at(name) == sites) << name << " sites differ";
  }
  // Together with the loop, this rejects type names in the file that no case expects.
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_EQ(count, total);
  std::filesystem::remove_all(r.dir);
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, GrainXyzTest,
    testing::Values(
        XyzCase{"sc cube", "  struct sc\n  atom Ni\n  lp 4\n  radius 8\n  geometry cube\n", 4,
                [] {
                  // Radius 8 with lp 4 is 8 quarter units, so the sc sites run from -8 to 8 on
                  // each axis: five per axis, 125 atoms.
                  return std::map<std::string, SiteSet>{{"Ni", sitesInBox(isSC, -8, 8)}};
                }},
        XyzCase{"bcc sphere of 2.5lp", "  struct bcc\n  atom Fe\n  lp 2.87\n  radius 2.5lp\n  geometry sphere\n", 2.87,
                [] {
                  // 2.5 lp is 10 quarter units; distances are compared exactly, as squares against
                  // 100.
                  return std::map<std::string, SiteSet>{{"Fe", sitesInSphere(isBCC, 10)}};
                }},
        XyzCase{"fcc sphere of 3lp, lp from a variable",
                "  struct fcc\n  atom Ni\n  lp ${a}\n  radius 3lp\n  geometry sphere\n", 4.08,
                [] {
                  return std::map<std::string, SiteSet>{{"Ni", sitesInSphere(isFCC, 12)}};
                }},
        XyzCase{"zinc-blende sphere", "  struct zb\n  atoms Zn S\n  lp 5.431\n  radius 2lp\n  geometry sphere\n", 5.431,
                [] {
                  // S sits on the fcc lattice moved one quarter step along each axis, and 2 lp is
                  // 8 quarter units.
                  return std::map<std::string, SiteSet>{{"Zn", sitesInSphere(isFCC, 8)},
                                                        {"S", sitesInSphere(isZbAnion, 8)}};
                }},
        XyzCase{
            "fluorite sphere, random forms with equal bounds",
            "  struct uo2\n  atoms U O\n  lp uniform 5.47 5.47\n  radius normal 10.94 0\n  geometry sphere\n", 5.47,
            [] {
              // Neither random form has any spread, so the case expects lp 5.47 and radius 10.94,
              // which is 2 lp or 8 quarter units.
              return std::map<std::string, SiteSet>{{"U", sitesInSphere(isFCC, 8)}, {"O", sitesInSphere(isAnion, 8)}};
            }},
        XyzCase{
            "fluorite cube", "  struct uo2\n  atoms U O\n  lp 5.47\n  radius 6\n  geometry cube\n", 5.47,
            [] {
              // Radius 6 over a step of 1.3675 is about 4.39 quarter units; U takes even
              // coordinates from -4 to 6 and O odd ones from -3 to 7.
              return std::map<std::string, SiteSet>{{"U", sitesInBox(isFCC, -4, 6)}, {"O", sitesInBox(isAnion, -3, 7)}};
            }},
        XyzCase{"feni cube", "  struct feni\n  atoms Fe Ni\n  lp 3.6\n  radius 2lp\n  geometry cube\n", 3.6, [] {
                  SiteSet fe, ni;
                  // fcc coordinates are even, so z is 0 or 2 mod 4; for example, (2,2,0) goes to
                  // Fe and (2,0,2) goes to Ni.
                  for (const auto& s : sitesInBox(isFCC, -8, 10)) (mod4(s[2]) == 0 ? fe : ni).insert(s);
                  return std::map<std::string, SiteSet>{{"Fe", fe}, {"Ni", ni}};
                }}));

TEST_F(GrainScript, Zb110FileHoldsBothSpeciesGrouped) {
  const auto r = gstest::runScript(
      "grain\n  struct zb110\n  atoms Zn S\n  lp 5.431\n  radius 12\n  geometry cube\n  save g.xyz\nend\n");
  EXPECT_EQ(r.err, "");
  std::istringstream in(gstest::readFile(r.dir / "g.xyz"));
  std::string line, name, previous;
  std::getline(in, line);
  EXPECT_EQ(line, "384");
  std::getline(in, line);
  std::map<std::string, int> counts;
  int changes = 0;
  while (std::getline(in, line)) {
    // This file separates its fields with tabs, so the name is the text before the first tab.
    name = line.substr(0, line.find('\t'));
    // Exactly one switch between consecutive names means each species forms a single run.
    changes += !previous.empty() && name != previous;
    previous = name;
    ++counts[name];
  }
  // The header's 384 atoms split evenly, 192 per species.
  EXPECT_EQ(counts, (std::map<std::string, int>{{"S", 192}, {"Zn", 192}}));
  EXPECT_EQ(changes, 1);
  std::filesystem::remove_all(r.dir);
}

// A grain whose atom count was met before is not saved and makes break skip
// the rest of the loop pass; clearSNA forgets the counts.
TEST_F(GrainScript, AtomCountTestWithBreakAndClearSNA) {
  const std::string grain =
      "grain\n  struct sc\n  atom Ni\n  lp 4\n  radius ${r}\n  geometry sphere\n  numOfatomsTest yes\n"
      "  save g${i}.xyz\nend\n";
  // Pass 1 saves radius 4 and sets r = 8, and pass 2 saves the new radius 8 count; passes 3 and 4
  // repeat that count, so nothing is saved and break skips both the print and r = 8; after
  // clearSNA, pass 5 counts as new and saves g5.
  const auto r = gstest::runScript("r = 4\nfor i=1:4\n" + grain + "break\nprint pass ${i}\nr = 8\nendfor\n" +
                                   "clearSNA\nfor i=5:5\n" + grain + "break\nprint pass ${i}\nendfor\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "grain building/reading\n pass 1\n"
            "grain building/reading\n pass 2\n"
            "grain building/reading\n"
            "grain building/reading\n"
            "grain building/reading\n pass 5\n");
  // Files exist only for the passes whose grain was new.
  for (const char* name : {"g1.xyz", "g2.xyz", "g5.xyz"}) EXPECT_TRUE(std::filesystem::exists(r.dir / name)) << name;
  for (const char* name : {"g3.xyz", "g4.xyz"}) EXPECT_FALSE(std::filesystem::exists(r.dir / name)) << name;
  std::filesystem::remove_all(r.dir);
}

// One failing block: its label, its body and the exact standard error expected.
struct MessageCase {
  const char* what;
  std::string block;
  std::string err;
  std::vector<std::pair<std::string, std::string>> files = {};  // written into the run's folder first
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.what; }

class GrainMessageTest : public GrainScript, public testing::WithParamInterface<MessageCase> {};

// A failing block ends the run at the top level: nothing after it runs, and
// the exit status tells that the run reported an error.
TEST_P(GrainMessageTest, FailingBlockReportsAndEndsTheRun) {
  const auto& c = GetParam();
  // v = -2 lets a case reach a negative radius through a variable; print after must not run, so
  // stdout holds only the banner.
  const auto r = gstest::runScript("v = -2\ngrain\n" + c.block + "end\nprint after\n", {}, c.files);
  EXPECT_EQ(r.status, -3);
  EXPECT_EQ(r.out, "grain building/reading\n");
  EXPECT_EQ(r.err, c.err);
  std::filesystem::remove_all(r.dir);
}

// A draw of uniform 0 0 gets the less-than-zero message, and the variable's value appears as
// -2.000000lp; the empty file fails reading at row 0 before its status message.
INSTANTIATE_TEST_SUITE_P(
    Messages, GrainMessageTest,
    testing::Values(
        MessageCase{"drawn lp", "  struct fcc\n  atom Ni\n  lp uniform 0 0\n  radius 9\n  geometry sphere\n",
                    "ERROR  random value of latt. param. is less than zero\n"},
        MessageCase{"drawn radius", "  struct fcc\n  atom Ni\n  lp 4\n  radius uniform 0 0\n  geometry sphere\n",
                    "ERROR  random value of radius is less than zero\n"},
        MessageCase{"radius from a negative variable",
                    "  struct sc\n  atom Ni\n  lp 4\n  radius ${v}lp\n  geometry sphere\n",
                    "ERROR  radius must be a positive number: -2.000000lp\n"},
        MessageCase{"no radius", "  struct sc\n  atom Ni\n  lp 4\n  geometry cube\n", "ERROR  unknown radius  \n"},
        MessageCase{"zb110 sphere", "  struct zb110\n  atoms Zn S\n  lp 4\n  radius 9\n  geometry sphere\n",
                    "ERROR  number of atoms is 0\n"},
        MessageCase{"missing file", "  open none.xyz\n",
                    "couldn't open file for reading: none.xyz\nERROR  file couldn't be opened\n"},
        MessageCase{"unknown save format",
                    "  struct sc\n  atom Ni\n  lp 4\n  radius 4\n  geometry cube\n  save g.txt\n",
                    " unknown file format g.txt\nERROR  wrong format\n"},
        // A status says what is wrong; the stack and disperse statuses are checked with their blocks.
        MessageCase{"empty xyz file",
                    "  open empty.xyz\n",
                    " exceptions during file procesing, row: 0, e.what(): basic_ios::clear: iostream error\n"
                    "ERROR  the XYZ file does not begin with an atom count and a comment line; write the number of "
                    "atoms on the first line, a comment on the second, then one line per atom: name x y z\n",
                    {{"empty.xyz", ""}}},
        MessageCase{"no struct", "  atom Ni\n  lp 4\n  radius 5\n  geometry sphere\n",
                    "ERROR  the grain block has no struct; choose the lattice with struct sc, bcc, fcc, hcp, zb, uo2, "
                    "zb110, feni or uc (a close-packed stack, struct hcp, also needs hcpabc or hcpfillup)\n"},
        MessageCase{"struct hcp without its stacking",
                    "  struct hcp\n  atom Ni\n  lp 4\n  radius 5\n  geometry sphere\n", "ERROR  empty hcp string\n"}));

}  // namespace
