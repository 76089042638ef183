// Close-packed grains and unit-cell grains built by the program from whole
// scripts: the parameter header they write, and the errors of their blocks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/runner.h"

namespace {

class StackScript : public testing::Test {
 protected:
  // The scattering-factor file is found through VUREVAZA, so no run warns about it.
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};

struct ScriptCase {
  const char* what;
  std::string block;   // lines of the grain block
  std::string err;     // standard error
  std::string header;  // the header-only file g.hdr, empty when none is written
};

const char* const kTail =
    "#inputFile: \n"
    "#outputFile: 0\n";

TEST_F(StackScript, HeadersAndErrors) {
  const ScriptCase cases[] = {
      {"hcp sphere from a pattern", "struct hcp\nlp 4\nradius 10\ngeometry sphere\natom Ni\nhcpfillup AB\nhcpsl no\n",
       "",
       "#:ver: 1\n#clp: 4\n#maxSize: 9.93311\n#shape: sphere\n#structure: hcp\n#layers: 9 ABABABABA\n"
       "#stackingFaults: off\n#hcpU: 0.75\n#hcpcs: circle\n#hcpSubLattice: 0\n#shapeParams: none\n" +
           std::string(kTail) +
           "#numberAtomsForEachType: Ni 269\n#atomsRemoved: 0\n#totalNumberOfAtoms: 269\n#coreshell: 0\n"},
      // Four faults leave segments too short in 9 layers: the warning, then
      // the whole unfaulted stack with every atom of it.
      {"too many faults for the stack",
       "struct hcp\nlp 4\nradius 10\ngeometry sphere\natom Ni\nhcpfillup AB\nhcpsl no\ninsfault random 4\n",
       "WARNING: number of faults is too big\n",
       "#:ver: 1\n#clp: 4\n#maxSize: 9.93311\n#shape: sphere\n#structure: hcp\n#layers: 9 ABABABABA\n"
       "#stackingFaults: random\n#hcpU: 0.75\n#hcpcs: circle\n#hcpSubLattice: 0\n#shapeParams: none\n" +
           std::string(kTail) +
           "#numberAtomsForEachType: Ni 269\n#atomsRemoved: 0\n#totalNumberOfAtoms: 269\n#coreshell: 0\n"},
      // 7 layers of 7 sites; custom faults stand in the middle of their segments.
      {"two types with hydrogen caps, custom faults",
       "struct hcp\nlp 4\nradius 3\ngeometry cylinder\natoms Zn Se\nhcpfillup ABC 7\nhcpsurfA H\ninsfault 1\n", "",
       "#:ver: 1\n#clp: 4\n#maxSize: 10.6738\n#shape: cylinder\n#structure: hcp\n#layers: 7 ABCbABC\n"
       "#stackingFaults: custom\n#hcpU: 0.75\n#hcpcs: circle\n#hcpSubLattice: 1\n#shapeParams: none\n" +
           std::string(kTail) +
           "#numberAtomsForEachType: Zn 49 Se 49 H 14\n#atomsRemoved: 0\n#totalNumberOfAtoms: 112\n#coreshell: 0\n"},
      {"a drawn sequence without layers",
       "struct hcp\nlp 4\nradius 5\ngeometry sphere\natom Ni\nhcpabc uniform 0 0 abc\n", "ERROR  empty hcp string\n",
       ""},
      {"a cylinder from a pattern without count",
       "struct hcp\nlp 4\nradius 5\ngeometry cylinder\natom Ni\nhcpfillup AB\n",
       "ERROR  geometry cylinder needs the number of layers after the hcpfillup pattern, e.g. hcpfillup ABC 12\n", ""},
      {"a pattern in a cube", "struct hcp\nlp 4\nradius 5\ngeometry cube\natom Ni\nhcpfillup AB 4\n",
       "ERROR  hcpfillup fills geometry sphere or geometry cylinder only; for a cube or a supersphere (geometry cube, cubic, oct, dod or poly) write the layers with hcpabc\n",
       ""},
      // A cell lets the block pass without atom types; the stack must still
      // refuse to make atoms of a type that does not exist.
      {"a stack beside a unit cell, no atom type",
       "struct hcp\nlp 4\nradius 6\ngeometry sphere\nhcpfillup AB\nucp\nvx 1 0 0\nvy 0 1 0\nvz 0 0 1\nNi 0 0 0\nend\n"
       "save g.xyz\n",
       "ERROR  unknown atom types \n", ""},
      {"a unit cell without counts", "struct uc\nradius 5\nucp\nvx 1 0 0\nvy 0 1 0\nvz 0 0 1\nNi 0 0 0\nend\n",
       "ERROR  struct uc needs a replicate record with three repetition counts\n", ""},
  };
  for (const auto& c : cases) {
    const auto run = gstest::runScript("grain\n" + c.block + "saveHeader g.hdr\nend\n");
    // A block that fails ends the run with the status of a reported error.
    EXPECT_EQ(run.status, c.header.empty() ? -3 : 0) << c.what;
    EXPECT_EQ(run.out, "grain building/reading\n") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    const bool written = std::filesystem::exists(run.dir / "g.hdr");
    EXPECT_EQ(written, !c.header.empty()) << c.what;
    if (written) {
      EXPECT_EQ(gstest::readFile(run.dir / "g.hdr"), c.header) << c.what;
    }
  }
}

TEST_F(StackScript, UnitCellGrainFile) {
  // Zinc blende from its cubic cell, one cell: the anions of the basis come
  // after the cations in the file, whatever the line order of the basis.
  const auto run = gstest::runScript(
      "grain\nstruct uc\nucp\nvx 5 0 0\nvy 0 5 0\nvz 0 0 5\nZn 0 0 0\nSe 1.25 1.25 1.25\nZn 2.5 2.5 0\n"
      "Se 3.75 3.75 1.25\nZn 2.5 0 2.5\nSe 3.75 1.25 3.75\nZn 0 2.5 2.5\nSe 1.25 3.75 3.75\nend\n"
      "replicate 1 1 1\nsave g.xyz\nend\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(gstest::readFile(run.dir / "g.xyz"),
            "8\nver.01\n"
            "Zn\t0\t0\t0\nZn\t2.5\t2.5\t0\nZn\t2.5\t0\t2.5\nZn\t0\t2.5\t2.5\n"
            "Se\t1.25\t1.25\t1.25\nSe\t3.75\t3.75\t1.25\nSe\t3.75\t1.25\t3.75\nSe\t1.25\t3.75\t3.75\n");
}

}  // namespace
