// Window functions and the windowed sine transform S(Q) -> G(r). Built with
// -fno-math-errno so that the sine loop uses the vector math library; never with
// -ffast-math, which would reorder the sums.
#include "diffraction/grtransform.h"

#include <cmath>
#include <numbers>

// glibc declares its vector sine only under -ffast-math; this declaration lets
// the simd loop call it with exact IEEE arithmetic everywhere else.
extern "C" __attribute__((simd("notinbranch"))) double sin(double) noexcept;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// One copy per vector width; the widest the processor has is chosen at load time.
#define GS_GR_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define GS_GR_VECTOR_CLONES
#endif

double CWindowLorch::operator()(const double& q) const {
  const double x = d * q;
  return x == 0.0 ? 1.0 : std::sin(x) / x;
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

// The simd reduction keeps one partial sum per vector lane and adds the lanes
// in a fixed order, so the result depends on the inputs only.
GS_GR_VECTOR_CLONES double grSinePoint(const double* q, const double* work, std::size_t m, double r) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (std::size_t j = 1; j < m; ++j) sum += work[j] * ::sin(r * q[j]);
  return sum;
}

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
