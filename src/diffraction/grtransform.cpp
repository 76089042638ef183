// Window functions and the windowed sine transform S(Q) -> G(r). Every copy
// of the sum, whatever vector width it is built for, adds the same terms in the
// same order with the same sine, so G(r) has the same bits on every processor.
// Never built with -ffast-math, which would reorder the sums, nor with
// contraction into fused multiply-adds.
#include "diffraction/grtransform.h"

#include <cmath>
#include <numbers>

#include "diffraction/debyesums.h"
#include "diffraction/portablemath.h"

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

// The terms j = 1 .. m-1 are the Debye kernel's sine sum over the arrays
// shifted by one, so both transforms share one set of processor copies.
double grSinePoint(const double* q, const double* work, std::size_t m, double r) {
  return m > 1 ? debye::sineSum(q + 1, work + 1, m - 1, r) : 0.0;
}

void grSineTransform(const double* q, const double* work, std::size_t m, const double* r, std::size_t n, double* g,
                     const std::function<void()>& pointDone) {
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
