// The memory the system can give this process now, and whether a block's
// large buffers fit in it. A block asks before it takes them: memory granted
// on paper (overcommitted) is only found missing when its pages are written,
// and then the system kills the process instead of letting the block fail.
#pragma once
#include <string>

namespace sysmem {

// Bytes the system can give now; infinity where nothing bounds them.
struct StRoom {
  double available = 0;     // memory the system can hand out without swapping
  double addressSpace = 0;  // address space left under the process's limit
};

// MemAvailable of a /proc/meminfo text in bytes. Kernels before 3.14 do not
// estimate it: then MemFree + Buffers + Cached. Negative when the text has neither.
double availableFromMeminfo(const std::string& meminfo);

// Address space left under a soft limit of `limit` bytes with `mapped` bytes
// mapped already; infinity for no limit.
double addressSpaceLeft(double limit, double mapped);

// The room of this process now. Without /proc/meminfo the machine's whole
// memory stands for the available memory, as no better estimate exists.
StRoom roomNow();

// Whether `needed` bytes fit in `room`. A sixteenth of the smaller bound is
// kept for the rest of the run (thread stacks, file buffers, the pattern of a
// later block) and for other programs; a need that is no number never fits.
bool fits(double needed, const StRoom& room);

// fits(needed, roomNow()).
bool fitsNow(double needed);

}  // namespace sysmem
