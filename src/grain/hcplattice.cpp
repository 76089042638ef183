// Close-packed layer stacks: the layer sequence (written, repeated from a
// pattern or drawn), stacking faults, the base plane and the stack of shifted
// planes with its optional second sublattice and hydrogen caps.
#include "grain/hcplattice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <random>
#include <string>

#include "grain/crandom.h"
#include "grain/csupersphere.h"
#include "grain/cubiclattices.h"
#include "grain/unitcell.h"
#include "script/cparseabc.h"

namespace NanoGrain {

namespace {

namespace text {
constexpr const char* unknownSequenceType = " unknown sequence type: ";
constexpr const char* faultsZero = "WARNING: number of faults is equal 0; operation ignored";
constexpr const char* faultsNegative = "WARNING: number of faults is less than 0; operation ignored";
constexpr const char* faultsTooBig = "WARNING: number of faults is too big";
constexpr const char* badFaultCount = " the number of stacking faults must be a whole number: ";
constexpr const char* badLayerCount = " the layer count of hcpfillup must be a whole number from 0 to 100000: ";
constexpr const char* tooManyLayers = " the stack would have more than 100000 layers";
constexpr const char* badUniformBounds = " a uniform layer count needs bounds 0 <= p1 <= p2 <= 100000: ";
constexpr const char* drawnCountOutOfRange = " the drawn layer count is not within 0 .. 100000: ";
constexpr const char* badHcpu = " hcpu must be a number: ";
constexpr const char* hydrogen = "H";
}  // namespace text

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;
// Distance of a hydrogen cap from the atom it terminates, Angstrom.
constexpr double kHydrogenBond = 1.1;
// A site exactly on the surface must not be lost to rounding of its position.
constexpr double kSurfaceTolerance = 1e-12;
// More in-plane sites than this on a half axis is no grain a computer can hold.
constexpr double kMaxSitesPerHalfAxis = 1e5;
// The same bound as for written sequences.
constexpr std::size_t kMaxLayers = CParseABC::kMaxLayers;

// The per-site candidate: base + shift, type 0, with the next id.
StAtom siteAtom(const StAtom& base, const StVector& shift) {
  return atomAt(base.x + shift.x, base.y + shift.y, base.z + shift.z, 0);
}

std::size_t layerCount(const std::string& text) {
  long long n = 0;
  if (!wholeNumber(text, n) || n < 0 || n > static_cast<long long>(kMaxLayers))
    throw GrainError{text::badLayerCount + text};
  return static_cast<std::size_t>(n);
}

std::string repeated(const std::string& unit, std::size_t times) {
  if (times > kMaxLayers / unit.size()) throw GrainError{text::tooManyLayers};
  std::string sequence;
  sequence.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) sequence += unit;
  return sequence;
}

}  // namespace

void pushAtomCSHex(std::vector<StAtom>& plane, const StAtom& atom, const double&) { plane.push_back(atom); }

void pushAtomCScircle(std::vector<StAtom>& plane, const StAtom& atom, const double& R2) {
  if (atom.r2 <= R2) plane.push_back(atom);
}

bool layerOffset(char letter, double& x, double& y) {
  switch (letter) {
    case 'A':
    case 'a':
      x = 0;
      y = 0;
      return true;
    case 'B':
    case 'b':
      x = kSqrt3 / 6;
      y = 0.5;
      return true;
    case 'C':
    case 'c':
      x = kSqrt3 / 3;
      y = 0;
      return true;
    default: return false;
  }
}

char faultLetter(char before, char after) {
  switch (before) {
    case 'a': return after == 'b' ? 'c' : 'b';
    case 'b': return after == 'c' ? 'a' : 'c';
    case 'c': return after == 'a' ? 'b' : 'a';
    default: return 0;
  }
}

void StNanoGrain::hcp() {
  const double lpValue = getLP();
  const double R = getRadius(lpValue);
  hcpAtomDistance = lpValue / kSqrt2;
  hcpLayerDistance = lpValue / kSqrt3;
  hcpRadius = R;
  hcpRadius2 = R * R;
  if (!(R / hcpAtomDistance <= kMaxSitesPerHalfAxis)) throw grainTooLarge(R, lpValue);

  auto words = split(hcpabc, " ");
  if (words.size() == 4) buildRandomABC(words);
  if (hcpabc.empty()) {
    if (fillupPattern.empty()) throw ST_EMPTY_HCP;
    buildHcpABC();
  } else if (!fillupPattern.empty()) {
    buildHcpABC();
  }
  // Checked before anything is built, so a bad letter never leaves half a grain.
  for (const char letter : hcpabc) {
    double x, y;
    if (!layerOffset(letter, x, y)) throw GrainError{text::unknownSequenceType + std::string(1, letter)};
  }
  if (faultMode != 0) insertFaults();

  if (!geometryParams.empty()) {
    auto made = makeSuperSphere(geometry, geometryParams, 0.75 * R);
    delete shape;
    shape = made.release();
    layerSite = &StNanoGrain::buildHcpSuperSphere;
  } else if (geometry == "cylinder") {
    layerSite = &StNanoGrain::buildHcpCylinder;
    hcpHeight = static_cast<double>(hcpabc.size()) * hcpLayerDistance;
  } else {
    layerSite = &StNanoGrain::buildHcpSphere;
  }
  if (hcpcs == "rhomb") buildHcpBaseRhm();
  else buildHcpBaseHex();
  buildHcpLayers();
}

void StNanoGrain::buildHcpABC() {
  std::size_t n = 0;
  if (geometry == "cylinder") {
    if (fillupCount.empty()) throw ST_HCP_CYLINDER;
    n = layerCount(fillupCount);
  } else if (geometry == "sphere") {
    n = fillupCount.empty() ? static_cast<std::size_t>(std::ceil(2 * hcpRadius / hcpLayerDistance))
                            : layerCount(fillupCount);
    if (n > kMaxLayers) throw GrainError{text::tooManyLayers};
  } else {
    throw ST_HCP_GEOMETRY;
  }
  hcpabc.assign(n, ' ');
  for (std::size_t j = 0; j < n; ++j) hcpabc[j] = fillupPattern[j % fillupPattern.size()];
}

namespace {
void setPlaneVectors(StVector (&w)[4], double a) {
  w[0] = {0, a, 0};
  w[1] = {a * kSqrt3 / 2, -a / 2, 0};
  w[2] = {a * kSqrt3 / 2, a / 2, 0};
}
}  // namespace

void StNanoGrain::buildHcpBaseHex() {
  const double a = hcpAtomDistance;
  setPlaneVectors(hcpPlaneVectors, a);
  basePlane.clear();
  ++StAtom::idIterator;
  const bool circle = hcpcs == "circle";
  long l = static_cast<long>(std::ceil(hcpRadius / a));
  double cut = hcpRadius;
  if (circle) {
    // A cylinder is the disc itself. In a sphere or a supersphere the shape
    // test decides, so the disc must hold every base atom whose B or C site
    // (up to a/sqrt(3) away) can lie within the shape. Every supersphere
    // keeps |x| <= R a and |y| <= R b (its size and divisors). The hexagon
    // must cover the whole disc.
    if (layerSite == &StNanoGrain::buildHcpSuperSphere && shape)
      cut = std::max(cut, kSqrt2 * shape->R * std::max(shape->a, shape->b));
    if (layerSite != &StNanoGrain::buildHcpCylinder) cut += a / kSqrt3;
    if (!(cut / a <= kMaxSitesPerHalfAxis)) throw grainTooLarge(cut, a * kSqrt2);
    l = std::max(l, static_cast<long>(std::ceil(cut / (a * kSqrt3 / 2))) - 1);
  }
  const double cut2 = cut * cut * (1 + kSurfaceTolerance);
  auto push = circle ? pushAtomCScircle : pushAtomCSHex;
  basePlane.reserve(static_cast<std::size_t>(3 * (l + 2) * (l + 2)));
  // A site j w3 + m w1 from its integer indices.
  auto site = [a](long j, long m) {
    StAtom s;
    s.x = static_cast<double>(j) * (a * kSqrt3 / 2);
    s.y = (static_cast<double>(j) / 2 + static_cast<double>(m)) * a;
    s.r2 = s.x * s.x + s.y * s.y;
    return s;
  };
  for (long i = -(l + 1); i <= l + 1; ++i) push(basePlane, site(0, i), cut2);
  for (long j = 1; j <= l + 1; ++j) {
    for (long k = 0; k <= 2 * l + 2 - j; ++k) {
      push(basePlane, site(j, k - l - 1), cut2);
      push(basePlane, site(-j, l + 1 - k), cut2);
    }
  }
}

void StNanoGrain::buildHcpBaseRhm() {
  const double a = hcpAtomDistance;
  setPlaneVectors(hcpPlaneVectors, a);
  basePlane.clear();
  ++StAtom::idIterator;
  const long n = static_cast<long>(std::ceil(hcpRadius / a));
  basePlane.reserve(static_cast<std::size_t>((2 * n + 2) * (2 * n + 2)));
  for (long e = -(n + 1); e <= n; ++e) {
    for (long i = -(n + 1); i <= n; ++i) {
      // e w1 + i w2 from the integer indices.
      StAtom s;
      s.x = static_cast<double>(i) * (a * kSqrt3 / 2);
      s.y = (static_cast<double>(e) - static_cast<double>(i) / 2) * a;
      s.r2 = s.x * s.x + s.y * s.y;
      basePlane.push_back(s);
    }
  }
}

void StNanoGrain::buildHcpLayers() {
  const double a = hcpAtomDistance, d = hcpLayerDistance;
  hcpPlaneVectors[3] = {0, 0, d};
  const std::size_t L = hcpabc.size();
  const bool sublattice = atomTypes.size() == 2 || hcpsl;
  double e = 0;
  if (sublattice && !finiteNumber(hcpu, e)) throw GrainError{text::badHcpu + hcpu};
  e *= d;

  // A sphere keeps about the ball's volume over the volume per site (a^2 d
  // sqrt3/2), widened by one layer all round; other shapes may keep every site.
  double sites = static_cast<double>(basePlane.size()) * static_cast<double>(L);
  if (layerSite == &StNanoGrain::buildHcpSphere) {
    const double ball = 4.0 / 3.0 * 3.141592653589793 * std::pow(hcpRadius + a + d, 3);
    sites = std::min(sites, ball / (a * a * d * kSqrt3 / 2));
  }
  atoms.reserve(atoms.size() + static_cast<std::size_t>(sites) * (sublattice ? 2 : 1));
  const long g0 = -static_cast<long>(L / 2);
  std::size_t C0 = 0, CB = 0;
  for (std::size_t i = 0; i < L; ++i) {
    const long g = g0 + static_cast<long>(i);
    double ox = 0, oy = 0;
    layerOffset(hcpabc[i], ox, oy);
    const StVector shift{ox * a, oy * a, static_cast<double>(g) * d};
    for (const auto& base : basePlane) (this->*layerSite)(base, shift);
    if (i == 0) C0 = atoms.size();
    if (i + 2 == L) CB = atoms.size();
  }

  if (sublattice) {
    const std::size_t t = atomTypes.size() == 1 ? 0 : 1;
    const std::size_t N = atoms.size();
    if (hcpsurfA == 1 || hcpsurfA == 2) {
      for (std::size_t i = 0; i < N; ++i) atoms.push_back(atomAt(atoms[i].x, atoms[i].y, atoms[i].z + e, t));
      if (hcpsurfA == 2) {
        atomTypes.push_back({text::hydrogen, ""});
        const std::size_t h = atomTypes.size() - 1;
        atoms.reserve(atoms.size() + C0 + (N - CB));
        for (std::size_t i = 0; i < C0; ++i)
          atoms.push_back(atomAt(atoms[i].x, atoms[i].y, atoms[i].z - kHydrogenBond, h));
        for (std::size_t i = N + CB; i < 2 * N; ++i)
          atoms.push_back(atomAt(atoms[i].x, atoms[i].y, atoms[i].z + kHydrogenBond, h));
      }
    } else {
      for (std::size_t i = 0; i < CB; ++i) atoms.push_back(atomAt(atoms[i].x, atoms[i].y, atoms[i].z + e, t));
      atoms.erase(atoms.begin(), atoms.begin() + static_cast<std::ptrdiff_t>(C0));
    }
  }
  atoms.shrink_to_fit();
  basePlane.clear();
}

void StNanoGrain::buildHcpCylinder(const StAtom& base, const StVector& shift) {
  atoms.push_back(siteAtom(base, shift));
}

void StNanoGrain::buildHcpSphere(const StAtom& base, const StVector& shift) {
  StAtom a = siteAtom(base, shift);
  if (a.r2 <= hcpRadius2 * (1 + kSurfaceTolerance)) atoms.push_back(std::move(a));
}

void StNanoGrain::buildHcpSuperSphere(const StAtom& base, const StVector& shift) {
  StAtom a = siteAtom(base, shift);
  if (shape->isValid(a.x, a.y, a.z)) atoms.push_back(std::move(a));
}

void StNanoGrain::buildRandomABC(std::vector<std::string>& words) {
  const float p1 = std::stof(words[1]);
  const float p2 = std::stof(words[2]);
  std::minstd_rand0 engine(Crandom::nextSeed());
  double count = 0;
  if (words[0] == "uniform") {
    const double lo = std::trunc(p1), hi = std::trunc(p2);
    if (!(0 <= lo && lo <= hi && hi <= static_cast<double>(kMaxLayers)))
      throw GrainError{text::badUniformBounds + words[1] + " " + words[2]};
    std::uniform_int_distribution<long> draw(static_cast<long>(lo), static_cast<long>(hi));
    count = static_cast<double>(draw(engine));
  } else {
    std::normal_distribution<float> standard(0.0f, 1.0f);
    const float z = standard(engine);
    count = words[0] == "normal" ? std::round(static_cast<double>(p1 + p2 * z))
                                 : std::round(std::exp(static_cast<double>(p1 + p2 * z)));
    // A negative or enormous draw is no layer count; a silent wrap to a huge
    // unsigned count would exhaust memory.
    if (!(count >= 0 && count <= static_cast<double>(kMaxLayers)))
      throw GrainError{text::drawnCountOutOfRange + std::to_string(count) + " from " + words[0] + " " + words[1] + " " +
                       words[2]};
  }
  const auto c = static_cast<std::size_t>(count);

  const std::string& mode = words[3];
  hcpabc.clear();
  if (mode == "random") {
    std::uniform_int_distribution<int> first(0, 2), step(1, 2);
    int k = first(engine);
    hcpabc += static_cast<char>('a' + k);
    for (std::size_t i = 1; i < c; ++i) {
      k = (k + step(engine)) % 3;
      hcpabc += static_cast<char>('a' + k);
    }
  } else if (mode == "abc" || mode == "ab" || mode == "abac" || mode == "abcacb") {
    // Each mode repeats its own unit c times: fcc, hcp, double hcp, and the
    // six-layer polytype.
    std::string unit = mode;
    for (auto& letter : unit) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    hcpabc = repeated(unit, c);
  }
}

void StNanoGrain::insertFaults() {
  long long n = 0;
  if (!wholeNumber(faultCount, n)) throw GrainError{text::badFaultCount + faultCount};
  if (n == 0) {
    std::cerr << text::faultsZero << std::endl;
    return;
  }
  if (n < 0) {
    std::cerr << text::faultsNegative << std::endl;
    return;
  }
  const auto faults = static_cast<std::size_t>(n);
  // The stack is shortened by one letter per fault and each fault inserts
  // one again, so the layer count stays. Segments of two letters or fewer
  // leave no room for a fault: then the sequence stays as it was, unfaulted,
  // rather than losing the letters it was shortened by.
  const std::size_t kept = faults <= hcpabc.size() ? hcpabc.size() - faults : hcpabc.size();
  const std::size_t S = kept / faults;
  if (S <= 2) {
    std::cerr << text::faultsTooBig << std::endl;
    return;
  }
  hcpabc.resize(kept);
  faultPositions.reserve(faultPositions.size() + faults);
  std::minstd_rand0 engine(Crandom::nextSeed());
  // One fault in each of n segments of S letters; every insertion lengthens
  // the sequence by one, so the next segment starts S + 1 letters on.
  std::size_t u = 0;
  for (std::size_t f = 0; f < faults; ++f) {
    std::size_t pos;
    if (faultMode == 1) {
      std::uniform_int_distribution<std::size_t> draw(u, u + S - 2);
      pos = draw(engine);
    } else {
      // Custom faults stand in the middle of their segments, so a stack
      // with a given number of faults is the same on every run.
      pos = u + (S - 2) / 2;
    }
    faultPositions.push_back(pos + 1);
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    const char inserted = faultLetter(lower(hcpabc[pos]), lower(hcpabc[pos + 1]));
    hcpabc.insert(pos + 1, 1, inserted);
    u += S + 1;
  }
}

}  // namespace NanoGrain
