// Debye-sum kernels: sums of count·sin(Q r)/(Q r) over the non-empty bins of a
// histogram, for many Q at once, in parallel over Q and free of console and files.
#pragma once
#include <cstddef>
#include <vector>

namespace debye {

// Beyond this argument the fast sum drops its terms: |sin x / x| < 1/(318π) ≈ 0.001.
constexpr double fastSincCut = 318.0 * 3.14159265358979323846;

// sin x / x, and 1 at x = 0.
double sinc(const double& x);
// 0 when x > fastSincCut, else sinc(x).
double sincfast(const double& x);

// The non-empty bins of one histogram: distances (ascending) and pair counts.
struct BinList {
  const double* r = nullptr;
  const double* h = nullptr;
  std::size_t n = 0;
};

// Σ_k h[k]·sinc(q·r[k]) over n bins, with sinc(0) = 1, formed as
// Σ_k (h[k]/r[k])·sin(q·r[k]) / q plus the counts at r = 0 (Σ h at q = 0).
// Term k is added to partial sum k mod kSumLanes and the partial sums are
// combined in a fixed tree: the order depends on n only, not on the processor,
// its vector width or the thread count of the caller.
constexpr std::size_t kSumLanes = 8;
double sincSum(const double* r, const double* h, std::size_t n, double q);
// As sincSum, dropping every term whose argument q·r[k] exceeds fastSincCut;
// needs r in ascending order.
double sincSumFast(const double* r, const double* h, std::size_t n, double q);

// out[i·nLists + p] = sum over list p at q[i], for every point i < nq and list
// p < nLists. The points are shared among the OpenMP threads in force; each
// point is summed by one thread, so the result does not depend on their number.
// pointDone, when given, is called once per finished point from the thread
// that summed it.
void sincSums(const BinList* lists, std::size_t nLists, const double* q, std::size_t nq, bool fast, double* out,
              void (*pointDone)() = nullptr);

// Σ_k w[k]·sin(q·r[k]) over n terms, by the widest copy below: term k goes to
// partial sum k mod kSumLanes, combined in a fixed tree. The G(r) transform
// sums with it too.
double sineSum(const double* r, const double* w, std::size_t n, double q);

// The copies of the inner sum Σ_k w[k]·sin(q·r[k]) built for each vector width
// that the processor runs (the plain one always); the sums above call the
// widest. They agree bit for bit.
struct SumCopy {
  const char* name;
  double (*sum)(const double* r, const double* w, std::size_t n, double q);
};
std::vector<SumCopy> sineSumCopies();

}  // namespace debye
