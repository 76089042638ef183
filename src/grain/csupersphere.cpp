// Supersphere shapes, the bounding box of an atom list, and the centring and
// supersphere cut of the grain.
#include "grain/csupersphere.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "grain/cubiclattices.h"
#include "script/blockframe.h"

namespace {

// Shape names and the messages of the supersphere cut.
namespace text {
constexpr const char* cubicName = "cubic structure";
constexpr const char* octName = "octahedral structure";
constexpr const char* dodName = "dodecahedral structure";
constexpr const char* badCubicParams =
    " supersphere cubic takes the exponent p alone or p and three divisors a b c, got: ";
constexpr const char* badOctParams = " supersphere oct takes the exponent p alone, got: ";
constexpr const char* badDodParams = " supersphere dod takes the exponent p alone, got: ";
constexpr const char* badPolyParams = " supersphere poly takes six values p q1 q2 a b c, got: ";
constexpr const char* noExponent = " supersphere needs its exponent p, got no shape parameters";
constexpr const char* notPositive = " supersphere parameters must be positive numbers, got: ";
}  // namespace text

// std::to_string prints six decimals, so cubic with R = 10 and p = 2 reads "cubic structure
// (R,p)=(10.000000,2.000000)".
std::string plainDescription(const std::string& name, double R, double p) {
  return name + " (R,p)=(" + std::to_string(R) + "," + std::to_string(p) + ")";
}

std::string scaledDescription(const std::string& name, double R, double p, double a, double b, double c) {
  return name + " (R,p,a,b,c)=(" + std::to_string(R) + "," + std::to_string(p) + "," + std::to_string(a) + "," +
         std::to_string(b) + "," + std::to_string(c) + ")";
}

// The absolute value comes first because std::pow of a negative base with a non-integer exponent
// gives NaN, and every shape takes p as any positive real.
double powAbs(double t, double p) { return std::pow(std::fabs(t), p); }

}  // namespace

// ---- shapes -------------------------------------------------------------------

CSuperSphere::CSuperSphere(std::string name, double p, double R)
    : Rp(std::pow(R, p)), description(plainDescription(name, R, p)), name(std::move(name)), p(p), R(R) {}

CSuperSphere::CSuperSphere(std::string name, double p, double R, double a, double b, double c)
    : Rp(std::pow(R, p)),
      description(scaledDescription(name, R, p, a, b, c)),
      name(std::move(name)),
      p(p),
      R(R),
      a(a),
      b(b),
      c(c) {}

double cubicSum(double X, double Y, double Z, double p) { return powAbs(X, p) + powAbs(Y, p) + powAbs(Z, p); }

// Four plane sums, so a point on an axis counts in every term: (1, 0, 0) with p = 2 gives 1 + 1 +
// 1 + 1 = 4.
double octahedralSum(double X, double Y, double Z, double p) {
  return powAbs(X + Y + Z, p) + powAbs(-X + Y + Z, p) + powAbs(X - Y + Z, p) + powAbs(X + Y - Z, p);
}

// Six pair sums, one for each sign combination of two coordinates; (1, 0, 0) with p = 2 gives 1 +
// 1 + 0 + 0 + 1 + 1 = 4.
double dodecahedralSum(double X, double Y, double Z, double p) {
  return powAbs(X + Y, p) + powAbs(X - Y, p) + powAbs(Y + Z, p) + powAbs(Y - Z, p) + powAbs(X + Z, p) +
         powAbs(X - Z, p);
}

// With the default divisors a = b = c = 1 and p = 2 this is the ball x² + y² + z² ≤ R²; larger p
// flattens it towards a cube.
bool CCubic::isValid(const double& x, const double& y, const double& z) {
  return cubicSum(x / a, y / b, z / c, p) <= Rp;
}

bool COctahedral::isValid(const double& x, const double& y, const double& z) {
  return octahedralSum(x / a, y / b, z / c, p) <= Rp;
}

bool CDodecahedral::isValid(const double& x, const double& y, const double& z) {
  return dodecahedralSum(x / a, y / b, z / c, p) <= Rp;
}

CPolyhedral::CPolyhedral(double p, double R, double q1, double q2)
    : CSuperSphere("polyhedral structure", p, R), q1(q1), q2(q2) {
  addWeights();
}

CPolyhedral::CPolyhedral(double p, double R, double q1, double q2, double a, double b, double c)
    : CSuperSphere("polyhedral structure", p, R, a, b, c), q1(q1), q2(q2) {
  addWeights();
}

// Both constructors call this after the base is built, so p is already set; the weights are
// computed once here instead of on every isValid call.
void CPolyhedral::addWeights() {
  invQ1p = 1 / std::pow(q1, p);
  invQ2p = 1 / std::pow(q2, p);
  description += ", (a,b)=(" + std::to_string(q1) + "," + std::to_string(q2) + ")";
}

// Each point is scaled once and shared by all three sums; the octahedral and dodecahedral sums
// shrink as q1 and q2 grow.
bool CPolyhedral::isValid(const double& x, const double& y, const double& z) {
  const double X = x / a, Y = y / b, Z = z / c;
  return cubicSum(X, Y, Z, p) + invQ1p * octahedralSum(X, Y, Z, p) + invQ2p * dodecahedralSum(X, Y, Z, p) <= Rp;
}

namespace NanoGrain {

// ---- bounding box -------------------------------------------------------------

void StMinMax::searchForMinMax(const std::vector<StAtom>& atoms) {
  // Starting at ±infinity lets the first atom set both bounds of each axis.
  const double inf = std::numeric_limits<double>::infinity();
  xmin = ymin = zmin = inf;
  xmax = ymax = zmax = -inf;
  for (const auto& a : atoms) {
    xmin = std::min(xmin, a.x);
    xmax = std::max(xmax, a.x);
    ymin = std::min(ymin, a.y);
    ymax = std::max(ymax, a.y);
    zmin = std::min(zmin, a.z);
    zmax = std::max(zmax, a.z);
  }
}

double StMinMax::getMaxAbs() const { return std::max({xmax, ymax, zmax}); }
double StMinMax::getMinAbs() const { return std::min({xmin, ymin, zmin}); }
double StMinMax::getMinPos() const { return std::min({xmax, ymax, zmax}); }

// ---- centring -----------------------------------------------------------------

StVector meanPosition(const std::vector<StAtom>& atoms) {
  const std::size_t n = atoms.size();
  // An empty list returns early, so the count below is never zero.
  if (n == 0) return {};
  // Partial sums over fixed blocks, added in block order afterwards: the
  // rounding, and with it the grain, is the same for every thread count.
  constexpr std::size_t blockSize = 4096;
  // This is a ceiling division: 10000 atoms give 3 blocks of 4096, 4096 and 1808.
  const std::size_t blocks = (n + blockSize - 1) / blockSize;
  std::vector<StVector> partial(blocks);
#pragma omp parallel for schedule(static)
  // Each iteration writes only its own partial[k], so the threads share no sums.
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t end = std::min(n, (k + 1) * blockSize);
    StVector s;
    for (std::size_t i = k * blockSize; i < end; ++i) {
      s.x += atoms[i].x;
      s.y += atoms[i].y;
      s.z += atoms[i].z;
    }
    partial[k] = s;
  }
  // This serial pass adds the block sums in index order, which fixes the rounding.
  StVector sum;
  for (const auto& s : partial) {
    sum.x += s.x;
    sum.y += s.y;
    sum.z += s.z;
  }
  const double count = static_cast<double>(n);
  return {sum.x / count, sum.y / count, sum.z / count};
}

void StNanoGrain::grainCentering() {
  // std::stoi throws on text that is not a number. A count of zero or less leaves the current
  // thread team as it is.
  const int count = std::stoi(threads);
  if (count > 0) Script::setThreadTeam(count);
  // The thread team is set even when there are no atoms to centre.
  if (atoms.empty()) return;
  const StVector mean = meanPosition(atoms);
  const std::size_t n = atoms.size();
#pragma omp parallel for schedule(static)
  for (std::size_t i = 0; i < n; ++i) {
    StAtom& a = atoms[i];
    a.x -= mean.x;
    a.y -= mean.y;
    a.z -= mean.z;
    // r2 is recomputed because the shift moves every atom's distance from the origin.
    a.r2 = a.x * a.x + a.y * a.y + a.z * a.z;
  }
}

// ---- supersphere cut ----------------------------------------------------------

namespace {

[[noreturn]] void shapeError(const std::string& message) { throw GrainError{message}; }

double divisor(const std::string& word, const std::string& params) {
  // std::stod throws on text that is not a number. The test !(v > 0) also rejects NaN, which a
  // plain v <= 0 would let through.
  const double v = std::stod(word);
  if (!(v > 0) || !std::isfinite(v)) shapeError(text::notPositive + params);
  return v;
}

}  // namespace

std::unique_ptr<CSuperSphere> makeSuperSphere(const std::string& geometry, const std::string& params, double R) {
  const auto w = split(params, " ");
  if (w.empty()) shapeError(text::noExponent);
  // p, like q1 and q2, may be a rand(a,b) word drawn once here; the divisors a, b and c must be
  // plain numbers.
  const double p = shapePrmValue(w[0]);
  if (!(p > 0) || !std::isfinite(p)) shapeError(text::notPositive + params);
  if (geometry == "cubic") {
    if (w.size() == 1) return std::make_unique<CCubic>(text::cubicName, p, R);
    // Divisors come as the three words after p; one or two of them would leave
    // the stretch half specified.
    if (w.size() != 4) shapeError(text::badCubicParams + params);
    return std::make_unique<CCubic>(text::cubicName, p, R, divisor(w[1], params), divisor(w[2], params),
                                    divisor(w[3], params));
  }
  // The octahedral and dodecahedral shapes take p alone: further values would
  // otherwise be dropped without a word.
  if (geometry == "oct" || geometry == "dod") {
    if (w.size() != 1) shapeError((geometry == "oct" ? text::badOctParams : text::badDodParams) + params);
    if (geometry == "oct") return std::make_unique<COctahedral>(text::octName, p, R);
    return std::make_unique<CDodecahedral>(text::dodName, p, R);
  }
  // Any geometry word other than cubic, oct or dod reaches this point and is built as the
  // polyhedral shape.
  if (w.size() != 6) shapeError(text::badPolyParams + params);
  const double q1 = shapePrmValue(w[1]);
  const double q2 = shapePrmValue(w[2]);
  if (!(q1 > 0) || !(q2 > 0) || !std::isfinite(q1) || !std::isfinite(q2)) shapeError(text::notPositive + params);
  return std::make_unique<CPolyhedral>(p, R, q1, q2, divisor(w[3], params), divisor(w[4], params),
                                       divisor(w[5], params));
}

void StNanoGrain::buildSuperSphere() {
  grainCentering();
  StMinMax box;
  box.searchForMinMax(atoms);
  // The smallest positive extent of the centred grain, enlarged by 5 %.
  auto made = makeSuperSphere(geometry, geometryParams, 1.05 * box.getMinPos());
  // The new shape is made before the old one is deleted, so a parameter error thrown above leaves
  // the previous shape in place.
  delete shape;
  shape = made.release();
  // Points on the surface pass isValid, so they are kept; only atoms strictly outside the shape
  // are removed.
  std::erase_if(atoms, [this](const StAtom& a) { return !shape->isValid(a.x, a.y, a.z); });
}

}  // namespace NanoGrain
