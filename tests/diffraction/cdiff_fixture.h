// A grain, its histograms and a diff block wired together by hand, so that the
// pattern code runs on histograms whose Debye sums are known in closed form.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "diffraction/cdiff.h"
#include "support/runner.h"

namespace difftest {

constexpr double kPi = 3.14159265358979323846;

inline double sincRef(double x) { return x == 0.0 ? 1.0 : std::sin(x) / x; }

// What calc() let through: 0 nothing, an Ediffstatus value, or 100 for the int 0.
struct Outcome {
  int code = 0;
  std::string out, err;
};

struct DiffRig {
  NanoGrain::StNanoGrain grain;
  Cpdh pdh;
  Cdiff diff;
  std::filesystem::path dir = gstest::freshDir("diff");

  DiffRig() {
    pdh.grain = &grain;
    diff.pdh = &pdh;
  }

  // A diff block of these records (each {key, values...}); "end" is added.
  bool parse(const std::vector<std::vector<std::string>>& records) {
    std::vector<ClKeyValues> list;
    for (const auto& r : records) {
      ClKeyValues rec;
      for (const auto& v : r) rec << v;
      list.push_back(rec);
    }
    list.push_back(ClKeyValues("end"));
    std::size_t index = 0;
    return diff.parseCommands(list, index, nullptr);
  }

  void grid(std::size_t bins, double width) {
    pdh.dataX.allocate(bins);
    for (std::size_t k = 0; k < bins; ++k) pdh.dataX.data[k] = static_cast<double>(k) * width;
    pdh.histBinStep = width;
  }
  static void fill(StDataGeneric<double>& h, std::size_t bins,
                   const std::vector<std::pair<std::size_t, double>>& counts) {
    h.allocate(bins);
    for (std::size_t k = 0; k < bins; ++k) h.data[k] = 0.0;
    for (const auto& [bin, c] : counts) h.data[bin] += c;
  }
  void types(const std::vector<std::pair<std::string, std::size_t>>& t) {
    grain.atomTypes.clear();
    grain.atomsPerType.clear();
    for (const auto& [name, n] : t) {
      grain.atomTypes.push_back({name, ""});
      grain.atomsPerType.push_back(n);
    }
  }
  // One type of N atoms; the total histogram holds `counts` (bin, pairs).
  void oneType(const std::string& name, std::size_t N, std::size_t bins, double width,
               const std::vector<std::pair<std::size_t, double>>& counts) {
    types({{name, N}});
    grid(bins, width);
    fill(pdh.dataY, bins, counts);
  }
  // Partial histograms in pair order (0,0), (0,1) … from `partials`.
  void partials(std::size_t bins, const std::vector<std::vector<std::pair<std::size_t, double>>>& partials) {
    pdh.partials.clear();
    for (const auto& p : partials) {
      pdh.partials.emplace_back();
      fill(pdh.partials.back(), bins, p);
    }
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Writes a scattering-factor file into the rig's folder and names it in the block.
  void sft(const std::string& text) {
    gstest::writeFile(dir / "test.sft", text);
    diff.filesft = path("test.sft");
  }

  Outcome calc() {
    Outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      diff.calc();
    } catch (Cdiff::Ediffstatus e) {
      o.code = e;
    } catch (int) {
      o.code = 100;
    }
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
  }

  std::size_t points() const { return diff.dataS.size; }
  double twoThetaDeg(std::size_t i) const { return diff.data2Theta.data[i] * 180.0 / kPi; }
};

// Q of a point at 2θ (degrees) for wavelength λ.
inline double qOf(double twoThetaDeg, double lambda) {
  return 4.0 * kPi * std::sin(twoThetaDeg * kPi / 360.0) / lambda;
}

}  // namespace difftest
