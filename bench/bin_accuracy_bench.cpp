// Accuracy of the pattern against the histogram's bin width: nickel spheres
// built by the grain block, their pattern by the pdh and diff blocks for the
// default bin width, 0.01, 0.002 and 0.0001 A, and the exact Debye sum over
// every pair of atoms at the same Q points with the same form factor, on all
// cores. Cu K-alpha, 2θ from 10 to 140°, no polarisation, thermal damping or
// noise. Prints the error over all points and over bands of 2θ, and the points
// where the pattern turns negative.
// Usage: bin_accuracy_bench [step [radius ...]]   (default: step 0.05°, radii 10 20 A)
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "diffraction/cdiff.h"
#include "diffraction/debyesums.h"
#include "grain/nanograin.h"
#include "pdh/cpdh.h"
#include "blocks.h"

namespace {

template <class Block>
bool parse(Block& b, const char* keyword, const std::vector<std::vector<std::string>>& lines) {
  std::vector<ClKeyValues> vars;
  auto commands = block(keyword, lines);
  std::size_t index = 1;
  return b.parseCommands(commands, index, &vars);
}

// Σ_{i<j} sin(q r_ij)/(q r_ij) at every q, pair by pair: each thread takes whole
// rows i (the distances to every j > i) and adds them into its own sums.
std::vector<double> exactPairSums(const std::vector<NanoGrain::StAtom>& atoms, const std::vector<double>& q) {
  const std::size_t nq = q.size();
  const long n = static_cast<long>(atoms.size());
  std::vector<double> total(nq, 0.0);
#pragma omp parallel
  {
    std::vector<double> r, w, sums(nq, 0.0);
#pragma omp for schedule(dynamic, 4)
    for (long i = 0; i < n - 1; ++i) {
      r.clear();
      w.clear();
      const NanoGrain::StAtom& a = atoms[i];
      for (long j = i + 1; j < n; ++j) {
        const double dx = a.x - atoms[j].x, dy = a.y - atoms[j].y, dz = a.z - atoms[j].z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        r.push_back(d);
        w.push_back(1.0 / d);
      }
      for (std::size_t k = 0; k < nq; ++k) sums[k] += debye::sineSum(r.data(), w.data(), r.size(), q[k]);
    }
#pragma omp critical
    for (std::size_t k = 0; k < nq; ++k) total[k] += sums[k];
  }
  for (std::size_t k = 0; k < nq; ++k) total[k] /= q[k];
  return total;
}

// Bands of 2θ in degrees over which the error is also given.
struct Band {
  double from, to;
};
constexpr Band kBands[] = {{10, 20}, {20, 40}, {40, 80}, {80, 140.001}};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "0.05";
  std::vector<std::string> radii;
  for (int k = 2; k < argc; ++k) radii.push_back(argv[k]);
  if (radii.empty()) radii = {"10", "20"};
  if (std::getenv("VUREVAZA") == nullptr) setenv("VUREVAZA", GRAINSIM_DATA_DIR, 1);
  const std::string threads = std::to_string(omp_get_num_procs());

  std::printf("nickel spheres (fcc, lp 3.524), Cu K-alpha, 2theta 10 to 140 step %s, %s threads\n", step.c_str(),
              threads.c_str());
  std::printf("error: sum |I - I_exact| / sum I_exact over all points, then over the points of each 2theta band\n");
  std::printf("I<0: points where the pattern from the histogram is negative (their first and last 2theta)\n");
  std::printf("%6s %7s %10s %8s %8s %8s", "radius", "atoms", "pairs", "exact s", "bin", "error");
  for (const Band& b : kBands) std::printf("  %3.0f-%-3.0f", b.from, b.to);
  std::printf(" %5s\n", "I<0");
  std::ostringstream silenced;
  for (const std::string& radius : radii) {
    NanoGrain::StNanoGrain grain;
    auto* out = std::cout.rdbuf(silenced.rdbuf());
    const bool built =
        parse(grain, "grain",
              {{"struct", "fcc"}, {"atom", "Ni"}, {"lp", "3.524"}, {"radius", radius}, {"geometry", "sphere"}});
    std::cout.rdbuf(out);
    if (!built || grain.atoms.empty()) {
      std::fprintf(stderr, "the grain block failed for radius %s\n", radius.c_str());
      return 1;
    }
    const double n = static_cast<double>(grain.atoms.size());

    bool exactDone = false;
    std::vector<double> exactI;
    double exactSeconds = 0;
    // The pdh block's default width first (no bin setting), then finer ones;
    // the finest shows that both ways meet.
    for (const char* bin : {"", "0.01", "0.002", "0.0001"}) {
      Cpdh pdh;
      pdh.grain = &grain;
      Cdiff diff;
      diff.pdh = &pdh;
      std::vector<std::vector<std::string>> pdhLines{{"threads", threads}};
      if (*bin != '\0') pdhLines.push_back({"bin", bin});
      out = std::cout.rdbuf(silenced.rdbuf());
      const bool ok =
          parse(pdh, "pdh", pdhLines) &&
          parse(diff, "diff",
                {{"lambda", "Cu"}, {"range", "10", step, "140"}, {"extrapolate", "no"}, {"threads", threads}});
      if (ok) pdh.calc();
      if (ok && pdh.status == 0) diff.calc();
      std::cout.rdbuf(out);
      silenced.str("");
      const std::size_t points = diff.dataI.size;
      if (!ok || pdh.status != 0 || points == 0) {
        std::fprintf(stderr, "the pdh or diff block failed\n");
        return 1;
      }

      if (!exactDone) {
        // The same Q points, and N f² of the diff block as the self term.
        const std::vector<double> q(diff.dataQ.data, diff.dataQ.data + points);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<double> sums = exactPairSums(grain.atoms, q);
        exactSeconds = seconds(start);
        exactI.resize(points);
        for (std::size_t k = 0; k < points; ++k) exactI[k] = diff.selfScattering[k] * (1.0 + 2.0 / n * sums[k]);
        exactDone = true;
      }

      // Σ|ΔI| and Σ I_exact over all points and over each band of 2θ.
      double diffSum = 0, exactSum = 0, bandDiff[std::size(kBands)] = {}, bandExact[std::size(kBands)] = {};
      int negative = 0;
      double negFrom = 0, negTo = 0;
      for (std::size_t k = 0; k < points; ++k) {
        const double I = diff.dataI.data[k];
        const double d = std::fabs(I - exactI[k]);
        const double twoTheta = diff.data2Theta.data[k] * 180.0 / 3.14159265358979323846;
        diffSum += d;
        exactSum += exactI[k];
        for (std::size_t b = 0; b < std::size(kBands); ++b) {
          if (twoTheta >= kBands[b].from && twoTheta < kBands[b].to) {
            bandDiff[b] += d;
            bandExact[b] += exactI[k];
          }
        }
        if (I < 0.0) {
          if (negative++ == 0) negFrom = twoTheta;
          negTo = twoTheta;
        }
      }
      std::printf("%6s %7.0f %10.3g %8.1f %8.5g %7.2f%%", radius.c_str(), n, n * (n - 1) / 2, exactSeconds,
                  pdh.histBinStep, 100.0 * diffSum / exactSum);
      for (std::size_t b = 0; b < std::size(kBands); ++b) std::printf(" %7.2f%%", 100.0 * bandDiff[b] / bandExact[b]);
      std::printf(" %5d", negative);
      if (negative > 0) std::printf(" (%.2f-%.2f)", negFrom, negTo);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
