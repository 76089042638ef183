// Test helpers for the pdh block: small grains made by hand or by the grain
// block, running a pdh block from records, and the plain pair count to compare with.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "grain/nanograin.h"
#include "pdh/cpdh.h"

namespace pdhtest {

struct Site {
  double x, y, z;
  std::size_t type = 0;
};

// A grain holding exactly these atoms, with maxR their largest distance from the origin.
inline void setAtoms(NanoGrain::StNanoGrain& g, const std::vector<Site>& sites, const std::vector<std::string>& types) {
  g.atoms.clear();
  g.atomTypes.clear();
  for (const auto& t : types) g.atomTypes.push_back({t, ""});
  g.maxR = 0;
  for (const auto& s : sites) {
    NanoGrain::StAtom a;
    a.x = s.x;
    a.y = s.y;
    a.z = s.z;
    a.r2 = s.x * s.x + s.y * s.y + s.z * s.z;
    a.typeIndex = s.type;
    g.maxR = std::max(g.maxR, std::sqrt(a.r2));
    g.atoms.push_back(a);
  }
}

// The eight corners of a cube of edge a centred on the origin; with two types,
// the corners alternate so that each type forms a tetrahedron.
inline std::vector<Site> cubeCorners(double a, bool twoTypes) {
  std::vector<Site> s;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        s.push_back({(i - 0.5) * a, (j - 0.5) * a, (k - 0.5) * a, twoTypes ? std::size_t((i + j + k) % 2) : 0u});
  return s;
}

struct Run {
  bool ok = false;
  std::string out;
  std::string err;
};

inline std::vector<ClKeyValues> records(const std::string& block, const std::vector<std::vector<std::string>>& lines) {
  std::vector<ClKeyValues> commands;
  commands.emplace_back(block);
  for (const auto& l : lines) {
    ClKeyValues r;
    r << l;
    commands.push_back(r);
  }
  commands.emplace_back("end");
  return commands;
}

// Runs {"pdh"}, the records, {"end"}: parseCommands and, when it accepts, calc.
inline Run runPdh(Cpdh& pdh, const std::vector<std::vector<std::string>>& lines,
                  std::vector<ClKeyValues>* variables = nullptr) {
  static std::vector<ClKeyValues> none;
  auto commands = records("pdh", lines);
  std::size_t index = 1;
  Run run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.ok = pdh.parseCommands(commands, index, variables ? variables : &none);
  if (run.ok) pdh.calc();
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  if (run.ok) {
    EXPECT_EQ(index, commands.size() - 1);
  }
  return run;
}

// Builds a grain with the program's own grain block.
inline bool buildGrain(NanoGrain::StNanoGrain& g, const std::vector<std::vector<std::string>>& lines) {
  static std::vector<ClKeyValues> none;
  auto commands = records("grain", lines);
  std::size_t index = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = g.parseCommands(commands, index, &none);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return ok;
}

// The plain count: every pair i < j of the given atoms in bin units, the last
// slot holding the pairs at or beyond nbins (and those whose distance is not a number).
inline std::vector<std::uint64_t> plainCount(const std::vector<double>& x, const std::vector<double>& y,
                                             const std::vector<double>& z, std::size_t nbins) {
  std::vector<std::uint64_t> h(nbins + 1, 0);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = i + 1; j < x.size(); ++j) {
      const double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
      const double d = std::sqrt((dx * dx + dy * dy) + dz * dz);
      ++h[d < static_cast<double>(nbins) ? static_cast<std::size_t>(d) : nbins];
    }
  return h;
}

// Standard output without the progress display's drawing (from a carriage
// return to the last colour reset on that line).
inline std::string withoutProgress(const std::string& out) {
  static const std::string reset = "\033[0m";
  std::string kept;
  std::size_t pos = 0;
  for (std::size_t cr = out.find('\r'); cr != std::string::npos; cr = out.find('\r', pos)) {
    const std::size_t eol = std::min(out.find('\n', cr), out.size());
    const std::size_t last = out.rfind(reset, eol);
    if (last == std::string::npos || last < cr) break;
    kept += out.substr(pos, cr - pos);
    pos = last + reset.size();
  }
  return kept + out.substr(pos);
}

inline std::vector<double> values(const StDataGeneric<double>& d) {
  return d.size ? std::vector<double>(d.data, d.data + d.size) : std::vector<double>{};
}

inline double sum(const StDataGeneric<double>& d) {
  double s = 0;
  for (std::size_t i = 0; i < d.size; ++i) s += d.data[i];
  return s;
}

}  // namespace pdhtest
