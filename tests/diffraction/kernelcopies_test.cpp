// The per-width copies of the Debye sum and of the G(r) sum: every copy this
// processor runs gives the same bits as the plain one, and the plain one gives
// the bits recorded here, so a pattern or G(r) is the same on every machine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "diffraction/debyesums.h"
#include "diffraction/grtransform.h"
#include "diffraction/portablemath.h"
#include "support/runner.h"

namespace {

// Lengths around the lane count and beyond, so every tail length occurs.
const std::size_t lengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 100, 1001, 4099};

// Ascending distances from 0 (a zero distance included) with uneven counts.
struct Bins {
  std::vector<double> r, h;
  explicit Bins(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      r.push_back(0.0371 * static_cast<double>(k) * (1.0 + 1e-3 * static_cast<double>(k % 7)));
      h.push_back(static_cast<double>((k * 7919) % 1013 + 1) * (k % 3 == 0 ? 0.5 : 1.0));
    }
  }
};

const double qs[] = {0.0, 1e-9, 0.37, 3.0, 12.5, 77.7, -2.25};

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// FNV-1a over the bits of every value: one number that changes with any bit.
struct BitHash {
  std::uint64_t h = 1469598103934665603ull;
  void add(double v) {
    std::uint64_t b = bits(v);
    for (int i = 0; i < 8; ++i, b >>= 8) addByte(b & 0xff);
  }
  void addByte(std::uint64_t byte) { h = (h ^ byte) * 1099511628211ull; }
};

TEST(KernelCopies, DebyeSineSumCopiesAgreeBitForBit) {
  const auto copies = debye::sineSumCopies();
  ASSERT_FALSE(copies.empty());
  ASSERT_STREQ(copies.front().name, "plain");
  for (std::size_t n : lengths) {
    const Bins b(n);
    for (double q : qs) {
      const double plain = copies.front().sum(b.r.data(), b.h.data(), n, q);
      for (const auto& c : copies)
        EXPECT_EQ(bits(c.sum(b.r.data(), b.h.data(), n, q)), bits(plain)) << c.name << " n " << n << " q " << q;
    }
  }
}

// G(r) sums through the Debye kernel's copies over the arrays shifted by one.
TEST(KernelCopies, GrSumCopiesAgreeBitForBit) {
  const auto copies = debye::sineSumCopies();
  ASSERT_FALSE(copies.empty());
  ASSERT_STREQ(copies.front().name, "plain");
  for (std::size_t m : lengths) {
    std::vector<double> q(m), work(m);
    for (std::size_t j = 0; j < m; ++j) {
      q[j] = 0.013 * static_cast<double>(j);
      work[j] = std::cos(0.3 * static_cast<double>(j)) * (1.0 + static_cast<double>(j % 5));
    }
    for (double r : {0.0, 0.125, 2.5, 49.875, 333.3}) {
      const double g = grSinePoint(q.data(), work.data(), m, r);
      if (m < 2) {
        EXPECT_EQ(bits(g), bits(0.0)) << "m " << m;
        continue;
      }
      for (const auto& c : copies)
        EXPECT_EQ(bits(c.sum(q.data() + 1, work.data() + 1, m - 1, r)), bits(g)) << c.name << " m " << m << " r " << r;
    }
  }
}

// The sine is plain arithmetic, so its bits are fixed; it stays within a few
// units in the last place of the library's sine over the range the sums use.
TEST(KernelCopies, PortableSineIsCloseToTheLibrarySine) {
  for (double x = -1000.0; x < 1000.0; x += 0.0137) {
    const double ref = std::sin(x);
    EXPECT_LE(std::fabs(portableSin(x) - ref), 4.0 * std::fabs(std::nextafter(ref, 2.0) - ref) + 1e-300) << x;
  }
  EXPECT_EQ(bits(portableSin(0.0)), bits(0.0));
  EXPECT_EQ(portableSin(1e-300), 1e-300);
}

// Bits recorded on one machine; any other processor, vector width or compiler
// that honours IEEE arithmetic without contraction gives the same.
TEST(KernelCopies, SumsGiveTheRecordedBits) {
  BitHash debyeHash, grHash;
  const Bins b(1001);
  for (double q : qs) debyeHash.add(debye::sincSum(b.r.data(), b.h.data(), b.r.size(), q));
  for (double r : {0.0, 0.125, 2.5, 49.875, 333.3}) grHash.add(grSinePoint(b.r.data(), b.h.data(), b.r.size(), r));
  EXPECT_EQ(debyeHash.h, 15131767016224532393u);
  EXPECT_EQ(grHash.h, 17848973273548170104u);
}

// A small grain's X-ray pattern, with polarisation and a Debye-Waller factor,
// and its G(r), computed by the program and saved in the binary formats that
// hold every bit: the files are the same for one and four threads and give the
// bytes recorded here. The Q grid, form factors, polarisation and damping
// use the portable functions, so no library function of this machine enters.
TEST(KernelCopies, PatternAndGrFilesGiveTheRecordedBits) {
  setenv("VUREVAZA", gstest::sourcePath("data").c_str(), 1);
  const std::string grain =
      "7\nver.01\nCu 0 0 0\nCu 1.805 1.805 0\nCu 1.805 0 1.805\nCu 0 1.805 1.805\n"
      "O 0.9 0.9 0.9\nO 2.7 2.7 0.9\nCu 3.61 0.02 0\n";
  std::uint64_t hashes[2][2] = {};
  const char* threads[2] = {"1", "4"};
  for (int t = 0; t < 2; ++t) {
    const std::string th = threads[t];
    const std::string diff = "diff\n radiation xray\n lambda 0.7093\n range 1 0.25 150\n polarization yes\n dw 0.4\n";
    const std::string script = "grain\n open g.xyz\nend\npdh\n bin 0.01\nend\n" + diff + " threads " + th +
                               "\n save p.diffb\nend\ngr\n range 0.5 0.05 8\n wf lorch\n threads " + th +
                               "\n save g.grb\nend\n";
    const auto run = gstest::runScript(script, {}, {{"g.xyz", grain}});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int f = 0; f < 2; ++f) {
      BitHash h;
      const std::string bytes = gstest::readFile(run.dir / (f == 0 ? "p.diffb" : "g.grb"));
      ASSERT_GT(bytes.size(), 1000u);
      for (unsigned char c : bytes) h.addByte(c);
      hashes[t][f] = h.h;
    }
  }
  EXPECT_EQ(hashes[1][0], hashes[0][0]);
  EXPECT_EQ(hashes[1][1], hashes[0][1]);
  EXPECT_EQ(hashes[0][0], 9639662229138829464u);
  EXPECT_EQ(hashes[0][1], 10672580207864374768u);
}

}  // namespace
