// Grain modifications applied at the end of a grain block: core-shell strain,
// vacancies, removal of weakly bonded atoms, rescaling, Gaussian displacement.
#include "grain/modifications.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <limits>
#include <new>
#include <random>
#include <sstream>

#include "grain/crandom.h"
#include "grain/nanograin.h"
#include "script/blockframe.h"

namespace NanoGrain {

namespace text {
// Printed before Status 15 ends the block.
constexpr const char* unrecognizedNames = "ERROR: unrecognized atom name(s)";
// Grain-block errors, each beginning with a blank like the status texts.
constexpr const char* shellFactor = " a core-shell strain must be above -100 percent: ";
constexpr const char* shellOrder =
    " core-shell outer radii must not decrease from shell to shell, and all shells belong in one csh block: ";
constexpr const char* voidsWords = " voids takes a probability, or two bounds of a uniform draw: ";
constexpr const char* voidsRange = " voids probabilities must lie in [0, 1], the bounds in increasing order: ";
constexpr const char* removeWords = " remove takes a neighbour count, a bond length and optionally a probability: ";
constexpr const char* removeCount = " remove needs a neighbour count that is a whole number not below 0: ";
constexpr const char* removeBond = " remove needs a bond length above 0: ";
constexpr const char* removeProbability = " remove needs a probability in percent, from 0 to 100: ";
constexpr const char* removeMemory = " not enough memory for the bond search of remove: ";
constexpr const char* threadCount = " threads must be a whole number above 0: ";
constexpr const char* rescaleWords = " rescale takes one factor or three: ";
constexpr const char* rescaleFactor = " rescale factors must be numbers above 0: ";
constexpr const char* sigmaValue = " disperse needs a standard deviation that is a number not below 0: ";
constexpr const char* sigmaNotFinite = " disperse needs a standard deviation that is a finite number: ";
}  // namespace text

namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

double numberOf(const std::string& word, const std::string& setting, const char* message) {
  double v = 0;
  if (!finiteNumber(word, v)) throw GrainError{message + setting};
  return v;
}

std::string shellText(const StNanoGrain::CShells::shell& s) {
  std::ostringstream out;
  out << (s.factor - 1) * 100 << " " << s.outerR;
  return out.str();
}

// Shells whose radii run backwards, or that squeeze a range to nothing, would
// fold atoms onto or past one another; a second csh block comes after the
// first block's closing shell at infinity and would never be reached.
void checkShells(const std::vector<StNanoGrain::CShells::shell>& shells) {
  double previous = 0;
  for (const auto& s : shells) {
    if (!(s.factor > 0) || !std::isfinite(s.factor)) throw GrainError{text::shellFactor + shellText(s)};
    if (!(s.outerR >= previous)) throw GrainError{text::shellOrder + shellText(s)};
    previous = s.outerR;
  }
}

int threadCount(const std::string& threads) {
  double v = numberOf(threads, threads, text::threadCount);
  if (!(v >= 1) || v != std::floor(v) || v > std::numeric_limits<int>::max())
    throw GrainError{text::threadCount + threads};
  return static_cast<int>(v);
}

struct RemoveSetting {
  std::size_t maxBonds = 0;  // atoms with at most this many bonds are weakly bonded
  double bond = 0;           // bond length, Angstrom
  bool withProbability = false;
  double percent = 0;  // removal probability of a weakly bonded atom
};

RemoveSetting removeSetting(const std::string& setting) {
  const auto w = split(setting, " \t");
  if (w.size() < 2 || w.size() > 3) throw GrainError{text::removeWords + setting};
  RemoveSetting s;
  const double count = numberOf(w[0], setting, text::removeCount);
  if (!(count >= 0) || count != std::floor(count)) throw GrainError{text::removeCount + setting};
  // Counts beyond any list length all mean "every atom".
  s.maxBonds = count >= 1e18 ? none : static_cast<std::size_t>(count);
  s.bond = numberOf(w[1], setting, text::removeBond);
  if (!(s.bond > 0)) throw GrainError{text::removeBond + setting};
  if (w.size() == 3) {
    s.withProbability = true;
    s.percent = numberOf(w[2], setting, text::removeProbability);
    if (!(s.percent >= 0 && s.percent <= 100)) throw GrainError{text::removeProbability + setting};
  }
  return s;
}

// Keeps the atoms whose flag is set, in their order.
void keepAtoms(std::vector<StAtom>& atoms, const std::vector<bool>& keep) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) atoms[kept] = std::move(atoms[i]);
    ++kept;
  }
  atoms.resize(kept);
}

}  // namespace

// ---- core-shell strain ----------------------------------------------------------

double StNanoGrain::CShells::newR(const double& r) const {
  double acc = 0, prev = 0;
  for (const auto& s : shells) {
    if (r < s.outerR) return acc + s.factor * (r - prev);
    acc += s.factor * (s.outerR - prev);
    prev = s.outerR;
  }
  // Beyond the last shell the radius moves out by the accumulated change
  // only, as it does beyond every shell; without shells nothing moves.
  return acc + (r - prev);
}

void StNanoGrain::displaceAtoms() {
  checkShells(coreShells.shells);
  for (auto& a : atoms) {
    // The direction of an atom at the centre is undefined; it stays there.
    if (a.r2 < 1e-9) continue;
    const double r = std::sqrt(a.r2);
    const double s = coreShells.newR(r) / r;
    a.x *= s;
    a.y *= s;
    a.z *= s;
    a.r2 = a.x * a.x + a.y * a.y + a.z * a.z;
  }
}

// ---- vacancies --------------------------------------------------------------------

std::string vacancyRecord(std::size_t removed, std::size_t before) {
  std::ostringstream out;
  out << removed << " " << std::setw(5) << std::setprecision(3)
      << static_cast<double>(removed) * 100 / static_cast<double>(before) << "%";
  return out.str();
}

void StNanoGrain::voids() {
  const auto w = split(voidsProbability, " \t");
  if (w.empty() || w.size() > 2) throw GrainError{text::voidsWords + voidsProbability};
  std::minstd_rand0 engine(Crandom::nextSeed());
  float p = 0;
  if (w.size() == 1) {
    p = static_cast<float>(numberOf(w[0], voidsProbability, text::voidsRange));
    if (!(p >= 0 && p <= 1)) throw GrainError{text::voidsRange + voidsProbability};
  } else {
    const auto a = static_cast<float>(numberOf(w[0], voidsProbability, text::voidsRange));
    const auto b = static_cast<float>(numberOf(w[1], voidsProbability, text::voidsRange));
    if (!(a >= 0 && a <= b && b <= 1)) throw GrainError{text::voidsRange + voidsProbability};
    p = std::uniform_real_distribution<float>(a, b)(engine);
  }
  const std::size_t before = atoms.size();
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<bool> keep(before);
  // u < p removes an atom: with u uniform in [0, 1) that happens with probability p.
  for (std::size_t i = 0; i < before; ++i) keep[i] = p <= uniform(engine);
  keepAtoms(atoms, keep);
  // The record goes into every parameter header, printed or saved with the grain.
  if (before > 0) {
    atomsRemoved.str(vacancyRecord(before - atoms.size(), before));
    atomsRemoved.clear();
  }
}

// ---- removal of weakly bonded atoms -------------------------------------------

std::vector<std::size_t> bondCounts(const double* x, const double* y, const double* z, std::size_t n, double bond) {
  std::vector<std::size_t> counts(n, 0);
  if (n < 2) return counts;
  const double bond2 = bond * bond;
  const double* c[3] = {x, y, z};

  // Cells at least a bond wide (with a margin for rounding), so that bonded
  // atoms lie in the same or adjacent cells; their number is kept near 8n, so
  // a short bond in a large grain costs no more memory than the atoms do.
  const double maxPerAxis = std::ceil(2 * std::cbrt(static_cast<double>(n)));
  double lo[3], width[3];
  std::size_t cells[3];
  for (int k = 0; k < 3; ++k) {
    const auto [mn, mx] = std::minmax_element(c[k], c[k] + n);
    lo[k] = *mn;
    const double extent = *mx - *mn;
    double count = std::floor(extent / (bond * (1 + 1e-6)));
    if (!(count >= 1)) count = 1;
    count = std::min(count, maxPerAxis);
    cells[k] = static_cast<std::size_t>(count);
    width[k] = extent / count;
  }
  auto cellIndex = [&](int k, std::size_t i) -> std::size_t {
    if (!(width[k] > 0)) return 0;
    const double t = std::floor((c[k][i] - lo[k]) / width[k]);
    // A coordinate that is no finite number goes to the first cell rather than to an undefined index.
    if (t >= static_cast<double>(cells[k])) return cells[k] - 1;
    return t >= 0 ? static_cast<std::size_t>(t) : 0;
  };
  auto cellId = [&](std::size_t cx, std::size_t cy, std::size_t cz) { return (cz * cells[1] + cy) * cells[0] + cx; };
  // One cell id per atom; its three indices are taken apart again when the atom is searched.
  std::vector<std::size_t> cellOf(n);
  for (std::size_t i = 0; i < n; ++i) cellOf[i] = cellId(cellIndex(0, i), cellIndex(1, i), cellIndex(2, i));
  // Atoms by cell (a counting sort), in index order within each cell.
  const std::size_t total = cells[0] * cells[1] * cells[2];
  std::vector<std::size_t> start(total + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++start[cellOf[i] + 1];
  for (std::size_t k = 1; k <= total; ++k) start[k] += start[k - 1];
  std::vector<std::size_t> members(n);
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) members[fill[cellOf[i]]++] = i;
  }

  // Nothing is allocated in the loop: each atom writes its own count only.
  const auto atoms = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(dynamic, 256) if (n > kSerialBondSearchLimit)
  for (std::ptrdiff_t ii = 0; ii < atoms; ++ii) {
    const auto i = static_cast<std::size_t>(ii);
    const std::size_t own[3] = {cellOf[i] % cells[0], cellOf[i] / cells[0] % cells[1], cellOf[i] / cells[0] / cells[1]};
    std::size_t from[3], to[3];
    for (int k = 0; k < 3; ++k) {
      from[k] = own[k] == 0 ? 0 : own[k] - 1;
      to[k] = std::min(cells[k] - 1, own[k] + 1);
    }
    std::size_t bonds = 0;
    for (std::size_t cz = from[2]; cz <= to[2]; ++cz)
      for (std::size_t cy = from[1]; cy <= to[1]; ++cy)
        for (std::size_t cx = from[0]; cx <= to[0]; ++cx) {
          const std::size_t id = cellId(cx, cy, cz);
          for (std::size_t m = start[id]; m < start[id + 1]; ++m) {
            const std::size_t j = members[m];
            const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
            if (j != i && dx * dx + dy * dy + dz * dz <= bond2) ++bonds;
          }
        }
    counts[i] = bonds;
  }
  return counts;
}

void StNanoGrain::removeAtoms() {
  const RemoveSetting s = removeSetting(remove);
  Script::setThreadTeam(threadCount(threads));
  const std::size_t n = atoms.size();
  std::vector<std::size_t> bonds;
  std::vector<bool> keep;
  try {
    std::vector<double> x(n), y(n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = atoms[i].x;
      y[i] = atoms[i].y;
      z[i] = atoms[i].z;
    }
    bonds = bondCounts(x.data(), y.data(), z.data(), n, s.bond);
    keep.resize(n);
  } catch (const std::bad_alloc&) {
    throw GrainError{text::removeMemory + remove};
  }
  std::minstd_rand0 engine(Crandom::nextSeed());
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    keep[i] = bonds[i] > s.maxBonds;
    // One draw per weakly bonded atom, in list order; removed when 100 u < p,
    // so with probability p / 100 exactly, none at 0 and all at 100.
    if (!keep[i] && s.withProbability) keep[i] = 100 * uniform(engine) >= s.percent;
  }
  keepAtoms(atoms, keep);
}

// ---- rescaling ----------------------------------------------------------------------

void StNanoGrain::rescale() {
  const auto w = split(rescaleFactors, " \t");
  if (w.size() != 1 && w.size() != 3) throw GrainError{text::rescaleWords + rescaleFactors};
  double f[3];
  for (std::size_t k = 0; k < 3; ++k) {
    f[k] = numberOf(w[w.size() == 1 ? 0 : k], rescaleFactors, text::rescaleFactor);
    if (!(f[k] > 0)) throw GrainError{text::rescaleFactor + rescaleFactors};
  }
  for (auto& a : atoms) {
    a.x *= f[0];
    a.y *= f[1];
    a.z *= f[2];
    a.r2 = a.x * a.x + a.y * a.y + a.z * a.z;
  }
}

// ---- Gaussian displacement ------------------------------------------------------

void StNanoGrain::disperseN() {
  if (dispFactors.empty()) return;
  const std::size_t types = atomTypes.size();
  std::vector<double> sigma(types, 0);
  std::vector<bool> given(types, false);
  auto sigmaOf = [](const StAtomDispFactor& f) {
    const std::string setting = f.name + " " + f.sigma;
    const double v = numberOf(f.sigma, setting, text::sigmaNotFinite);
    if (!(v >= 0)) throw GrainError{text::sigmaValue + setting};
    return v;
  };
  if (dispFactors[0].name == "*") {
    sigma.assign(types, sigmaOf(dispFactors[0]));
    given.assign(types, true);
  } else {
    for (std::size_t t = 0; t < types; ++t)
      for (const auto& f : dispFactors)
        if (f.name == atomTypes[t].name) {
          sigma[t] = sigmaOf(f);
          given[t] = true;
          break;
        }
  }
  bool complete = std::all_of(given.begin(), given.end(), [](bool g) { return g; });
  for (const auto& a : atoms) complete = complete && a.typeIndex < types;
  if (!complete) {
    std::cerr << text::unrecognizedNames << std::endl;
    throw ST_DISP_TYPE;
  }
  std::minstd_rand0 engine(Crandom::nextSeed());
  for (auto& a : atoms) {
    // A fresh standard normal per atom, scaled by the type's sigma: the same
    // values as a distribution of that sigma, and defined for sigma 0 too.
    std::normal_distribution<double> normal(0.0, 1.0);
    const double s = sigma[a.typeIndex];
    a.x += s * normal(engine);
    a.y += s * normal(engine);
    a.z += s * normal(engine);
    a.r2 = a.x * a.x + a.y * a.y + a.z * a.z;
  }
}

}  // namespace NanoGrain
