// Every script shown in README.md runs as written: each indented block that
// is not a shell command line is run by the program and must end without an
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"

namespace {

// The indented blocks of a Markdown text (lines starting with four blanks),
// with the indentation taken off.
std::vector<std::string> indentedBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::string block;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (!line.empty() && !block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// Shell command lines shown beside the scripts: the program's own command
// line and the repository's tools.
bool shellLines(const std::string& block) {
  for (const char* start : {"grainsim", "scripts/", "tools/"})
    if (block.rfind(start, 0) == 0) return true;
  return false;
}

TEST(ReadmeScripts, EveryScriptRunsWithoutError) {
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  int scripts = 0;
  for (const auto& block : indentedBlocks(gstest::readFile(gstest::sourcePath("README.md")))) {
    if (shellLines(block)) continue;
    ++scripts;
    const auto r = gstest::runScript(block);
    EXPECT_EQ(r.status, 0) << block << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << block << r.err;
  }
  // The variables example, the main road, the two diff blocks and the close-packed example at least.
  EXPECT_GE(scripts, 4);
}

// The README's second diff block gives only radiation and save: it keeps range
// and lambda of the first block, while dw and polarisation start from their
// defaults again, as the text next to the example says.
TEST(ReadmeScripts, SecondDiffBlockKeepsRangeAndLambda) {
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  std::string example;
  for (const auto& block : indentedBlocks(gstest::readFile(gstest::sourcePath("README.md"))))
    if (block.find("save Ni_neutron.diff") != std::string::npos) example = block;
  ASSERT_FALSE(example.empty());
  const auto r = gstest::runScript(example);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string xray = gstest::readFile(r.dir / "Ni_xray.diff");
  const std::string neutron = gstest::readFile(r.dir / "Ni_neutron.diff");
  for (const char* line : {"#range: 10 0.05 140\n", "#lambda: 1.54059\tCu\n"}) {
    EXPECT_NE(xray.find(line), std::string::npos) << line;
    EXPECT_NE(neutron.find(line), std::string::npos) << line;
  }
  EXPECT_NE(xray.find("#source: xray\n"), std::string::npos);
  EXPECT_NE(neutron.find("#source: neutron\n"), std::string::npos);
  EXPECT_NE(xray.find("#dw: 0.02\n"), std::string::npos);
  EXPECT_NE(neutron.find("#dw: 0\n"), std::string::npos);
  EXPECT_NE(neutron.find("#polarization: 0\n"), std::string::npos);
}

// The main example starts its pattern where the README's advice for G(r) says
// (between 10 and 40 degrees), in examples/nanocrystal.gs and in the README's
// copy of it alike.
TEST(ReadmeScripts, MainExampleStartsItsPatternWhereGrWantsIt) {
  const auto diffRange = [](const std::string& script) {
    const auto block = script.find("diff\n");
    const auto at = script.find("range ", block);
    if (block == std::string::npos || at == std::string::npos) return std::string();
    return script.substr(at, script.find('\n', at) - at);
  };
  std::string copy;
  for (const auto& block : indentedBlocks(gstest::readFile(gstest::sourcePath("README.md"))))
    if (block.find("save Ni_r12.diff") != std::string::npos) copy = block;
  const std::string example = diffRange(gstest::readFile(gstest::sourcePath("examples/nanocrystal.gs")));
  ASSERT_FALSE(example.empty());
  EXPECT_EQ(diffRange(copy), example);
  const double start = std::stod(example.substr(6));
  EXPECT_GE(start, 10);
  EXPECT_LE(start, 40);
}

// Sentences of the README that a short run checks: the example names of the
// save table get the writer of the first text they contain, and a loop counter
// named like an existing variable leaves it holding the counter's last value.
TEST(ReadmeScripts, SentencesThatARunChecks) {
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  const std::string readme = gstest::readFile(gstest::sourcePath("README.md"));
  for (const char* sentence : {"`run.data.xyz` gets plain x y z, `Ni.dat.diff` plain columns and `g.grab` a .gr file",
                               "(`r = 100`, then `for r=10:10:30`, leaves `r` at 30)"})
    EXPECT_NE(readme.find(sentence), std::string::npos) << sentence;

  const auto saves = gstest::runScript(
      "grain\n struct fcc\n atom Ni\n lp 3.524\n radius 5\n geometry sphere\n save run.data.xyz\nend\n"
      "pdh\n bin 0.1\nend\n"
      "diff\n lambda Cu\n range 10 1 20\n save Ni.dat.diff\nend\n"
      "gr\n range 0.5 0.5 5\n save g.grab\nend\n");
  ASSERT_EQ(saves.status, 0) << saves.err;
  const std::string xyz = gstest::readFile(saves.dir / "run.data.xyz");
  EXPECT_EQ(std::count(xyz.begin(), xyz.begin() + xyz.find('\n'), '\t'), 2) << "not x y z: " << xyz.substr(0, 40);
  EXPECT_EQ(gstest::readFile(saves.dir / "Ni.dat.diff").find('#'), std::string::npos);
  EXPECT_EQ(gstest::readFile(saves.dir / "g.grab").rfind("#ver: 01\n#title: gr data\n", 0), 0u);

  const auto loop = gstest::runScript("r = 100\nfor r=10:10:30\nend\nprint ${r}\n");
  EXPECT_EQ(loop.out, " 30\n");
  EXPECT_EQ(loop.status, 0) << loop.err;

  // The fixed caps before the memory is weighed, and a result that is not finite:
  // each stops the run with its own error, and nothing is written.
  const std::string grain = "grain\n struct sc\n lp 2\n radius 8\n atom Ni\n geometry sphere\nend\npdh\n bin ";
  const std::string hugeCounts =
      "#ver: 0\n#title: t\n#sizeRC: 3\t2\n#date: d\n#atomTypes: 1\t\tNi\n#atomsNumber: 79\n#atomsXYZ: zelk\n"
      "#binWidth: 0.05\n#comment: \n#X Ni-Ni\n####\n 2.45 1e308\n 3.5 1e308\n 4.3 1e308\n";
  struct Stop {
    const char* sentence;
    std::string script;
    std::string err;  // what standard error holds
  } stops[] = {
      // 20 / 0.000001 = 20,000,000 bins.
      {"a `pdh`, `avepdh` or `mergepdh` histogram of more than 16,777,216 bins (\"would need more than\n16777216 bins\")",
       grain + "0.000001\nend\n", "would need more than 16777216 bins"},
      // 169 / 0.0000016 = 105,625,000 points.
      {"a `diff` range of more than 100,000,000 points, those extrapolated from 2θ = 0\nincluded (\"wrong values of "
       "'range' directive\", then \"diffraction block, code 4\")",
       grain + "0.1\nend\ndiff\n lambda 0.5\n range 1 0.0000016 170\nend\n",
       "ERROR: wrong values of 'range' directive\nERROR:  diffraction block, code 4\n"},
      {"a `gr` grid of\nmore than 2,147,483,647 points (\"the r grid has too many points\")",
       grain + "0.1\nend\ndiff\n lambda 0.5\n range 1 0.5 170\nend\ngr\n range 0 0.000000002 5\nend\n",
       "ERROR: the r grid has too many points"},
      {"\"the pattern is not a finite number (inf or NaN)\"",
       "pdh\n open h.pdhl\nend\ndiff\n lambda 0.5\n range 1 0.5 10\n save p.dat\nend\n",
       "ERROR: the pattern is not a finite number (inf or NaN) at 2Theta = 1\n"},
  };
  for (const auto& stop : stops) {
    EXPECT_NE(readme.find(stop.sentence), std::string::npos) << stop.sentence;
    const auto run = gstest::runScript(stop.script + "print after\n", {}, {{"h.pdhl", hugeCounts}});
    EXPECT_EQ(run.status, -3) << stop.sentence;
    EXPECT_NE(run.err.find(stop.err), std::string::npos) << stop.sentence << "\n" << run.err;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << stop.sentence;
    EXPECT_FALSE(std::filesystem::exists(run.dir / "p.dat")) << stop.sentence;
  }
}

}  // namespace
