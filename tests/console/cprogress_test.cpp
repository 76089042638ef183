// Progress display: the drawn line at given percentages, the estimate text,
// and a display advanced by many threads at once.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console/cprogress.h"

namespace {

// Appends `s` to itself `n` times; zero or a negative `n` gives an empty string. It builds the
// runs of shaded cells in the expected bars.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The blanking field: the display width (48 for the title " PDH ") plus the estimate.
std::string blank(int width) { return "\r" + std::string(static_cast<std::size_t>(width - 1), ' ') + "\r"; }

// The exact bytes expected before the spinner and title, compared as they stand.
const std::string head = "\033[1;4240;315m";
const std::string barStart = "\033[0m \033[30m";
const std::string red = "\033[48;5;1m", yellow = "\033[48;5;3m", green = "\033[48;5;2m";

// CProgress::title is static and shared by every test, so each test sets its own and the
// destructor puts back the one held in `saved`. The member initializer runs before the constructor
// body, so `saved` holds the title from before the test.
struct TitleGuard {
  std::string saved = CProgress::title;
  explicit TitleGuard(const std::string& t) { CProgress::title = t; }
  ~TitleGuard() { CProgress::title = saved; }
};

}  // namespace

TEST(CProgress, DrawsSpinnerPercentageAndBar) {
  TitleGuard title(" PDH ");
  struct Case {
    float percent;
    std::uint64_t tick;
    std::string spinnerAndText, colour, cells;
  };
  // Every bar but the full one has 26 cells: 13 blanks, the arrow and 12 shaded at 50%. 24.9% and
  // 25.0% draw the same cells but differ in colour, so together they pin the red-to-yellow
  // threshold; 75.0% is the first green. Even ticks show ◎ and odd ticks ◉.
  const Case cases[] = {
      {50.0f, 0, "\u25ce PDH  50.0%", yellow, std::string(13, ' ') + "\u25ba" + repeat("\u2591", 12)},
      {0.0f, 1, "\u25c9 PDH   0.0%", red, "\u25ba" + repeat("\u2591", 25)},
      {100.0f, 2, "\u25ce PDH 100.0%", green, std::string(25, ' ')},
      {24.9f, 3, "\u25c9 PDH  24.9%", red, std::string(7, ' ') + "\u25ba" + repeat("\u2591", 18)},
      {25.0f, 4, "\u25ce PDH  25.0%", yellow, std::string(7, ' ') + "\u25ba" + repeat("\u2591", 18)},
      {75.0f, 5, "\u25c9 PDH  75.0%", green, std::string(19, ' ') + "\u25ba" + repeat("\u2591", 6)},
      {99.9f, 6, "\u25ce PDH  99.9%", green, std::string(25, ' ') + "\u25ba"},
  };
  for (const auto& c : cases) {
    const std::string expected = blank(48) + head + c.spinnerAndText + barStart + c.colour + "\u255f" + c.cells +
                                 "\u2562" + "\033[0m ";
    // With an empty estimate the blanking field is just the display width, 48.
    EXPECT_EQ(CProgress::tickLine(c.percent, c.tick, ""), expected) << c.percent;
  }
  // The blanking field also covers the estimate shown on the previous tick.
  EXPECT_EQ(CProgress::tickLine(50.0f, 0, std::string(10, 'e')).substr(0, 59), blank(58));
}

TEST(CProgress, FinalLineAndEstimate) {
  TitleGuard title(" PDH ");
  // 100.4% is shown as 100.0%, and the 3-character estimate widens the field to 48 + 3 = 51. A
  // final line has the X mark and no bar.
  EXPECT_EQ(CProgress::finalLine(100.0f, ""), blank(48) + "X PDH 100.0%\033[0m");
  EXPECT_EQ(CProgress::finalLine(100.4f, "abc"), blank(51) + "X PDH 100.0%\033[0m");
  EXPECT_EQ(CProgress::finalLine(37.5f, ""), blank(48) + "X PDH  37.5%\033[0m");

  const std::time_t when = 0;
  char text[64];
  ctime_r(&when, text);
  // ctime text without its trailing newline. It is the same for every case, so the finish shown is
  // `when` itself, not `when` plus the seconds.
  const std::string finish = std::string(text).substr(0, 24);
  struct Case {
    double seconds;
    std::string shown;
  };
  // 5.9 s shows "05", so the fraction is dropped rather than rounded. 90061 s is 1 day, 1 h, 1 min
  // and 1 s, so it shows four fields.
  const Case cases[] = {
      {3605.0, "01:05"}, {5.9, "05"}, {90061.0, "01:01:01:01"}, {600.0, "10:00"}, {0.0, "00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CProgress::estimateText(c.seconds, when), "  \033[38;5;14m" + c.shown + "s # " + finish + "\033[0m")
        << c.seconds;
}

TEST(CProgress, ConcurrentStepsAreNeverLost) {
  TitleGuard title(" PDH ");
  const int threads = 8, perThread = 50000;
  // The display thread writes to standard output; capturing it lets the test check the last line
  // drawn.
  testing::internal::CaptureStdout();
  {
    CProgress progress;
    progress.start(threads * perThread);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&progress] {
        for (int i = 0; i < perThread; ++i) ++progress;
      });
    for (auto& w : workers) w.join();
    // 8 × 50000 = 400000 steps all arrive, so reaching exactly 100% shows that no concurrent
    // increment was lost.
    EXPECT_EQ(CProgress::pos(), 100.0f);
    progress.stop();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string last = "X PDH 100.0%\033[0m";
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST(CProgress, StopBeforeTheEndShowsThePercentageReached) {
  TitleGuard title(" PDH ");
  testing::internal::CaptureStdout();
  CProgress progress;
  progress.start(4);
  // next() and prefix ++ each advance one step: 2 of 4 is 50.0%.
  progress.next();
  ++progress;
  progress.stop();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string last = "X PDH  50.0%\033[0m";
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);

  // From the first display on, reals on standard output have one decimal.
  testing::internal::CaptureStdout();
  std::cout << 2.0 << std::flush;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2.0");
  // Puts back the default real formatting and precision 6, so later tests see normal output.
  std::cout.unsetf(std::ios::floatfield);
  std::cout.precision(6);
}

TEST(CProgress, ZeroStepsDrawNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CProgress progress;
  progress.start(0);
  progress.stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: number of steps must be greater than 0");
  // start(0) only reports the error and starts no display thread, so stop has nothing to join.
  EXPECT_FALSE(progress.displayThread.joinable());
}
