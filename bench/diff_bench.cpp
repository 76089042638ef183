// Debye-sum benchmark: sinc terms per second of the kernels, on one thread and
// on all threads, for one histogram (one atom type) and for three (two types);
// then the time of the per-point functions (the Q grid's sine, polarisation's
// cosine, the damping's and form factors' exponentials), portable and library.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "diffraction/debyesums.h"
#include "diffraction/portablemath.h"

namespace {

struct Histogram {
  std::vector<double> r, h;
};

// A dense histogram of nBins bins of width w, counts rising like r² as in a grain.
Histogram makeHistogram(std::size_t nBins, double w, double scale) {
  Histogram hist;
  for (std::size_t k = 0; k < nBins; ++k) {
    hist.r.push_back((static_cast<double>(k) + 0.5) * w);
    hist.h.push_back(scale * static_cast<double>((k * k) % 997 + 1));
  }
  return hist;
}

// Terms per second of one call over nq points; the best of three calls, since
// the machine may be busy with other work for part of the time.
double run(const std::vector<Histogram>& hists, std::size_t nq, bool fast, int threads, double& checksum) {
  std::vector<debye::BinList> lists;
  for (const Histogram& h : hists) lists.push_back({h.r.data(), h.h.data(), h.r.size()});
  std::vector<double> q(nq), out(nq * lists.size());
  for (std::size_t i = 0; i < nq; ++i) q[i] = 0.01 + 12.0 * static_cast<double>(i) / static_cast<double>(nq);
  omp_set_num_threads(threads);
  double best = 1e300;
  for (int repeat = 0; repeat < 3; ++repeat) {
    auto t0 = std::chrono::steady_clock::now();
    debye::sincSums(lists.data(), lists.size(), q.data(), nq, fast, out.data());
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  checksum = 0;
  for (double v : out) checksum += v;
  double terms = 0;
  for (const debye::BinList& l : lists) terms += static_cast<double>(l.n) * static_cast<double>(nq);
  return terms / best;
}

// Keeps the sums of the timed calls, and so the calls, from being optimised away.
volatile double sink;

// Nanoseconds per call of f over arguments spread across [lo, hi); the best of three.
template <class F>
double nsPerCall(F f, double lo, double hi, double& checksum) {
  constexpr int calls = 4000000;
  const double step = (hi - lo) / calls;
  double best = 1e300;
  for (int repeat = 0; repeat < 3; ++repeat) {
    double sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) sum += f(lo + step * static_cast<double>(i));
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    checksum += sum;
  }
  return 1e9 * best / calls;
}

void perPointFunctions() {
  double check = 0;
  struct Fn {
    const char* name;
    double lo, hi;
    double (*portable)(double);
    double (*library)(double);
  };
  std::printf("\n%-28s %14s %14s\n", "per-point function", "portable ns", "library ns");
  const Fn fns[] = {{"sin theta, [0, pi/2)", 0.0, 1.5707, portableSin, [](double x) { return std::sin(x); }},
                    {"cos 2theta, [0, pi)", 0.0, 3.1415, portableCos, [](double x) { return std::cos(x); }},
                    {"exp, [-50, 0)", -50.0, 0.0, portableExp, [](double x) { return std::exp(x); }}};
  for (const Fn& f : fns)
    std::printf("%-28s %14.2f %14.2f\n", f.name, nsPerCall(f.portable, f.lo, f.hi, check),
                nsPerCall(f.library, f.lo, f.hi, check));
  std::printf(
      "(a point takes two sines, up to two cosines and one exponential plus four per atom type;\n"
      " its Debye sum takes as many terms as the histogram has bins, at the rates above)\n");
  sink = check;
}

}  // namespace

int main() {
  const int maxThreads = omp_get_num_procs();
  const std::size_t nBins = 20000, nq = 4000;
  std::vector<Histogram> one{makeHistogram(nBins, 0.03125, 1.0)};
  std::vector<Histogram> three{makeHistogram(nBins, 0.03125, 1.0), makeHistogram(nBins, 0.03125, 2.0),
                               makeHistogram(nBins, 0.03125, 0.5)};
  std::printf("bins %zu, points %zu, threads up to %d\n", nBins, nq, maxThreads);
  std::printf("(sincfast counts every term, also those it drops)\n");
  std::printf("%-28s %8s %16s %16s %10s\n", "case", "threads", "terms/s", "terms/s/core", "efficiency");
  struct Case {
    const char* name;
    const std::vector<Histogram>* hists;
    bool fast;
  };
  for (const Case& c : {Case{"one type, sinc", &one, false}, Case{"two types (3 partials), sinc", &three, false},
                        Case{"one type, sincfast", &one, true}}) {
    double check1 = 0, checkN = 0;
    run(*c.hists, nq / 8, c.fast, 1, check1);  // warm-up
    const double rate1 = run(*c.hists, nq, c.fast, 1, check1);
    std::printf("%-28s %8d %16.4g %16.4g %10s\n", c.name, 1, rate1, rate1, "");
    for (int threads = 2; threads <= maxThreads; threads *= 2) {
      const double rateN = run(*c.hists, nq, c.fast, threads, checkN);
      std::printf("%-28s %8d %16.4g %16.4g %9.0f%%%s\n", c.name, threads, rateN, rateN / threads,
                  100.0 * rateN / (rate1 * threads), check1 == checkN ? "" : "  (sums differ!)");
    }
  }
  perPointFunctions();
  return 0;
}
