// Grain blocks that save their grain: the exact files of every format, the
// header-only file, refused save names and LAMMPS reading what we wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

// A zinc-blende cube of a single cell: four Zn and their four S partners.
const std::string zbBlock = "grain\n struct zb\n atoms Zn S\n lp 4\n radius 1\n geometry cube\n comment zb-small\n";

// These header lines are shared by the .ndl file, after its version-0 line, and by the header
// file, after its version-1 line. The output line gives the count 6 and then the six atom-file
// names, without the header file's own name. The block's comment text appears as its own "#" line
// before the core-shell count.
const std::string zbHeader =
    "#clp: 4\n#maxSize: 4.3589\n#shape: cube\n#structure: zb\n#inputFile: \n"
    "#outputFile: 6    g.xyz    g.nxyz    g.mxyz    g.ndl    g.dat    g.lmp\n"
    "#numberAtomsForEachType: Zn 4 S 4\n#atomsRemoved: 0\n#totalNumberOfAtoms: 8\n#zb-small\n#coreshell: 0\n";

// Each line is a name and x y z, tab separated. The four Zn sites of a cube with lp 4 come first,
// then each S site, which is its Zn partner shifted by (1, 1, 1).
const std::string zbNameXYZ =
    "Zn\t0\t0\t0\nZn\t2\t2\t0\nZn\t2\t0\t2\nZn\t0\t2\t2\nS\t1\t1\t1\nS\t3\t3\t1\nS\t3\t1\t3\nS\t1\t3\t3\n";

// The atoms span 0 to 3 on each axis, and the box reaches half of lp 4 beyond them: 0 - 2 = -2 and
// 3 + 2 = 5. Masses follow type order.
const std::string zbLammps =
    "# created by zelk\n\n\t8\tatoms\n\t2\tatom types\n"
    "    -2    5    xlo xhi\n    -2    5    ylo yhi\n    -2    5    zlo zhi\n"
    "Masses\n\n    1  65.38  #  Zn\n    2  32.065  #  S\n";

// One script run, with the files it must write exactly, the files it must not leave behind, and a
// piece of standard error.
struct Case {
  std::string name;
  std::string script;
  std::vector<std::pair<std::string, std::string>> files;  // exact content of each written file
  std::vector<std::string> absent;                         // files that must not exist
  std::string err;                                         // part of standard error ("" for none)
};

}  // namespace

TEST(GrainFilesBlackBox, EveryFormatIsWrittenExactly) {
  // The "uniform 4 4" case can only draw 4, so radius 4 gives 27 atoms at -4, 0 and 4, in a box
  // from -6 to 6. In the charge case Zn carries 2 and S, which has no charge record, carries 0. In
  // the dumbbell case the .mxyz count is 2, padded to nine characters, and the companion .nxyz is
  // written beside it even inside a folder named run.dat.
  const Case cases[] = {
      {"all formats",
       zbBlock +
           " save g.xyz\n save g.nxyz\n save g.mxyz\n save g.ndl\n save g.dat\n save g.lmp\n saveHeader g.hdr\nend\n",
       {{"g.xyz", "8\nver.01\n" + zbNameXYZ},
        {"g.nxyz",
         "8\nver.01\n0\tZn\t0\t0\t0\n1\tZn\t2\t2\t0\n2\tZn\t2\t0\t2\n3\tZn\t0\t2\t2\n"
         "4\tS\t1\t1\t1\n5\tS\t3\t3\t1\n6\tS\t3\t1\t3\n7\tS\t1\t3\t3\n"},
        {"g.mxyz", "0        \nselected atoms of g.nxyz\n"},
        {"g.ndl", "#:ver: 0\n" + zbHeader + zbNameXYZ},
        {"g.dat", "0\t0\t0\n2\t2\t0\n2\t0\t2\n0\t2\t2\n1\t1\t1\n3\t3\t1\n3\t1\t3\n1\t3\t3\n"},
        {"g.lmp", zbLammps + " Atoms\n\n   1  1  0 0 0\n   2  1  2 2 0\n   3  1  2 0 2\n   4  1  0 2 2\n"
                             "   5  2  1 1 1\n   6  2  3 3 1\n   7  2  3 1 3\n   8  2  1 3 3\n"},
        {"g.hdr", "#:ver: 1\n" + zbHeader}},
       {},
       ""},
      {"charge style: a type without charge record is neutral",
       "grain\n struct zb\n atoms Zn S\n charge Zn 2\n lp 4\n radius 1\n geometry cube\n save g.lmp\nend\n",
       {{"g.lmp", zbLammps + " Atoms # charge\n\n   1  1  2  0 0 0\n   2  1  2  2 2 0\n   3  1  2  2 0 2\n"
                             "   4  1  2  0 2 2\n   5  2  0  1 1 1\n   6  2  0  3 3 1\n   7  2  0  3 1 3\n"
                             "   8  2  0  1 3 3\n"}},
       {},
       ""},
      {"selected dumbbell atoms in a folder whose name holds .dat",
       "system mkdir -p run.dat\ngrain\n struct fcc\n atom Ni\n lp 4\n radius 1\n geometry cube\n"
       " disloc dumbell uniform 0 100 1 x\n save run.dat/g.mxyz\nend\n",
       {{"run.dat/g.mxyz", "2        \nselected atoms of run.dat/g.nxyz\n3\tNi\t3\t2\t0\n4\tNi\t1\t2\t0\n"},
        {"run.dat/g.nxyz",
         "5\nver.01\n0\tNi\t0\t0\t0\n1\tNi\t2\t0\t2\n2\tNi\t0\t2\t2\n3\tNi\t3\t2\t0\n4\tNi\t1\t2\t0\n"}},
       {},
       ""},
      {"unknown format stops the saving; earlier files stay",
       zbBlock + " save g.xyz\n save g.txt\n save h.xyz\n saveHeader g.hdr\nend\n",
       {{"g.xyz", "8\nver.01\n" + zbNameXYZ}},
       {"g.txt", "h.xyz", "g.hdr"},
       " unknown file format g.txt\nERROR  wrong format\n"},
      {".mxyz that is not the suffix is refused and writes no companion",
       zbBlock + " save g.mxyz.bak\nend\n",
       {},
       {"g.mxyz.bak", "g.nxyz.bak", "g.nxyz"},
       "ERROR  a .mxyz file name must end in \".mxyz\" (its .nxyz companion is named after it): g.mxyz.bak\n"},
      {"type without mass: no LAMMPS file with a guessed mass",
       "grain\n struct zb\n atoms Zn Qq\n lp 4\n radius 1\n geometry cube\n save g.lmp\nend\n",
       {},
       {"g.lmp"},
       "ERROR  no mass known for atom type Qq; give it with the mass keyword: mass 2 <mass>\n"},
      {"mass records name types from 1 and win over the element table",
       "grain\n struct zb\n atoms Zn Qq\n mass 2 100\n mass 1 65\n mass 1 65.4\n lp 4\n radius 1\n geometry cube\n"
       " save g.lmp\nend\n",
       {{"g.lmp",
         "# created by zelk\n\n\t8\tatoms\n\t2\tatom types\n"
         "    -2    5    xlo xhi\n    -2    5    ylo yhi\n    -2    5    zlo zhi\n"
         "Masses\n\n    1  65.4  #  Zn\n    2  100  #  Qq\n Atoms\n\n"
         "   1  1  0 0 0\n   2  1  2 2 0\n   3  1  2 0 2\n   4  1  0 2 2\n"
         "   5  2  1 1 1\n   6  2  3 3 1\n   7  2  3 1 3\n   8  2  1 3 3\n"}},
       {},
       ""},
      {"mass of a type the grain lacks: nothing is written",
       zbBlock + " mass 3 10\n save g.xyz\n save g.lmp\n saveHeader g.hdr\nend\n",
       {},
       {"g.xyz", "g.lmp", "g.hdr"},
       "ERROR  a mass record names atom type 3, but the number of atom types is 2\n"},
      {"random lattice parameter: the box of the drawn value",
       "grain\n struct sc\n atom Fe\n lp uniform 4 4\n radius 4\n geometry cube\n save g.lmp\nend\n",
       {{"g.lmp",
         "# created by zelk\n\n\t27\tatoms\n\t1\tatom types\n"
         "    -6    6    xlo xhi\n    -6    6    ylo yhi\n    -6    6    zlo zhi\n"
         "Masses\n\n    1  55.845  #  Fe\n Atoms\n\n"
         "   1  1  -4 -4 -4\n   2  1  -4 -4 0\n   3  1  -4 -4 4\n   4  1  -4 0 -4\n"
         "   5  1  -4 0 0\n   6  1  -4 0 4\n   7  1  -4 4 -4\n   8  1  -4 4 0\n   9  1  -4 4 4\n"
         "  10  1  0 -4 -4\n  11  1  0 -4 0\n  12  1  0 -4 4\n  13  1  0 0 -4\n  14  1  0 0 0\n"
         "  15  1  0 0 4\n  16  1  0 4 -4\n  17  1  0 4 0\n  18  1  0 4 4\n  19  1  4 -4 -4\n"
         "  20  1  4 -4 0\n  21  1  4 -4 4\n  22  1  4 0 -4\n  23  1  4 0 0\n  24  1  4 0 4\n"
         "  25  1  4 4 -4\n  26  1  4 4 0\n  27  1  4 4 4\n"}},
       {},
       ""},
      {"grain read from a file with a random lp: no box to take",
       "system printf '1\\nver.01\\nFe 0 0 0\\n' > in.xyz\n"
       "grain\n open in.xyz\n lp uniform 4 5\n save g.lmp\nend\n",
       {},
       {"g.lmp"},
       "ERROR  a LAMMPS file needs the lattice parameter as a number for its box, lp is: \"uniform 4 5\"\n"},
  };
  for (const auto& c : cases) {
    // Each case runs its script on its own and is judged by the directory and the standard error
    // of that run.
    const auto run = gstest::runScript(c.script);
    // A refused grain ends the run with a failure status.
    EXPECT_EQ(run.status == 0, c.err.empty()) << c.name << " " << run.status;
    // Content is compared whole, so one changed space or digit fails the case.
    for (const auto& [name, content] : c.files) EXPECT_EQ(gstest::readFile(run.dir / name), content) << c.name;
    for (const auto& name : c.absent) EXPECT_FALSE(fs::exists(run.dir / name)) << c.name << ": " << name;
    // A case that expects success must print no "ERROR" at all. A failing case only needs its
    // fragment somewhere in standard error.
    if (c.err.empty()) EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << c.name << run.err;
    else EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
  }
}

// LAMMPS reads the file of a grain whose lattice parameter was drawn and
// whose type has its mass from a mass record: no atom is lost outside the box,
// and the box reaches half the drawn lattice parameter beyond the atoms.
TEST(GrainFilesBlackBox, LammpsReadsAGrainOfDrawnLatticeParameter) {
  // The shell's command -v finds out whether lmp is on the path; without it the test is skipped,
  // not failed.
  if (std::system("command -v lmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "lmp is not installed";
  // A simple-cubic cube of radius 1 lp holds 27 atoms, at -lp, 0 and lp on each axis.
  const auto run = gstest::runScript(
      "grain\n struct sc\n atom Qq\n mass 1 50.5\n lp uniform 4 5\n radius 1lp\n geometry cube\n save g.lmp\nend\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The input reads g.lmp with fixed boundaries. It then prints one BOX line with the atom count,
  // the mass of atom 1, the x bounds and lower z bound of the box, and the largest atom x.
  gstest::writeFile(run.dir / "in.read",
                    "units metal\natom_style atomic\natom_modify map array\nboundary f f f\nread_data g.lmp\n"
                    "print \"BOX $(count(all)) $(mass[1]:%.10g) $(xlo:%.10g) $(xhi:%.10g) $(zlo:%.10g) "
                    "$(bound(all,xmax):%.10g)\"\n");
  // The command runs inside the run directory so that read_data finds g.lmp. LAMMPS output goes to
  // lmp.txt, which is shown if the command fails.
  const std::string cmd = "cd '" + run.dir.string() + "' && lmp -log none -in in.read > lmp.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << gstest::readFile(run.dir / "lmp.txt");
  const std::string out = gstest::readFile(run.dir / "lmp.txt");
  // Searching for "\nBOX " at the start of a line finds the printed result rather than the echoed
  // print command, which starts with "print".
  const auto at = out.find("\nBOX ");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream line(out.substr(at + 5));
  long count = 0;
  double mass = 0, xlo = 0, xhi = 0, zlo = 0, lp = 0;
  // The last value read is bound(all,xmax), the largest atom x, which for this cube is the drawn
  // lp itself.
  line >> count >> mass >> xlo >> xhi >> zlo >> lp;
  EXPECT_EQ(count, 27);
  EXPECT_EQ(mass, 50.5);
  // A cube of radius 1 lp has its outermost atoms at +-lp.
  EXPECT_GE(lp, 4);
  EXPECT_LE(lp, 5);
  // The box reaches half of lp beyond the outermost atoms: lp + lp/2 = 1.5 lp, for example 6.6 for
  // a drawn 4.4.
  EXPECT_NEAR(xhi, 1.5 * lp, 1e-4) << out;
  EXPECT_NEAR(xlo, -1.5 * lp, 1e-4) << out;
  EXPECT_NEAR(zlo, -1.5 * lp, 1e-4) << out;
}

// LAMMPS reads the file of a grain block, with its masses and charges.
TEST(GrainFilesBlackBox, LammpsReadsTheSavedGrain) {
  if (std::system("command -v lmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "lmp is not installed";
  // printPrm writes the parameter header to standard output, and the atom count and the count per
  // type are read from there.
  const auto run = gstest::runScript(
      "grain\n struct uo2\n atoms U O\n charge U 4\n charge O -2\n lp 5.47\n radius 6\n geometry sphere\n"
      " save g.lmp\n printPrm\nend\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto total = run.out.find("#totalNumberOfAtoms: ");
  ASSERT_NE(total, std::string::npos) << run.out;
  // 21 is the length of "#totalNumberOfAtoms: "; the count is the rest of that line.
  const std::string count = run.out.substr(total + 21, run.out.find('\n', total) - total - 21);
  // With the atom map, mass[i] is the mass of atom number i. Atom 1 and atom number count are
  // therefore the first and last atoms: U and O, since cations come first.
  gstest::writeFile(run.dir / "in.read",
                    "units metal\natom_style charge\natom_modify map array\nboundary f f f\nread_data g.lmp\n"
                    "print \"ATOMS $(count(all)) MASSES $(mass[1]:%.6g) $(mass[" +
                        count + "]:%.6g) CHARGE $(charge(all):%.6g)\"\n");
  const std::string cmd = "cd '" + run.dir.string() + "' && lmp -log none -in in.read > lmp.txt 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << gstest::readFile(run.dir / "lmp.txt");
  // Cations first, anions after them; a fluorite sphere is not neutral in general,
  // so the charge is checked against the counts per type.
  const auto types = run.out.find("#numberAtomsForEachType: U ");
  ASSERT_NE(types, std::string::npos);
  // 27 is the length of "#numberAtomsForEachType: U "; then come the U count, the name O and the O
  // count.
  std::istringstream counts(run.out.substr(types + 27));
  long u = 0, o = 0;
  std::string oName;
  counts >> u >> oName >> o;
  EXPECT_EQ(std::to_string(u + o), count);
  const std::string out = gstest::readFile(run.dir / "lmp.txt");
  std::ostringstream charge;
  // The expected total charge is 4u - 2o; for example 13 U and 32 O give -12.
  charge << 4 * u - 2 * o;
  // The masses are printed with %.6g, so the table masses appear as 238.029 and 15.9994.
  EXPECT_NE(out.find("\nATOMS " + count + " MASSES 238.029 15.9994 CHARGE " + charge.str() + "\n"), std::string::npos)
      << out;
}
