// Pair-distance counting kernels. Built with -fno-math-errno so that the
// square root of the plain index loop vectorises; every road to a bin index
// gives exactly the bin of the plain double loop, so bins never depend on the
// instruction set, the thread count or the method.
#include "pdh/pdhkernels.h"

#include <omp.h>

// The AVX-512 road and the per-width copies exist on x86-64 only; every other
// processor runs the plain loop.
#if defined(__x86_64__) && defined(__GNUC__)
#define PDH_X86_ROADS 1
#include <immintrin.h>
// GCC's AVX-512 headers start some intrinsics from deliberately undefined registers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PDH_WIDTH_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PDH_X86_ROADS 0
#define PDH_WIDTH_CLONES
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <thread>

namespace Pdh {

PDH_WIDTH_CLONES
void binIndexPlain(const double* __restrict x, const double* __restrict y, const double* __restrict z, double xi,
                   double yi, double zi, std::size_t m, std::uint32_t nbins, std::uint32_t* __restrict out) {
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

void StBinCounts::addTo(std::vector<std::uint64_t>& total) const {
  const std::size_t slots = nbins + 1;
  for (std::size_t b = 0; b < slots; ++b) total[b] += counts[b] + counts[slots + b];
}

void StBinCounts::clear() { std::fill(counts, counts + 2 * (nbins + 1), std::uint64_t{0}); }

StTeamCounts::StTeamCounts(std::size_t nbins, int threads) : nbins_(nbins), threads_(std::max(threads, 1)) {
  const auto n = static_cast<std::size_t>(threads_);
  if (nbins >= std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t) / 2 / n) throw std::bad_alloc();
  slots_.reset(static_cast<std::uint64_t*>(std::calloc(n * 2 * (nbins + 1), sizeof(std::uint64_t))));
  if (!slots_) throw std::bad_alloc();
}

double StTeamCounts::bytes(std::size_t nbins, int threads) {
  return static_cast<double>(std::max(threads, 1)) * 2 * (static_cast<double>(nbins) + 1) * sizeof(std::uint64_t);
}

void StTeamCounts::Free::operator()(std::uint64_t* p) const { std::free(p); }

namespace {

// Pairs whose indexes are computed in one vector pass before they are counted.
constexpr std::size_t kBlock = 512;
// Folded items (or rows) a thread takes at a time.
constexpr int kItemsPerClaim = 4;
// Finished rows a thread gathers before it reports them.
constexpr std::size_t kRowsPerReport = 64;

// Passes finished rows on in batches: the shared progress counter then moves
// between cores' caches seldom, not after every row.
struct RowTally {
  const RowsDone& rowsDone;
  std::size_t pending = 0;
  void add(std::size_t rows) {
    pending += rows;
    if (pending >= kRowsPerReport) flush();
  }
  void flush() {
    if (pending != 0 && rowsDone) rowsDone(pending);
    pending = 0;
  }
};

#if PDH_X86_ROADS
// AVX-512: the square-root unit alone allows about one pair per two cycles, so
// half of the pairs take another, exact road through the ALUs:
//   s = (dx*dx + dy*dy) + dz*dz exactly as above, clamped to nbins^2 (also NaN);
//   c = nearest integer to s * rsqrt(s), at least 1; the estimate is within 0.49
//       of sqrt(s), so floor(sqrt_rn(s)) is c - 1 or c;
//   it is c exactly when sqrt_rn(s) >= c, i.e. when sqrt(s) reaches the midpoint
//       c - u/2 below c (u: the gap below c; a tie rounds to the even c), i.e.
//       s - c*c > -c*u. Both sides are exact in double where it matters (c*c and
//       c*u are exact, s - c*c is exact for s near c*c by Sterbenz, and far from
//       it rounding keeps the side), and no double lies between -c*u and the true
//       bound -c*u + u*u/4.
// rsqrt14 is good to 2^-14, enough up to 8000 bins; beyond, one Newton step.
#define PDH_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// Squared distances of partners k .. k+7, clamped to cap2 (a NaN gives cap2).
PDH_AVX512 __m512d squaredDistances(const double* x, const double* y, const double* z, std::size_t k, __m512d X,
                                    __m512d Y, __m512d Z, __m512d cap2) {
  const __m512d dx = _mm512_sub_pd(_mm512_loadu_pd(x + k), X);
  const __m512d dy = _mm512_sub_pd(_mm512_loadu_pd(y + k), Y);
  const __m512d dz = _mm512_sub_pd(_mm512_loadu_pd(z + k), Z);
  const __m512d s = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
  return _mm512_min_pd(s, cap2);
}

template <bool Newton>
PDH_AVX512 __m256i binsByEstimate(__m512d s, __m512d cap) {
  const __m512d one = _mm512_set1_pd(1.0);
  __m512d r = _mm512_rsqrt14_pd(s);
  if constexpr (Newton) {
    const __m512d h = _mm512_mul_pd(_mm512_mul_pd(s, r), r);
    r = _mm512_mul_pd(r, _mm512_sub_pd(_mm512_set1_pd(1.5), _mm512_mul_pd(_mm512_set1_pd(0.5), h)));
  }
  // s = 0 gives 0 * inf = NaN; max turns a NaN into 1.
  __m512d c = _mm512_roundscale_pd(_mm512_mul_pd(s, r), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  c = _mm512_max_pd(c, one);
  const __m512d below = _mm512_castsi512_pd(_mm512_sub_epi64(_mm512_castpd_si512(c), _mm512_set1_epi64(1)));
  const __m512d minusCu = _mm512_mul_pd(c, _mm512_sub_pd(below, c));
  const __mmask8 under = _mm512_cmp_pd_mask(_mm512_sub_pd(s, _mm512_mul_pd(c, c)), minusCu, _CMP_LE_OQ);
  const __m512d bin = _mm512_mask_sub_pd(c, under, c, one);
  // bin never exceeds nbins here; the clamp keeps every counter write inside the
  // array even if an estimate were ever no number.
  return _mm512_cvttpd_epi32(_mm512_min_pd(bin, cap));
}

template <bool Newton>
__attribute__((target("avx512f"))) void binIndexAvx512(const double* x, const double* y, const double* z, double xi,
                                                       double yi, double zi, std::size_t m, std::uint32_t nbins,
                                                       std::uint32_t* out) {
  const __m512d cap = _mm512_set1_pd(static_cast<double>(nbins));
  const __m512d cap2 = _mm512_mul_pd(cap, cap);
  const __m512d X = _mm512_set1_pd(xi), Y = _mm512_set1_pd(yi), Z = _mm512_set1_pd(zi);
  std::size_t k = 0;
  for (; k + 16 <= m; k += 16) {
    const __m512d s1 = squaredDistances(x, y, z, k, X, Y, Z, cap2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_cvttpd_epi32(_mm512_sqrt_pd(s1)));
    const __m512d s2 = squaredDistances(x, y, z, k + 8, X, Y, Z, cap2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 8), binsByEstimate<Newton>(s2, cap));
  }
  if (k + 8 <= m) {
    const __m512d s = squaredDistances(x, y, z, k, X, Y, Z, cap2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), binsByEstimate<Newton>(s, cap));
    k += 8;
  }
  if (k < m) binIndexPlain(x + k, y + k, z + k, xi, yi, zi, m - k, nbins, out + k);
}

#undef PDH_AVX512

bool detectAvx512() {
  // Static initialisers may run before the runtime's own processor detection.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
const bool hasAvx512 = detectAvx512();
#endif

}  // namespace

void binIndexBlock(const double* x, const double* y, const double* z, double xi, double yi, double zi, std::size_t m,
                   std::uint32_t nbins, std::uint32_t* out) {
#if PDH_X86_ROADS
  if (!hasAvx512) binIndexPlain(x, y, z, xi, yi, zi, m, nbins, out);
  else if (nbins <= 8000) binIndexAvx512<false>(x, y, z, xi, yi, zi, m, nbins, out);
  else binIndexAvx512<true>(x, y, z, xi, yi, zi, m, nbins, out);
#else
  binIndexPlain(x, y, z, xi, yi, zi, m, nbins, out);
#endif
}

void countRow(const StPdhCoords& c, std::size_t i, std::size_t jFrom, std::size_t jTo, StBinCounts& counts) {
  std::uint32_t idx[kBlock];
  std::uint64_t* a = counts.counts;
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

std::size_t countFolded(const StPdhCoords& c, std::size_t first, std::size_t last, std::size_t pFrom, std::size_t pTo,
                        StBinCounts& counts) {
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

namespace {

// Counts items [0, items) on the team's OpenMP threads: `countItem(p, counts)`
// counts item p into a thread's counters and returns the rows it finished.
// Each thread adds its counters into the result when the items run out, and
// sets them to 0 for the team's next count outside the critical section.
template <class CountItem>
std::vector<std::uint64_t> countOnTeam(StTeamCounts& team, std::size_t items, const RowsDone& rowsDone,
                                       const CountItem& countItem) {
  std::vector<std::uint64_t> total(team.nbins() + 1, 0);
  const auto n = static_cast<std::ptrdiff_t>(items);
#pragma omp parallel num_threads(team.threads())
  {
    StBinCounts mine = team.of(omp_get_thread_num());
    RowTally tally{rowsDone};
    // Items are equal work; a dynamic schedule also evens out cores that other
    // programs are using.
#pragma omp for schedule(dynamic, kItemsPerClaim) nowait
    for (std::ptrdiff_t p = 0; p < n; ++p) tally.add(countItem(static_cast<std::size_t>(p), mine));
    tally.flush();
#pragma omp critical
    mine.addTo(total);
    mine.clear();
  }
  return total;
}

}  // namespace

std::vector<std::uint64_t> countSameOmp(const StPdhCoords& c, std::size_t first, std::size_t last, StTeamCounts& team,
                                        const RowsDone& rowsDone) {
  return countOnTeam(team, foldedItems(first, last), rowsDone, [&c, first, last](std::size_t p, StBinCounts& counts) {
    return countFolded(c, first, last, p, p + 1, counts);
  });
}

std::vector<std::uint64_t> countSameOmp(const StPdhCoords& c, std::size_t first, std::size_t last, std::size_t nbins,
                                        int threads, const RowsDone& rowsDone) {
  StTeamCounts team(nbins, threads);
  return countSameOmp(c, first, last, team, rowsDone);
}

std::vector<std::uint64_t> countCrossOmp(const StPdhCoords& c, std::size_t iFrom, std::size_t iTo, std::size_t jFrom,
                                         std::size_t jTo, StTeamCounts& team, const RowsDone& rowsDone) {
  return countOnTeam(team, iTo - iFrom, rowsDone, [&c, iFrom, jFrom, jTo](std::size_t r, StBinCounts& counts) {
    countRow(c, iFrom + r, jFrom, jTo, counts);
    return std::size_t{1};
  });
}

std::vector<std::uint64_t> countCrossOmp(const StPdhCoords& c, std::size_t iFrom, std::size_t iTo, std::size_t jFrom,
                                         std::size_t jTo, std::size_t nbins, int threads, const RowsDone& rowsDone) {
  StTeamCounts team(nbins, threads);
  return countCrossOmp(c, iFrom, iTo, jFrom, jTo, team, rowsDone);
}

void StRegPdh::operator()() {
  RowTally tally{job->rowsDone};
  const StPdhCoords& c = *job->coords;
  for (;;) {
    const std::size_t p = job->nextItem.fetch_add(kItemsPerClaim);
    if (p >= to) break;
    tally.add(countFolded(c, 0, c.size(), p, std::min<std::size_t>(p + kItemsPerClaim, to), hist));
  }
  tally.flush();
  {
    const std::lock_guard<std::mutex> lock(job->merge);
    hist.addTo(*job->total);
  }
  hist.clear();
}

std::vector<std::uint64_t> countSameThreads(const StPdhCoords& c, StTeamCounts& team, const RowsDone& rowsDone) {
  std::vector<std::uint64_t> total(team.nbins() + 1, 0);
  StRegPdh::StJob job;
  job.coords = &c;
  job.rowsDone = rowsDone;
  job.total = &total;
  const auto n = static_cast<std::size_t>(team.threads());
  std::vector<StRegPdh> regs(n);
  for (std::size_t k = 0; k < n; ++k) {
    regs[k].threadId = k;
    regs[k].from = 0;
    regs[k].to = foldedItems(0, c.size());
    regs[k].hist = team.of(static_cast<int>(k));
    regs[k].job = &job;
  }
  {
    // jthreads join when they go out of scope, also when starting one of them fails.
    std::vector<std::jthread> workers;
    workers.reserve(n);
    for (auto& reg : regs) workers.emplace_back(std::ref(reg));
  }
  return total;
}

std::vector<std::uint64_t> countSameThreads(const StPdhCoords& c, std::size_t nbins, int threads,
                                            const RowsDone& rowsDone) {
  StTeamCounts team(nbins, threads);
  return countSameThreads(c, team, rowsDone);
}

}  // namespace Pdh
