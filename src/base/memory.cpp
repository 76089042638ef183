// What the system can give this process now: /proc/meminfo, the address-space
// limit and the process's own mappings.
#include "base/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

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

std::string readText(const char* path) {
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

}  // namespace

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

StRoom roomNow() { return {availableNow(), addressSpaceNow()}; }

bool fits(double needed, const StRoom& room) {
  // Written so that infinity stays infinity and a NaN need is refused.
  return needed <= std::min(room.available, room.addressSpace) * (15.0 / 16.0);
}

bool fitsNow(double needed) { return fits(needed, roomNow()); }

}  // namespace sysmem
