// Grain files: writer choice by name, the exact content of every format, the
// parameter header, and the failures of saving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "grain/csupersphere.h"
#include "grain/grainfiles.h"
#include "support/runner.h"

using namespace NanoGrain;
namespace fs = std::filesystem;

namespace {

// Two types, four atoms, one of them selected; coordinates that show the
// six-significant-digit format (rounding and exponent notation).
struct SmallGrain : ::testing::Test {
  // A grain assembled by hand, with no shape and no lattice built, so the writers see exactly
  // these four atoms.
  StNanoGrain g;
  void SetUp() override {
    // The second field of a type is its charge text: Ni is written with 0.5 in charge style, and
    // Fe's empty text is written as 0.
    g.atomTypes = {{"Fe", ""}, {"Ni", "0.5"}};
    g.atomsPerType = {2, 2};
    auto add = [&](double x, double y, double z, std::size_t type, std::size_t id, bool sel = false) {
      StAtom a;
      // r2 is the squared distance from the origin. The ids 0, 1, 2 and 5 are not positions, which
      // shows where a format writes the id and where it writes a running number.
      a.x = x, a.y = y, a.z = z, a.r2 = x * x + y * y + z * z, a.typeIndex = type, a.id = id, a.selected = sel;
      g.atoms.push_back(a);
    };
    add(0, 0, 0, 0, 0);
    add(1.75, 1.75, 0, 0, 1, true);
    // Six significant digits turn 0.1234567 into 0.123457 and -1.25e-5 into -1.25e-05.
    add(0.1234567, -1.25e-5, 2.5, 1, 2);
    add(-2, 0.125, 3, 1, 5);
    g.lp = "3.5";
    g.maxR = 3.5;
    g.geometry = "sphere";
    g.structure = "fcc";
    // These names feed the header's output line, "2    g.xyz    out/g.lmp"; no file is written
    // here.
    g.saveFiles = {"g.xyz", "out/g.lmp"};
    g.atomsRemoved.str("0");
  }
  // Some tests give the grain a shape made with new, so the fixture deletes it. Deleting nullptr
  // does nothing.
  ~SmallGrain() override {
    delete g.shape;
    g.shape = nullptr;
  }
};

const std::string xyzText =
    "4\nver.01\n"
    "Fe\t0\t0\t0\n"
    "Fe\t1.75\t1.75\t0\n"
    "Ni\t0.123457\t-1.25e-05\t2.5\n"
    "Ni\t-2\t0.125\t3\n";
const std::string nxyzText =
    "4\nver.01\n"
    "0\tFe\t0\t0\t0\n"
    "1\tFe\t1.75\t1.75\t0\n"
    "2\tNi\t0.123457\t-1.25e-05\t2.5\n"
    "5\tNi\t-2\t0.125\t3\n";
const std::string headerText =
    "#clp: 3.5\n"
    "#maxSize: 3.5\n"
    "#shape: sphere\n"
    "#structure: fcc\n"
    "#inputFile: \n"
    "#outputFile: 2    g.xyz    out/g.lmp\n"
    "#numberAtomsForEachType: Fe 2 Ni 2\n"
    "#atomsRemoved: 0\n"
    "#totalNumberOfAtoms: 4\n"
    "#coreshell: 0\n";
// The box reaches lp/2 = 1.75 beyond the atoms. For x that is -2 - 1.75 = -3.75 and 1.75 + 1.75 =
// 3.5. For y the low bound -1.25e-5 - 1.75 prints as -1.75001. For z it is 0 - 1.75 and 3 + 1.75 =
// 4.75.
const std::string lmpHead =
    "# created by zelk\n"
    "\n"
    "\t4\tatoms\n"
    "\t2\tatom types\n"
    "    -3.75    3.5    xlo xhi\n"
    "    -1.75001    3.5    ylo yhi\n"
    "    -1.75    4.75    zlo zhi\n"
    "Masses\n"
    "\n"
    "    1  55.845  #  Fe\n"
    "    2  58.6934  #  Ni\n";

// The lattice parameter 3.5 is passed directly, and every mass comes from the element table, with
// no given masses.
std::string lammpsText(StNanoGrain& g) {
  std::ostringstream out;
  writeLammps(out, g, {3.5, lammpsMasses(g)});
  return out.str();
}

}  // namespace

TEST(GrainFileFormat, FirstKnownTextOfTheLastPathComponentDecides) {
  using F = GrainFileFormat;
  // The cases show a fixed order of checks, not the position of the text in the name. dat wins
  // over xyz whichever comes last, and ndl wins over lmp. Folder names never count, so run.dat/g
  // is unknown.
  const std::pair<std::string, F> cases[] = {
      {"g.dat", F::dat},         {"g.xyz", F::xyz},         {"g.nxyz", F::nxyz},       {"g.mxyz", F::mxyz},
      {"g.ndl", F::ndl},         {"g.lmp", F::lmp},         {"g.xyz.dat", F::dat},     {"g.dat.xyz", F::dat},
      {"g.lmp.ndl", F::ndl},     {"run.dat/g.xyz", F::xyz}, {"run.dat/g.lmp", F::lmp}, {"a.xyz/b/g.ndl", F::ndl},
      {"run.dat/g", F::unknown}, {"g.txt", F::unknown},     {"", F::unknown},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(grainFileFormat(name), format) << name;
}

TEST(GrainFileFormat, CompanionReplacesOnlyTheTrailingMxyz) {
  // Only a name ending in ".mxyz" gets a companion, which is made by changing that ending to
  // ".nxyz". Any other name gets an empty string, even one that holds ".mxyz" elsewhere.
  const std::pair<std::string, std::string> cases[] = {
      {"g.mxyz", "g.nxyz"},
      {"d.mxyz/g.mxyz", "d.mxyz/g.nxyz"},
      {"a.mxyz.b.mxyz", "a.mxyz.b.nxyz"},
      {"g.mxyz.bak", ""},
      {"g.mxyzz", ""},
      {"d.mxyz/g", ""},
  };
  for (const auto& [name, companion] : cases) EXPECT_EQ(mxyzCompanionName(name), companion) << name;
}

TEST_F(SmallGrain, AtomWritersGiveExactFiles) {
  std::ostringstream dat, xyz, nxyz, ndl;
  writeDat(dat, g);
  writeXYZ(xyz, g);
  writeNXYZ(nxyz, g);
  writeNDL(ndl, g);
  // .dat holds coordinates only: no count, no names and no ids.
  EXPECT_EQ(dat.str(), "0\t0\t0\n1.75\t1.75\t0\n0.123457\t-1.25e-05\t2.5\n-2\t0.125\t3\n");
  EXPECT_EQ(xyz.str(), xyzText);
  EXPECT_EQ(nxyz.str(), nxyzText);
  // .ndl is the version-0 line, then the parameter header, then the atom lines of .xyz without
  // their count and version lines.
  EXPECT_EQ(ndl.str(), "#:ver: 0\n" + headerText +
                           "Fe\t0\t0\t0\nFe\t1.75\t1.75\t0\nNi\t0.123457\t-1.25e-05\t2.5\nNi\t-2\t0.125\t3\n");
}

TEST_F(SmallGrain, MxyzListsSelectedAtomsAfterPaddedCount) {
  std::ostringstream mxyz, companion;
  writeMXYZ(mxyz, companion, g, "g.nxyz");
  // The count is padded with spaces to nine characters, and the second line names the companion
  // file. Only the selected atom is listed, with its id.
  EXPECT_EQ(mxyz.str(), "1        \nselected atoms of g.nxyz\n1\tFe\t1.75\t1.75\t0\n");
  EXPECT_EQ(companion.str(), nxyzText);

  for (auto& a : g.atoms) a.selected = false;
  std::ostringstream none, companion2;
  writeMXYZ(none, companion2, g, "d/g.nxyz");
  // With no atom selected, the count is 0 and no atom lines follow.
  EXPECT_EQ(none.str(), "0        \nselected atoms of d/g.nxyz\n");
}

TEST_F(SmallGrain, LammpsAtomicAndChargeStyles) {
  // LAMMPS numbers atoms 1 to 4 by position, not by the ids 0, 1, 2 and 5, and types from 1.
  EXPECT_EQ(lammpsText(g), lmpHead +
                               " Atoms\n\n"
                               "   1  1  0 0 0\n"
                               "   2  1  1.75 1.75 0\n"
                               "   3  2  0.123457 -1.25e-05 2.5\n"
                               "   4  2  -2 0.125 3\n");
  // A type without a charge record is written as neutral, so every line has a charge.
  g.lmpstyle = "charge";
  // In charge style the charge stands between the type and the coordinates.
  EXPECT_EQ(lammpsText(g), lmpHead +
                               " Atoms # charge\n\n"
                               "   1  1  0  0 0 0\n"
                               "   2  1  0  1.75 1.75 0\n"
                               "   3  2  0.5  0.123457 -1.25e-05 2.5\n"
                               "   4  2  0.5  -2 0.125 3\n");
}

TEST_F(SmallGrain, LammpsAtomNumbersWidenPastFourDigits) {
  // The copies all take the first atom's line, so only the number changes. Numbers stay
  // right-aligned in width four up to 9999 and then grow without being cut.
  g.atoms.resize(10001, g.atoms[0]);
  const std::string text = lammpsText(g);
  EXPECT_NE(text.find("\n   1  1  0 0 0\n"), std::string::npos);
  EXPECT_NE(text.find("\n9999  1  0 0 0\n10000  1  0 0 0\n10001  1  0 0 0\n"), std::string::npos);
}

TEST_F(SmallGrain, LammpsMassesFromGivenValuesElseElementTable) {
  // An empty given mass falls back to the element table, while a given one is used even for a name
  // the table lacks. Without given masses, the unknown Xx is refused, and the message names its
  // type number 2, counted from 1.
  EXPECT_EQ(lammpsMasses(g, {"", "60"}), (std::vector<std::string>{"55.845", "60"}));
  g.atomTypes[1].name = "Xx";
  EXPECT_EQ(lammpsMasses(g, {"", "60"}), (std::vector<std::string>{"55.845", "60"}));
  try {
    lammpsMasses(g);
    ADD_FAILURE() << "a type without mass was accepted";
  } catch (const GrainError& e) {
    EXPECT_EQ(e.text, " no mass known for atom type Xx; give it with the mass keyword: mass 2 <mass>");
  }
}

TEST_F(SmallGrain, HeaderCarriesCommentCoreShellsAndCuts) {
  g.comment = "test grain";
  // The expected lines show 1.02 as 2 and 0.99 as -1. The shell of infinite radius is neither
  // counted nor listed.
  g.coreShells.shells = {{1.02, 5}, {0.99, 8}, {1, std::numeric_limits<double>::infinity()}};
  g.shape = new CCubic("cubic structure", 8, 10);
  std::ostringstream out;
  // With a shape set, a #shapeParams line follows #structure, and the comment line stands before
  // the core-shell count.
  out << g;
  EXPECT_EQ(out.str(),
            "#clp: 3.5\n#maxSize: 3.5\n#shape: sphere\n#structure: fcc\n"
            "#shapeParams: cubic structure (R,p)=(10.000000,8.000000)\n"
            "#inputFile: \n#outputFile: 2    g.xyz    out/g.lmp\n#numberAtomsForEachType: Fe 2 Ni 2\n"
            "#atomsRemoved: 0\n#totalNumberOfAtoms: 4\n#test grain\n"
            "#coreshell: 2\n#           2   5\n#           -1   8\n");
}

TEST_F(SmallGrain, HeaderOfCloseStackedGrains) {
  struct Case {
    std::string abc;
    int faultMode;
    std::vector<std::size_t> faults;
    bool sublattice, shape;
    std::string lines;
  };
  // Up to 120 layers print their letters, while 121 print only the count. Fault modes 0, 1 and 2
  // print "off", "random" with the positions, and "custom". Without a shape, #shapeParams reads
  // "none".
  const Case cases[] = {
      {"ABC",
       0,
       {},
       true,
       false,
       "#layers: 3 ABC\n#stackingFaults: off\n#hcpU: 0.75\n#hcpcs: circle\n#hcpSubLattice: 1\n#shapeParams: none\n"},
      {std::string(120, 'A'),
       1,
       {3, 17},
       false,
       true,
       "#layers: 120 " + std::string(120, 'A') +
           "\n#stackingFaults: random 3 17\n#hcpU: 0.75\n#hcpcs: circle\n#hcpSubLattice: 0\n"
           "#shapeParams: cubic structure (R,p)=(10.000000,8.000000)\n"},
      {std::string(121, 'B'),
       2,
       {},
       true,
       false,
       "#layers: 121\n#stackingFaults: custom\n#hcpU: 0.75\n#hcpcs: circle\n#hcpSubLattice: 1\n#shapeParams: none\n"},
  };
  for (const auto& c : cases) {
    g.structure = "hcp";
    g.hcpabc = c.abc;
    g.faultMode = c.faultMode;
    g.faultPositions = c.faults;
    g.hcpsl = c.sublattice;
    // The shape of the previous case is deleted before being replaced; the fixture deletes the
    // last one.
    delete g.shape;
    g.shape = c.shape ? new CCubic("cubic structure", 8, 10) : nullptr;
    std::ostringstream out;
    out << g;
    EXPECT_EQ(out.str(), "#clp: 3.5\n#maxSize: 3.5\n#shape: sphere\n#structure: hcp\n" + c.lines +
                             "#inputFile: \n#outputFile: 2    g.xyz    out/g.lmp\n"
                             "#numberAtomsForEachType: Fe 2 Ni 2\n#atomsRemoved: 0\n#totalNumberOfAtoms: 4\n"
                             "#coreshell: 0\n")
        << c.abc.size();
  }
}

TEST_F(SmallGrain, SaveToFileWritesEveryFormatByName) {
  const fs::path dir = gstest::freshDir("grainfiles");
  fs::create_directories(dir / "run.dat");
  const std::string d = dir.string() + "/";
  g.saveFiles = {d + "run.dat/g.xyz", d + "g.nxyz", d + "g.ndl", d + "g.dat", d + "g.lmp", d + "g.mxyz"};
  g.headerFile = d + "g.hdr";
  // saveToFile picks each writer from the file's own name, so g.xyz inside run.dat is still
  // written as .xyz. The g.mxyz entry also writes its companion, g.nxyz.
  g.saveToFile();
  g.saveHeader();
  EXPECT_EQ(gstest::readFile(dir / "run.dat/g.xyz"), xyzText);
  EXPECT_EQ(gstest::readFile(dir / "g.nxyz"), nxyzText);
  EXPECT_EQ(gstest::readFile(dir / "g.dat"), "0\t0\t0\n1.75\t1.75\t0\n0.123457\t-1.25e-05\t2.5\n-2\t0.125\t3\n");
  EXPECT_EQ(gstest::readFile(dir / "g.lmp"), lammpsText(g));
  EXPECT_EQ(gstest::readFile(dir / "g.mxyz"), "1        \nselected atoms of " + d + "g.nxyz\n1\tFe\t1.75\t1.75\t0\n");
  const std::string header = gstest::readFile(dir / "g.hdr");
  // The header file starts with version 1, the .ndl file with version 0.
  EXPECT_EQ(header.substr(0, 9), "#:ver: 1\n");
  // The output line counts all six names and lists them in their given order.
  EXPECT_NE(header.find("#outputFile: 6    " + d + "run.dat/g.xyz    "), std::string::npos);
  EXPECT_EQ(gstest::readFile(dir / "g.ndl").substr(0, 9), "#:ver: 0\n");
  fs::remove_all(dir);
}

TEST_F(SmallGrain, SavingStopsAtTheFirstRefusedName) {
  struct Case {
    // Each refused name is placed between first.xyz and last.xyz, which shows that saving stops
    // right at it.
    std::string bad;      // the refused save name, between two good ones
    int status;           // the Status thrown, 0 for a GrainError
    std::string message;  // part of standard error, or the GrainError's text
  };
  const Case cases[] = {
      {"g.txt", ST_FORMAT, " unknown file format "},
      {"run.dat/g", ST_FORMAT, " unknown file format "},
      {"g.mxyz.bak", 0, " a .mxyz file name must end in \".mxyz\" (its .nxyz companion is named after it): "},
      {"missing/g.xyz", ST_FILE, "couldn't open file for saving, atom positions will be lost: "},
      {"missing/g.mxyz", ST_FILE, "couldn't open file for saving, atom positions will be lost: "},
  };
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("grainfiles");
    fs::create_directories(dir / "run.dat");
    const std::string d = dir.string() + "/";
    g.saveFiles = {d + "first.xyz", d + c.bad, d + "last.xyz"};
    // Status failures print their message to standard error, while a GrainError carries its text,
    // so both are gathered into one report.
    testing::internal::CaptureStderr();
    std::string report;
    try {
      g.saveToFile();
      ADD_FAILURE() << c.bad << " was accepted";
    } catch (Status s) {
      EXPECT_EQ(s, c.status) << c.bad;
    } catch (const GrainError& e) {
      EXPECT_EQ(c.status, 0) << c.bad;
      report = e.text;
    }
    report += testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(c.message), std::string::npos) << c.bad << ": " << report;
    EXPECT_TRUE(fs::exists(dir / "first.xyz")) << c.bad;
    EXPECT_FALSE(fs::exists(dir / "last.xyz")) << c.bad;
    // Nothing but the earlier file: no companion under a name nobody gave.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << c.bad;
    fs::remove_all(dir);
  }
}

// Each refused lp or unknown mass must leave the old content of g.lmp in place.
TEST_F(SmallGrain, RefusedLammpsFileLeavesAnExistingFileAlone) {
  const fs::path dir = gstest::freshDir("grainfiles");
  gstest::writeFile(dir / "g.lmp", "old\n");
  g.saveFiles = {(dir / "g.lmp").string()};
  struct Case {
    std::string lp, typeName, message;
  };
  // The lattice parameter must be a positive number: a distribution, an empty text, trailing
  // letters and a negative value are all refused. The type without a known mass is type 1 here.
  const Case cases[] = {
      {"uniform 3 4", "Fe",
       " a LAMMPS file needs the lattice parameter as a number for its box, lp is: \"uniform 3 4\""},
      {"", "Fe", " a LAMMPS file needs the lattice parameter as a number for its box, lp is: \"\""},
      {"4x", "Fe", " a LAMMPS file needs the lattice parameter as a number for its box, lp is: \"4x\""},
      {"-4", "Fe", " a LAMMPS file needs the lattice parameter as a number for its box, lp is: \"-4\""},
      {"3.5", "Xx", " no mass known for atom type Xx; give it with the mass keyword: mass 1 <mass>"},
  };
  for (const auto& c : cases) {
    g.lp = c.lp;
    g.atomTypes[0].name = c.typeName;
    try {
      g.saveToFile();
      ADD_FAILURE() << c.lp << " " << c.typeName << " was accepted";
    } catch (const GrainError& e) {
      EXPECT_EQ(e.text, c.message);
    }
    EXPECT_EQ(gstest::readFile(dir / "g.lmp"), "old\n");
  }
  fs::remove_all(dir);
}

// A built grain's box comes from the lattice parameter that built it, also a
// drawn one; masses of mass records win over the element table.
TEST_F(SmallGrain, LammpsFileTakesTheBuiltLatticeParameterAndGivenMasses) {
  const fs::path dir = gstest::freshDir("grainfiles");
  g.saveFiles = {(dir / "g.lmp").string()};
  // The lp text is a distribution, but lpUsed 3.5 is the value that built the grain, so the box
  // matches lmpHead.
  g.lp = "uniform 3 4";
  g.lpUsed = 3.5;
  g.typeMasses = {{1, "60.5"}};
  g.atomTypes[0].name = "Xx";
  // The keys of typeMasses count types from 0: key 0 gives the first type 7, and key 1 gives Ni
  // 60.5.
  g.typeMasses[0] = "7";
  g.saveToFile();
  std::string expected = lmpHead;
  // 16 and 17 are the lengths of the table-mass lines being replaced.
  expected.replace(expected.find("1  55.845  #  Fe"), 16, "1  7  #  Xx");
  expected.replace(expected.find("2  58.6934  #  Ni"), 17, "2  60.5  #  Ni");
  EXPECT_EQ(gstest::readFile(dir / "g.lmp").substr(0, expected.size()), expected);
  fs::remove_all(dir);
}

TEST(GrainFiles, HeaderFileThatCannotBeOpenedIsReported) {
  StNanoGrain g;
  g.headerFile = "/nonexistent-folder/g.hdr";
  testing::internal::CaptureStderr();
  // A header that can't be opened throws Status, and the report gives the path and the system's
  // reason.
  EXPECT_THROW(g.saveHeader(), Status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "couldn't open file for saving, header will be lost: /nonexistent-folder/g.hdr"
            " (No such file or directory)\n");
}

// LAMMPS itself reads our data files, in both atom styles.
TEST_F(SmallGrain, LammpsReadsOurDataFiles) {
  if (std::system("command -v lmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "lmp is not installed";
  // The same fixture grain is saved once in each style, each time into a fresh folder.
  for (const std::string style : {"atomic", "charge"}) {
    const fs::path dir = gstest::freshDir("lammps");
    g.lmpstyle = style;
    g.saveFiles = {(dir / "g.lmp").string()};
    g.saveToFile();
    const bool charge = style == "charge";
    // The atom map lets the print lines read per-atom values by atom number.
    gstest::writeFile(
        dir / "in.read",
        "units metal\natom_style " + style +
            "\natom_modify map array\nboundary f f f\nread_data g.lmp\n"
            "print \"ATOMS $(count(all)) MASSES $(mass[1]:%.6g) $(mass[4]:%.6g) AT4 $(x[4]:%.6g) $(y[4]:%.6g) $(z[4]:%.6g)\"\n" +
            (charge ? "print \"CHARGES $(q[1]) $(q[3]) $(charge(all))\"\n" : ""));
    const std::string cmd = "cd '" + dir.string() + "' && lmp -log none -in in.read > out.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << gstest::readFile(dir / "out.txt");
    const std::string out = gstest::readFile(dir / "out.txt");
    // Atom 4 is the Ni at (-2, 0.125, 3), so mass[4] is Ni's and mass[1] is Fe's.
    EXPECT_NE(out.find("\nATOMS 4 MASSES 55.845 58.6934 AT4 -2 0.125 3\n"), std::string::npos) << out;
    if (charge) {
      // Fe carries 0 and Ni 0.5, so q[1] is 0, q[3] is 0.5, and the total is 0 + 0 + 0.5 + 0.5 =
      // 1.
      EXPECT_NE(out.find("\nCHARGES 0 0.5 1\n"), std::string::npos) << out;
    }
    fs::remove_all(dir);
  }
}
