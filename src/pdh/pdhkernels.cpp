// Pair-distance counting kernels. Built with -fno-math-errno so that the
// square root of the index loop vectorises; every step is still plain IEEE
// double arithmetic in the written order, so bins never depend on the
// instruction set, the thread count or the method.
#include "pdh/pdhkernels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace Pdh {

namespace {
// Pairs whose indexes are computed in one vector pass before they are counted.
constexpr std::size_t kBlock = 256;
}  // namespace

void StBinCounts::addTo(std::vector<std::uint64_t>& total) const {
  const std::size_t slots = nbins + 1;
  for (std::size_t b = 0; b < slots; ++b) total[b] += counts[b] + counts[slots + b];
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void binIndexBlock(const double* __restrict x, const double* __restrict y, const double* __restrict z,
                   double xi, double yi, double zi, std::size_t m, std::uint32_t nbins,
                   std::uint32_t* __restrict out) {
  const double cap = static_cast<double>(nbins);
  for (std::size_t k = 0; k < m; ++k) {
    const double dx = x[k] - xi;
    const double dy = y[k] - yi;
    const double dz = z[k] - zi;
    double d = std::sqrt((dx * dx + dy * dy) + dz * dz);
    // Written so that a NaN distance also lands on the cap.
    d = d < cap ? d : cap;
    out[k] = static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
  }
}

void countRow(const StPdhCoords& c, std::size_t i, std::size_t jFrom, std::size_t jTo, StBinCounts& counts) {
  std::uint32_t idx[kBlock];
  std::uint64_t* a = counts.counts.data();
  std::uint64_t* b = a + counts.nbins + 1;
  const auto nbins = static_cast<std::uint32_t>(counts.nbins);
  const double xi = c.x[i], yi = c.y[i], zi = c.z[i];
  for (std::size_t j = jFrom; j < jTo; j += kBlock) {
    const std::size_t m = std::min(kBlock, jTo - j);
    binIndexBlock(c.x.data() + j, c.y.data() + j, c.z.data() + j, xi, yi, zi, m, nbins, idx);
    std::size_t k = 0;
    for (; k + 1 < m; k += 2) {
      ++a[idx[k]];
      ++b[idx[k + 1]];
    }
    if (k < m) ++a[idx[k]];
  }
}

std::size_t countFolded(const StPdhCoords& c, std::size_t first, std::size_t last, std::size_t pFrom,
                        std::size_t pTo, StBinCounts& counts) {
  std::size_t rows = 0;
  for (std::size_t p = pFrom; p < pTo; ++p) {
    const std::size_t r1 = first + p;
    const std::size_t r2 = last - 2 - p;
    countRow(c, r1, r1 + 1, last, counts);
    ++rows;
    if (r2 != r1) {
      countRow(c, r2, r2 + 1, last, counts);
      ++rows;
    }
  }
  return rows;
}

std::vector<std::uint64_t> countSameOmp(const StPdhCoords& c, std::size_t first, std::size_t last,
                                        std::size_t nbins, int threads, const RowsDone& rowsDone) {
  std::vector<std::uint64_t> total(nbins + 1, 0);
  const auto items = static_cast<std::ptrdiff_t>(foldedItems(first, last));
#pragma omp parallel num_threads(threads)
  {
    StBinCounts mine(nbins);
#pragma omp for schedule(static)
    for (std::ptrdiff_t p = 0; p < items; ++p) {
      const std::size_t rows = countFolded(c, first, last, static_cast<std::size_t>(p),
                                           static_cast<std::size_t>(p) + 1, mine);
      if (rowsDone) rowsDone(rows);
    }
#pragma omp critical
    mine.addTo(total);
  }
  return total;
}

std::vector<std::uint64_t> countCrossOmp(const StPdhCoords& c, std::size_t iFrom, std::size_t iTo,
                                         std::size_t jFrom, std::size_t jTo, std::size_t nbins, int threads,
                                         const RowsDone& rowsDone) {
  std::vector<std::uint64_t> total(nbins + 1, 0);
  const auto rows = static_cast<std::ptrdiff_t>(iTo - iFrom);
#pragma omp parallel num_threads(threads)
  {
    StBinCounts mine(nbins);
#pragma omp for schedule(static)
    for (std::ptrdiff_t r = 0; r < rows; ++r) {
      countRow(c, iFrom + static_cast<std::size_t>(r), jFrom, jTo, mine);
      if (rowsDone) rowsDone(1);
    }
#pragma omp critical
    mine.addTo(total);
  }
  return total;
}

void StRegPdh::operator()() {
  StBinCounts mine(job->pdhsize);
  const StPdhCoords& c = *job->coords;
  for (std::size_t p = from; p < to; ++p) {
    const std::size_t rows = countFolded(c, 0, c.size(), p, p + 1, mine);
    if (job->rowsDone) job->rowsDone(rows);
  }
  hist.assign(job->pdhsize + 1, 0);
  mine.addTo(hist);
}

std::vector<std::uint64_t> countSameThreads(const StPdhCoords& c, std::size_t nbins, int threads,
                                            const RowsDone& rowsDone) {
  const StRegPdh::StJob job{&c, nbins, rowsDone};
  const std::size_t n = static_cast<std::size_t>(std::max(threads, 1));
  const std::size_t items = foldedItems(0, c.size());
  // Equal slices of folded items are equal numbers of pairs.
  std::vector<StRegPdh> regs(n);
  for (std::size_t k = 0; k < n; ++k) {
    regs[k].threadId = k;
    regs[k].from = items * k / n;
    regs[k].to = items * (k + 1) / n;
    regs[k].job = &job;
  }
  {
    // jthreads join when they go out of scope, also when starting one of them fails.
    std::vector<std::jthread> workers;
    workers.reserve(n);
    for (auto& reg : regs) workers.emplace_back(std::ref(reg));
  }
  std::vector<std::uint64_t> total(nbins + 1, 0);
  for (const auto& reg : regs)
    for (std::size_t b = 0; b <= nbins; ++b) total[b] += reg.hist[b];
  return total;
}

}  // namespace Pdh
