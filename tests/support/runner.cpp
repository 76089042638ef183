// Black-box runner: the program is started through the shell with its output
// sent to files, so nothing depends on pipe buffering.
#include "support/runner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace gstest {
namespace fs = std::filesystem;

namespace {
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}
// The scratch folders of this test program. Tests read the files of a run
// after it returned, so the folders go only when the program ends; without
// this every run would leave its folder in the temporary folder for good.
class ScratchFolders {
 public:
  void add(const fs::path& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    dirs_.push_back(dir);
  }
  ~ScratchFolders() {
    std::error_code ec;
    for (const auto& dir : dirs_) fs::remove_all(dir, ec);
  }

 private:
  std::mutex mutex_;
  std::vector<fs::path> dirs_;
};

ScratchFolders& scratchFolders() {
  static ScratchFolders folders;
  return folders;
}

}  // namespace

fs::path freshDir(const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("grainsim-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  scratchFolders().add(dir);
  return dir;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

fs::path sourcePath(const std::string& relative) { return fs::path(GRAINSIM_SOURCE_DIR) / relative; }

static RunResult runIn(const fs::path& dir, const std::vector<std::string>& args) {
  std::string cmd = "cd " + shellQuote(dir.string()) + " && " + shellQuote(GRAINSIM_EXE);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  cmd += " >.stdout 2>.stderr </dev/null";
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.dir = dir;
  r.status = WIFEXITED(raw) ? static_cast<signed char>(WEXITSTATUS(raw)) : 1000 + WTERMSIG(raw);
  r.out = readFile(dir / ".stdout");
  r.err = readFile(dir / ".stderr");
  // A folder made append-only for a test keeps them.
  std::error_code kept;
  fs::remove(dir / ".stdout", kept);
  fs::remove(dir / ".stderr", kept);
  return r;
}

RunResult runScript(const std::string& script, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& files, fs::path dir) {
  if (dir.empty()) dir = freshDir();
  writeFile(dir / "script.gs", script);
  for (const auto& [name, content] : files) writeFile(dir / name, content);
  std::vector<std::string> all{"script.gs"};
  all.insert(all.end(), args.begin(), args.end());
  return runIn(dir, all);
}

RunResult runArgs(const std::vector<std::string>& args) { return runIn(freshDir("args"), args); }

UserRun runAsUser(const fs::path& dir, unsigned uid, unsigned gid) {
  UserRun run;
  run.dir = dir;
  const std::string who = "uid " + std::to_string(uid) + " and gid " + std::to_string(gid);
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    run.err = "needs root and setpriv to run the program as " + who;
    return run;
  }
  // The output goes beside the folder, which the user may not be able to write.
  const fs::path log = freshDir("user-log");
  const std::string command = "cd " + shellQuote(dir.string()) + " && setpriv --reuid=" + std::to_string(uid) +
                              " --regid=" + std::to_string(gid) + " --clear-groups " + shellQuote(GRAINSIM_EXE) +
                              " script.gs >" + shellQuote((log / "out.txt").string()) + " 2>" +
                              shellQuote((log / "err.txt").string()) + " </dev/null";
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? static_cast<signed char>(WEXITSTATUS(raw)) : 1000 + WTERMSIG(raw);
  run.out = readFile(log / "out.txt");
  run.err = readFile(log / "err.txt");
  if (run.status == 126 || run.status == 127 || run.err.rfind("setpriv:", 0) == 0) {
    run.err = who + " cannot run the built program here: " + run.err;
    return run;
  }
  run.ran = true;
  return run;
}

MeasuredRun runMeasuredIn(const fs::path& dir, int resource, unsigned long limit, const std::string& groupProcs) {
  // The launcher is started with posix_spawn, which copies nothing of this
  // process; it forks the program from its own few pages and records the peak.
  std::vector<std::string> words{GRAINSIM_MEASURE_EXE,
                                 dir.string(),
                                 std::to_string(resource),
                                 std::to_string(limit),
                                 groupProcs.empty() ? "-" : groupProcs,
                                 GRAINSIM_EXE,
                                 "script.gs"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  MeasuredRun r;
  r.dir = dir;
  fs::remove(dir / ".measure");
  pid_t pid = 0;
  int launcher = 0;
  // SIGXFSZ at its default, whatever a save of this test program made of it:
  // the program is to meet a file-size limit as a run started from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t toDefault;
  sigemptyset(&toDefault);
  sigaddset(&toDefault, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &toDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned = posix_spawn(&pid, GRAINSIM_MEASURE_EXE, nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0 || waitpid(pid, &launcher, 0) != pid || !WIFEXITED(launcher) || WEXITSTATUS(launcher) != 0) {
    ADD_FAILURE() << "could not run the program";
    return r;
  }
  std::istringstream record(readFile(dir / ".measure"));
  int raw = 0;
  if (!(record >> raw >> r.peakKiB)) ADD_FAILURE() << "the launcher recorded no run";
  r.status = WIFEXITED(raw) ? static_cast<signed char>(WEXITSTATUS(raw)) : 1000 + WTERMSIG(raw);
  r.out = readFile(dir / ".stdout");
  r.err = readFile(dir / ".stderr");
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  fs::remove(dir / ".measure");
  return r;
}

}  // namespace gstest
