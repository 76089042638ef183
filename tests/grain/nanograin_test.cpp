// The grain block: what its records store, the end-of-block errors and their
// messages, what a reset keeps, and the atom-count test behind break.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "nanograin_support.h"
#include "script/scriptanalyser.h"
#include "support/runner.h"

using namespace grtest;
using NanoGrain::StNanoGrain;

namespace {

using Records = std::vector<std::vector<std::string>>;

// Builds five records for a one-type Ni sphere; lp and radius stay strings, so a case can pass a
// variable reference or a random form.
Records sphere(const std::string& structure, const std::string& lp, const std::string& radius) {
  return {{"struct", structure}, {"atom", "Ni"}, {"lp", lp}, {"radius", radius}, {"geometry", "sphere"}};
}

// base is taken by value, so the caller's list is untouched; the extra records go after it, as
// when a second geometry record is added to a complete sphere.
Records with(Records base, const Records& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

struct ErrorCase {
  const char* what;
  Records records;
  std::string err;  // exact standard error
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.what; }

class BlockErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(BlockErrorTest, EndsTheBlockWithItsMessage) {
  StNanoGrain grain;
  std::vector<ClKeyValues> vars;
  // neg gives a negative value through substitution; half is a random form with its second number
  // missing.
  vars.emplace_back("neg", "-4.000000");
  vars.emplace_back("half", "uniform 4");
  const auto run = runBlock(grain, GetParam().records, &vars);
  // A failing block returns false, and the whole standard error must match, warnings included.
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.err, GetParam().err);
}

// In these cases the radius message for 1e300 prints both numbers in std::to_string form with six
// decimals. An lp of 1e999 reaches the stod out-of-range message, while a mass of 1e999 gets the
// mass message. Mass records count types from 1, so mass 0 fails, and so does mass 2 on a one-type
// grain.
INSTANTIATE_TEST_SUITE_P(
    Errors, BlockErrorTest,
    testing::Values(
        ErrorCase{"no lp",
                  {{"struct", "sc"}, {"atom", "Ni"}, {"radius", "5"}, {"geometry", "cube"}},
                  "ERROR  unknown lattice parameter\n"},
        ErrorCase{"no radius",
                  {{"struct", "sc"}, {"atom", "Ni"}, {"lp", "4"}, {"geometry", "cube"}},
                  "ERROR  unknown radius  \n"},
        ErrorCase{
            "no geometry",
            {{"struct", "sc"}, {"atom", "Ni"}, {"lp", "4"}, {"radius", "5"}},
            "ERROR  a built grain needs a geometry line: geometry sphere, cube or cylinder, geometry cubic, oct or "
            "dod with its parameter, or geometry poly with six numbers\n"},
        ErrorCase{"no atom types",
                  {{"struct", "sc"}, {"lp", "4"}, {"radius", "5"}, {"geometry", "cube"}},
                  "ERROR  unknown atom types \n"},
        ErrorCase{"zb110 sphere", with(sphere("zb110", "4", "9"), {}), "ERROR  number of atoms is 0\n"},
        ErrorCase{"drawn lp not positive", sphere("fcc", "uniform -2 -1", "9"),
                  "ERROR  random value of latt. param. is less than zero\n"},
        ErrorCase{"drawn radius zero", sphere("fcc", "4", "uniform 0 0"),
                  "ERROR  random value of radius is less than zero\n"},
        ErrorCase{"written lp zero", sphere("fcc", "0", "9"),
                  "ERROR  lattice parameter must be a positive number: 0\n"},
        ErrorCase{"lp negative through a variable", sphere("bcc", "${neg}", "9"),
                  "ERROR  lattice parameter must be a positive number: -4.000000\n"},
        ErrorCase{"radius negative through a variable", sphere("sc", "4", "${neg}"),
                  "ERROR  radius must be a positive number: -4.000000\n"},
        ErrorCase{"radius 0lp", sphere("sc", "4", "0lp"), "ERROR  radius must be a positive number: 0lp\n"},
        ErrorCase{"radius inf", sphere("sc", "4", "inf"), "ERROR  radius must be a positive number: inf\n"},
        ErrorCase{"radius far too large", sphere("sc", "1", "1e300"),
                  "ERROR  grain radius is too large for the lattice parameter: " + std::to_string(1e300) +
                      " / 1.000000\n"},
        ErrorCase{"random lp with a word missing", sphere("fcc", "${half}", "9"),
                  "ERROR  a random value needs a distribution and two numbers: uniform 4\n"},
        ErrorCase{"lp not a number", sphere("fcc", "abc", "9"), "ERROR: type unknown (grain building)\n"},
        ErrorCase{"lp out of range", sphere("fcc", "1e999", "9"), "ERROR: Out of Range error: stod\n"},
        ErrorCase{"disloc with four words",
                  {{"struct", "fcc"},
                   {"atom", "Ni"},
                   {"lp", "4"},
                   {"radius", "8"},
                   {"geometry", "cube"},
                   {"disloc", "dumbell", "uniform", "0", "5"}},
                  "ERROR  disloc needs a kind, a distribution, two radii and a probability:  dumbell uniform 0 5\n"},
        ErrorCase{"geometry without its word", with(sphere("sc", "4", "8"), {{"geometry"}}),
                  "ERROR  a value is missing in the grain setting: geometry \n"},
        ErrorCase{"record without handler", with(sphere("sc", "4", "8"), {{"buildstyle", "md"}}),
                  "Error: nanograin  unknown command buildstyle md  line 2446\n"},
        // Mass records number the types from 1, as the LAMMPS file does.
        ErrorCase{"mass of type 0", with(sphere("sc", "4", "8"), {{"mass", "0", "12"}}),
                  "ERROR  a mass record names an atom type by its number, from 1 as in the LAMMPS file: mass 0 12\n"},
        ErrorCase{"mass of a type the grain lacks",
                  with(sphere("sc", "4", "8"), {{"mass", "1", "12"}, {"mass", "2", "9"}}),
                  "ERROR  a mass record names atom type 2, but the number of atom types is 1\n"},
        ErrorCase{"mass zero", with(sphere("sc", "4", "8"), {{"mass", "1", "0"}}),
                  "ERROR  a mass must be a positive number: mass 1 0\n"},
        ErrorCase{"mass out of range", with(sphere("sc", "4", "8"), {{"mass", "1", "1e999"}}),
                  "ERROR  a mass must be a positive number: mass 1 1e999\n"}));

// An unknown variable is not a block error: parseCommands throws Script::ResultRepVar instead of
// returning false.
TEST(GrainBlock, UnknownVariableReachesTheCaller) {
  StNanoGrain grain;
  // The list is built by hand rather than through runBlock, which has no catch and would leave
  // capture running after the throw.
  std::vector<ClKeyValues> commands = {ClKeyValues("grain"), ClKeyValues("lp", "${nothing}"), ClKeyValues("end")};
  std::vector<ClKeyValues> vars;
  std::size_t index = 1;
  testing::internal::CaptureStderr();
  EXPECT_THROW(grain.parseCommands(commands, index, &vars), Script::ResultRepVar);
  // This ends the capture started above and drops its text, so the test log stays quiet.
  testing::internal::GetCapturedStderr();
}

TEST(GrainBlock, RecordsStoreTheirSettings) {
  StNanoGrain grain;
  std::vector<ClKeyValues> vars;
  vars.emplace_back("p", "2.000000");
  vars.emplace_back("name", "out");
  // p and name are substituted inside insfault and saveHeader.
  const auto run = runBlock(grain,
                            {{"struct", "sc"},
                             {"atoms", "Zn", "Zn"},
                             {"charge", "Q", "-2"},
                             {"lp", "4"},
                             {"radius", "4"},
                             {"geometry", "cube"},
                             {"hcpsurfA", "H"},
                             {"hcpsl", "no"},
                             {"hcpfillup", "ABC", "12"},
                             {"insfault", "random", "${p}"},
                             {"threads", "8"},
                             {"mass", "1", "3"},
                             {"comment", "two", "words"},
                             {"saveHeader", "${name}.hdr"}},
                            &vars);
  ASSERT_TRUE(run.ok) << run.err;
  // The two warnings: Zn is declared twice, and charge adds a type Q with no known mass.
  EXPECT_EQ(run.err,
            "WARNING: atom name duplicate has been found: Zn\n"
            "WARNING: unknown mass of an atom: Q\n");
  // atoms Zn Zn gives two entries and charge Q -2 adds a third; the sc cube of radius 4 with lp 4
  // keeps sites -4, 0 and 4 on each axis, 27 atoms.
  ASSERT_EQ(grain.atomTypes.size(), 3u);
  EXPECT_EQ(grain.atomTypes[2].name, "Q");
  EXPECT_EQ(grain.atomTypes[2].charge, "-2");
  EXPECT_EQ(grain.lmpstyle, "charge");
  // A name declared twice: its atoms take the first entry.
  EXPECT_EQ(grain.atomsPerType, (std::vector<std::size_t>{27, 0, 0}));
  // hcpsurfA H is stored as the number 2, and hcpsl no is stored as false.
  EXPECT_EQ(grain.hcpsurfA, 2);
  EXPECT_FALSE(grain.hcpsl);
  EXPECT_EQ(grain.fillupPattern, "ABC");
  EXPECT_EQ(grain.fillupCount, "12");
  // insfault random gives mode 1, and its count stays as text after substitution, "2.000000".
  EXPECT_EQ(grain.faultMode, 1);
  EXPECT_EQ(grain.faultCount, "2.000000");
  EXPECT_EQ(grain.threads, "8");
  // A mass record counts types from 1, while the map keys them from 0.
  EXPECT_EQ(grain.typeMasses, (std::map<std::size_t, std::string>{{0, "3"}}));
  // comment joins its words with single spaces.
  EXPECT_EQ(grain.comment, "two words");
  EXPECT_EQ(grain.headerFile, "out.hdr");
  // Removes out.hdr from the working directory so no file outlives the test.
  std::filesystem::remove("out.hdr");
}

TEST(GrainBlock, SubBlocksAndGeometryParameters) {
  StNanoGrain grain;
  // One Ni atom at (1,2,2), at distance 3 from the origin.
  gstest::writeFile("subblocks.xyz", "1\nver.01\nNi 1 2 2\n");
  const auto run = runBlock(grain, {{"open", "subblocks.xyz"},
                                    {"geometry", "cubic", "2", "1", "1", "1"},
                                    {"csh"},
                                    {"2 10"},
                                    {"rand 1 1 rand 20 20"},
                                    {"end"},
                                    {"ucp"},
                                    {"vx", "1", "0", "0"},
                                    {"Ni", "0.5", "0", "0"},
                                    {"end"}});
  // The file is removed before the assertions, so a failing ASSERT does not leave it behind.
  std::filesystem::remove("subblocks.xyz");
  // A grain read from a file takes no core-shell strain.
  ASSERT_TRUE(run.ok) << run.err;
  // Each geometry word after the kind is stored with a leading space.
  EXPECT_EQ(grain.geometryParams, " 2 1 1 1");
  ASSERT_EQ(grain.coreShells.shells.size(), 3u);
  // "2 10" reads as 1 + 2/100 = 1.02 out to radius 10; "rand 1 1 rand 20 20" has equal bounds and
  // gives 1.01 out to 20.
  EXPECT_DOUBLE_EQ(grain.coreShells.shells[0].factor, 1.02);
  EXPECT_EQ(grain.coreShells.shells[0].outerR, 10);
  EXPECT_DOUBLE_EQ(grain.coreShells.shells[1].factor, 1.01);
  EXPECT_EQ(grain.coreShells.shells[1].outerR, 20);
  // A last shell, factor 1 out to infinity, closes the list.
  EXPECT_EQ(grain.coreShells.shells[2].factor, 1);
  EXPECT_TRUE(std::isinf(grain.coreShells.shells[2].outerR));
  ASSERT_EQ(grain.unitCell.vectors.size(), 3u);
  EXPECT_EQ(grain.unitCell.vectors[0].x, 1);
  ASSERT_EQ(grain.unitCell.baseAtoms.size(), 1u);
  EXPECT_EQ(grain.unitCell.baseAtoms[0].name, "Ni");
  EXPECT_EQ(grain.unitCell.baseAtoms[0].x, 0.5);
  // maxR equals the file atom's distance, sqrt(1 + 4 + 4) = 3.
  EXPECT_EQ(grain.maxR, 3);
}

TEST(GrainBlock, ResetKeepsTheStructureAndRestartsIds) {
  StNanoGrain grain;
  ASSERT_TRUE(runBlock(grain, {{"struct", "bcc"},
                               {"atom", "Fe"},
                               {"lp", "4"},
                               {"radius", "3"},
                               {"geometry", "cube"},
                               {"comment", "first"},
                               {"mass", "1", "50"}})
                  .ok);
  EXPECT_EQ(grain.atoms.size(), 2u);
  // The second block names no struct, so bcc must carry over, while the comment, the masses and
  // the removed-atom count start fresh.
  const auto run = runBlock(grain, {{"atom", "Fe"}, {"lp", "4"}, {"radius", "3"}, {"geometry", "cube"}});
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(grain.structure, "bcc");
  EXPECT_EQ(grain.comment, "");
  EXPECT_TRUE(grain.typeMasses.empty());
  // atomsRemoved is a stream; its text "0" shows it was reset.
  EXPECT_EQ(grain.atomsRemoved.str(), "0");
  ASSERT_EQ(grain.atoms.size(), 2u);
  // Ids run from 0 again instead of continuing from the first grain.
  EXPECT_EQ(grain.atoms[0].id, 0u);
  EXPECT_EQ(grain.atoms[1].id, 1u);
}

// The lattice parameter that built the grain, drawn or written, is kept for
// the files; a grain read from a file was built by none.
TEST(GrainBlock, KeepsTheLatticeParameterUsed) {
  StNanoGrain grain;
  const Records cube = {{"struct", "sc"}, {"atom", "Fe"}, {"radius", "1lp"}, {"geometry", "cube"}};
  // This covers the written, uniform, normal and lognormal forms; the same grain object is reused,
  // so each run must overwrite lpUsed.
  for (const std::string lp : {"4.5", "uniform 4 5", "normal 4.5 0.1", "lognormal 1.5 0.02"}) {
    const auto run = runBlock(grain, with(cube, {{"lp", lp}}));
    ASSERT_TRUE(run.ok) << lp << run.err;
    // A cube of radius 1 lp reaches one lattice parameter from the centre.
    double xmax = 0;
    for (const auto& a : grain.atoms) xmax = std::max(xmax, a.x);
    // The bound above 3.5 rules out a leftover zero, and equality with the largest x shows lpUsed
    // is the value the atoms were placed with.
    EXPECT_GT(grain.lpUsed, 3.5) << lp;
    EXPECT_EQ(grain.lpUsed, xmax) << lp;
  }
  gstest::writeFile("lpused.xyz", "1\nver.01\nFe 1 2 2\n");
  // An lp record beside open does not count as the one that built the grain.
  const auto run = runBlock(grain, {{"open", "lpused.xyz"}, {"lp", "4"}});
  std::filesystem::remove("lpused.xyz");
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(grain.lpUsed, 0);
}

TEST(GrainBlock, PrintPrmWritesTheParameters) {
  StNanoGrain grain;
  const auto run = runBlock(grain, with(sphere("fcc", "4", "11"), {{"printPrm"}}));
  ASSERT_TRUE(run.ok) << run.err;
  // rfind(..., 0) == 0 tests that stdout begins with the header and the written lp 4.
  EXPECT_EQ(run.out.rfind("*** nanograin parameters ***\n#clp: 4\n", 0), 0u) << run.out;
  // With a step of 1, fcc sites are 2v with i+j+k even and |v|² ≤ 30; counting the points of even
  // norm up to 30 gives 369.
  EXPECT_NE(run.out.find("#totalNumberOfAtoms: 369\n"), std::string::npos) << run.out;
}

// The atom-count test: a count already met sets snaHit and skips the save
// files; clearing the list (clearSNA) makes it new again.
TEST(GrainBlock, AtomCountTestSkipsRepeatedGrains) {
  // savedNumOfAtoms is shared by all grains, so it is cleared first and last to keep other tests
  // independent of this one.
  StNanoGrain::savedNumOfAtoms.clear();
  const auto dir = gstest::freshDir("sna");
  const auto file = (dir / "g.xyz").string();
  StNanoGrain grain;
  const Records small = with(sphere("sc", "4", "4"), {{"numOfatomsTest", "yes"}, {"save", file}});
  // With lp 4, radius 4 reaches the origin and its six neighbours, 7 atoms; radius 8 takes the
  // integer points with |v|² ≤ 4 in cell units, 1 + 6 + 12 + 8 + 6 = 33.
  const Records large = with(sphere("sc", "4", "8"), {{"numOfatomsTest", "yes"}, {"save", file}});

  ASSERT_TRUE(runBlock(grain, small).ok);
  EXPECT_FALSE(grain.snaHit);
  EXPECT_TRUE(std::filesystem::exists(file));
  // The file is removed so the next run shows whether it was written again.
  std::filesystem::remove(file);

  ASSERT_TRUE(runBlock(grain, small).ok);
  // The second small grain repeats count 7, so snaHit is set and save writes nothing.
  EXPECT_TRUE(grain.snaHit);
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(runBlock(grain, large).ok);
  EXPECT_FALSE(grain.snaHit);
  // Only first-time counts are stored, each once, in the order met.
  EXPECT_EQ(StNanoGrain::savedNumOfAtoms, (std::vector<std::size_t>{7, 33}));
  std::filesystem::remove(file);

  // Without the test nothing is counted and the file is written.
  ASSERT_TRUE(runBlock(grain, with(sphere("sc", "4", "4"), {{"save", file}})).ok);
  EXPECT_FALSE(grain.snaHit);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(StNanoGrain::savedNumOfAtoms.size(), 2u);

  StNanoGrain::savedNumOfAtoms.clear();
  // After clearing, count 7 is new again.
  ASSERT_TRUE(runBlock(grain, small).ok);
  EXPECT_FALSE(grain.snaHit);
  StNanoGrain::savedNumOfAtoms.clear();
  std::filesystem::remove_all(dir);
}

// Every block ends the same way when the list ends without "end": as at "end".
TEST(GrainBlock, ListWithoutEndClosesTheBlock) {
  StNanoGrain grain;
  std::vector<ClKeyValues> commands = {ClKeyValues("grain"),       ClKeyValues("struct", "sc"),
                                       ClKeyValues("atom", "Ni"),  ClKeyValues("lp", "2"),
                                       ClKeyValues("radius", "2"), ClKeyValues("geometry", "sphere")};
  std::size_t index = 1;
  // A null variable list is accepted for a block with no references, and the index stops on the
  // last record as it would on end.
  EXPECT_TRUE(grain.parseCommands(commands, index, nullptr));
  EXPECT_EQ(index, commands.size() - 1);
  EXPECT_FALSE(grain.atoms.empty());

  // A sub-block still needs its own end.
  commands.emplace_back("csh");
  index = 1;
  testing::internal::CaptureStderr();
  // The same grain object parses again from index 1; the open csh sub-block reaches the end of the
  // list and fails the block.
  EXPECT_FALSE(grain.parseCommands(commands, index, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR  the grain block has no end\n");
}

// A shape word the builder does not apply: the grain is the one the block
// built before, and one warning line says what was built.
TEST(GrainBlock, ShapeTheBuilderDoesNotApplyIsNamedInOneWarning) {
  struct Case {
    Records asked;
    Records built;  // the same grain, asked for without the unapplied setting
    std::string warning;
  };
  // Two-name types are split at fixed positions, the first two characters and everything after the
  // third, which fits "Zn S" and "Fe Ni".
  const auto lattice = [](const std::string& structure, const std::string& types, const std::string& geometry) {
    Records r = {{"struct", structure}, {"lp", "4"}, {"radius", "8"}};
    r.push_back(types.find(' ') == std::string::npos
                    ? Records::value_type{"atom", types}
                    : Records::value_type{"atoms", types.substr(0, 2), types.substr(3)});
    // The geometry string is split on spaces and the record keyword is put in front, so "cubic 2"
    // would become geometry cubic 2.
    auto shape = split(geometry, " ");
    shape.insert(shape.begin(), "geometry");
    r.push_back(shape);
    return r;
  };
  // A unit-cell grain: one Ni at the origin of a unit cube, repeated 3 by 3 by 3; the extra
  // records follow the cell's end.
  const auto cell = [](const Records& more) {
    return with({{"struct", "uc"},
                 {"replicate", "3", "3", "3"},
                 {"ucp"},
                 {"vx", "1", "0", "0"},
                 {"vy", "0", "1", "0"},
                 {"vz", "0", "0", "1"},
                 {"Ni", "0", "0", "0"},
                 {"end"}},
                more);
  };
  const std::string uncut = "; it built the unit cell repeated as replicate says, uncut\n";
  std::vector<Case> cases;
  // Each case pairs a block carrying the ignored setting with the same block without it, or with
  // the shape actually built.
  for (const char* s : {"sc", "bcc", "fcc"})
    cases.push_back({lattice(s, "Ni", "cylinder"), lattice(s, "Ni", "cube"),
                     "WARNING: struct " + std::string(s) + " does not apply geometry cylinder; it built a cube\n"});
  for (const char* s : {"zb", "uo2"})
    cases.push_back({lattice(s, "Zn S", "cylinder"), lattice(s, "Zn S", "cube"),
                     "WARNING: struct " + std::string(s) + " does not apply geometry cylinder; it built a cube\n"});
  for (const char* g : {"sphere", "cylinder"})
    cases.push_back({lattice("feni", "Fe Ni", g), lattice("feni", "Fe Ni", "cube"),
                     "WARNING: struct feni does not apply geometry " + std::string(g) + "; it built a cube\n"});
  // hcp is built as a sphere, so its cube request is compared with the sphere block.
  cases.push_back({with(lattice("hcp", "Ni", "cube"), {{"hcpabc", "abc", "ABCABC"}}),
                   with(lattice("hcp", "Ni", "sphere"), {{"hcpabc", "abc", "ABCABC"}}),
                   "WARNING: struct hcp does not apply geometry cube; it built a sphere\n"});
  cases.push_back({cell({{"radius", "1"}}), cell({}), "WARNING: struct uc does not apply radius" + uncut});
  cases.push_back(
      {cell({{"geometry", "sphere"}}), cell({}), "WARNING: struct uc does not apply geometry sphere" + uncut});
  cases.push_back({cell({{"radius", "1"}, {"geometry", "cube"}}), cell({}),
                   "WARNING: struct uc does not apply radius and geometry cube" + uncut});
  // A supersphere cuts the cell; only the radius goes unused.
  cases.push_back({cell({{"radius", "1"}, {"geometry", "cubic", "2"}}), cell({{"geometry", "cubic", "2"}}),
                   "WARNING: struct uc does not apply radius; it built the unit cell repeated as replicate says\n"});
  // Each case gets fresh grains; equal atom counts show the ignored setting changed nothing, and
  // only the asked block warns.
  for (const auto& c : cases) {
    StNanoGrain asked, built;
    const auto warned = runBlock(asked, c.asked);
    const auto plain = runBlock(built, c.built);
    ASSERT_TRUE(warned.ok && plain.ok) << c.warning << warned.err << plain.err;
    EXPECT_EQ(warned.err, c.warning);
    EXPECT_EQ(plain.err, "") << c.warning;
    EXPECT_EQ(asked.atoms.size(), built.atoms.size()) << c.warning;
  }
}

// The mass warning names a declared type that neither the element table nor
// a mass record gives a mass; a unit cell numbers its types after its basis.
TEST(GrainBlock, UnknownMassOnlyForATypeWithoutMass) {
  // Al is declared, but the basis lists Ni first, so Ni is type 1 and Al is type 2.
  const auto cell = [](const Records& more) {
    return with({{"struct", "uc"},
                 {"atom", "Al"},
                 {"replicate", "1", "1", "1"},
                 {"ucp"},
                 {"vx", "1", "0", "0"},
                 {"vy", "0", "1", "0"},
                 {"vz", "0", "0", "1"},
                 {"Ni", "0", "0", "0"},
                 {"Al", "0.5", "0.5", "0.5"},
                 {"end"}},
                more);
  };
  // The cases expect a warning for Al and for Q unless a mass record covers each.
  const Records zb = {{"struct", "zb"}, {"atoms", "Al", "Q"}, {"lp", "4"}, {"radius", "4"}, {"geometry", "cube"}};
  const struct {
    const char* what;
    Records records;
    std::string err;
  } cases[] = {
      {"element of the table", sphere("fcc", "4", "8"), ""},
      {"type unknown to the table", with(zb, {}),
       "WARNING: unknown mass of an atom: Al\nWARNING: unknown mass of an atom: Q\n"},
      {"mass of the first type", with(zb, {{"mass", "1", "26.98"}}), "WARNING: unknown mass of an atom: Q\n"},
      {"mass of both types", with(zb, {{"mass", "2", "1"}, {"mass", "1", "26.98"}}), ""},
      {"cell: Al is type 2", cell({{"mass", "2", "26.98"}}), ""},
      {"cell: type 1 is Ni", cell({{"mass", "1", "26.98"}}), "WARNING: unknown mass of an atom: Al\n"},
  };
  // Mass records may come in any order: "mass of both types" gives type 2 before type 1.
  for (const auto& c : cases) {
    StNanoGrain grain;
    const auto run = runBlock(grain, c.records);
    ASSERT_TRUE(run.ok) << c.what << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

}  // namespace
