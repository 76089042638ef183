// G(r) transform benchmark: sine terms per second of the transform, on one
// thread and on all threads, for a pattern of many Q points.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "diffraction/grtransform.h"

namespace {

// Terms per second of one transform of n r points; the best of three, since
// the machine may be busy with other work for part of the time.
double run(const std::vector<double>& q, const std::vector<double>& work, const std::vector<double>& r, int threads,
           double& checksum) {
  std::vector<double> g(r.size());
  omp_set_num_threads(threads);
  double best = 1e300;
  for (int repeat = 0; repeat < 3; ++repeat) {
    auto t0 = std::chrono::steady_clock::now();
    grSineTransform(q.data(), work.data(), q.size(), r.data(), r.size(), g.data());
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  checksum = 0;
  for (double v : g) checksum += v;
  return static_cast<double>(q.size() - 1) * static_cast<double>(r.size()) / best;
}

}  // namespace

int main() {
  const int maxThreads = omp_get_num_procs();
  const std::size_t m = 8000, n = 4000;
  // A pattern from Q = 0.05 to 20 with an S(Q) that oscillates around 1.
  std::vector<double> q(m), s(m), work(m), r(n);
  for (std::size_t j = 0; j < m; ++j) {
    q[j] = 0.05 + 20.0 * static_cast<double>(j) / static_cast<double>(m);
    s[j] = 1.0 + std::sin(3.0 * q[j]) / q[j];
  }
  CWindowLorch lorch;
  lorch.setPrm(q[m - 1]);
  grWeights(q.data(), s.data(), m, lorch, work.data());
  for (std::size_t i = 0; i < n; ++i) r[i] = 0.01 * static_cast<double>(i);
  std::printf("Q points %zu, r points %zu, threads up to %d\n", m, n, maxThreads);
  std::printf("%-10s %8s %16s %16s %10s\n", "case", "threads", "terms/s", "terms/s/core", "efficiency");
  double check1 = 0, checkN = 0;
  run(q, work, std::vector<double>(r.begin(), r.begin() + n / 8), 1, check1);  // warm-up
  const double rate1 = run(q, work, r, 1, check1);
  std::printf("%-10s %8d %16.4g %16.4g %10s\n", "G(r)", 1, rate1, rate1, "");
  for (int threads = 2; threads <= maxThreads; threads *= 2) {
    const double rateN = run(q, work, r, threads, checkN);
    std::printf("%-10s %8d %16.4g %16.4g %9.0f%%%s\n", "G(r)", threads, rateN, rateN / threads,
                100.0 * rateN / (rate1 * threads), check1 == checkN ? "" : "  (sums differ!)");
  }
  return 0;
}
