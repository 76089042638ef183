// Window functions and the windowed sine transform S(Q) -> G(r). Every copy
// of the sum, whatever vector width it is built for, adds the same terms in the
// same order with the same sine, so G(r) has the same bits on every processor.
// Never built with -ffast-math, which would reorder the sums, nor with
// contraction into fused multiply-adds.
#include "diffraction/grtransform.h"

#include <cmath>
#include <numbers>

#include "diffraction/portablemath.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define GR_X86_COPIES 1
#else
#define GR_X86_COPIES 0
#endif

double CWindowLorch::operator()(const double& q) const {
  const double x = d * q;
  return x == 0.0 ? 1.0 : portableSin(x) / x;
}

// A pattern that ends at Q = 0 has nothing to damp; d = 0 keeps the window at 1
// instead of turning every value into sin(inf)/inf.
void CWindowLorch::setPrm(const double& qmax) { d = qmax > 0.0 ? std::numbers::pi / qmax : 0.0; }

void grWeights(const double* q, const double* s, std::size_t m, const CWindowFunction& window, double* work) {
  constexpr double inv2pi = 0.15915494309189535;
  if (m == 0) return;
  work[0] = 0.0;
  for (std::size_t j = 1; j < m; ++j)
    work[j] = (s[j] + s[j - 1] - 2.0) * (q[j] + q[j - 1]) * (q[j] - q[j - 1]) * window(q[j]) * inv2pi;
}

namespace {

// Term j (from 1) goes to partial sum (j - 1) mod kGrSumLanes; the partial sums
// are combined in one fixed tree. The lane count is fixed, not the vector
// width, so a copy for 8, 4 or 2 doubles per register (or none) adds exactly
// the same numbers.
__attribute__((always_inline)) inline double laneSum(const double* q, const double* work, std::size_t m, double r) {
  double lane[kGrSumLanes] = {};
  const std::size_t n = m > 1 ? m - 1 : 0;
  q += 1;
  work += 1;
  std::size_t k = 0;
  for (; k + kGrSumLanes <= n; k += kGrSumLanes) {
#pragma omp simd
    for (std::size_t l = 0; l < kGrSumLanes; ++l) lane[l] += work[k + l] * portableSin(r * q[k + l]);
  }
  for (std::size_t l = 0; k + l < n; ++l) lane[l] += work[k + l] * portableSin(r * q[k + l]);
  return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}
static_assert(kGrSumLanes == 8, "laneSum combines eight partial sums");

double pointPlain(const double* q, const double* work, std::size_t m, double r) { return laneSum(q, work, m, r); }

#if GR_X86_COPIES
__attribute__((target("avx2"))) double pointAvx2(const double* q, const double* work, std::size_t m, double r) {
  return laneSum(q, work, m, r);
}
__attribute__((target("avx512f"))) double pointAvx512(const double* q, const double* work, std::size_t m, double r) {
  return laneSum(q, work, m, r);
}
#endif

using PointFn = double (*)(const double*, const double*, std::size_t, double);

// The widest copy the processor runs, chosen once.
PointFn pickPoint() {
#if GR_X86_COPIES
  // Static initialisers may run before the runtime's own processor detection.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return pointAvx512;
  if (__builtin_cpu_supports("avx2")) return pointAvx2;
#endif
  return pointPlain;
}
const PointFn widestPoint = pickPoint();

}  // namespace

std::vector<GrPointCopy> grSinePointCopies() {
  std::vector<GrPointCopy> copies{{"plain", pointPlain}};
#if GR_X86_COPIES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) copies.push_back({"avx2", pointAvx2});
  if (__builtin_cpu_supports("avx512f")) copies.push_back({"avx512f", pointAvx512});
#endif
  return copies;
}

double grSinePoint(const double* q, const double* work, std::size_t m, double r) { return widestPoint(q, work, m, r); }

void grSineTransform(const double* q, const double* work, std::size_t m, const double* r, std::size_t n,
                     double* g, const std::function<void()>& pointDone) {
  const auto count = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(dynamic, 16)
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    g[i] = grSinePoint(q, work, m, r[i]);
    if (pointDone) pointDone();
  }
}

bool grNormalize(double* g, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += std::fabs(g[i]);
  if (!(std::isfinite(sum) && sum > 0.0)) return false;
  const double scale = 1.0 / sum;
  for (std::size_t i = 0; i < n; ++i) g[i] *= scale;
  return true;
}
