// Debye-sum kernels. Every copy of the sum, whatever vector width it is built
// for, adds the same terms in the same order with the same sine, so a pattern
// has the same bits on every processor. Never built with -ffast-math, which
// would reorder the sums, nor with contraction into fused multiply-adds.
#include "diffraction/debyesums.h"

#include <algorithm>

#include "diffraction/portablemath.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define DEBYE_X86_COPIES 1
#else
#define DEBYE_X86_COPIES 0
#endif

namespace debye {

namespace {

// Term k goes to partial sum k mod kSumLanes; the partial sums are combined in
// one fixed tree. The lane count is fixed, not the vector width, so a copy for
// 8, 4 or 2 doubles per register (or none) adds exactly the same numbers.
__attribute__((always_inline)) inline double laneSum(const double* r, const double* w, std::size_t n, double q) {
  double lane[kSumLanes] = {};
  std::size_t k = 0;
  for (; k + kSumLanes <= n; k += kSumLanes) {
#pragma omp simd
    for (std::size_t l = 0; l < kSumLanes; ++l) lane[l] += w[k + l] * portableSin(q * r[k + l]);
  }
  for (std::size_t l = 0; k + l < n; ++l) lane[l] += w[k + l] * portableSin(q * r[k + l]);
  return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}
static_assert(kSumLanes == 8, "laneSum combines eight partial sums");

double sumPlain(const double* r, const double* w, std::size_t n, double q) { return laneSum(r, w, n, q); }

#if DEBYE_X86_COPIES
__attribute__((target("avx2"))) double sumAvx2(const double* r, const double* w, std::size_t n, double q) {
  return laneSum(r, w, n, q);
}
__attribute__((target("avx512f"))) double sumAvx512(const double* r, const double* w, std::size_t n, double q) {
  return laneSum(r, w, n, q);
}
#endif

using SumFn = double (*)(const double*, const double*, std::size_t, double);

// The widest copy the processor runs, chosen once.
SumFn pickSum() {
#if DEBYE_X86_COPIES
  // Static initialisers may run before the runtime's own processor detection.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return sumAvx512;
  if (__builtin_cpu_supports("avx2")) return sumAvx2;
#endif
  return sumPlain;
}
const SumFn widestSineSum = pickSum();

// One histogram made ready for many q: Σ h·sin(qr)/(qr) = Σ (h/r)·sin(qr) / q,
// so the division happens once per bin instead of once per bin and point.
// Bins at r = 0 (sinc 1 at every q) are summed apart; at q = 0 every sinc is 1.
struct Weighted {
  std::vector<double> w;  // h/r, and 0 where r = 0
  double atZeroR = 0.0;   // Σ h over the bins at r = 0, in bin order
  double atZeroQ = 0.0;   // Σ h over all bins, in lane order
};

Weighted weigh(const double* r, const double* h, std::size_t n) {
  Weighted b;
  b.w.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (r[k] == 0.0) {
      b.w[k] = 0.0;
      b.atZeroR += h[k];
    } else {
      b.w[k] = h[k] / r[k];
    }
  }
  // sin(0·x) is 0, so the lane sum with q = 0 cannot give Σ h; add it in the
  // same lane order from the counts directly.
  double lane[kSumLanes] = {};
  for (std::size_t k = 0; k < n; ++k) lane[k % kSumLanes] += h[k];
  b.atZeroQ = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
  return b;
}

// The sum over the first n bins (all of them when q = 0).
double weightedSum(const double* r, const Weighted& b, std::size_t n, double q) {
  if (q == 0.0) return b.atZeroQ;
  return widestSineSum(r, b.w.data(), n, q) / q + b.atZeroR;
}

// The bins that sincfast keeps: r ascends, so for q > 0 they form a prefix; the
// predicate is the product the sum forms, so the cut falls exactly at
// q·r > fastSincCut. For q <= 0 and r >= 0 no argument exceeds the cut.
std::size_t keptByFastSinc(const double* r, std::size_t n, double q) {
  if (!(q > 0.0)) return n;
  return static_cast<std::size_t>(std::partition_point(r, r + n, [q](double rk) { return q * rk <= fastSincCut; }) - r);
}

}  // namespace

std::vector<SumCopy> sineSumCopies() {
  std::vector<SumCopy> copies{{"plain", sumPlain}};
#if DEBYE_X86_COPIES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) copies.push_back({"avx2", sumAvx2});
  if (__builtin_cpu_supports("avx512f")) copies.push_back({"avx512f", sumAvx512});
#endif
  return copies;
}

double sineSum(const double* r, const double* w, std::size_t n, double q) { return widestSineSum(r, w, n, q); }

double sinc(const double& x) { return x == 0.0 ? 1.0 : portableSin(x) / x; }
double sincfast(const double& x) { return x > fastSincCut ? 0.0 : sinc(x); }

double sincSum(const double* r, const double* h, std::size_t n, double q) {
  return weightedSum(r, weigh(r, h, n), n, q);
}

double sincSumFast(const double* r, const double* h, std::size_t n, double q) {
  return weightedSum(r, weigh(r, h, n), keptByFastSinc(r, n, q), q);
}

void sincSums(const BinList* lists, std::size_t nLists, const double* q, std::size_t nq, bool fast, double* out,
              void (*pointDone)()) {
  std::vector<Weighted> weighted;
  weighted.reserve(nLists);
  for (std::size_t p = 0; p < nLists; ++p) weighted.push_back(weigh(lists[p].r, lists[p].h, lists[p].n));
  const long points = static_cast<long>(nq);
#pragma omp parallel for schedule(dynamic, 16)
  for (long i = 0; i < points; ++i) {
    for (std::size_t p = 0; p < nLists; ++p) {
      const BinList& l = lists[p];
      const std::size_t n = fast ? keptByFastSinc(l.r, l.n, q[i]) : l.n;
      out[static_cast<std::size_t>(i) * nLists + p] = weightedSum(l.r, weighted[p], n, q[i]);
    }
    if (pointDone) pointDone();
  }
}

}  // namespace debye
