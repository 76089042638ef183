// Runs the built grainsim binary on a script in a scratch folder and captures
// what it printed, its exit status and the folder it ran in.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace gstest {

// Whether the tests were built with the address sanitizer, which needs more
// address space than the memory-limit tests allow.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct RunResult {
  std::string out;            // standard output
  std::string err;            // standard error
  int status = 0;             // exit status as the program returned it (-1 .. -3 kept negative)
  std::filesystem::path dir;  // the folder the program ran in; files it wrote are there
};

// A fresh, empty folder below the system's temporary folder; it is removed
// when the test program ends.
std::filesystem::path freshDir(const std::string& tag = "run");

// Writes `script` to script.gs in a fresh folder (or `dir` when given), runs
// grainsim there with the script's name followed by `args`, and returns the result.
// `files` are written into the folder first: {name, content}.
RunResult runScript(const std::string& script, const std::vector<std::string>& args = {},
                    const std::vector<std::pair<std::string, std::string>>& files = {}, std::filesystem::path dir = {});

// Runs grainsim with exactly these arguments in a fresh folder.
RunResult runArgs(const std::vector<std::string>& args);

// A run as another user.
struct UserRun : RunResult {
  bool ran = false;  // false: this machine cannot run the program as that user; `err` says why
};

// Runs grainsim on script.gs, already in `dir`, as the user `uid` with the
// group `gid` and no other groups (setpriv, which needs root). The folder
// must let that user in and read the script; the output goes beside it.
UserRun runAsUser(const std::filesystem::path& dir, unsigned uid, unsigned gid);

// A measured run: what runScript gives, and the most memory the program held
// at once (KiB). The program is started by a small launcher of its own, so the
// peak holds nothing of the test program, however large it is.
struct MeasuredRun : RunResult {
  long peakKiB = 0;
};

// Runs grainsim on script.gs, already in `dir`; with `resource` >= 0 its soft
// limit is set to `limit` in the program alone. With `groupProcs`, the
// cgroup.procs file of a control group, the program runs in that group.
MeasuredRun runMeasuredIn(const std::filesystem::path& dir, int resource = -1, unsigned long limit = 0,
                          const std::string& groupProcs = {});

std::string readFile(const std::filesystem::path& path);
// Whether `text` holds `part` (what a run printed, a file read back).
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
void writeFile(const std::filesystem::path& path, const std::string& text);

// Path of a file in the source tree, e.g. sourcePath("data/scFact.sft").
std::filesystem::path sourcePath(const std::string& relative);

}  // namespace gstest
