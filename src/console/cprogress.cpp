// Progress display (placeholder drawing until the console lands).
#include "console/cprogress.h"

#include <iostream>

std::atomic<std::uint64_t> CProgress::stepsDone{0};
std::atomic<std::uint64_t> CProgress::stepsTotal{0};
std::atomic<bool> CProgress::active{false};
std::uint64_t CProgress::stripeWidth = 25;
std::string CProgress::title = " progress: ";
std::string CProgress::linehead = "\u25c9\u25ce";

CProgress::CProgress(CProgress&& other) noexcept : displayThread(std::move(other.displayThread)) {}
CProgress& CProgress::operator=(CProgress&& other) noexcept {
  stop();
  displayThread = std::move(other.displayThread);
  return *this;
}
CProgress::~CProgress() { stop(); }

void CProgress::start(unsigned long n) {
  if (n == 0) {
    std::cerr << "ERROR: number of steps must be greater than 0";
    return;
  }
  stepsDone = 0;
  stepsTotal = n;
  active = true;
  stepPercent = static_cast<float>(100.0 / static_cast<double>(n));
}
CProgress& CProgress::operator++() {
  stepsDone.fetch_add(1, std::memory_order_relaxed);
  return *this;
}
void CProgress::next() { ++*this; }
void CProgress::stop() {
  active = false;
  if (displayThread.joinable()) displayThread.join();
}
float CProgress::pos() {
  auto total = stepsTotal.load();
  if (total == 0) return 0.0f;
  double p = 100.0 * static_cast<double>(stepsDone.load()) / static_cast<double>(total);
  return static_cast<float>(p > 100.0 ? 100.0 : p);
}
void CProgress::print() {}
