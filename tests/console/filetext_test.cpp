// File-format helpers: the header date line, little-endian binary fields
// written and read back, and the close that reports a failed write.
#include "console/filetext.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// The asctime form made another way: "Mon Dec  4 09:05:01 2026\n".
std::string strftimeDate(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
  return text;
}

}  // namespace

TEST(FileText, HeaderDateIsTheLocalTimeInAsctimeForm) {
  const std::time_t before = std::time(nullptr);
  const std::string date = filetext::headerDate();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(date.size(), 25u);
  EXPECT_TRUE(date == strftimeDate(before) || date == strftimeDate(after)) << date;
}
