// Window functions and the windowed sine transform that turns S(Q) into G(r):
// small functions over plain arrays, free of parsing, console output and files.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

// A window that damps S(Q) towards the end of the pattern to soften the
// ripples that the cut-off at Qmax puts into G(r).
class CWindowFunction {
 public:
  virtual double operator()(const double& q) const = 0;
  // Adapts the window to the largest Q of the data.
  virtual void setPrm(const double& qmax) = 0;
  virtual ~CWindowFunction() = default;
};

// sin(dQ)/(dQ) with d = pi/Qmax: 1 at Q = 0, 0 at Qmax.
class CWindowLorch : public CWindowFunction {
 public:
  double d = 0;
  double operator()(const double& q) const override;
  void setPrm(const double& qmax) override;
};

// No damping: 1 everywhere.
class CWindowBoxCar : public CWindowFunction {
 public:
  double operator()(const double&) const override { return 1.0; }
  void setPrm(const double&) override {}
};

// Weights of the transform, one per Q interval:
// work[0] = 0, work[j] = (S_j + S_{j-1} - 2)(Q_j + Q_{j-1})(Q_j - Q_{j-1}) w(Q_j) / (2 pi),
// so that G(r) = sum_j work[j] sin(r Q_j) is (2/pi) * integral of Q [S(Q) - 1] w(Q) sin(Qr) dQ.
void grWeights(const double* q, const double* s, std::size_t m, const CWindowFunction& window, double* work);

// G at one r: sum over j = 1 .. m-1 of work[j] sin(r q[j]), by the Debye
// kernel's sine sum (debye::sineSum): term j is added to partial sum
// (j - 1) mod 8 and the partial sums are combined in a fixed tree, so the order
// depends on m only, not on the processor or its vector width.
double grSinePoint(const double* q, const double* work, std::size_t m, double r);

// G at every r[i], i < n, the points shared out among the OpenMP threads of the
// current team size. Each point is summed by one thread in a fixed order, so g
// does not depend on the thread count. `pointDone`, when set, is called once per
// finished point from the computing threads and must be safe to call concurrently.
void grSineTransform(const double* q, const double* work, std::size_t m, const double* r, std::size_t n, double* g,
                     const std::function<void()>& pointDone = {});

// Scales g so that its absolute values sum to 1. Returns false and leaves g
// unchanged when that sum is 0 or not a finite number.
bool grNormalize(double* g, std::size_t n);
