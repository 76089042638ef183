// Lattice parameter and radius readers, the build dispatch and the cubic
// lattice builders, all placing atoms from integer cell indices.
#include "grain/cubiclattices.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <new>
#include <numbers>
#include <random>
#include <stdexcept>

#include "grain/crandom.h"

namespace NanoGrain {

namespace {

// Widening of the sphere test: a site exactly on the surface must not be lost
// to the rounding of R = N lp.
constexpr double kSurfaceTolerance = 1e-12;
// More cells than this on a half axis is no grain a computer can hold; it
// also keeps the cell indices far from overflow.
constexpr double kMaxCellsPerHalfAxis = 1e5;

double sqr(double v) { return v * v; }

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

void appendAtom(std::vector<StAtom>& atoms, double x, double y, double z, std::size_t type, bool selected = false) {
  atoms.push_back(atomAt(x, y, z, type));
  atoms.back().selected = selected;
}

// A length read from the script: written values must be positive, drawn ones
// report their own status.
double checkedLength(double v, bool drawn, Status drawnStatus, const char* writtenMessage, const std::string& text) {
  if (drawn && !(v > 0)) throw drawnStatus;
  if (!drawn && !(v > 0)) throw GrainError{writtenMessage + text};
  if (!std::isfinite(v)) throw GrainError{(drawn ? msg::randomNotFinite : writtenMessage) + text};
  return v;
}

// The one engine kind of the builders, each seeded afresh.
std::minstd_rand0 freshEngine() { return std::minstd_rand0(Crandom::nextSeed()); }

double uniformDraw(std::minstd_rand0& engine, double a, double b) {
  return a + (b - a) * std::generate_canonical<double, 53>(engine);
}

// The face-centred cell: corner, then the faces F1 (xy), F2 (xz), F3 (yz).
const std::vector<CellSite> kFccCell = {{0, 0, 0, 0}, {0.5, 0.5, 0, 0}, {0.5, 0, 0.5, 0}, {0, 0.5, 0.5, 0}};

}  // namespace

double getRandomValue(const std::vector<std::string>& words) {
  if (words.size() < 3) throw GrainError{msg::randomWordsMissing + joined(words)};
  const double p1 = std::stod(words[1]);
  const double p2 = std::stod(words[2]);
  auto engine = freshEngine();
  std::normal_distribution<double> standardNormal(0.0, 1.0);
  if (words[0] == "uniform") return uniformDraw(engine, p1, p2);
  if (words[0] == "normal") {
    const double x = p1 + p2 * standardNormal(engine);
    if (std::abs(x - p1) < 3 * p2) return x;
    return x > p1 ? p1 + 3 * p2 : p1 - 3 * p2;
  }
  if (words[0] == "lognormal") return std::exp(p1 + p2 * standardNormal(engine));
  return 1.0;
}

double shapePrmValue(const std::string& text) {
  if (text.find("rand") == std::string::npos) return std::stod(text);
  const auto pieces = split(text, "(,)");
  if (pieces.size() < 3) throw GrainError{msg::shapeRandWordsMissing + text};
  const double a = std::stod(pieces[1]);
  const double b = std::stod(pieces[2]);
  auto engine = freshEngine();
  return uniformDraw(engine, a, b);
}

GrainError grainTooLarge(double R, double lp) {
  return GrainError{msg::grainTooLarge + std::to_string(R) + " / " + std::to_string(lp)};
}

void reserveAtoms(std::vector<StAtom>& atoms, std::size_t more) {
  const std::size_t wanted = atoms.size() + more;
  try {
    atoms.reserve(wanted);
  } catch (const std::bad_alloc&) {
    throw GrainError{msg::noMemoryForAtoms + std::to_string(wanted) + msg::atomsWord};
  } catch (const std::length_error&) {
    throw GrainError{msg::noMemoryForAtoms + std::to_string(wanted) + msg::atomsWord};
  }
}

CellGrid cellGrid(double R, double lp, bool sphere) {
  const double cells = R / lp;
  if (!(cells <= kMaxCellsPerHalfAxis)) {
    throw grainTooLarge(R, lp);
  }
  long n = static_cast<long>(std::floor(cells));
  // The division may round across an integer; the corner test itself decides.
  if (static_cast<double>(n + 1) * lp <= R) ++n;
  if (n > 0 && static_cast<double>(n) * lp > R) --n;
  CellGrid grid;
  grid.sphere = sphere;
  if (sphere) {
    // Shifted sites of the cell below -n and above n can still lie within R.
    grid.lo = -n - 1;
    grid.hi = n + 1;
    grid.radiusInCells2 = sqr(cells) * (1 + kSurfaceTolerance);
  } else {
    grid.lo = -n;
    grid.hi = n;
  }
  return grid;
}

std::size_t expectedSites(const CellGrid& grid, std::size_t sitesPerCell) {
  const double side = static_cast<double>(grid.hi - grid.lo + 1);
  double sites = side * side * side * static_cast<double>(sitesPerCell);
  if (grid.sphere) {
    // The ball of radius R + one cell diagonal holds every site kept.
    const double ball = 4.0 / 3.0 * std::numbers::pi * std::pow(std::sqrt(grid.radiusInCells2) + 1.0, 3) *
                        static_cast<double>(sitesPerCell);
    sites = std::min(sites, ball);
  }
  return static_cast<std::size_t>(sites);
}

// Positions come from integer indices rather than from adding lp again and
// again, so a radius that is a multiple of lp keeps its outermost plane.
void addCellSites(std::vector<StAtom>& atoms, const std::vector<CellSite>& basis, double lp, const CellGrid& grid) {
  for (long i = grid.lo; i <= grid.hi; ++i) {
    for (long j = grid.lo; j <= grid.hi; ++j) {
      for (long k = grid.lo; k <= grid.hi; ++k) {
        for (const auto& site : basis) {
          // Cell units are exact for the quarter-cell offsets used here, so
          // the test is symmetric about the origin.
          const double cx = static_cast<double>(i) + site.x;
          const double cy = static_cast<double>(j) + site.y;
          const double cz = static_cast<double>(k) + site.z;
          if (grid.sphere && cx * cx + cy * cy + cz * cz > grid.radiusInCells2) continue;
          appendAtom(atoms, cx * lp, cy * lp, cz * lp, site.type);
        }
      }
    }
  }
}

double StNanoGrain::getLP() {
  const auto words = split(lp, " ");
  if (words.empty()) throw ST_NO_LP;
  // Kept so that files written later (the LAMMPS box) use the value drawn here.
  lpUsed = words.size() == 1 ? checkedLength(std::stod(lp), false, ST_RANDOM_LP, msg::lpNotPositive, lp)
                             : checkedLength(getRandomValue(words), true, ST_RANDOM_LP, msg::lpNotPositive, lp);
  return lpUsed;
}

double StNanoGrain::getRadius(const double& latticeParameter) {
  const auto words = split(radius, " ");
  if (words.empty()) throw ST_NO_RADIUS;
  if (words.size() == 1) {
    const auto multiple = radius.find("lp");
    const double R = multiple == std::string::npos ? std::stod(radius)
                                                   : std::stod(radius.substr(0, multiple)) * latticeParameter;
    return checkedLength(R, false, ST_RANDOM_RADIUS, msg::radiusNotPositive, radius);
  }
  return checkedLength(getRandomValue(words), true, ST_RANDOM_RADIUS, msg::radiusNotPositive, radius);
}

void StNanoGrain::build() {
  struct Builder {
    const char* word;
    void (*run)(StNanoGrain&);
  };
  // The first word found in the struct text chooses; "zb110" must come before "zb".
  static const Builder builders[] = {
      {"uc", [](StNanoGrain& g) { g.buildFromUC(); }}, {"sc", [](StNanoGrain& g) { g.sc(); }},
      {"bcc", [](StNanoGrain& g) { g.bcc(); }},        {"fcc", [](StNanoGrain& g) { g.fcc(FCC); }},
      {"zb110", [](StNanoGrain& g) { g.zb110(); }},    {"uo2", [](StNanoGrain& g) { g.fcc(UO2); }},
      {"feni", [](StNanoGrain& g) { g.feni(); }},      {"zb", [](StNanoGrain& g) { g.fcc(ZB); }},
  };
  const Builder* chosen = std::find_if(std::begin(builders), std::end(builders), [this](const Builder& b) {
    return structure.find(b.word) != std::string::npos;
  });
  // The close-packed stack is the builder of every other word, so a block
  // that never named a lattice would otherwise fail on its missing stacking.
  if (chosen == std::end(builders) && structure.empty()) throw GrainError{msg::noStruct};
  // Every atom needs a type: the unit cell names its types after its basis,
  // every other builder (the close-packed stack too) needs a declared one.
  if (chosen != &builders[0] && atomTypes.empty()) throw ST_NO_ATOM_TYPES;
  // The atom lists are reserved with their size named in the error; any other
  // allocation that fails while building still names the grain asked for.
  try {
    if (chosen == std::end(builders)) {
      hcp();
    } else {
      chosen->run(*this);
      if (!geometryParams.empty()) buildSuperSphere();
    }
  } catch (const std::bad_alloc&) {
    throw GrainError{msg::noMemoryForGrain + radius + msg::noMemoryAtoms + std::to_string(atoms.size())};
  }
  warnUnappliedShape(chosen == std::end(builders) ? "hcp" : chosen->word);
}

void StNanoGrain::warnUnappliedShape(const std::string& builder) {
  // Only the plain shape words: a supersphere (geometryParams) is cut by every builder.
  const bool plainShape = geometryParams.empty() && !geometry.empty();
  std::string ignored;
  std::string built = msg::cubeBuilt;
  if (builder == "uc") {
    // The cell is repeated as replicate says; no radius or plain shape cuts it.
    if (!radius.empty()) ignored = "radius";
    if (plainShape) ignored += (ignored.empty() ? "geometry " : " and geometry ") + geometry;
    built = std::string(msg::cellBuilt) + (geometryParams.empty() ? msg::uncut : "");
  } else if (builder == "feni") {
    if (plainShape && geometry != "cube") ignored = "geometry " + geometry;
  } else if (builder == "hcp") {
    // The stack is a cylinder or, for any other plain shape, a sphere.
    if (plainShape && geometry == "cube") ignored = "geometry cube";
    built = msg::sphereBuilt;
  } else if (builder != "zb110") {
    if (plainShape && geometry == "cylinder") ignored = "geometry cylinder";
  }
  if (!ignored.empty())
    std::cerr << msg::shapeIgnored << structure << msg::shapeIgnoredVerb << ignored << msg::shapeBuilt << built
              << std::endl;
}

namespace {
// The type of a lattice's second species: 1 when the grain has two types.
std::size_t secondType(const StNanoGrain& g) { return g.atomTypes.size() == 1 ? 0 : 1; }
}  // namespace

void StNanoGrain::sc() {
  const double a = getLP();
  const double R = getRadius(a);
  const CellGrid grid = cellGrid(R, a, geometry == "sphere");
  const std::vector<CellSite> cell = {{0, 0, 0, 0}};
  reserveAtoms(atoms, expectedSites(grid, cell.size()));
  addCellSites(atoms, cell, a, grid);
}

void StNanoGrain::bcc() {
  const double a = getLP();
  const double R = getRadius(a);
  const CellGrid grid = cellGrid(R, a, geometry == "sphere");
  const std::vector<CellSite> cell = {{0, 0, 0, 0}, {0.5, 0.5, 0.5, 0}};
  reserveAtoms(atoms, expectedSites(grid, cell.size()));
  addCellSites(atoms, cell, a, grid);
}

void StNanoGrain::fcc(EFCCTYPE variant) {
  const double a = getLP();
  const double R = getRadius(a);
  const bool sphere = geometry == "sphere";
  const std::size_t t = secondType(*this);
  const CellGrid grid = cellGrid(R, a, sphere);
  const bool defects = !sphere && !disloc.empty();
  // A defect adds at most one atom to its cell; zinc blende doubles every atom.
  const std::size_t cations = defects ? 5 : 4;
  const std::size_t perCell = variant == ZB ? 2 * cations : variant == UO2 ? cations + 8 : cations;
  reserveAtoms(atoms, expectedSites(grid, perCell));

  if (!defects) {
    addCellSites(atoms, kFccCell, a, grid);
  } else {
    // Defects on the F1 face site of cells within the shell r1 <= r <= r2max.
    const auto w = split(disloc, " ");
    if (w.size() < 5) throw GrainError{msg::dislocWordsMissing + disloc};
    const double r1 = std::stod(w[2]), r2max = std::stod(w[3]), probability = std::stod(w[4]);
    const bool dumbbell = w[0] == "dumbell";
    const int axis = (w.size() == 5 || w[5] == "z") ? 2 : w[5] == "x" ? 0 : 1;
    const double q = a / 4;
    CrandomUni draw(0, 1);
    for (long i = grid.lo; i <= grid.hi; ++i) {
      for (long j = grid.lo; j <= grid.hi; ++j) {
        for (long k = grid.lo; k <= grid.hi; ++k) {
          const double x = static_cast<double>(i) * a, y = static_cast<double>(j) * a, z = static_cast<double>(k) * a;
          const double h = a / 2;
          appendAtom(atoms, x, y, z, 0);
          appendAtom(atoms, x + h, y, z + h, 0);
          appendAtom(atoms, x, y + h, z + h, 0);
          const double f[3] = {x + h, y + h, z};
          const double rf2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
          const bool defect = r1 * r1 <= rf2 && rf2 <= r2max * r2max && draw.randNumber() <= probability;
          if (dumbbell && defect) {
            for (const double dir : {1.0, -1.0}) {
              double p[3] = {f[0], f[1], f[2]};
              p[axis] += 0.25 * a * dir;
              appendAtom(atoms, p[0], p[1], p[2], 0, true);
            }
          } else {
            appendAtom(atoms, f[0], f[1], f[2], 0);
            if (defect) appendAtom(atoms, x + q, y + q, z + q, 0, true);
          }
        }
      }
    }
  }

  if (variant == ZB && sphere) {
    // The anion sublattice, a quarter diagonal from the cations, tested site by
    // site like them, so the sphere holds every site within R.
    std::vector<CellSite> anions = kFccCell;
    for (auto& site : anions) site = {site.x + 0.25, site.y + 0.25, site.z + 0.25, t};
    addCellSites(atoms, anions, a, grid);
  } else if (variant == ZB) {
    // A cube (with its defects) gets each atom's partner a quarter diagonal away.
    const std::size_t n = atoms.size();
    const double q = a / 4;
    for (std::size_t i = 0; i < n; ++i) appendAtom(atoms, atoms[i].x + q, atoms[i].y + q, atoms[i].z + q, t);
  } else if (variant == UO2) {
    ++StAtom::idIterator;
    const double q = 0.25, q3 = 0.75;
    const std::vector<CellSite> anions = {{q, q, q, t},   {q, q, q3, t},   {q, q3, q, t}, {q, q3, q3, t},
                                          {q3, q3, q, t}, {q3, q3, q3, t}, {q3, q, q, t}, {q3, q, q3, t}};
    addCellSites(atoms, anions, a, grid);
  }
}

void StNanoGrain::feni() {
  const double a = getLP();
  const double R = getRadius(a);
  const std::size_t t = secondType(*this);
  const CellGrid grid = cellGrid(R, a, false);
  reserveAtoms(atoms, expectedSites(grid, 4));
  ++StAtom::idIterator;
  // Type 0 fills the planes z = k lp, type t the planes between; one pass per
  // type keeps the atoms of each type together.
  addCellSites(atoms, {{0, 0, 0, 0}, {0.5, 0.5, 0, 0}}, a, grid);
  addCellSites(atoms, {{0.5, 0, 0.5, t}, {0, 0.5, 0.5, t}}, a, grid);
}

void StNanoGrain::zb110() {
  const double a = getLP();
  const double R = getRadius(a);
  if (geometry != "cube") return;
  const std::size_t t = secondType(*this);
  const double d = a * 1.4142135623730951;
  const double q = a / 4;
  if (!(R / (d / 2) <= kMaxCellsPerHalfAxis)) {
    throw grainTooLarge(R, a);
  }
  const long NL = static_cast<long>(R / d), NI = static_cast<long>(R / (d / 2)), NJ = static_cast<long>(R / a);
  const std::size_t points = static_cast<std::size_t>(2 * NL) * static_cast<std::size_t>(2 * NI) *
                             static_cast<std::size_t>(2 * NJ);
  reserveAtoms(atoms, 8 * points);

  // The two species of zinc blende seen along (110): each site's four nearest
  // neighbours belong to the other species. Offsets are (x, y, z) from the point.
  struct Offset {
    double x, y, z;
  };
  const Offset first[] = {{0, 0, 0}, {0, d / 2, 0}, {a / 2, d / 4, d / 4}, {a / 2, 3 * d / 4, d / 4}};
  const Offset second[] = {{q, d / 4, 0}, {q, 3 * d / 4, 0}, {q + a / 2, d / 2, d / 4}, {q + a / 2, d, d / 4}};
  auto addSpecies = [&](const Offset(&offsets)[4], std::size_t type) {
    for (int pass = 0; pass < 2; ++pass) {
      for (long l = -NL; l < NL; ++l) {
        for (long i = -NI; i < NI; ++i) {
          for (long j = -NJ; j < NJ; ++j) {
            const double x = static_cast<double>(j) * a, y = static_cast<double>(l) * d,
                         z = static_cast<double>(i) * (d / 2);
            for (int s = 2 * pass; s < 2 * pass + 2; ++s)
              appendAtom(atoms, x + offsets[s].x, y + offsets[s].y, z + offsets[s].z, type);
          }
        }
      }
    }
  };
  addSpecies(first, 0);
  addSpecies(second, t);
}

}  // namespace NanoGrain
