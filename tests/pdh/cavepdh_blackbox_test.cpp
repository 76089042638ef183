// Whole scripts with avepdh blocks run through the program: the averaged
// histogram reaching a following diff block, an average read back, stops,
// and a listing file left by another run that the block may not replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/appendonly.h"
#include "support/runner.h"
#include "support/skipped.h"

namespace {

// The histogram of a small Cu sphere, saved under `name` (bins of 0.05 A).
std::string grainAndPdh(const std::string& radius, const std::string& name) {
  return "grain\n struct fcc\n lp 3.615\n radius " + radius + "\n atom Cu\n geometry sphere\nend\n" +
         "pdh\n bin 0.05\n save " + name + "\nend\n";
}

std::vector<std::pair<std::string, std::string>> scatteringFile() {
  return {{"scFact.sft", gstest::readFile(gstest::sourcePath("data/scFact.sft"))}};
}

std::string dataRows(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind('#', 0) != 0) kept += line + "\n";
  return kept;
}

}  // namespace

// Two copies of a file average to the file itself: the diff blocks after the two
// averages compute the same pattern, and one of another grain gives another.
TEST(AvePdhBlackBox, DiffWorksOnTheAverage) {
  const std::string diff = "diff\n lambda 0.5\n range 10 1 60\n save ";
  const auto run = gstest::runScript(
      grainAndPdh("6", "a.pdhl") + grainAndPdh("8", "b.pdhl") + "avepdh\n open printf '%s\\n' a.pdhl a.pdhl\nend\n" +
          diff + "twice.dat\nend\n" + "avepdh\n open echo a.pdhl\nend\n" + diff + "once.dat\nend\n" +
          "avepdh\n open printf '%s\\n' a.pdhl b.pdhl\nend\n" + diff + "mixed.dat\nend\n",
      {}, scatteringFile());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  const std::string once = gstest::readFile(run.dir / "once.dat");
  EXPECT_FALSE(once.empty());
  EXPECT_EQ(gstest::readFile(run.dir / "twice.dat"), once);
  EXPECT_NE(gstest::readFile(run.dir / "mixed.dat"), once);
}

// An averaged PDHS file is itself a file to average: read back alone, it gives
// the same rows, although its positions are written with 11 digits only.
TEST(AvePdhBlackBox, AveragedFileReadsBackToTheSameRows) {
  const auto run = gstest::runScript(grainAndPdh("6", "a.pdhs") + grainAndPdh("8", "b.pdhl") +
                                     "avepdh\n open ls a.pdhs b.pdhl\n save ave.pdhs\nend\n"
                                     "avepdh\n open ls ave.pdhs\n save again.pdhs\nend\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string first = gstest::readFile(run.dir / "ave.pdhs");
  ASSERT_EQ(first.rfind("#ver: 1\n#title: avePdh\n#sizeRC: ", 0), 0u) << first;
  EXPECT_GT(dataRows(first).size(), 100u);
  EXPECT_EQ(dataRows(gstest::readFile(run.dir / "again.pdhs")), dataRows(first));
}

// In a working folder made append-only (chattr +a) the listing file cannot be
// removed or replaced: each block empties it and writes its own listing in
// place, as a plain write does, so the second block runs as the first.
TEST(AvePdhBlackBox, EveryBlockRunsInAnAppendOnlyFolder) {
  const auto made = gstest::runScript(grainAndPdh("6", "a.pdhs"));
  ASSERT_EQ(made.status, 0) << made.err;
  gstest::AppendOnlyFolder appendOnly(made.dir);
  if (!appendOnly.set()) GTEST_SKIP() << appendOnly.whyNot();
  const auto run = gstest::runScript(
      "avepdh\n open printf '%s\\n' a.pdhs a.pdhs a.pdhs\n save one.pdhs\nend\n"
      "avepdh\n open ls a.pdhs\n save two.pdhs\nend\n",
      {}, {}, made.dir);
  const std::string listing = gstest::readFile(made.dir / "pdhfiles.tmp");
  appendOnly.clear();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  EXPECT_EQ(dataRows(gstest::readFile(made.dir / "two.pdhs")), dataRows(gstest::readFile(made.dir / "one.pdhs")));
  // The second block's listing alone: one file, its two bound rows, its name.
  EXPECT_EQ(listing.rfind("1\n", 0), 0u) << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 4) << listing;
  EXPECT_EQ(listing.substr(listing.size() - 7), "a.pdhs\n") << listing;
}

// A listing file that the block can neither remove nor take as its own stops
// the run with the reason, and stays as it was, with no average saved:
// another user's file in a sticky folder that everyone may write (such as
// /tmp), which unlink refuses and which is not the run's to write into; and
// the user's own read-only file in a folder made append-only, which can be
// neither removed nor opened for writing: the reason said is the open's.
TEST(AvePdhBlackBox, AListingFileItMayNotReplaceStopsTheRunAndStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder and the listing file to other users";
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* what;
    uid_t user;  // runs the block, with the group of the same id
    uid_t folderOwner;
    mode_t folderMode;
    bool appendOnly;  // the folder is made append-only (chattr +a)
    uid_t listingOwner;
    mode_t listingMode;
    std::string err;  // on standard error
  } cases[] = {
      {"another user's listing file in a sticky folder", 4242, 0, 01777, false, 5555, 0666,
       "ERROR: files listing failure: pdhfiles.tmp: Operation not permitted\n"},
      {"the user's own read-only listing file in an append-only folder", kNobody, kNobody, 0755, true, kNobody, 0444,
       "pdhfiles.tmp: Permission denied"},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    // The histogram it lists, readable by the user.
    const auto made = gstest::runScript(grainAndPdh("6", "a.pdhs"), {}, scatteringFile());
    ASSERT_EQ(made.status, 0) << c.what << "\n" << made.err;
    const std::filesystem::path dir = made.dir, listing = dir / "pdhfiles.tmp";
    gstest::writeFile(dir / "script.gs", "avepdh\n open ls a.pdhs\n save ave.pdhs\nend\n");
    gstest::writeFile(listing, "old\n");
    if (::chown(listing.c_str(), c.listingOwner, c.listingOwner) != 0 || ::chmod(listing.c_str(), c.listingMode) != 0 ||
        ::chown(dir.c_str(), c.folderOwner, c.folderOwner) != 0 || ::chmod(dir.c_str(), c.folderMode) != 0)
      ADD_FAILURE() << c.what << ": cannot give the files their owners and modes";
    struct stat before {};
    ::stat(listing.c_str(), &before);
    std::optional<gstest::AppendOnlyFolder> appendOnly;
    if (c.appendOnly && !appendOnly.emplace(dir).set()) {
      skipped.add(c.what, appendOnly->whyNot());
      continue;
    }
    const auto run = gstest::runAsUser(dir, c.user, c.user);
    appendOnly.reset();
    if (!run.ran) {
      skipped.add(c.what, run.err);
      continue;
    }
    EXPECT_EQ(run.status, -3) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.what << "\n" << run.err;
    EXPECT_EQ(gstest::readFile(listing), "old\n") << c.what;
    struct stat after {};
    ::stat(listing.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_uid, c.listingOwner) << c.what;
    EXPECT_EQ(after.st_mode & 07777, c.listingMode) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "ave.pdhs")) << c.what;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// A block that cannot average stops the run before anything after it.
TEST(AvePdhBlackBox, StopsTheRun) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no open", "avepdh\n save x.dat\nend\nprint after\n", "avepdh\n\n",
       "ERROR: empty set, did you forgot set 'open' command"},
      {"listing fails", "avepdh\n open ls nothing* 2>/dev/null\nend\nprint after\n", "avepdh\n\n",
       "ERROR: the listing command failed (exit status 2): ls nothing* 2>/dev/null\nSTOP\n"},
      {"file missing", "avepdh\n open echo gone.pdhs\n save x.dat\nend\nprint after\n", "avepdh\n\n",
       "ERROR: couldn't open a file gone.pdhs\n       see: cavepdh:516\nSTOP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = gstest::runScript(c.script, {}, scatteringFile());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, -3);
    EXPECT_FALSE(std::filesystem::exists(run.dir / "x.dat"));
  }
}

// Files that a pdh block wrote and that were then cut, damaged or mislabelled,
// or files of other kinds listed by mistake: avepdh names the file, the line or
// row, and what the reader found, as mergepdh does; the run stops and nothing
// is written. The histogram of the Ni sphere has 14 rows: a .pdhs file holds
// them on lines 13 to 26, a .pls file in 14 rows of 16 bytes at its end.
TEST(AvePdhBlackBox, FaultsOfAFileNameItsPlaceAndTheReadersReason) {
  const auto made = gstest::runScript(
      "grain\n struct fcc\n atom Ni\n lp 3.524\n radius 5\n geometry sphere\n save g.xyz\nend\n"
      "pdh\n bin 0.05\n save s.pls\nend\npdh\n bin 0.05\n save m.pdhs\nend\n"
      "pdh\n bin 0.05\n save h.lhs\nend\npdh\n bin 0.05\n save h.dat\nend\n",
      {}, scatteringFile());
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::pair<std::string, std::string>> files = scatteringFile();
  for (const char* name : {"g.xyz", "s.pls", "m.pdhs", "h.lhs", "h.dat"})
    files.push_back({name, gstest::readFile(made.dir / name)});
  const std::string pls = gstest::readFile(made.dir / "s.pls"), pdhs = gstest::readFile(made.dir / "m.pdhs");
  ASSERT_NE(pdhs.find("\n#sizeRC: 14\t"), std::string::npos) << pdhs;
  ASSERT_EQ(std::count(pdhs.begin(), pdhs.end(), '\n'), 26) << pdhs;
  // The last row cut off; the word before the rows damaged; one row fewer declared than held.
  files.push_back({"short.pls", pls.substr(0, pls.size() - 16)});
  files.push_back({"dmg.pls", std::string(pls).replace(pls.find("DATA"), 4, "DAXA")});
  files.push_back({"more.pdhs", std::string(pdhs).replace(pdhs.find("#sizeRC: 14"), 11, "#sizeRC: 13")});
  // The PLS header ends in the bin, the row count, the smallest and the largest
  // distance (8 bytes each), then "DATA".
  const std::size_t data = pls.find("DATA");
  const auto withField = [&](std::string text, std::size_t back, auto value) {
    std::memcpy(text.data() + data - back, &value, 8);
    return text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  files.push_back({"bin0.pls", withField(pls, 32, 0.0)});
  files.push_back({"binneg.pls", withField(pls, 32, -0.05)});
  files.push_back({"binnan.pls", withField(pls, 32, std::numeric_limits<double>::quiet_NaN())});
  files.push_back({"mininf.pls", withField(pls, 16, inf)});
  files.push_back({"norows.pls", withField(withField(pls.substr(0, data + 4), 24, std::uint64_t{0}), 16, inf)});

  const std::string shortRows = " ERROR more rows declared than the file can hold, file: short.pls, row 14";
  const std::string wrongFormat = "ERROR: wrong format (binwidth is equal 0 or not set)\n";
  const std::string reads = "; avepdh reads histogram text files (.pdhs, .pdhl) and .pls files";
  const std::string damaged =
      ": its PLS header is cut short or damaged (\"v01\", the type count and names, the atom count, the bin, the "
      "row count, the smallest and the largest distance, then \"DATA\")" +
      reads;
  const std::string notHistogram =
      ": it is neither a histogram text file (\"#\" header lines first) nor a PLS file (\"v01\" first)" + reads;
  const std::string moreRows = " ERROR more rows than the header declares, file: more.pdhs, line 26";
  const auto badBin = [&](const std::string& file, const std::string& bin) {
    return wrongFormat + "       file: " + file + ": its bin value " + bin +
           " is no bin width (a width in Angstrom up to 1, bins per Angstrom above 1)" + reads;
  };
  const std::string noRange =
      "ERROR: unknown number of rows, file: mininf.pls\n       file: mininf.pls: it declares rows but its smallest "
      "and largest distance are not both finite numbers" +
      reads;
  const struct {
    const char* name;
    std::string listed, err;
  } cases[] = {
      {"a .pls one row short, alone", "short.pls", shortRows},
      {"a .pls one row short, after a sound one", "s.pls short.pls", shortRows},
      {"a .pls one row short, before a sound one", "short.pls s.pls", shortRows},
      {"a .pls whose DATA is damaged", "dmg.pls", wrongFormat + "       file: dmg.pls" + damaged},
      {"a .pls whose DATA is damaged, after a sound one", "s.pls dmg.pls",
       "ERROR: unknown number of rows, file: dmg.pls\n       file: dmg.pls" + damaged},
      {"a .lhs file", "h.lhs",
       wrongFormat + "       file: h.lhs: its \"#atomTypes:\" line is missing or does not name its atom types" + reads},
      {"a .lhs file, after a sound one", "m.pdhs h.lhs",
       "ERROR: the columns or atom types differ from those of the first file, file: h.lhs\n       file: h.lhs: its "
       "\"#atomTypes:\" line is missing or does not name its atom types" +
           reads},
      {"a .dat file", "h.dat", wrongFormat + "       file: h.dat" + notHistogram},
      {"an .xyz file", "g.xyz", wrongFormat + "       file: g.xyz" + notHistogram},
      {"an .xyz file, after a sound one", "m.pdhs g.xyz",
       "ERROR: unknown number of rows, file: g.xyz\n       file: g.xyz" + notHistogram},
      {"a .pdhs with more rows than it declares", "more.pdhs", moreRows},
      {"a .pdhs with more rows than it declares, after a sound one", "m.pdhs more.pdhs", moreRows},
      {"a .pls of bin 0", "bin0.pls", badBin("bin0.pls", "0")},
      {"a .pls of a negative bin", "binneg.pls", badBin("binneg.pls", "-0.05")},
      {"a .pls whose bin is not a number", "binnan.pls", badBin("binnan.pls", "nan")},
      {"a .pls of an infinite smallest distance", "mininf.pls", noRange},
      {"a .pls of an infinite smallest distance, after a sound one", "s.pls mininf.pls", noRange},
      {"a .pls of no rows", "norows.pls", "ERROR: unknown number of rows, file: norows.pls"},
      {"a .pls of no rows, after a sound one", "s.pls norows.pls", "ERROR: unknown number of rows, file: norows.pls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run =
        gstest::runScript("avepdh\n open printf '%s\\n' " + c.listed + "\n save x.pdhs\nend\nprint after\n", {}, files);
    EXPECT_EQ(run.err, c.err + "\nSTOP\n");
    EXPECT_EQ(run.status, -3);
    EXPECT_EQ(run.out.find("after"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(run.dir / "x.pdhs"));
  }
}
