// Pair-distance counting kernels: plain loops over coordinate arrays in bin units,
// with OpenMP and std::thread drivers. No grain, script or console in here.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Pdh {

// Largest histogram length the kernels accept. Bin indexes are 32-bit, the
// estimate road squares bin numbers exactly in double (below 2^26), and every
// thread holds two copies of the counters (256 MiB each at this length).
inline constexpr std::size_t kMaxBins = std::size_t{1} << 24;

// Atom coordinates in bin units (Angstrom multiplied by 1/w), one array per axis.
struct StPdhCoords {
  std::vector<double> x, y, z;
  std::size_t size() const { return x.size(); }
};

// A thread's counters: two copies of nbins + 1 slots (the last slot gathers
// pairs beyond the histogram), a part of the team's. Neighbouring pairs mostly
// fall into the same bin; alternating copies breaks the chain of increments on one slot.
struct StBinCounts {
  std::size_t nbins = 0;
  std::uint64_t* counts = nullptr;  // 2 * (nbins + 1) slots

  // Adds both copies into `total` (nbins + 1 slots).
  void addTo(std::vector<std::uint64_t>& total) const;
  void clear();
};

// The counters of a whole team, taken in one piece before any thread of it
// starts: a team whose counters do not fit is refused at once with
// std::bad_alloc, whatever the timing, instead of after some threads have
// started and filled their memory. The piece comes from calloc, whose large
// blocks are fresh zero pages, untouched until written, so each page is first
// touched by the thread that counts into it. A count leaves the counters at 0,
// so one team serves several counts.
class StTeamCounts {
 public:
  StTeamCounts(std::size_t nbins, int threads);
  // Bytes the counters of such a team take once every counter has been written.
  static double bytes(std::size_t nbins, int threads);
  std::size_t nbins() const { return nbins_; }
  int threads() const { return threads_; }
  StBinCounts of(int thread) const {
    return {nbins_, slots_.get() + static_cast<std::size_t>(thread) * 2 * (nbins_ + 1)};
  }

 private:
  struct Free {
    void operator()(std::uint64_t* p) const;
  };
  std::size_t nbins_;
  int threads_;
  std::unique_ptr<std::uint64_t[], Free> slots_;
};

// Receives the number of rows just finished; called from counting threads.
using RowsDone = std::function<void(std::size_t)>;

// Bin index of every pair (i, j), j in [0, m): d = sqrt((dx*dx + dy*dy) + dz*dz)
// truncated, with dx = x[j] - xi; a distance at or beyond `nbins` (or not a
// number) gives nbins.
// Uses the fastest exact road the processor offers.
void binIndexBlock(const double* x, const double* y, const double* z, double xi, double yi, double zi, std::size_t m,
                   std::uint32_t nbins, std::uint32_t* out);
// The plain loop itself, which every other road reproduces bit for bit.
void binIndexPlain(const double* x, const double* y, const double* z, double xi, double yi, double zi, std::size_t m,
                   std::uint32_t nbins, std::uint32_t* out);

// Counts the pairs (i, j) for j in [jFrom, jTo).
void countRow(const StPdhCoords& c, std::size_t i, std::size_t jFrom, std::size_t jTo, StBinCounts& counts);

// Rows of the triangle i < j of atoms [first, last) are folded in pairs:
// item p stands for rows first+p and last-2-p, together (last-first) pairs,
// so equal slices of items are equal work. Number of items:
inline std::size_t foldedItems(std::size_t first, std::size_t last) { return (last - first) / 2; }
// Counts items [pFrom, pTo) of the folded triangle; returns the rows done.
std::size_t countFolded(const StPdhCoords& c, std::size_t first, std::size_t last, std::size_t pFrom, std::size_t pTo,
                        StBinCounts& counts);

// The counting functions use `team`'s threads and counters and return
// nbins + 1 counts, the last one the pairs beyond the histogram. The forms that
// take nbins and threads make the team themselves; they throw std::bad_alloc,
// before any thread starts, when its counters do not fit.

// All pairs i < j of atoms [first, last) with OpenMP.
std::vector<std::uint64_t> countSameOmp(const StPdhCoords& c, std::size_t first, std::size_t last, StTeamCounts& team,
                                        const RowsDone& rowsDone = {});
std::vector<std::uint64_t> countSameOmp(const StPdhCoords& c, std::size_t first, std::size_t last, std::size_t nbins,
                                        int threads, const RowsDone& rowsDone = {});
// All pairs of atoms [iFrom, iTo) with atoms [jFrom, jTo) (disjoint ranges) with OpenMP.
std::vector<std::uint64_t> countCrossOmp(const StPdhCoords& c, std::size_t iFrom, std::size_t iTo, std::size_t jFrom,
                                         std::size_t jTo, StTeamCounts& team, const RowsDone& rowsDone = {});
std::vector<std::uint64_t> countCrossOmp(const StPdhCoords& c, std::size_t iFrom, std::size_t iTo, std::size_t jFrom,
                                         std::size_t jTo, std::size_t nbins, int threads,
                                         const RowsDone& rowsDone = {});

// One std::thread worker over the folded items [from, to) of the whole atom
// list, shared with the other workers: each claims the next few items in turn
// and at its end adds its counters into the job's total.
struct StRegPdh {
  struct StJob {
    const StPdhCoords* coords = nullptr;
    RowsDone rowsDone;
    std::atomic<std::size_t> nextItem{0};
    std::mutex merge;
    std::vector<std::uint64_t>* total = nullptr;  // nbins + 1 counts
  };
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t threadId = 0;
  StBinCounts hist;  // the worker's counters, a part of the team's
  StJob* job = nullptr;

  void operator()();
};

// All pairs of the atom list with the team's threads as std::thread workers;
// same result as countSameOmp. A worker the system will not start throws
// std::system_error once the workers started before it have ended.
std::vector<std::uint64_t> countSameThreads(const StPdhCoords& c, StTeamCounts& team, const RowsDone& rowsDone = {});
std::vector<std::uint64_t> countSameThreads(const StPdhCoords& c, std::size_t nbins, int threads,
                                            const RowsDone& rowsDone = {});

}  // namespace Pdh
