// One-line progress display: a spinner, a title, the percentage and a bar,
// redrawn by a thread of its own while computing threads count their steps.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CProgress {
 public:
  std::thread displayThread;
  float stepPercent = 1.0f;

  static std::atomic<std::uint64_t> stepsDone;  // steps advanced since start
  static std::atomic<std::uint64_t> stepsTotal; // steps announced by start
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
  void print();
};
