// The block frame: the variable-list guard, record values, the thread bound and
// the report of an unknown record.
#include "script/blockframe.h"

#include <omp.h>

#include <algorithm>
#include <exception>
#include <future>
#include <sstream>
#include <thread>

#include "script/scriptanalyser.h"

namespace Script {

std::vector<ClKeyValues>* variablesOrNone(std::vector<ClKeyValues>* variables) {
  // Never written: blocks only read their variables.
  static std::vector<ClKeyValues> none;
  return variables != nullptr ? variables : &none;
}

const std::string& valueOf(const ClKeyValues& record, std::size_t i) {
  static const std::string none;
  return i < record.values.size() ? record.values[i] : none;
}

std::string expandedValue(const ClKeyValues& record, std::size_t i, const std::vector<ClKeyValues>* vars) {
  std::string value = valueOf(record, i);
  replaceVars(vars != nullptr ? vars : variablesOrNone(nullptr), value);
  return value;
}

int maxThreads() {
  const int hardware = static_cast<int>(std::min(std::thread::hardware_concurrency(), 1u << 20));
  return std::max(64, 4 * hardware);
}

std::string threadLimitText(const std::string& value) {
  return "threads " + value + " is above the limit of " + std::to_string(maxThreads()) +
         " (4 x the hardware threads, at least 64)";
}

bool threadsWithinLimit(const std::string& value) {
  // The grammar gives digits only; compared as digits, so that no count is too
  // long to convert. Anything else is left to the block's own conversion.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return true;
  const std::size_t first = std::min(value.find_first_not_of('0'), value.size());
  const std::string digits = value.substr(first);
  const std::string limit = std::to_string(maxThreads());
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

void checkThreads(const char* block, const std::string& value) {
  if (!threadsWithinLimit(value)) fail(std::string("ERROR: ") + block + ": " + threadLimitText(value), RecordRefused{});
}

namespace {

// The team size set last on this thread. The OpenMP runtime keeps the threads
// of the last team of more than one thread for the next region of the thread
// that started it, and ends those beyond a smaller team; a region of one
// thread leaves them as they are.
thread_local int lastTeam = 1;

}  // namespace

void setThreadTeam(int count) {
  if (count > lastTeam) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::thread> started;
    std::exception_ptr failure;
    try {
      // The threads the team adds to those kept from the last one, and the
      // progress display that starts between this probe and the region.
      const int added = count - lastTeam + 1;
      started.reserve(static_cast<std::size_t>(added));
      for (int i = 0; i < added; ++i) started.emplace_back([released] { released.wait(); });
    } catch (...) {
      failure = std::current_exception();
    }
    release.set_value();
    for (auto& t : started) t.join();
    if (failure) std::rethrow_exception(failure);
  }
  omp_set_num_threads(count);
  if (count > 1) lastTeam = count;
}

void reportUnknown(const UnknownCommand& unknown, const ClKeyValues& record) {
  std::ostringstream line;
  line << unknown.text << record << unknown.where << unknown.line;
  reportError(line.str());
}

}  // namespace Script
