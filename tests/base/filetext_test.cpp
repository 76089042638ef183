// File-format helpers: the header date line, number texts, little-endian binary
// fields written and read back, and the close that reports a failed write.
#include "base/filetext.h"

#include <gtest/gtest.h>

#include <bit>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Little-endian bytes written out by hand, independent of the encoder under test.
std::string u64(std::uint64_t v) {
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[k] = static_cast<char>(v >> (8 * k));
  return s;
}
std::string f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }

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

TEST(FileText, NumberTexts) {
  struct Case {
    double v;
    std::string shortest, general6, general18;
  };
  const std::vector<Case> cases = {
      {0.125, "0.125", "0.125", "0.125"},
      {0.1, "0.1", "0.1", "0.100000000000000006"},
      {1e-9, "1e-09", "1e-09", "1.00000000000000006e-09"},
      {1234567.0, "1234567", "1.23457e+06", "1234567"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {kInf, "inf", "inf", "inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filetext::shortestText(c.v), c.shortest) << c.shortest;
    EXPECT_EQ(filetext::generalText(c.v), c.general6) << c.shortest;
    EXPECT_EQ(filetext::generalText(c.v, 18), c.general18) << c.shortest;
  }
  EXPECT_EQ(std::stod(filetext::shortestText(1.0 / 3)), 1.0 / 3);
}

TEST(FileText, LittleEndianIntegersAndIeeeDoubles) {
  EXPECT_EQ(u64(2), std::string("\x02\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(f64(0.5), std::string("\0\0\0\0\0\0\xe0\x3f", 8));
  for (std::uint64_t v : {0ull, 1ull, 0x0102030405060708ull, ~0ull}) {
    std::string s;
    filetext::putU64(s, v);
    EXPECT_EQ(s, u64(v));
    EXPECT_EQ(filetext::getU64(reinterpret_cast<const unsigned char*>(s.data())), v);
  }
  for (double v : {0.0, -0.0, 0.03125, 1e-310, kInf, 3.141592653589793}) {
    std::string s;
    filetext::putF64(s, v);
    EXPECT_EQ(s, f64(v));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(filetext::getF64(reinterpret_cast<const unsigned char*>(s.data()))),
              std::bit_cast<std::uint64_t>(v));
  }
}

// The stream writers give the same bytes, and the readers take them back in
// order and stop at a file that ends inside a field.
TEST(FileText, StreamFieldsRoundTripAndStopAtAShortFile) {
  std::ostringstream out;
  filetext::putU64(out, 0x0102030405060708ull);
  filetext::putF64(out, -0.0);
  filetext::putF64(out, 1e-310);
  EXPECT_EQ(out.str(), u64(0x0102030405060708ull) + f64(-0.0) + f64(1e-310));

  std::istringstream in(out.str() + "1234567");
  std::uint64_t n = 0;
  double a = 1, b = 0, c = 42;
  ASSERT_TRUE(filetext::readU64(in, n));
  ASSERT_TRUE(filetext::readF64(in, a));
  ASSERT_TRUE(filetext::readF64(in, b));
  EXPECT_EQ(n, 0x0102030405060708ull);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(b, 1e-310);
  EXPECT_FALSE(filetext::readF64(in, c));  // 7 bytes left
  EXPECT_EQ(c, 42);
  std::istringstream empty;
  EXPECT_FALSE(filetext::readU64(empty, n));
  EXPECT_EQ(n, 0x0102030405060708ull);
}

// A write that the device refuses shows at the close, not as a saved file.
TEST(FileText, CheckedCloseReportsAFailedWrite) {
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full.is_open());
  full << std::string(1 << 16, 'x');
  EXPECT_FALSE(filetext::closeChecked(full));

  std::ofstream sink("/dev/null");
  sink << "data\n";
  EXPECT_TRUE(filetext::closeChecked(sink));
}

TEST(FileText, FileNameIsTheLastComponentOfThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"p.diff", "p.diff"}, {"run.dat/p.diff", "p.diff"}, {"/a/b/g.gr", "g.gr"}, {"run.dat/", ""}, {"", ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(filetext::fileName(path), name) << path;
}
