// Progress display: the line drawing and the thread that redraws it four times a second.
#include "console/cprogress.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

// The counts, the flag and the look are static and so shared by every CProgress object: two
// displays started at once would draw the same count and stop on the same flag.
std::atomic<std::uint64_t> CProgress::stepsDone{0};
std::atomic<std::uint64_t> CProgress::stepsTotal{0};
std::atomic<bool> CProgress::active{false};
// Number of bar cells between the two frame characters.
std::uint64_t CProgress::stripeWidth = 25;
std::string CProgress::title = " progress: ";
// Not drawn by tickLine; only its length in bytes enters the width that blankLine clears.
std::string CProgress::linehead = "\u25c9\u25ce";

namespace {

// Texts and colours of the display.
namespace look {
const char* const noSteps = "ERROR: number of steps must be greater than 0";
const char* const lineColour = "\033[1;4240;315m";
const char* const spinnerEven = "\u25ce";  // ◎
const char* const spinnerOdd = "\u25c9";   // ◉
const char* const barStart = "\033[0m \033[30m";
const char* const barRed = "\033[48;5;1m";
const char* const barYellow = "\033[48;5;3m";
const char* const barGreen = "\033[48;5;2m";
const char* const barLeft = "\u255f";   // ╟
const char* const barHead = "\u25ba";   // ►
const char* const barShade = "\u2591";  // ░
const char* const barRight = "\u2562";  // ╢
const char* const reset = "\033[0m";
const char* const estimateColour = "  \033[38;5;14m";
const char* const finalMark = "X";
}  // namespace look

// Four ticks a second; print refreshes the estimate every fourth tick, so about once a second.
const auto tickPeriod = std::chrono::milliseconds(250);

// Lets stop() end the wait between two ticks at once.
std::mutex wakeMutex;
// stop() clears `active` under wakeMutex before notifying, so the display thread cannot check the
// predicate, miss the change and then sleep a whole tick.
std::condition_variable wake;

// Blanks the previous line (which may have carried an estimate) and returns to its start.
std::string blankLine(std::size_t estimateLength) {
  // Example with the default look: 25 cells + 12 + linehead's 6 bytes (two three-byte UTF-8
  // characters) + title's 11 gives 54; with a 40-byte estimate, setw(94) writes 93 spaces before
  // the second '\r'. These spaces overwrite the old line.
  const std::size_t width = CProgress::stripeWidth + 12 + CProgress::linehead.size() + CProgress::title.size();
  std::ostringstream s;
  s << '\r' << std::setw(static_cast<int>(width + estimateLength)) << '\r';
  return s.str();
}

std::string percentText(float percent) {
  std::ostringstream s;
  // Fixed one-decimal text, padded to five characters: 7.5 gives "  7.5%", 100 gives "100.0%"
  // (setw never cuts).
  s << std::fixed << std::setprecision(1) << std::setw(5) << percent << '%';
  return s.str();
}

std::string twoDigits(long long value) {
  char buf[32];
  // Pads to at least two digits; larger values print whole, so 123 days give "123".
  std::snprintf(buf, sizeof buf, "%02lld", value);
  return buf;
}

}  // namespace

// Only the thread moves; everything else the display reads is static and already shared.
CProgress::CProgress(CProgress&& other) noexcept : displayThread(std::move(other.displayThread)) {}

CProgress& CProgress::operator=(CProgress&& other) noexcept {
  // Assigning to a std::thread that is still joinable calls std::terminate, so this object's own
  // display is joined before it takes the other's.
  stop();
  displayThread = std::move(other.displayThread);
  return *this;
}

// Joins the thread before the object goes away, since print() runs on `this`.
CProgress::~CProgress() { stop(); }

void CProgress::start(unsigned long n) {
  // A zero step count prints the message without a line end and starts nothing; counts and flag
  // are left as they were.
  if (n == 0) {
    std::cerr << look::noSteps;
    return;
  }
  // A display still running on this object is ended first; a second thread
  // would otherwise be lost without being joined.
  stop();
  // The counts are reset before `active` is set and the thread is created, so the new thread never
  // draws the previous run's count.
  stepsDone = 0;
  stepsTotal = n;
  active = true;
  // Example: n = 400 gives 0.25 per step.
  stepPercent = static_cast<float>(100.0 / static_cast<double>(n));
  // Reals on standard output keep the display's format from here on, as the
  // console output of the blocks that follow expects.
  std::cout << std::fixed << std::setprecision(1);
  // The thread runs print() on this object, so the object must live until stop() or the destructor
  // has joined it.
  displayThread = std::thread(&CProgress::print, this);
}

CProgress& CProgress::operator++() {
  // Relaxed order is enough: the display reads only the count itself and no other data written
  // alongside it.
  stepsDone.fetch_add(1, std::memory_order_relaxed);
  return *this;
}

void CProgress::next() { ++*this; }

void CProgress::stop() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    active = false;
  }
  wake.notify_all();
  // Join only when a thread is running: a stop() without start(), or a second one, only stores and
  // notifies.
  if (displayThread.joinable()) displayThread.join();
}

float CProgress::pos() {
  const std::uint64_t total = stepsTotal.load(std::memory_order_relaxed);
  // Zero before any start(), where a division would otherwise divide by zero.
  if (total == 0) return 0.0f;
  const std::uint64_t done = stepsDone.load(std::memory_order_relaxed);
  // More steps than announced still show 100; example: 3 of 8 gives 37.5.
  if (done >= total) return 100.0f;
  return static_cast<float>(100.0 * static_cast<double>(done) / static_cast<double>(total));
}

std::string CProgress::tickLine(float percent, std::uint64_t tick, const std::string& estimate) {
  std::string line = blankLine(estimate.size());
  line += look::lineColour;
  // The spinner character alternates from tick to tick.
  line += tick % 2 == 0 ? look::spinnerEven : look::spinnerOdd;
  line += title;
  line += percentText(percent);
  line += look::barStart;
  line += percent < 25 ? look::barRed : percent < 75 ? look::barYellow : look::barGreen;
  line += look::barLeft;
  const float cellsPerPercent = static_cast<float>(stripeWidth) / 100.0f;
  // Example with 25 cells at 37.5 %: ceil(9.375) = 10 filled cells, then the head and 15 shaded
  // cells; at 100 % all 25 are filled and neither head nor shade is drawn.
  const auto filled = static_cast<std::uint64_t>(std::ceil(percent * cellsPerPercent));
  line.append(filled, ' ');
  if (percent < 100) {
    line += look::barHead;
    for (std::uint64_t i = filled; i < stripeWidth; ++i) line += look::barShade;
  }
  line += look::barRight;
  line += look::reset;
  line += ' ';
  return line;
}

std::string CProgress::finalLine(float percent, const std::string& estimate) {
  // Clamps above 100; the final mark takes the spinner's place and the bar is left out.
  if (percent > 100) percent = 100;
  return blankLine(estimate.size()) + look::finalMark + title + percentText(percent) + look::reset;
}

std::string CProgress::estimateText(double remainingSeconds, std::time_t finish) {
  char when[64] = "";
  // ctime_r needs a buffer of at least 26 bytes and ends its text with a line end, which the next
  // lines remove.
  ctime_r(&finish, when);
  std::string finishText = when;
  if (!finishText.empty() && finishText.back() == '\n') finishText.pop_back();

  double rest = remainingSeconds;
  // Example: 93784.5 s gives 1 day, 2 h, 3 min and 4 s, printed as "01:02:03:04s".
  const auto days = static_cast<long long>(rest / 86400);
  rest -= static_cast<double>(days) * 86400;
  const auto hours = static_cast<long long>(rest / 3600);
  rest -= static_cast<double>(hours) * 3600;
  const auto minutes = static_cast<long long>(rest / 60);
  rest -= static_cast<double>(minutes) * 60;
  const auto seconds = static_cast<long long>(rest);

  std::string text = look::estimateColour;
  if (days > 0) text += twoDigits(days) + ":";
  if (hours > 0) text += twoDigits(hours) + ":";
  if (minutes > 0) text += twoDigits(minutes) + ":";
  text += twoDigits(seconds) + "s # " + finishText + look::reset;
  return text;
}

void CProgress::print() {
  // Elapsed time is measured in whole seconds through time(); the clock reading serves only to
  // compute the finish time.
  const std::time_t startTime = std::time(nullptr);
  const auto startClock = std::chrono::system_clock::now();
  std::string estimate;
  // A count already complete when the thread starts goes straight to the final line.
  if (pos() < 100) {
    // The first estimate can come at the tenth tick; period grows by 10 after each estimate.
    std::uint64_t period = 10;  // ticks between two estimates of the total time
    double totalMs = 0;
    for (std::uint64_t tick = 0; active; ++tick) {
      const float percent = pos();
      std::cout << tickLine(percent, tick, estimate);
      const std::uint64_t n = tick + 1;
      if (n % period == 0 && percent > 0) {
        const double elapsed = std::difftime(std::time(nullptr), startTime);
        // Total time extrapolated from the share done; example: 20 s at 25 % gives 80000 ms.
        totalMs = elapsed * 1000 * 100 / percent;
        period += 10;
      }
      // period > 10 only once a total exists; until then the estimate text stays empty.
      if (n % 4 == 0 && period > 10) {
        const auto total = std::chrono::milliseconds(static_cast<long long>(totalMs));
        const std::time_t finish = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(startClock + total));
        // Example: floor((1 − 0.25) × 80000) × 0.001 = 60 s left.
        const double remaining = std::floor((1 - percent * 0.01) * totalMs) * 0.001;
        estimate = estimateText(remaining, finish);
      }
      std::cout << estimate << std::flush;
      {
        std::unique_lock<std::mutex> lock(wakeMutex);
        // Sleeps one tick period, but returns at once when stop() clears `active`.
        wake.wait_for(lock, tickPeriod, [] { return !active.load(); });
      }
      // A complete count ends the loop even without stop().
      if (pos() >= 100) break;
    }
  }
  // Drawn once, whether the loop ended by stop(), by a complete count or never ran.
  std::cout << finalLine(pos(), estimate) << std::flush;
}
