// Runs that fail for reasons outside the script's words: too little memory,
// a script that cannot be read, files that are not what they claim, a disk
// that fills up halfway. Each must end in a clear error and an honest exit
// status, and must not destroy a good file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/runner.h"
#include "support/skipped.h"

namespace {

namespace fs = std::filesystem;

class DataDir : public testing::Environment {
 public:
  void SetUp() override { setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1); }
};
const auto* const dataDir = testing::AddGlobalTestEnvironment(new DataDir);

// The same with `script` and `files` written into `dir`, or a fresh folder.
gstest::MeasuredRun runLimited(int resource, rlim_t limit, const std::string& script,
                               const std::vector<std::pair<std::string, std::string>>& files = {}, fs::path dir = {}) {
  if (dir.empty()) dir = gstest::freshDir("limited");
  gstest::writeFile(dir / "script.gs", script);
  for (const auto& [name, content] : files) gstest::writeFile(dir / name, content);
  return gstest::runMeasuredIn(dir, resource, limit);
}

// A refusal of memory must not need the memory it refuses: the program ends
// having held little more than it holds at its start.
constexpr long kRefusalPeakMiB = 32;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const rlim_t kGiB = rlim_t{1} << 30;

// A simple-cubic ball of some 250 atoms.
const std::string smallGrain = "grain\n struct sc\n lp 2\n radius 8\n atom Ni\n geometry sphere\nend\n";

TEST(MemoryFailures, CountersThatDoNotFitAreTheBlocksError) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  // 20 threads with two copies of some 16 million counters each want some 5
  // GiB, asked for in one piece before any thread starts.
  const std::string twoTypes = "grain\n struct zb\n atoms Zn S\n lp 4\n radius 8\n geometry sphere\nend\n";
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"OpenMP", smallGrain + "pdh\n rangeN 0 16000000 100\n threads 20\n save g.pdhl\nend\n"},
      {"OpenMP, two atom types", twoTypes + "pdh\n bin 0.0000012\n threads 20\n save g.pdhl\nend\n"},
      {"worker threads", smallGrain + "pdh\n mthmode stdthread\n bin 0.0000012\n threads 20\n save g.pdhl\nend\n"},
  };
  for (const auto& c : cases) {
    const auto r = runLimited(RLIMIT_AS, 4 * kGiB, c.script + "print after\n");
    EXPECT_EQ(r.status, -3) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "pdh: not enough memory to count the histogram")) << c.what << "\n" << r.err;
    EXPECT_FALSE(contains(r.out, " after")) << c.what;
    EXPECT_FALSE(fs::exists(r.dir / "g.pdhl")) << c.what;
    EXPECT_LT(r.peakKiB / 1024, kRefusalPeakMiB) << c.what;
  }
}

// An .xyz grain of `count` atoms named by `name(k)`, each at its own place.
std::string namedGrain(int count, const std::function<std::string(int)>& name) {
  std::string xyz = std::to_string(count) + "\nnamed atoms\n";
  for (int k = 0; k < count; ++k)
    xyz += name(k) + " " + std::to_string(k % 20) + " " + std::to_string(k / 20 % 20) + " " + std::to_string(k / 400) +
           "\n";
  return xyz;
}

// Without any limit the system's memory still bounds a block: buffers that no
// machine holds are refused before they are taken, not touched until the
// system kills the run. The data limit set here only keeps a broken check
// from filling the machine; the program does not ask for it.
TEST(MemoryFailures, BuffersBeyondTheSystemAreRefusedWithoutALimit) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more data space than the limit allows";
  std::istringstream symbols(
      "H HE LI BE B C N O F NE NA MG AL SI P S CL AR K CA SC TI V CR MN FE CO NI CU ZN GA GE AS SE BR KR RB SR Y ZR "
      "NB MO TC RU RH PD AG CD IN SN SB TE I XE CS BA LA CE PR ND PM SM EU GD TB DY HO ER TM YB LU HF TA W RE OS IR "
      "PT AU HG");
  const std::vector<std::string> elements{std::istream_iterator<std::string>(symbols), {}};
  struct Case {
    const char* what;
    std::string script;
    std::string xyz;
    const char* err;
    const char* absent;
  } cases[] = {
      // 4.5 million type pairs, whose histograms at this bin would take over a petabyte.
      {"pdh of 3,000 atom names", "pdh\n bin 0.001\n save g.pdhl\nend\n",
       namedGrain(3000, [](int k) { return "T" + std::to_string(k); }), "pdh: not enough memory to count the histogram",
       "g.pdhl"},
      // 3,240 type pairs, a Debye sum of each at 10^8 points: some 2.6 TB.
      {"diff of 80 elements",
       "pdh\n bin 0.5\nend\ndiff\n lambda Cu\n range 0.0000001 0.0000002 20\n save p.diff\nend\n",
       namedGrain(80, [&elements](int k) { return elements.at(static_cast<std::size_t>(k)); }),
       "ERROR: diff: not enough memory", "p.diff"},
  };
  for (const auto& c : cases) {
    const auto r = runLimited(RLIMIT_DATA, kGiB, "grain\n open atoms.xyz\nend\n" + c.script + "print after\n",
                              {{"atoms.xyz", c.xyz}});
    EXPECT_EQ(r.status, -3) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << c.what << "\n" << r.err;
    EXPECT_FALSE(contains(r.out, " after")) << c.what;
    EXPECT_FALSE(fs::exists(r.dir / c.absent)) << c.what;
    EXPECT_LT(r.peakKiB / 1024, kRefusalPeakMiB) << c.what;
  }
}

TEST(MemoryFailures, GrainTooLargeForTheMemoryNamesItsSize) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  const auto r = runLimited(
      RLIMIT_AS, 2 * kGiB, "grain\n struct fcc\n atom Ni\n lp 3.5\n radius 2000\n geometry sphere\nend\nprint after\n");
  EXPECT_EQ(r.status, -3);
  EXPECT_TRUE(contains(r.err, "ERROR  not enough memory for a grain of 3142769341 atoms\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "type unknown")) << r.err;
  EXPECT_FALSE(contains(r.out, " after"));
}

// Arrays of a pattern or a G(r) grid that do not fit are the block's error,
// said as such, not a bare "STOP".
TEST(MemoryFailures, PatternAndGrGridsThatDoNotFitAreTheBlocksError) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  const std::string counted = smallGrain + "pdh\nend\n";
  struct Case {
    const char* block;
    rlim_t limit;
    std::string script;
  } cases[] = {
      {"diff", 200 << 20, counted + "diff\n lambda Cu\n range 0.1 0.00001 170\nend\n"},
      {"gr", 2 * kGiB, counted + "diff\n lambda Cu\n range 10 0.5 120\nend\ngr\n range 0.5 0.0000001 20\nend\n"},
  };
  for (const auto& c : cases) {
    const auto r = runLimited(RLIMIT_AS, c.limit, c.script + "print after\n");
    EXPECT_EQ(r.status, -3) << c.block << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, std::string("ERROR: ") + c.block + ": not enough memory")) << c.block << "\n" << r.err;
    EXPECT_FALSE(contains(r.out, " after")) << c.block;
  }
}

// Runs the program as another user under a per-user process limit; root is
// not held to the limit. The user is one that nothing else runs as, so that
// only this run counts against the limit, whatever else the machine runs.
class ThreadFailures : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs root and setpriv to run the program as another user under a process limit";
  }

  // The run, or nothing when the other user cannot run the built program here.
  std::optional<gstest::RunResult> runAsOtherUser(const std::string& script, int processes) {
    const std::string user = std::to_string(65000 + getpid() % 500);
    gstest::RunResult r;
    r.dir = gstest::freshDir("threads");
    fs::permissions(r.dir, fs::perms::all);
    gstest::writeFile(r.dir / "script.gs", script);
    fs::permissions(r.dir / "script.gs", fs::perms::all);
    const std::string command = "cd '" + r.dir.string() + "' && setpriv --reuid=" + user + " --regid=" + user +
                                " --clear-groups bash -c 'ulimit -u " + std::to_string(processes) +
                                "; exec \"$0\" script.gs' '" + GRAINSIM_EXE + "' >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw));
    r.status = static_cast<signed char>(WEXITSTATUS(raw));
    r.out = gstest::readFile(r.dir / "out.txt");
    r.err = gstest::readFile(r.dir / "err.txt");
    if (r.status == 126 || r.status == 127 || r.err.rfind("setpriv:", 0) == 0) {
      cannotRun = r.err;
      return std::nullopt;
    }
    return r;
  }

  std::string cannotRun;  // why the other user cannot run the program
};

// A team of threads that the system will not start is the block's error; the
// thread runtime must not end the program.
TEST_F(ThreadFailures, ATeamTheSystemWillNotStartIsTheBlocksError) {
  const std::string counted = smallGrain + "pdh\nend\n";
  struct Case {
    const char* block;
    std::string script;
  } cases[] = {
      {"pdh", smallGrain + "pdh\n threads 60\nend\n"},
      {"pdh", smallGrain + "pdh\n threads 8\nend\npdh\n threads 60\nend\n"},
      {"diff", counted + "diff\n lambda Cu\n range 10 0.5 120\n threads 60\nend\n"},
      {"gr", counted + "diff\n lambda Cu\n range 10 0.5 120\nend\ngr\n threads 60\nend\n"},
  };
  gstest::SkippedCases skipped;
  int number = 0;
  for (const auto& c : cases) {
    ++number;
    const auto r = runAsOtherUser(c.script + "print after\n", 40);
    if (!r) {
      skipped.add("case " + std::to_string(number) + " (" + c.block + ")",
                  "another user cannot run the built program here: " + cannotRun);
      continue;
    }
    EXPECT_EQ(r->status, -3) << c.script << "\n" << r->err;
    EXPECT_TRUE(contains(r->err, std::string("ERROR: ") + c.block + ": a thread could not be started"))
        << c.script << "\n"
        << r->err;
    EXPECT_FALSE(contains(r->err, "libgomp")) << r->err;
    EXPECT_FALSE(contains(r->out, " after")) << c.script;
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// The OpenMP runtime keeps the threads of a team for the next region of the
// same size: a second block like the first adds no thread, and runs under a
// process limit that the first one just fits.
TEST_F(ThreadFailures, ATeamThatRanRunsAgainUnderTheSameLimit) {
  const std::string block = "pdh\n threads 8\nend\n";
  const auto r = runAsOtherUser(smallGrain + block + block + "print after\n", 14);
  if (!r) GTEST_SKIP() << "another user cannot run the built program here: " << cannotRun;
  EXPECT_EQ(r->status, 0) << r->err;
  EXPECT_TRUE(contains(r->out, " after")) << r->err;
}

TEST(ScriptReading, ScriptThatCannotBeReadWholeRunsNothing) {
  {
    const auto r = gstest::runArgs({"/dev/zero"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "ERROR: couldn't read the script file /dev/zero: it holds a NUL byte and is no text\n");
    EXPECT_EQ(r.out, "");
  }
  {
    const auto r = gstest::runScript(std::string("print first\n# a comment \0 with a NUL\nprint last\n", 47));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "ERROR: couldn't read the script file script.gs: it holds a NUL byte and is no text\n");
    EXPECT_EQ(r.out, "");
  }
  if (gstest::kAddressSanitizer) return;
  // A script larger than the memory allows: before, the lines in front of it
  // ran and the run ended with 0 as if the script ended there. The file is
  // just over the limit; it is refused before it is read.
  const rlim_t limit = 128 << 20;
  const fs::path dir = gstest::freshDir("longscript");
  {
    std::ofstream file(dir / "script.gs", std::ios::binary);
    file << "print first\n";
    const std::string comment = "# " + std::string((1 << 20) - 3, 'x') + "\n";
    for (rlim_t written = 0; written <= limit; written += comment.size()) file << comment;
    file << "print last\n";
    ASSERT_TRUE(file.good());
  }
  const auto r = gstest::runMeasuredIn(dir, RLIMIT_AS, limit);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.err, "ERROR: couldn't read the script file script.gs: not enough memory to hold it\n");
  EXPECT_EQ(r.out, "");
  EXPECT_LT(r.peakKiB / 1024, kRefusalPeakMiB);
}

TEST(Readers, FilesThatAreNotWhatTheyClaimAreRefusedByName) {
  const std::string road =
      smallGrain + "pdh\n bin 0.1\nend\ndiff\n lambda 0.5\n range 1 0.5 170\n filesft my.sft\nend\nprint after\n";
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;  // a line that standard error must hold
  } cases[] = {
      {"atom count in exponent form",
       "grain\n open a.xyz\nend\nprint after\n",
       {{"a.xyz", "1e6\n\nNi 0 0 0\nNi 1 1 1\n"}},
       "ERROR  the atom count must be a whole number; file a.xyz, line 1: 1e6\n"},
      {"grain file missing",
       "grain\n open none.xyz\nend\nprint after\n",
       {},
       "couldn't open file for reading: none.xyz\n"},
      {"scattering factor with trailing text",
       road,
       {{"my.sft", "[NI] a1=12.8abc b1=3 a2=7 b2=0.2 a3=6 b3=12 a4=2 b4=60 c=1 ncs=10.3\n"}},
       "ERROR: file my.sft, element [NI]: unknown or malformed entry a1=12.8abc\n"},
      {"scattering factor beyond float",
       road,
       {{"my.sft", "[NI] a1=12 b1=3e40 a2=7 b2=0.2 a3=6 b3=12 a4=2 b4=60 c=1 ncs=10.3\n"}},
       "ERROR: file my.sft, element [NI]: value beyond the range of float in b1=3e40\n"},
      {"gr file in a missing folder",
       smallGrain +
           "pdh\n bin 0.1\nend\ndiff\n lambda 0.5\n range 1 0.5 170\nend\ngr\n range 1 0.1 5\n save no/g.gr\nend\n"
           "print after\n",
       {},
       "ERROR: couldn't open file: no/g.gr (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    const auto r = gstest::runScript(c.script, {}, c.files);
    EXPECT_EQ(r.status, -3) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << c.what << "\n" << r.err;
    EXPECT_FALSE(contains(r.out, " after")) << c.what;
  }
}

// Standard error receives EFBIG instead of the signal when a write passes the file size limit.
class IgnoreFileSizeSignal {
 public:
  IgnoreFileSizeSignal() { previous_ = std::signal(SIGXFSZ, SIG_IGN); }
  ~IgnoreFileSizeSignal() { std::signal(SIGXFSZ, previous_); }

 private:
  void (*previous_)(int) = nullptr;
};

TEST(Writers, FailedOverwriteKeepsThePreviousFile) {
  // A grain of some 4,000 atoms gives files beyond the size that the program
  // may write; the file there before is smaller and must stay as it was.
  const std::string grain = "grain\n struct sc\n lp 2\n radius 20\n atom Ni\n geometry sphere\n";
  const std::string road = grain + "end\npdh\n bin 0.01\nend\ndiff\n lambda 0.5\n range 1 0.05 170\n";
  struct Case {
    const char* what;
    std::string script;
    std::string file;
    rlim_t limit;  // below the size of the file written
  } cases[] = {
      {"grain file", grain + " save g.xyz\nend\n", "g.xyz", 4096},
      {"grain header", grain + " saveHeader g.txt\nend\n", "g.txt", 100},
      {"histogram text file", grain + "end\npdh\n bin 0.001\n save g.pdhl\nend\n", "g.pdhl", 4096},
      {"histogram binary file", grain + "end\npdh\n bin 0.001\n save g.pls\nend\n", "g.pls", 4096},
      {"pattern file", road + " save g.dat\nend\n", "g.dat", 4096},
      {"G(r) file", road + "end\ngr\n range 1 0.001 20\n save g.gr\nend\n", "g.gr", 4096},
  };
  IgnoreFileSizeSignal ignore;
  for (const auto& c : cases) {
    const fs::path dir = gstest::freshDir("overwrite");
    const std::string good = "the previous good file\n";
    gstest::writeFile(dir / c.file, good);
    const auto r = runLimited(RLIMIT_FSIZE, c.limit, c.script + "print after\n", {}, dir);
    EXPECT_EQ(r.status, -3) << c.what << "\n" << r.err;
    EXPECT_TRUE(gstest::readFile(dir / c.file) == good) << c.what << "\n" << r.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << c.what << ": a temporary file was left behind";
  }
}

}  // namespace
