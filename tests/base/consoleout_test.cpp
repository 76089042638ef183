// The buffer under the run's standard output, where the black-box runs do
// not reach: a terminal gets each line as it ends, as from the C library's
// standard output, and a non-blocking pipe that fills up is waited on, not
// taken for a failed output.
#include "base/consoleout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(60);

// Reads from `fd` until what came holds `text`, the descriptor ends, or the
// bound has passed; what came.
std::string readUntil(int fd, const std::string& text) {
  std::string got;
  const auto end = Clock::now() + kBound;
  while (got.find(text) == std::string::npos && Clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(ConsoleBuffer, ATerminalGetsEachLineAsItEnds) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  const char* name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
  const int terminal = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (terminal < 0) {
    ::close(master);
    GTEST_SKIP() << "the pseudo-terminal cannot be opened: " << std::strerror(errno);
  }
  {
    consoleout::DescriptorBuffer buffer(terminal);
    std::ostream out(&buffer);
    out << "first line\nsecond";
    EXPECT_NE(readUntil(master, "first line").find("first line"), std::string::npos) << "no line without a flush";
    out << std::flush;
    EXPECT_NE(readUntil(master, "second").find("second"), std::string::npos);
    EXPECT_EQ(buffer.error(), 0) << std::strerror(buffer.error());
  }
  ::close(terminal);
  ::close(master);
}

TEST(ConsoleBuffer, ANonBlockingPipeThatFillsUpIsWaitedOn) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0) << std::strerror(errno);
  const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0) << std::strerror(errno);
  std::string text;
  for (int line = 0; text.size() < 4 * static_cast<std::size_t>(capacity); ++line)
    text += "line " + std::to_string(line) + "\n";

  std::atomic<bool> written{false};
  std::string got;
  std::thread reader([&] {
    // Nothing is read until the pipe is full, so that the writes meet it full
    // (or the writer gave up: the fault this test is for).
    const auto end = Clock::now() + kBound;
    int held = 0;
    while (!written && Clock::now() < end && (::ioctl(ends[0], FIONREAD, &held) != 0 || held < capacity))
      std::this_thread::yield();
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  });
  {
    consoleout::DescriptorBuffer buffer(ends[1]);
    std::ostream out(&buffer);
    out << text << std::flush;
    EXPECT_EQ(buffer.error(), 0) << std::strerror(buffer.error());
  }
  written = true;
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(got == text) << got.size() << " of " << text.size() << " bytes came";
}

}  // namespace
