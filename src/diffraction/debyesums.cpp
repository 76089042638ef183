// Debye-sum kernels. Built with -fno-math-errno so that the sine loops use the
// vector math library; never with -ffast-math, which would reorder the sums.
#include "diffraction/debyesums.h"

#include <algorithm>
#include <cmath>

// glibc declares its vector sine only under -ffast-math; this declaration lets
// the simd loops call it with exact IEEE arithmetic everywhere else.
extern "C" __attribute__((simd("notinbranch"))) double sin(double) noexcept;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// One copy per vector width; the widest the processor has is chosen at load time.
#define GS_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define GS_VECTOR_CLONES
#endif

namespace debye {

namespace {

// The vector loop has no branch: a zero argument makes 0/0 and the sum NaN,
// which sincSum catches and redoes term by term.
GS_VECTOR_CLONES double sumNoZero(const double* r, const double* h, std::size_t n, double q) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (std::size_t k = 0; k < n; ++k) {
    const double x = q * r[k];
    sum += h[k] * (::sin(x) / x);
  }
  return sum;
}

}  // namespace

double sinc(const double& x) { return x == 0.0 ? 1.0 : ::sin(x) / x; }
double sincfast(const double& x) { return x > fastSincCut ? 0.0 : sinc(x); }

double sincSum(const double* r, const double* h, std::size_t n, double q) {
  double sum = sumNoZero(r, h, n, q);
  if (std::isnan(sum)) {
    sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) sum += h[k] * sinc(q * r[k]);
  }
  return sum;
}

double sincSumFast(const double* r, const double* h, std::size_t n, double q) {
  // r ascends, so for q > 0 the kept terms form a prefix; the predicate is the
  // product the sum forms, so the cut falls exactly at q·r > fastSincCut.
  // For q <= 0 and r >= 0 no argument exceeds the cut.
  const double* end = r + n;
  if (q > 0.0) end = std::partition_point(r, r + n, [q](double rk) { return q * rk <= fastSincCut; });
  return sincSum(r, h, static_cast<std::size_t>(end - r), q);
}

void sincSums(const BinList* lists, std::size_t nLists, const double* q, std::size_t nq, bool fast,
              double* out, void (*pointDone)()) {
  const long points = static_cast<long>(nq);
#pragma omp parallel for schedule(dynamic, 16)
  for (long i = 0; i < points; ++i) {
    for (std::size_t p = 0; p < nLists; ++p) {
      const BinList& l = lists[p];
      out[static_cast<std::size_t>(i) * nLists + p] =
          fast ? sincSumFast(l.r, l.h, l.n, q[i]) : sincSum(l.r, l.h, l.n, q[i]);
    }
    if (pointDone) pointDone();
  }
}

}  // namespace debye
