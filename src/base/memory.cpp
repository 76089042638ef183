// What the system can give this process now: /proc/meminfo, the address-space
// limit with the process's own mappings, and the limits of its control group.
#include "base/memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

namespace sysmem {

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The field `key` of a /proc/meminfo text (a line "key:  <n> kB") in bytes;
// negative when the text has no such line.
double meminfoBytes(const std::string& text, const std::string& key) {
  const std::string line = key + ":";
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    // Only at the start of a line: "Cached:" is also the end of "SwapCached:".
    if (at != 0 && text[at - 1] != '\n') continue;
    const char* digits = text.c_str() + at + line.size();
    char* end = nullptr;
    const double kiB = std::strtod(digits, &end);
    if (end != digits && kiB >= 0) return kiB * 1024;
  }
  return -1;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double pageBytes() {
  const long page = ::sysconf(_SC_PAGE_SIZE);
  return page > 0 ? static_cast<double>(page) : 4096.0;
}

// Bytes the process maps now (the first field of /proc/self/statm, in pages); 0 when unknown.
double mappedBytes() {
  std::ifstream in("/proc/self/statm");
  double pages = 0;
  if (!(in >> pages)) return 0;
  return pages * pageBytes();
}

double availableNow() {
  const double available = availableFromMeminfo(readText("/proc/meminfo"));
  if (available >= 0) return available;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? static_cast<double>(pages) * pageBytes() : kUnbounded;
}

double addressSpaceNow() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
  return addressSpaceLeft(static_cast<double>(limit.rlim_cur), mappedBytes());
}

// A number at the start of `text` after blanks; negative when there is none.
double leadingNumber(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end != start && value >= 0 ? value : -1;
}

// The value of the line "key <n>" of a memory.stat text; 0 when it has none.
double statValue(const std::string& stat, const std::string& key) {
  const std::string line = key + " ";
  for (std::size_t at = stat.find(line); at != std::string::npos; at = stat.find(line, at + 1)) {
    if (at != 0 && stat[at - 1] != '\n') continue;
    return std::max(0.0, leadingNumber(stat.substr(at + line.size())));
  }
  return 0;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Mount points in the mount table write a blank, a tab, a newline and a
// backslash as \040, \011, \012 and \134.
std::string unescapedMountPath(const std::string& field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
      path += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// The folder of group `path` in a hierarchy mounted at `mountPoint` with the
// group `root` at its top. A group outside the mounted part (seen from
// another namespace) is taken as the top itself, the nearest group we can see.
std::string groupFolder(const std::string& path, const std::string& root, const std::string& mountPoint) {
  std::string below;
  if (root == "/") below = path;
  else if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
    below = path.substr(root.size());
  while (!below.empty() && below.front() == '/') below.erase(below.begin());
  while (!below.empty() && below.back() == '/') below.pop_back();
  return below.empty() ? mountPoint : mountPoint + "/" + below;
}

double groupNow() { return groupRoomIn(memoryGroup(readText("/proc/self/cgroup"), readText("/proc/self/mountinfo"))); }

}  // namespace

StMemoryGroup memoryGroup(const std::string& procCgroup, const std::string& mountinfo) {
  // The group of each version: "<id>:<controllers>:<path>", "0::<path>" for version 2.
  std::string v1Path, v2Path;
  bool v1 = false, v2 = false;
  for (const std::string& line : splitOn(procCgroup, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      v2 = true;
      v2Path = path;
    }
    for (const std::string& c : splitOn(controllers, ','))
      if (c == "memory") {
        v1 = true;
        v1Path = path;
      }
  }
  if (!v1 && !v2) return {};
  // A mount line: id parent dev root mount-point options [tags] - type source super-options.
  for (const std::string& line : splitOn(mountinfo, '\n')) {
    std::vector<std::string> fields;
    for (const std::string& f : splitOn(line, ' '))
      if (!f.empty()) fields.push_back(f);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 2) continue;
    const std::string& type = dash[1];
    const std::string superOptions = fields.end() - dash >= 4 ? dash[3] : "";
    const std::string root = unescapedMountPath(fields[3]);
    const std::string mountPoint = unescapedMountPath(fields[4]);
    if (v1 && type == "cgroup") {
      const auto options = splitOn(superOptions, ',');
      if (std::find(options.begin(), options.end(), "memory") != options.end())
        return {1, groupFolder(v1Path, root, mountPoint), mountPoint};
    }
    if (!v1 && type == "cgroup2") return {2, groupFolder(v2Path, root, mountPoint), mountPoint};
  }
  return {};
}

double groupRoom(const std::string& limit, const std::string& usage, const std::string& stat, int version) {
  // A version 1 group without a limit shows the largest page count in bytes (9223372036854771712).
  constexpr double kNoLimit = 4611686018427387904.0;  // 2^62
  const double bound = leadingNumber(limit);
  if (!(bound >= 0) || bound >= kNoLimit) return kUnbounded;
  const double used = std::max(0.0, leadingNumber(usage));
  const double cache = statValue(stat, version == 1 ? "total_inactive_file" : "inactive_file");
  return std::clamp(bound - used + std::min(cache, used), 0.0, bound);
}

double groupRoomIn(const StMemoryGroup& group) {
  if (group.version == 0 || group.dir.empty()) return kUnbounded;
  const bool v1 = group.version == 1;
  const std::filesystem::path top = std::filesystem::path(group.top).lexically_normal();
  double room = kUnbounded;
  for (std::filesystem::path dir = std::filesystem::path(group.dir).lexically_normal();;) {
    const std::string d = dir.string() + "/";
    room = std::min(room, groupRoom(readText(d + (v1 ? "memory.limit_in_bytes" : "memory.max")),
                                    readText(d + (v1 ? "memory.usage_in_bytes" : "memory.current")),
                                    readText(d + "memory.stat"), group.version));
    const std::filesystem::path parent = dir.parent_path();
    const auto rel = dir.lexically_relative(top);
    if (dir == top || parent == dir || rel.empty() || *rel.begin() == "..") break;
    dir = parent;
  }
  return room;
}

double availableFromMeminfo(const std::string& meminfo) {
  const double available = meminfoBytes(meminfo, "MemAvailable");
  if (available >= 0) return available;
  const double free = meminfoBytes(meminfo, "MemFree");
  if (free < 0) return -1;
  // The caches are what the kernel drops first when a program asks for memory.
  return free + std::max(0.0, meminfoBytes(meminfo, "Buffers")) + std::max(0.0, meminfoBytes(meminfo, "Cached"));
}

double addressSpaceLeft(double limit, double mapped) {
  if (!(limit < kUnbounded)) return kUnbounded;
  return std::max(0.0, limit - mapped);
}

StRoom roomNow() { return {availableNow(), addressSpaceNow(), groupNow()}; }

bool fits(double needed, const StRoom& room) {
  // Written so that infinity stays infinity and a NaN need is refused.
  return needed <= std::min({room.available, room.addressSpace, room.group}) * (15.0 / 16.0);
}

bool fitsNow(double needed) { return fits(needed, roomNow()); }

void oneArenaUnderAddressLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
}

}  // namespace sysmem
