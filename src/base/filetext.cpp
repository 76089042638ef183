// File-format helpers every writer and reader shares: the header date, number
// texts, little-endian binary fields and the checked close.
#include "base/filetext.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>

namespace filetext {

std::string headerDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant forms fill the caller's own buffers, not the C library's shared static ones.
  localtime_r(&now, &local);
  char date[64];  // asctime needs 26; a five-digit year would need more
  asctime_r(&local, date);
  return date;
}

std::string shortestText(double v) {
  char buf[64];
  // With no format or precision, to_chars gives the shortest round-trip form, e.g. 0.1 gives
  // "0.1". Any double fits easily in 64 characters.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string generalText(double v, int precision) {
  std::ostringstream s;
  // Default float format, so precision counts significant digits: 1234567.0 at 6 gives
  // "1.23457e+06".
  s << std::setprecision(precision) << v;
  return s.str();
}

namespace {

void encode(std::uint64_t v, char (&b)[8]) {
  // Byte k holds bits 8k to 8k+7, e.g. 0x0102 gives 02 01 followed by six zero bytes.
  for (int k = 0; k < 8; ++k) b[k] = static_cast<char>((v >> (8 * k)) & 0xFFu);
}

}  // namespace

void putU64(std::string& out, std::uint64_t v) {
  char b[8];
  encode(v, b);
  out.append(b, 8);
}

void putF64(std::string& out, double v) { putU64(out, std::bit_cast<std::uint64_t>(v)); }

void putU64(std::ostream& out, std::uint64_t v) {
  char b[8];
  encode(v, b);
  out.write(b, 8);
}

void putF64(std::ostream& out, double v) { putU64(out, std::bit_cast<std::uint64_t>(v)); }

std::uint64_t getU64(const unsigned char* bytes) {
  std::uint64_t v = 0;
  // Built from the last byte down, so bytes[0] ends up least significant.
  for (int k = 7; k >= 0; --k) v = (v << 8) | bytes[k];
  return v;
}

double getF64(const unsigned char* bytes) { return std::bit_cast<double>(getU64(bytes)); }

bool readU64(std::istream& in, std::uint64_t& v) {
  unsigned char b[8];
  if (!in.read(reinterpret_cast<char*>(b), 8)) return false;
  v = getU64(b);
  return true;
}

bool readF64(std::istream& in, double& v) {
  std::uint64_t bits = 0;
  if (!readU64(in, bits)) return false;
  v = std::bit_cast<double>(bits);
  return true;
}

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
}

void skipByteOrderMark(std::istream& in) {
  const auto start = in.tellg();
  char head[3] = {};
  // A stream that ends within three bytes, or starts otherwise, has its failure cleared and its
  // position restored.
  if (in.read(head, 3) && std::memcmp(head, kByteOrderMark, 3) == 0) return;
  in.clear();
  in.seekg(start);
}

void skipByteOrderMark(std::string& text) {
  // A text shorter than three bytes compares unequal, so it stays as it is.
  if (text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);
}

std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool closeChecked(std::ofstream& out) {
  out.close();
  // The failure flag also keeps a failed write from earlier, not only a failed flush at close.
  return !out.fail();
}

}  // namespace filetext
