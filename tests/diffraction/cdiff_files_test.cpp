// Pattern files byte for byte, the scattering-factor file reader and search,
// and the diff block run through the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "cdiff_fixture.h"
#include "diffraction/difffiles.h"
#include "diffraction/scatfactors.h"

using namespace difftest;
namespace fs = std::filesystem;

namespace {

// Three points set by hand: 2θ 10, 20.5 and 90 degrees.
void smallPattern(DiffRig& rig) {
  // Checks the three pattern writers, the scattering-factor reader and its file search, and the
  // diff block run inside whole program scripts. smallPattern fills three points by hand, without
  // calc, so saveResults writes known values; the writer for each save is chosen from the file
  // name, and .dat, .diff and .diffb output is compared byte for byte. readSection, formFactor,
  // hasXray and hasNeutron are tested on in-memory text and on the shipped scFact.sft. openFile is
  // tested on a directory tree built per test, with the working directory and VUREVAZA set and
  // then restored. The program tests run scripts through gstest::runScript and read back the files
  // and stderr they leave.
  rig.types({{"Cu", 7}});
  // Five atom entries stand against a type count of 7, so the .diff header reports the two apart,
  // as #numOfAtoms 5 and #numOfatoms 7.
  rig.grain.atoms.resize(5);
  rig.diff.allocMem(3);
  const double deg[3] = {10, 20.5, 90};
  const double q[3] = {0.5, 1.25, 1234567.891};
  const double I[3] = {100.5, 0.000123456789, -2};
  const double S[3] = {1, 2.5, 3.14159265358979};
  for (int i = 0; i < 3; ++i) {
    // data2Theta holds radians; the divisor is the number of degrees per radian.
    rig.diff.data2Theta.data[i] = deg[i] / 57.29577951308232;
    rig.diff.dataQ.data[i] = q[i];
    rig.diff.dataI.data[i] = I[i];
    rig.diff.dataS.data[i] = S[i];
  }
}

}  // namespace

TEST(DiffFiles, WriterChosenByName) {
  struct Case {
    const char* name;
    DiffFileKind kind;
  };
  // A name carrying both .dat and .diff is taken as Dat, and only the file's own name counts,
  // never its directories.
  for (const Case& c : {Case{"a.dat", DiffFileKind::Dat}, Case{"a.diff", DiffFileKind::DiffText},
                        Case{"a.diffb", DiffFileKind::DiffBin}, Case{"a.txt", DiffFileKind::Unknown},
                        Case{"a.dat.diff", DiffFileKind::Dat}, Case{"run.dat/a.diff", DiffFileKind::DiffText},
                        Case{"run.diff/a.txt", DiffFileKind::Unknown}})
    EXPECT_EQ(diffFileKind(c.name), c.kind) << c.name;
}

TEST(DiffFiles, DatDiffAndDiffbByteForByte) {
  DiffRig rig;
  ASSERT_TRUE(rig.parse({{"range", "10", "0.05", "50"},
                         {"lambda", "Cu"},
                         {"dw", "0.25"},
                         {"comment", "first"},
                         {"save", rig.path("a.dat")},
                         {"save", rig.path("a.txt")},
                         {"save", rig.path("a.diff")},
                         {"save", rig.path("a.diffb")}}));
  smallPattern(rig);
  testing::internal::CaptureStderr();
  // The .txt save is reported as unknown, and the three other files are still written.
  rig.diff.saveResults();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Unknown file format\n");

  EXPECT_EQ(gstest::readFile(rig.path("a.dat")),
            "10\t0.5\t100.5\t1\n"
            "20.5\t1.25\t0.000123457\t2.5\n"
            "90\t1.23457e+06\t-2\t3.14159\n");

  std::string diff = gstest::readFile(rig.path("a.diff"));
  // The .diff header lines end in CRLF, while the parameter listing inside uses LF.
  const std::string head = "#ver: 03\r\n#title: diffraction data\r\n#date: ";
  ASSERT_EQ(diff.substr(0, head.size()), head);
  const std::size_t dateEnd = diff.find('\n', head.size());
  EXPECT_EQ(dateEnd - head.size(), 24u);  // asctime: "Mon Dec 14 14:38:47 2026"
  // .diff rows are right-aligned in 13-character fields, which widen for a longer number such as
  // 0.000123456789. Up to 10 significant digits are kept, as in 3.141592654.
  EXPECT_EQ(diff.substr(dateEnd + 1),
            "#sizeRC: 3\t4\r\n"
            "#numOfAtoms: 5\r\n"
            "#range: 10 0.05 50\n#source: xray\n#lambda: 1.54059\tCu\n#extrapolate: 1\n#threads: 1\n"
            "#fastsinc: 0\n#nosf: 0\n#polarization: 0\n#normalization: 0\n#numOfatoms: 7\n#dw: 0.25\n#first\n"
            "#       Theta            Q            I            S\r\n"
            "####################################################\r\n"
            "           10          0.5        100.5            1\r\n"
            "         20.5         1.25 0.000123456789          2.5\r\n"
            "           90  1234567.891           -2  3.141592654\r\n");

  const std::string bin = gstest::readFile(rig.path("a.diffb"));
  // The header is 31 bytes: the three-byte tag, three 64-bit words and the four bytes DATA. Then
  // come 3 rows of four 8-byte doubles, 96 bytes.
  ASSERT_EQ(bin.size(), 31u + 3 * 32);
  std::string want("v01", 3);
  // u64 appends the least significant byte first, so the expected file is little-endian.
  auto u64 = [&want](std::uint64_t v) {
    for (int k = 0; k < 8; ++k) want.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  u64(3);
  u64(15);
  u64(5);
  want += "DATA";
  for (int i = 0; i < 3; ++i)
    for (const StDataGeneric<double>* c : {&rig.diff.data2Theta, &rig.diff.dataQ, &rig.diff.dataI, &rig.diff.dataS}) {
      std::uint64_t bits;
      std::memcpy(&bits, &c->data[i], 8);
      u64(bits);
    }
  EXPECT_EQ(bin, want);
}

// The column selection a .diffb save line may carry is taken by the grammar
// and ignored: every column is stored.
TEST(DiffFiles, DiffbStoresEveryColumnWhateverTheSelection) {
  DiffRig rig;
  ASSERT_TRUE(rig.parse({{"range", "10", "0.05", "50"},
                         {"lambda", "Cu"},
                         {"save", rig.path("all.diffb")},
                         {"save", rig.path("sq.diffb"), "S", "Q"},
                         {"save", rig.path("it.diffb"), "I", "T"}}));
  smallPattern(rig);
  rig.diff.saveResults();
  const std::string all = gstest::readFile(rig.path("all.diffb"));
  // Each file has the full 31 + 96 = 127 bytes, so the selection words changed nothing.
  EXPECT_EQ(all.size(), 31u + 3 * 32);
  EXPECT_EQ(gstest::readFile(rig.path("sq.diffb")), all);
  EXPECT_EQ(gstest::readFile(rig.path("it.diffb")), all);
}

TEST(DiffFiles, EmptyPatternAndPlainWavelength) {
  DiffRig rig;
  ASSERT_TRUE(rig.parse(
      {{"range", "1", "1", "5"}, {"lambda", "1.5"}, {"save", rig.path("e.diff")}, {"save", rig.path("e.diffb")}}));
  // With no calc and no smallPattern the arrays are empty, so .diff reports zero rows and .diffb
  // is the 31-byte header alone.
  rig.diff.saveResults();
  const std::string diff = gstest::readFile(rig.path("e.diff"));
  EXPECT_NE(diff.find("#sizeRC: 0\t4\r\n#numOfAtoms: 0\r\n"), std::string::npos);
  // A numeric lambda is printed without an element name, and an unset dw as 0.
  EXPECT_NE(diff.find("#lambda: 1.5\n"), std::string::npos);
  EXPECT_NE(diff.find("#dw: 0\n"), std::string::npos);
  EXPECT_EQ(gstest::readFile(rig.path("e.diffb")).size(), 31u);
}

TEST(DiffFiles, UnopenableFileStopsTheSaving) {
  DiffRig rig;
  rig.oneType("Cu", 2, 100, 0.05, {{40, 1}});
  ASSERT_TRUE(rig.parse({{"range", "0", "5", "180"},
                         {"lambda", "1.5"},
                         {"nosf", "yes"},
                         {"save", rig.path("no/such/dir/a.dat")},
                         {"save", rig.path("b.dat")}}));
  // The first save cannot be opened, so calc returns the file code and the second save is never
  // written.
  const Outcome o = rig.calc();
  EXPECT_EQ(o.code, Cdiff::DIFF_FILE);
  EXPECT_EQ(o.err, "ERROR: couldn't open a file: " + rig.path("no/such/dir/a.dat") +
                       " (No such file or directory)\nERROR:  diffraction block, code 5\n");
  EXPECT_FALSE(fs::exists(rig.path("b.dat")));
}

TEST(ScatFactFile, SectionReader) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::vector<float> row;  // a1 b1 a2 b2 a3 b3 a4 b4 c ncs
    std::string err;
  };
  // Each case reads the [FE] section. A slot the text does not set must be NaN, which is how an
  // absent coefficient is marked.
  const Case cases[] = {
      {"full section, lines do not matter",
       "[FE]\na1=1 b1=2\n a2=3 b2=4 a3=5 b3=6 a4=7 b4=8 c=9\nncs=9.45\n[CO] a1=0",
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 9.45f},
       ""},
      {"ends at the next header",
       "[FE] a1=1.5 ncs=-0.5 [CO] a1=3",
       true,
       {1.5f, nan, nan, nan, nan, nan, nan, nan, nan, -0.5f},
       ""},
      {"a repeated coefficient: the later wins",
       "[FE] a1=1 a1=2",
       true,
       {2, nan, nan, nan, nan, nan, nan, nan, nan, nan},
       ""},
      {"unknown name",
       "[FE] a1=1 a10=2",
       false,
       {},
       "ERROR: file t.sft, element [FE]: unknown or malformed entry a10=2\n"},
      {"name without value",
       "[FE] a1=1 b1",
       false,
       {},
       "ERROR: file t.sft, element [FE]: unknown or malformed entry b1\n"},
      {"empty value", "[FE] b1=", false, {}, "ERROR: file t.sft, element [FE]: unknown or malformed entry b1=\n"},
      {"two signs", "[FE] c=1=2", false, {}, "ERROR: file t.sft, element [FE]: unknown or malformed entry c=1=2\n"},
      {"value not a number",
       "[FE] a1=abc",
       false,
       {},
       "\nERROR: Invalid argument: stof:  abc\nERROR: file t.sft, element [FE]: unknown or malformed entry a1=abc\n"},
      {"element missing", "[CO] a1=1", false, {}, "ERROR: file scFact.sft, missing element [FE]\n"},
      {"a header with runs of : and s ends the section",
       "[FE] a1=1 s:[CO_2]::s a1=3",
       true,
       {1, nan, nan, nan, nan, nan, nan, nan, nan, nan},
       ""},
      {"trailing text",
       "[FE] a1=12.8abc",
       false,
       {},
       "ERROR: file t.sft, element [FE]: unknown or malformed entry a1=12.8abc\n"},
      {"exponent without digits",
       "[FE] a1=1.5e",
       false,
       {},
       "ERROR: file t.sft, element [FE]: unknown or malformed entry a1=1.5e\n"},
      {"beyond float",
       "[FE] a1=1e99",
       false,
       {},
       "ERROR: file t.sft, element [FE]: value beyond the range of float in a1=1e99\n"},
      {"overflows double",
       "[FE] b1=-1e999",
       false,
       {},
       "ERROR: file t.sft, element [FE]: value beyond the range of float in b1=-1e999\n"},
      {"not finite",
       "[FE] c=nan",
       false,
       {},
       "ERROR: file t.sft, element [FE]: value beyond the range of float in c=nan\n"},
  };
  // A token of half a million characters once overflowed the stack of the header test.
  const std::string longToken(500000, 's');
  // The long token is appended here because it is built from longToken.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"a long token",
                 "[FE] a1=1 " + longToken,
                 false,
                 {},
                 "ERROR: file t.sft, element [FE]: unknown or malformed entry " + longToken + "\n"});
  for (const Case& c : all) {
    std::istringstream in(c.text);
    // readSection fills row; for failing cases c.row is empty, so row is not examined.
    float row[ScatFactRecord::size];
    testing::internal::CaptureStderr();
    const bool ok = scatfact::readSection(in, "[FE]", row, "t.sft");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    ASSERT_EQ(ok, c.ok) << c.name;
    for (std::size_t k = 0; k < c.row.size(); ++k) {
      if (std::isnan(c.row[k])) {
        EXPECT_TRUE(std::isnan(row[k])) << c.name << " slot " << k;
      } else {
        EXPECT_EQ(row[k], c.row[k]) << c.name << " slot " << k;
      }
    }
  }
}

TEST(ScatFactFile, FormFactorAtZeroIsTheSumOfTheCoefficients) {
  // Slots alternate a and b: a = 1.5, 2.25, 0.5, 0.125, b = 2, 3, 4, 5, and c = 0.25. At s = 0.5,
  // s² = 0.25 gives exponents −0.5, −0.75, −1 and −1.25.
  const float row[ScatFactRecord::size] = {1.5f, 2, 2.25f, 3, 0.5f, 4, 0.125f, 5, 0.25f, 0};
  EXPECT_DOUBLE_EQ(scatfact::formFactor(row, 0.0), 1.5 + 2.25 + 0.5 + 0.125 + 0.25);
  EXPECT_NEAR(scatfact::formFactor(row, 0.5),
              0.25 + 1.5 * std::exp(-0.5) + 2.25 * std::exp(-0.75) + 0.5 * std::exp(-1.0) + 0.125 * std::exp(-1.25),
              1e-12);
}

// The file is looked for as named, then in the working directory, then in VUREVAZA.
TEST(ScatFactFile, Search) {
  const fs::path dir = gstest::freshDir("sft");
  const fs::path home = dir / "home", work = dir / "work";
  fs::create_directories(home);
  fs::create_directories(work);
  gstest::writeFile(home / "scFact.sft", "home");
  const fs::path old = fs::current_path();
  fs::current_path(work);
  // VUREVAZA and the working directory are changed below and restored at the end.
  const char* saved = std::getenv("VUREVAZA");
  const std::string savedValue = saved ? saved : "";

  // search returns whether a file opened, the stderr text, and the first word of the opened file,
  // which tells which copy was found.
  auto search = [](const std::string& named, std::string& used) {
    std::ifstream file;
    testing::internal::CaptureStderr();
    const bool ok = scatfact::openFile(named, "[Fe]", file, used);
    const std::string err = testing::internal::GetCapturedStderr();
    std::string first;
    if (ok) file >> first;
    return std::make_tuple(ok, err, first);
  };
  std::string used;
  unsetenv("VUREVAZA");
  // With no name given, no file in the working directory and VUREVAZA unset, the search warns of
  // an empty home directory.
  EXPECT_EQ(search("", used), std::make_tuple(false, std::string("WARNING: empty homeDir\n"), std::string()));
  setenv("VUREVAZA", (dir / "nowhere").c_str(), 1);
  EXPECT_EQ(search("", used),
            std::make_tuple(false, std::string("ERROR: file scFact.sft is missing[Fe]\n"), std::string()));
  setenv("VUREVAZA", home.c_str(), 1);
  EXPECT_EQ(search("", used), std::make_tuple(true, std::string(), std::string("home")));
  EXPECT_EQ(used, (home / "scFact.sft").string());
  // Once the working directory has its own copy, that copy wins over the VUREVAZA one.
  gstest::writeFile(work / "scFact.sft", "work");
  EXPECT_EQ(search("", used), std::make_tuple(true, std::string(), std::string("work")));
  // A named file that cannot be opened gives a warning and falls back to the working-directory
  // copy.
  EXPECT_EQ(search("missing.sft", used),
            std::make_tuple(true, std::string("WARNING: scattering-factor file cannot be opened: missing.sft\n"),
                            std::string("work")));
  gstest::writeFile(work / "mine.sft", "mine");
  EXPECT_EQ(search("mine.sft", used), std::make_tuple(true, std::string(), std::string("mine")));

  fs::current_path(old);
  if (saved) {
    setenv("VUREVAZA", savedValue.c_str(), 1);
  } else {
    unsetenv("VUREVAZA");
  }
}

// The shipped file: every element in upper case with nine coefficients, and
// the neutron lengths with their signs.
TEST(ScatFactFile, ShippedFile) {
  std::ifstream file(gstest::sourcePath("data/scFact.sft"));
  ASSERT_TRUE(file.is_open());
  std::stringstream text;
  text << file.rdbuf();
  struct Case {
    const char* key;
    float a1, ncs;  // NaN: none
  };
  const float none = std::numeric_limits<float>::quiet_NaN();
  // [CF] has X-ray coefficients but no neutron length; the others carry the signed lengths listed.
  for (const Case& c : {Case{"[H]", 0.493002f, -3.739f}, Case{"[CU]", 13.338f, 7.718f}, Case{"[TI]", 9.7595f, -3.438f},
                        Case{"[MN]", 11.2819f, -3.73f}, Case{"[CF]", 36.9185f, none}}) {
    // A fresh stream per element makes each search start from the top of the file.
    std::istringstream in(text.str());
    float row[ScatFactRecord::size];
    ASSERT_TRUE(scatfact::readSection(in, c.key, row, "scFact.sft")) << c.key;
    EXPECT_TRUE(scatfact::hasXray(row)) << c.key;
    EXPECT_EQ(row[ScatFactRecord::A1], c.a1) << c.key;
    if (std::isnan(c.ncs)) {
      EXPECT_FALSE(scatfact::hasNeutron(row)) << c.key;
    } else {
      EXPECT_EQ(row[ScatFactRecord::NCS], c.ncs) << c.key;
    }
  }
}

// Through the program: what a diff block does before any histogram exists,
// and the warning of a run that has no scattering-factor file.
TEST(DiffProgram, BlocksWithoutAHistogram) {
  struct Case {
    const char* script;
    std::string errTail;
    bool sft;
  };
  const Case cases[] = {
      {"diff\nrange 10 0.05 50\nlambda Cu\nend\n", "ERROR: pdh is empty\nERROR: empty PDH\nSTOP\n", true},
      {"diff\nlambda Cu\nend\n", "ERROR: diffraction range undefined\n", true},
      {"diff\nrange 10 0.05 50\nend\n", "ERROR: diffraction lambda undefined\n", true},
      {"diff\nrange 10 0.05 50\nend\n", "WARNING: file scFact.sft is missing\nERROR: diffraction lambda undefined\n",
       false},
  };
  const char* saved = std::getenv("VUREVAZA");
  const std::string savedValue = saved ? saved : "";
  // With VUREVAZA unset, the only scattering-factor file a run can find is the one copied next to
  // the script.
  unsetenv("VUREVAZA");
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    if (c.sft) files.push_back({"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))});
    const gstest::RunResult r = gstest::runScript(c.script, {}, files);
    ASSERT_GE(r.err.size(), c.errTail.size()) << r.err;
    // Only the end of stderr is compared: the last message the block prints, followed by STOP in
    // the first case.
    EXPECT_EQ(r.err.substr(r.err.size() - c.errTail.size()), c.errTail) << c.script;
    if (c.sft) {
      EXPECT_EQ(r.err.find("WARNING: file scFact.sft is missing"), std::string::npos);
    }
  }
  if (saved) setenv("VUREVAZA", savedValue.c_str(), 1);
}

// grain → pdh → diff through the program: at 2θ = 0 every sinc is 1, so S is
// the atom count whatever the number of types; copper shows (111) at 43.3°.
TEST(DiffProgram, PatternOfABuiltGrain) {
  struct Case {
    const char* grain;
    double peakDeg;  // strongest S between 30 and 60 degrees; 0: not checked
  };
  const Case cases[] = {
      {"struct fcc\nlp 3.61\natom Cu\n", 43.3},
      {"struct zb\nlp 5.41\natoms Zn S\n", 0},
  };
  for (const Case& c : cases) {
    // The script builds a grain of radius 9, a histogram with bin 0.03125, then a pattern from 0
    // to 100 degrees in steps of 0.05 without extrapolation.
    const std::string script = std::string("grain\n") + c.grain +
                               "geometry sphere\nradius 9\nend\npdh\nbin 0.03125\nthreads 2\nend\n"
                               "diff\nrange 0 0.05 100\nlambda Cu\nextrapolate no\nnosf yes\nthreads 3\n"
                               "save p.dat\nsave p.diff\nend\n";
    const gstest::RunResult r = gstest::runScript(script);
    const std::string diff = gstest::readFile(r.dir / "p.diff");
    const std::size_t at = diff.find("#numOfAtoms: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 13 is the length of the "#numOfAtoms: " prefix.
    const long n = std::stol(diff.substr(at + 13));
    ASSERT_GT(n, 100) << c.grain;

    std::istringstream dat(gstest::readFile(r.dir / "p.dat"));
    std::string first;
    std::getline(dat, first);
    // At 0 degrees every sinc is 1, so with nosf S equals the atom count n and I = n × S = n²,
    // printed as integers.
    EXPECT_EQ(first, "0\t0\t" + std::to_string(n * n) + "\t" + std::to_string(n)) << c.grain;
    double t, q, I, S, best = 0, bestDeg = 0;
    std::size_t rows = 1;
    while (dat >> t >> q >> I >> S) {
      ++rows;
      if (t > 30 && t < 60 && S > best) {
        best = S;
        bestDeg = t;
      }
    }
    // 0 to 100 in steps of 0.05 is 2001 rows, counting the first row read by getline.
    EXPECT_EQ(rows, 2001u) << c.grain;
    if (c.peakDeg > 0) {
      EXPECT_NEAR(bestDeg, c.peakDeg, 0.1) << c.grain;
    }
  }
}
