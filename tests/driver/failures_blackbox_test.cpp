// Runs that fail for reasons outside the script's words: too little memory,
// a script that cannot be read, files that are not what they claim, a disk
// that fills up halfway, a standard output that cannot be written. Each must
// end in a clear error and an honest exit status, and must not destroy a good
// file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/preparedrun.h"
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
    EXPECT_TRUE(gstest::contains(r.err, "pdh: not enough memory to count the histogram")) << c.what << "\n" << r.err;
    EXPECT_FALSE(gstest::contains(r.out, " after")) << c.what;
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
    EXPECT_TRUE(gstest::contains(r.err, c.err)) << c.what << "\n" << r.err;
    EXPECT_FALSE(gstest::contains(r.out, " after")) << c.what;
    EXPECT_FALSE(fs::exists(r.dir / c.absent)) << c.what;
    EXPECT_LT(r.peakKiB / 1024, kRefusalPeakMiB) << c.what;
  }
}

TEST(MemoryFailures, GrainTooLargeForTheMemoryNamesItsSize) {
  if (gstest::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
  const auto r = runLimited(
      RLIMIT_AS, 2 * kGiB, "grain\n struct fcc\n atom Ni\n lp 3.5\n radius 2000\n geometry sphere\nend\nprint after\n");
  EXPECT_EQ(r.status, -3);
  EXPECT_TRUE(gstest::contains(r.err, "ERROR  not enough memory for a grain of 3142769341 atoms\n")) << r.err;
  EXPECT_FALSE(gstest::contains(r.err, "type unknown")) << r.err;
  EXPECT_FALSE(gstest::contains(r.out, " after"));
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
    EXPECT_TRUE(gstest::contains(r.err, std::string("ERROR: ") + c.block + ": not enough memory")) << c.block << "\n"
                                                                                                   << r.err;
    EXPECT_FALSE(gstest::contains(r.out, " after")) << c.block;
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
    EXPECT_TRUE(gstest::contains(r->err, std::string("ERROR: ") + c.block + ": a thread could not be started"))
        << c.script << "\n"
        << r->err;
    EXPECT_FALSE(gstest::contains(r->err, "libgomp")) << r->err;
    EXPECT_FALSE(gstest::contains(r->out, " after")) << c.script;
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
  EXPECT_TRUE(gstest::contains(r->out, " after")) << r->err;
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
    EXPECT_TRUE(gstest::contains(r.err, c.err)) << c.what << "\n" << r.err;
    EXPECT_FALSE(gstest::contains(r.out, " after")) << c.what;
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

// Where the standard output of a run goes.
enum class Output {
  file,            // out.txt in the run's folder
  fileWithErrors,  // out.txt, standard error too
  full,            // /dev/full, where every write fails with "No space left on device"
  closed,          // nowhere: descriptor 1 is closed
  readerGone,      // a pipe whose reading end was closed before the run started
};

// Runs grainsim on script.gs in `dir` with its standard output where `where`
// says (read into `out` for a file) and, with a `limit` above 0, a file-size
// limit of so many bytes. Standard error comes through a pipe, which the limit
// does not cut, except with Output::fileWithErrors. The signals are at their
// default, as a shell starts a program.
gstest::PreparedRun runWithOutput(const fs::path& dir, Output where, rlim_t limit = 0) {
  int out = -1;  // a file, read into `out`
  if (where == Output::full) {
    out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else if (where == Output::readerGone) {
    int gone[2];
    if (::pipe2(gone, O_CLOEXEC) == 0) {
      ::close(gone[0]);  // before the run starts, so that its first write meets no reader
      out = gone[1];
    }
  }
  if (out < 0 && (where == Output::full || where == Output::readerGone)) {
    ADD_FAILURE() << "cannot set up the run's output: " << std::strerror(errno);
    return {};
  }
  const rlimit size{limit, limit};
  const auto prepare = [where, size]() -> const char* {
    if (where == Output::closed && ::close(1) != 0) return "close of standard output";
    if (where == Output::fileWithErrors && ::dup2(1, 2) < 0) return "dup2 of standard error onto standard output";
    if (size.rlim_cur > 0 && ::setrlimit(RLIMIT_FSIZE, &size) != 0) return "setrlimit";
    return nullptr;
  };
  const auto run = gstest::runPrepared(dir, prepare, out);
  if (out >= 0) ::close(out);
  if (!run.ran) ADD_FAILURE() << run.err;
  return run;
}

// Some 9 kB of printed lines, more than a block of standard output, then a
// grain of 7 atoms that is saved, then a last line.
const std::string printThenSave =
    "for i=1:400\n  print line ${i} of the output\nend\n"
    "grain\n struct sc\n lp 2\n radius 2\n atom Ni\n geometry sphere\n save g.xyz\nend\nprint done\n";

std::string printThenSaveOutput() {
  std::string text;
  for (int i = 1; i <= 400; ++i) text += " line " + std::to_string(i) + " of the output\n";
  return text + "grain building/reading\n done\n";
}

// Output that cannot be written does not stop the run: it saves its files and
// ends with the run's error status, saying once why its output was lost. A
// run whose output is written whole ends as before.
TEST(ConsoleOutput, OutputThatCannotBeWrittenFailsTheRunAfterItsSaves) {
  const fs::path wholeDir = gstest::freshDir("console");
  gstest::writeFile(wholeDir / "script.gs", printThenSave);
  const auto whole = runWithOutput(wholeDir, Output::file);
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  EXPECT_TRUE(whole.out == printThenSaveOutput()) << whole.out.size() << " bytes: " << whole.out.substr(0, 200);
  const std::string grain = gstest::readFile(whole.dir / "g.xyz");
  ASSERT_FALSE(grain.empty());

  struct Case {
    const char* what;
    Output where;
    rlim_t limit;     // the file-size limit, 0 for none
    const char* why;  // the reason the message gives
  } cases[] = {
      {"a full device", Output::full, 0, "No space left on device"},
      // The limit cuts the output inside its first block and leaves room for the grain file.
      {"a file beyond the file-size limit", Output::file, 1000, "File too large"},
      {"no standard output", Output::closed, 0, "Bad file descriptor"},
  };
  gstest::SkippedCases skipped;
  for (const auto& c : cases) {
    if (c.where == Output::full && ::access("/dev/full", W_OK) != 0) {
      skipped.add(c.what, "this machine has no /dev/full");
      continue;
    }
    const fs::path dir = gstest::freshDir("console");
    gstest::writeFile(dir / "script.gs", printThenSave);
    const auto r = runWithOutput(dir, c.where, c.limit);
    EXPECT_EQ(r.status, -3) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err, std::string("ERROR: the run's output could not be written: ") + c.why + "\n") << c.what;
    EXPECT_TRUE(gstest::readFile(dir / "g.xyz") == grain) << c.what;
    // Written in order up to the limit, nothing after it.
    if (c.limit > 0) {
      EXPECT_EQ(r.out, printThenSaveOutput().substr(0, c.limit)) << c.what;
    }
  }
  if (skipped) GTEST_SKIP() << skipped;
}

// A reader that goes away early ends the run by SIGPIPE, as it ends other
// programs that print, without a message.
TEST(ConsoleOutput, AReaderThatGoesAwayEndsTheRun) {
  const fs::path dir = gstest::freshDir("console");
  gstest::writeFile(dir / "script.gs", printThenSave);
  const auto r = runWithOutput(dir, Output::readerGone);
  EXPECT_EQ(r.status, 1000 + SIGPIPE) << r.err;
  EXPECT_EQ(r.err, "");
}

// With standard output and error on one file, each text stands where it was
// printed: output not yet flushed (a print cut short by an unknown variable)
// comes before the error after it.
TEST(ConsoleOutput, OutputAndErrorsOnOneFileKeepTheirOrder) {
  const fs::path dir = gstest::freshDir("console");
  gstest::writeFile(dir / "script.gs", "print before\nfor i=1:2\n  print ${i}\n  cast2int ${nope}\nend\nprint after\n");
  const auto r = runWithOutput(dir, Output::fileWithErrors);
  EXPECT_EQ(r.status, -3);
  EXPECT_EQ(r.out, " before\n 1\n ERROR, unknown keyvalue ${nope}STOP\nSTOP\n");
}

}  // namespace
