// One-line progress display: a spinner, a title, the percentage and a bar,
// redrawn by a thread of its own while computing threads count their steps.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

class CProgress {
 public:
  std::thread displayThread;
  float stepPercent = 1.0f;  // percentage one step adds, for information

  // Steps are counted as integers so that concurrent steps are never lost and a
  // finished computation shows exactly 100.
  static std::atomic<std::uint64_t> stepsDone;   // steps advanced since start
  static std::atomic<std::uint64_t> stepsTotal;  // steps announced by start
  static std::atomic<bool> active;
  static std::uint64_t stripeWidth;
  static std::string title;
  static std::string linehead;

  CProgress() = default;
  CProgress(CProgress&& other) noexcept;
  CProgress& operator=(CProgress&& other) noexcept;
  ~CProgress();

  void start(unsigned long n);
  CProgress& operator++();
  CProgress operator++(int) = delete;  // a display is not copied; use ++p or next()
  void next();
  void stop();

  // Percentage done, 0 .. 100.
  static float pos();
  // The display thread's loop: draws a tick every 250 ms until the count is
  // complete or stop() is called, then the final line.
  void print();

  // One tick of the display (tick counts from 0) with the given estimate text.
  static std::string tickLine(float percent, std::uint64_t tick, const std::string& estimate);
  // The line left on the console when the display ends.
  static std::string finalLine(float percent, const std::string& estimate);
  // Remaining time and expected finish: "  " cyan, [dd:][hh:][mm:]ss "s # " finish time.
  static std::string estimateText(double remainingSeconds, std::time_t finish);
};
