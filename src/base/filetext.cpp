// File-format helpers every writer and reader shares: the header date, number
// texts, little-endian binary fields and the checked close.
#include "base/filetext.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>

namespace filetext {

std::string headerDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64];  // asctime needs 26; a five-digit year would need more
  asctime_r(&local, date);
  return date;
}

std::string shortestText(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string generalText(double v, int precision) {
  std::ostringstream s;
  s << std::setprecision(precision) << v;
  return s.str();
}

namespace {

void encode(std::uint64_t v, char (&b)[8]) {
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

std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool closeChecked(std::ofstream& out) {
  if (auto* atomic = dynamic_cast<AtomicFile*>(&out)) return atomic->commit();
  out.close();
  return !out.fail();
}

namespace {

// A name beside the target that no other writer uses: hidden, with this
// process's id and a counter.
std::string temporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  temp.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                        std::to_string(counter++) + ".tmp");
  return temp.string();
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target, std::ios::openmode mode) { open(target, mode); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : std::ofstream(std::move(other)), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (is_open()) std::ofstream::close();
  if (!temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    temp_.clear();
  }
}

void AtomicFile::open(const std::string& target, std::ios::openmode mode) {
  namespace fs = std::filesystem;
  discard();
  target_ = target;
  std::error_code ec;
  fs::path place = target;
  // A link is followed, as an overwrite through it would; its file is replaced.
  if (fs::is_symlink(place, ec)) place = fs::weakly_canonical(place, ec);
  const fs::file_status st = fs::status(place, ec);
  if (fs::is_directory(st) || place.filename().empty()) {
    setstate(std::ios::failbit);
    return;
  }
  if (fs::exists(st) && !fs::is_regular_file(st)) {
    std::ofstream::open(target, mode | std::ios::out);
    return;
  }
  target_ = place.string();
  temp_ = temporaryName(place);
  std::ofstream::open(temp_, mode | std::ios::out | std::ios::trunc);
  if (!is_open()) {
    temp_.clear();
    return;
  }
  // The new file keeps the permissions of the one it replaces.
  if (fs::exists(st)) fs::permissions(temp_, st.permissions(), ec);
}

bool AtomicFile::commit() {
  if (!is_open()) {
    discard();
    return false;
  }
  std::ofstream::close();
  if (fail()) {
    discard();
    return false;
  }
  if (temp_.empty()) return true;
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) {
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace filetext
