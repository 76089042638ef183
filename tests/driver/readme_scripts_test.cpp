// Every script shown in README.md runs as written: each indented block that
// is not a shell command line is run by the program and must end without an
// error.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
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
  for (const char* sentence :
       {"`run.data.xyz` gets plain x y z, `Ni.dat.diff` plain columns and `g.grab` a .gr file",
        "(`r = 100`, then `for r=10:10:30`, leaves `r` at 30)",
        "The script must be the first word: `grainsim -v a=1 script.gs` or `grainsim extra",
        "script.gs` stops with \"couldn't open the script file\" (exit status -1). Any other word "
        "after the",
        "while `threads 0` in a `pdh`, `diff` or `gr` block stops the run (the first kind). In a "
        "`grain` block",
        "`threads` is the number of threads of the bond search of `remove` (2 by default): there "
        "`threads 0`",
        "is an error of the block (the second kind) when the block has a `remove` line, and does "
        "nothing\notherwise.",
        "close-packed stacks only; a stack written with `hcpabc` is cut to a\n  sphere for every other "
        "word, `cube` too, while `hcpfillup` fills only `sphere` and `cylinder`:\n  with `cube` or a "
        "supersphere word it is an error",
        "`avepdh` gives every listed file the same weight: a `weight` line is accepted, and "
        "`printPrm` shows\nit (`#weight:`), but it is not applied.",
        "| `avepdh` | `open`, `save`, the numbers of `weight` (printed, not applied) |",
        "A line refused inside a loop is reported first; then every loop\naround it, innermost "
        "first, adds two lines, \" ERROR: misplaced END\" and a report of its `for` line\nwith "
        "the refused line's number and \"unknown  code2\"",
        "a save beyond `ulimit -f` is an error of its block (\"File too large\")"})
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

  // The script comes first; words after it are ignored.
  const auto scriptDir = gstest::freshDir("first");
  const std::string script = (scriptDir / "script.gs").string();
  gstest::writeFile(script, "print ok\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"-v", "a=1", script}, {"extra", script}}) {
    const auto r = gstest::runArgs(args);
    EXPECT_EQ(r.err, " couldn't open the script file\n") << args[0];
    EXPECT_EQ(r.status, -1) << args[0];
  }
  const auto after = gstest::runArgs({script, "extra", "-v", "a=1", "more"});
  EXPECT_EQ(after.out, " ok\n");
  EXPECT_EQ(after.status, 0) << after.err;

  // threads in a grain block: 0 passes without remove, and with remove is an
  // error of the block, after which the loop goes on with its next pass.
  const std::string ni = "grain\n struct fcc\n atom Ni\n lp 3.524\n radius 4\n geometry sphere\n threads 0\n";
  const auto plain = gstest::runScript(ni + "end\nprint done\n");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(" done\n"), std::string::npos);
  const auto removing = gstest::runScript("for i=1:2\nprint ${i}\n" + ni + " remove 1 2\nend\nprint never\nend\n");
  EXPECT_EQ(removing.status, -3);
  EXPECT_NE(removing.out.find(" 2\n"), std::string::npos) << removing.out;
  EXPECT_EQ(removing.out.find("never"), std::string::npos) << removing.out;
  EXPECT_NE(removing.err.find("ERROR  threads must be a whole number above 0: 0\n"), std::string::npos) << removing.err;

  // A written stack is cut to a sphere by geometry cube; a filled one is refused.
  const std::string hcp = "grain\n struct hcp\n atom Mg\n lp 4.5\n radius 6\n geometry cube\n";
  const auto written = gstest::runScript(hcp + " hcpabc 6(AB)\nend\n");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_NE(written.err.find("WARNING: struct hcp does not apply geometry cube; it built a sphere"), std::string::npos);
  const auto filled = gstest::runScript(hcp + " hcpfillup AB\nend\n");
  EXPECT_EQ(filled.status, -3);
  EXPECT_NE(filled.err.find("for a cube or a supersphere (geometry cube, cubic, oct, dod or poly) write the layers "
                            "with hcpabc"),
            std::string::npos)
      << filled.err;

  // feni: a cube for the plain shape words, cut by a supersphere word.
  EXPECT_NE(readme.find("(`feni`'s too: with `lp 3.6` and\n  `radius 5`, `geometry cubic 4` keeps 68 of the 108 atoms "
                        "that `cube` gives)"),
            std::string::npos);
  for (const auto& [shape, atoms] : std::vector<std::pair<std::string, std::string>>{
           {"cube", "108"}, {"sphere", "108"}, {"cylinder", "108"}, {"cubic 4", "68"}}) {
    const auto feni = gstest::runScript("grain\n struct feni\n atoms Fe Ni\n lp 3.6\n radius 5\n geometry " + shape +
                                        "\n save f.xyz\nend\n");
    EXPECT_EQ(feni.status, 0) << shape << feni.err;
    const std::string xyz = gstest::readFile(feni.dir / "f.xyz");
    EXPECT_EQ(xyz.substr(0, xyz.find('\n')), atoms) << shape;
  }

  // The end of the script closes a block, which runs; a loop left open is refused.
  EXPECT_NE(readme.find("Blocks, each closed by `end` (the end of the script file closes the last block too, without "
                        "a\nmessage, and the block runs; a `for` loop left open there is refused)"),
            std::string::npos);
  const auto unclosed =
      gstest::runScript("grain\n struct fcc\n atom Ni\n lp 3.524\n radius 5\n geometry sphere\n save u.xyz");
  EXPECT_EQ(unclosed.status, 0) << unclosed.err;
  EXPECT_EQ(unclosed.err.find("ERROR"), std::string::npos) << unclosed.err;
  EXPECT_TRUE(std::filesystem::exists(unclosed.dir / "u.xyz"));
  EXPECT_EQ(gstest::runScript("for i=1:2\n print ${i}\n").status, -2);

  // avepdh: weight is shown by printPrm and changes nothing in the average.
  const auto weights = gstest::runScript(
      "grain\n struct fcc\n atom Ni\n lp 3.524\n radius 5\n geometry sphere\nend\npdh\n bin 0.1\n save p.pdhs\nend\n"
      "avepdh\n open ls p.pdhs\n save plain.pdhs\nend\n"
      "avepdh\n open ls p.pdhs\n weight normal 3 2\n printPrm\n save normal.pdhs\nend\n"
      "avepdh\n open ls p.pdhs\n weight uniform 0.1 0.2\n save uniform.pdhs\nend\n");
  ASSERT_EQ(weights.status, 0) << weights.err;
  EXPECT_NE(weights.out.find("#weight: normal 3 2\n"), std::string::npos);
  // The files differ only in their #date: line, which the clock may tick over between blocks.
  const auto undated = [&](const char* name) {
    std::string text = gstest::readFile(weights.dir / name);
    const auto date = text.find("#date:");
    if (date != std::string::npos) text.erase(date, text.find('\n', date) - date);
    return text;
  };
  const std::string plainAverage = undated("plain.pdhs");
  EXPECT_NE(plainAverage.find("#binWidth:"), std::string::npos);
  EXPECT_EQ(undated("normal.pdhs"), plainAverage);
  EXPECT_EQ(undated("uniform.pdhs"), plainAverage);

  // An error inside loops: the error, then two lines for each loop it ended.
  const auto nested = gstest::runScript("for i=1:2\n for j=1:2\n  bogus line\n end\nend\n");
  EXPECT_EQ(nested.status, -2);
  EXPECT_EQ(nested.err,
            " Error, line: 3, command: bogus line ::: wrong format, misplaced or unknown command\n"
            " ERROR: misplaced END\n Error, line: 3, command: for j=1:2 :::   unknown  code2\n"
            " ERROR: misplaced END\n Error, line: 3, command: for i=1:2 :::   unknown  code2\n");

  // Every package scripts/install-deps installs is named.
  const std::string deps = gstest::readFile(gstest::sourcePath("scripts/install-deps"));
  const auto from = readme.find("Both work on a fresh Debian machine as root");
  ASSERT_NE(from, std::string::npos);
  const std::string installs = readme.substr(from, readme.find("\n\n", from) - from);
  int packages = 0;
  for (std::size_t at = deps.find("packages"); at != std::string::npos; at = deps.find("packages", at + 1)) {
    const auto open = deps.find_first_not_of("+", at + 8);
    if (deps.compare(open, 2, "=(") != 0) continue;
    std::istringstream list(deps.substr(open + 2, deps.find(')', open) - open - 2));
    for (std::string name; list >> name; ++packages) EXPECT_NE(installs.find(name), std::string::npos) << name;
  }
  EXPECT_GE(packages, 10);

  // b.pdhs (1000 atoms, radius 11.1) lies outside the one group and is never drawn.
  const char* checked =
      "so a file it\nrefuses (a count below 0, a row outside the distances its header declares) stops the block even\n"
      "when it would not have been drawn";
  EXPECT_NE(readme.find(checked), std::string::npos) << checked;
  const std::string head = "#sizeRC: 2\t2\n#atomTypes: 1\tCu\n#binWidth: 0.125\n#atomsNumber: ";
  const auto merge =
      gstest::runScript("mergepdh\n open ls *.pdhs\n weight uniform 0 100\n flimit 1\n range 5 1 6\n save m.pdh\nend\n",
                        {}, {{"a.pdhs", head + "125\n 1 2\n 1.5 1\n"}, {"b.pdhs", head + "1000\n 1 2\n 1.5 -1\n"}});
  EXPECT_EQ(merge.status, -3) << merge.err;
  EXPECT_FALSE(std::filesystem::exists(merge.dir / "m.pdh"));

  // The .pdhs layouts of avepdh and mergepdh, and what pdh open does with a .pls or a .pdhs file.
  for (
      const char* sentence :
      {"`avepdh` writes `#ver: 1`,\n`mergepdh` `#ver: 0`, neither a `#binMinMax:` line, and both write `#binWidth:` in "
       "bins per Å (`20`\nfor bins of 0.05 Å), where a `pdh` block writes its `bin` as its text gave it (`0.05`)",
       "`pdh open` reads a histogram from a .pdhl file and from the\n  .pdhs file of `mergepdh` (`#ver: 0`; the "
       "pattern that follows is the one the merge hands on\n  directly); the .pdhs files of a `pdh` block and of "
       "`avepdh` (`#ver: 1`) it refuses",
       "of a .pls file it prints the first header fields as raw\n  values and stops the run, exit −3."})
    EXPECT_NE(readme.find(sentence), std::string::npos) << sentence;
  const auto layouts = gstest::runScript(
      "grain\n struct fcc\n atom Ni\n lp 3.52\n radius 5\n geometry sphere\nend\n"
      "pdh\n bin 0.05\n save g.pdhs\nend\npdh\n bin 0.05\n save g.pls\nend\n"
      "avepdh\n open ls g.pdhs\n save a.pdhs\nend\n"
      "avepdh\n open ls g.pls\n save p.pdhs\nend\n"
      "mergepdh\n open ls g.pdhs\n weight uniform 0 100\n flimit 1\n range 0 0.25 40\n save m.pdhs\nend\n");
  ASSERT_EQ(layouts.status, 0) << layouts.err;
  // avepdh reads a .pls file as it reads the same histogram in text.
  const auto rows = [&](const char* name) {
    const std::string text = gstest::readFile(layouts.dir / name);
    return text.substr(text.find("\n#####"));
  };
  EXPECT_EQ(rows("p.pdhs"), rows("a.pdhs"));
  EXPECT_NE(readme.find("`avepdh` and `mergepdh` read .pdhs/.pdhl text and .pls files,\n  each file told by its "
                        "content."),
            std::string::npos);
  const struct {
    const char* file;
    const char* version;
    const char* bin;
    bool range;
  } pdhs[] = {{"g.pdhs", "#ver: 1\n", "#binWidth: 0.05\n", true},
              {"a.pdhs", "#ver: 1\n", "#binWidth: 20\n", false},
              {"m.pdhs", "#ver: 0\n", "#binWidth: 20\n", false}};
  for (const auto& f : pdhs) {
    const std::string text = gstest::readFile(layouts.dir / f.file);
    EXPECT_EQ(text.rfind(f.version, 0), 0u) << f.file;
    EXPECT_NE(text.find(f.bin), std::string::npos) << f.file;
    EXPECT_EQ(text.find("#binMinMax:") != std::string::npos, f.range) << f.file;
  }
  const auto pls = gstest::runScript("pdh\n open g.pls\nend\nprint after\n", {},
                                     {{"g.pls", gstest::readFile(layouts.dir / "g.pls")}});
  EXPECT_EQ(pls.status, -3);
  EXPECT_NE(pls.out.find("v01\nsizeof(size_t)=8, 1\n"), std::string::npos) << pls.out;
  EXPECT_EQ(pls.out.find("after"), std::string::npos);
  const auto opened =
      gstest::runScript("pdh\n open g.pdhs\nend\n", {}, {{"g.pdhs", gstest::readFile(layouts.dir / "g.pdhs")}});
  EXPECT_EQ(opened.status, -3);
  EXPECT_NE(opened.err.find("a .pdhs file is read by avepdh and mergepdh: g.pdhs"), std::string::npos) << opened.err;
  const auto averaged =
      gstest::runScript("pdh\n open a.pdhs\nend\n", {}, {{"a.pdhs", gstest::readFile(layouts.dir / "a.pdhs")}});
  EXPECT_EQ(averaged.status, -3);
  EXPECT_NE(averaged.err.find("a .pdhs file is read by avepdh and mergepdh: a.pdhs"), std::string::npos)
      << averaged.err;
  // The merged file read back gives the pattern the merge handed on, header and all.
  const auto reread = gstest::runScript(
      "mergepdh\n open ls g.pdhs\n weight uniform 0 100\n flimit 2\n range 0 0.25 40\n save m.pdhs\nend\n"
      "diff\n lambda Cu\n range 10 1 100\n save handed.diff\nend\n"
      "pdh\n open m.pdhs\nend\ndiff\n save reread.diff\nend\n",
      {}, {{"g.pdhs", gstest::readFile(layouts.dir / "g.pdhs")}});
  ASSERT_EQ(reread.status, 0) << reread.err;
  EXPECT_EQ(gstest::readFile(reread.dir / "reread.diff"), gstest::readFile(reread.dir / "handed.diff"));

  // A grain file of some 27 kB under a file-size limit of 20 kB.
  const auto limitDir = gstest::freshDir("readme-fsize");
  gstest::writeFile(
      limitDir / "script.gs",
      "grain\n struct sc\n lp 2\n radius 12\n atom Ni\n geometry sphere\n disperse * 0.05\n save g.xyz\nend\n");
  const auto limited = gstest::runMeasuredIn(limitDir, RLIMIT_FSIZE, 20000);
  EXPECT_EQ(limited.status, -3) << limited.err;
  EXPECT_NE(limited.err.find("g.xyz (File too large)"), std::string::npos) << limited.err;

  // The fixed caps before the memory is weighed, and a result that is not finite:
  // each stops the run with its own error, and nothing is written.
  const std::string grain = "grain\n struct sc\n lp 2\n radius 8\n atom Ni\n geometry sphere\nend\npdh\n bin ";
  const std::string hugeCounts =
      "#ver: 0\n#title: t\n#sizeRC: 3\t2\n#date: d\n#atomTypes: 1\t\tNi\n#atomsNumber: 79\n#atomsXYZ: zelk\n"
      "#binWidth: 0.05\n#comment: \n#X Ni-Ni\n####\n 2.45 1e308\n 3.5 1\n 4.3 1\n";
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
